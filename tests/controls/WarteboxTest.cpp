// The wait box: its texts and the progress it counts.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <QLabel>

#include "ControlsTestApp.h"
#include "controls/GWControlsBase.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/GWWarteDlg.h"
#include "controls/GWWarteboxService.h"
#include "platform/guiapi/WaitBoxService.h"

namespace wartebox_test {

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

// A move to a screen of another density sets the program font at its
// default height anew, at the new scale, and back.
TEST(Wartebox, APixelDensityChangeScalesTheFont) {
  EnsureControlsApp();
  TWartebox box(nullptr, "Titel", "x");
  box.show();
  const auto fontAt = [](double AScale) {
    QFont font;
    SetFontHeight(font, GetDefaultFontHeight(), AScale);
    return font.pixelSize();
  };
  box.MonitorDpiChanged(96, 144);
  EXPECT_EQ(box.font().pixelSize(), fontAt(1.5));
  EXPECT_EQ(box.Label()->font().pixelSize(), fontAt(1.5)) << "the label follows the box";
  box.MonitorDpiChanged(144, 96);
  EXPECT_EQ(box.font().pixelSize(), fontAt(1.0));
}

// The wait boxes of model operations are real wait boxes once the program
// installed them, and go when the operation drops them.
TEST(Wartebox, AModelWaitBoxIsAWarteboxWhileItLives) {
  EnsureControlsApp();
  const auto findBox = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = dynamic_cast<TWartebox*>(widget)) return box;
    return static_cast<TWartebox*>(nullptr);
  };
  InstallWarteboxService();
  {
    const std::unique_ptr<TWaitBox> model = CreateWaitBox("Chip-Pruefung", "Ueberpruefe Stempelzeiten ...");
    TWartebox* box = findBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->CaptionText()->Caption(), "Chip-Pruefung");
    model->InitBar(1, 4);
    model->Show();
    EXPECT_TRUE(box->isVisible());
    model->StepStatus();
    model->StepStatus();
    EXPECT_EQ(box->Bar()->Position(), 2);
    EXPECT_EQ(box->Bar()->Maximum(), 4);
    model->WriteLabel("Korrigiere Start-/Zielzeiten ...");
    EXPECT_EQ(box->Label()->text(), "Korrigiere Start-/Zielzeiten ...");
    model->ResetStatus();
    EXPECT_EQ(box->Bar()->Position(), 0);
    model->Hide();
    EXPECT_FALSE(box->isVisible());
  }
  EXPECT_EQ(findBox(), nullptr);
  SetWaitBoxService(nullptr);
}

}  // namespace

}  // namespace wartebox_test
