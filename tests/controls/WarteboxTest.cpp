// The wait box: its texts and the progress it counts.
#include <gtest/gtest.h>

#include <QLabel>

#include "ControlsTestApp.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/GWWarteDlg.h"

namespace {

TEST(Wartebox, StepsCountWithAndWithoutNumbers) {
  EnsureControlsApp();
  TWartebox box(nullptr, "  Export ", "Daten werden gelesen");
  box.show();
  EXPECT_EQ(box.CaptionText()->Caption(), "Export");
  EXPECT_EQ(box.Bar()->Maximum(), 100);
  box.InitBar(1, 120);
  for (int i = 0; i < 37; ++i) box.StepStatus(true);
  EXPECT_EQ(box.Bar()->Position(), 37);
  EXPECT_EQ(box.Bar()->StatusText(), "37/120");
  box.StepStatus(false);
  EXPECT_EQ(box.Bar()->Position(), 38);
  EXPECT_EQ(box.Bar()->StatusText(), "37/120");
  box.ResetStatus();
  EXPECT_EQ(box.Bar()->Position(), 0);
}

TEST(Wartebox, TextsAreTrimmedAndKeepTheirLineBreaks) {
  EnsureControlsApp();
  TWartebox box(nullptr, "Titel", "x");
  box.WriteLabel("  Zeile eins\\\\nZeile zwei  ");
  box.WriteStatus(" fertig ");
  EXPECT_EQ(box.Label()->text(), "Zeile eins\r\nZeile zwei");
  EXPECT_EQ(box.Bar()->StatusText(), "fertig");
}

}  // namespace
