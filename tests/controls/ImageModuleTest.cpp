// The image module: lists and their twins, the size choice by scale, and
// pictures rendered from the program's SVG drawings.
#include <gtest/gtest.h>

#include <QWidget>

#include "ControlsTestApp.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>

namespace image_module_test {

namespace {

// Checks the image module from list lookup to drawn pixels, then the program's font. Lists are
// found by name, and a small list and its "Large" twin are exchanged according to the scale.
// Pictures come out at their list's size or, through LedGP, at the size asked for. Unknown names
// and indexes out of range give null results, so the tests assert a list before using it.
class ImageModule : public ::testing::Test {
protected:
  void SetUp() override { EnsureControlsApp(); }
  // Bound while the fixture is constructed, before SetUp runs, so fetching the module must not
  // depend on SetUp.
  TGWImageModul& Modul = GWImageModul();
};

TEST_F(ImageModule, ListsHaveTheirSizes) {
  struct {
    const char* Name;
    int Width, Height;
  } cases[] = {{"imlDlgButtons", 16, 16}, {"imlDlgButtonsLarge", 32, 32}, {"imlWorkBreit", 40, 20},
               {"imlWorkBreitLarge", 80, 40}, {"imlFensterItems", 8, 8}, {"imlMenuHilfeLarge", 40, 40},
               {"imlOnlineServiceLarge", 64, 32}, {"imlWorkSpeaker", 20, 20}};
  for (const auto& c : cases) {
    const TGWImageList* list = Modul.List(c.Name);
    ASSERT_NE(list, nullptr) << c.Name;
    EXPECT_EQ(list->Width(), c.Width) << c.Name;
    EXPECT_EQ(list->Height(), c.Height) << c.Name;
  }
  EXPECT_EQ(Modul.List("imlNoSuchList"), nullptr);
}

// The large twin is taken strictly above 1.4, and the switch works both ways. A null list or one
// without a twin comes back as it went in.
TEST_F(ImageModule, SwitchImageListAtScale) {
  const TGWImageList* small = Modul.List("imlLEDs");
  const TGWImageList* large = Modul.List("imlLEDsLarge");
  EXPECT_EQ(Modul.SwitchImageList(1.4, small), small);  // exactly 1.4 stays small
  EXPECT_EQ(Modul.SwitchImageList(1.5, small), large);
  EXPECT_EQ(Modul.SwitchImageList(1.5, large), large);
  EXPECT_EQ(Modul.SwitchImageList(1.4, large), small);
  EXPECT_EQ(Modul.SwitchImageList(1.5, nullptr), nullptr);
  const TGWImageList stranger("imlStranger", 16, 16, {});
  EXPECT_EQ(Modul.SwitchImageList(1.5, &stranger), &stranger);
  // Through a window's own pixels per inch.
  QWidget form;
  // 144 / 96 = 1.5 lies above the limit, 134 / 96 = 1.396 just below it.
  form.setProperty("PixelsPerInch", 144);
  EXPECT_EQ(Modul.SwitchImageList(&form, small), large);
  form.setProperty("PixelsPerInch", 134);  // 1.396
  EXPECT_EQ(Modul.SwitchImageList(&form, large), small);
}

TEST_F(ImageModule, PicturesRenderAtListSize) {
  for (const char* name : {"imlDlgButtons", "imlNCButtons", "imlEditButtons", "imlReportButtons",
                           "imlLEDs", "imlMenuMain"}) {
    for (const std::string& n : {std::string(name), std::string(name) + "Large"}) {
      const TGWImageList* list = Modul.List(n);
      // An empty list would let the loop below pass without checking a single picture.
      ASSERT_GT(list->Count(), 0) << n;
      for (int i = 0; i < list->Count(); ++i) {
        const QPixmap picture = list->Picture(i);
        ASSERT_FALSE(picture.isNull()) << n << " " << i;
        EXPECT_EQ(picture.size(), QSize(list->Width(), list->Height()));
      }
    }
  }
  // An index outside the list gives a null picture; imlMenuWK exists but holds none.
  EXPECT_TRUE(Modul.List("imlLEDs")->Picture(5).isNull());
  EXPECT_TRUE(Modul.List("imlLEDs")->Picture(-1).isNull());
  EXPECT_EQ(Modul.List("imlMenuWK")->Count(), 0);
}

TEST_F(ImageModule, LampPicturesShowTheirColour) {
  const QImage red = Modul.List("imlLEDsLarge")->Picture(lpRed).toImage();
  // Low on the lamp, away from the highlight: the lamp's own red.
  const QColor pixel = red.pixelColor(16, 24);
  EXPECT_GT(pixel.red(), 200);
  EXPECT_LT(pixel.green(), 40);
  EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);  // transparent corner
  const QImage green = Modul.LedGP(lpGreen, QSize(48, 48)).toImage();
  EXPECT_EQ(green.size(), QSize(48, 48));
  EXPECT_GT(green.pixelColor(24, 36).green(), 150);
  EXPECT_TRUE(Modul.LedGP(7, QSize(16, 16)).isNull());
}

TEST_F(ImageModule, ProgramFontIsTahomaOrItsStandIn) {
  const QString family = ProgramFontFamily();
  QFont font;
  SetAppFont(font);
  EXPECT_EQ(font.family(), family);
  // The check above runs on any machine; the exact name is tested where the font file exists.
  if (!QFile::exists("/usr/share/wine/fonts/tahoma.ttf"))
    GTEST_SKIP() << "Tahoma (Debian's fonts-wine) is not installed; stand-in " << family.toStdString();
  EXPECT_EQ(family, "Tahoma");
}

// A path shows as it is in every face of the program's font: no slash
// leaves a blank after it, which would read as a space.
TEST_F(ImageModule, APathInTheProgramFontHasNoGapAfterItsSlashes) {
  for (const bool bold : {false, true}) {
    for (const int pixels : {11, 13, 16, 22}) {
      QFont font;
      SetAppFont(font);
      font.setPixelSize(pixels);
      font.setBold(bold);
      // Built last, because metrics keep the font as it was when they were made. A positive right
      // bearing would be blank space after the slash.
      const QFontMetrics metrics(font);
      EXPECT_LE(metrics.rightBearing(QChar('/')), 0) << "bold " << bold << ", " << pixels << " px";
    }
  }
}

}  // namespace

}  // namespace image_module_test
