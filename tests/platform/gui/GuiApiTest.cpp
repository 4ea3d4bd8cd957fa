// The toolkit-free GUI interfaces: colour texts, the font value, and the
// service slots with their headless defaults and test doubles.
#include <gtest/gtest.h>

#include "platform/guiapi/AppService.h"
#include "platform/guiapi/Colors.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/Font.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"

namespace gui_api_test {

namespace {

// Checks colour texts, the font value and the replaceable GUI services without any Qt application.
// The colour tests convert in both directions and pin the byte order. The font tests count
// OnChange calls to show which edits notify and how a suspender merges them. The last test relies
// on scope: a test double takes over its service slot when it is constructed, and the default is
// back once it is destroyed.
TEST(GuiApiColor, ColorTexts) {
  struct Case {
    TColor color;
    std::string text;
  } cases[] = {
      {clBlack, "clBlack"},
      {clWhite, "clWhite"},
      {clRed, "clRed"},
      {clLtGray, "clSilver"},  // aliases have no name of their own
      {clDkGray, "clGray"},
      {clBtnFace, "clBtnFace"},
      {clWindowText, "clWindowText"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
      {0xE4C7A2, "$00E4C7A2"},
      {RGB(1, 2, 3), "$00030201"},
      {TColor(0xFF000019u), "$FF000019"},  // a system colour without a name
  };
  for (const Case& c : cases) {
    // Each row is checked both ways, so its text must be the one produced and must also read back
    // to the same value.
    EXPECT_EQ(ColorToString(c.color), c.text);
    EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
  }
}

TEST(GuiApiColor, StringToColorAcceptsNamesAndNumbers) {
  struct Case {
    std::string text;
    TColor color;
  } cases[] = {{"CLRED", clRed}, {"clbtnface", clBtnFace}, {"255", clRed},
               {"$FF0000", clBlue}, {"0x00FF00", clLime}, {"-16777201", clBtnFace}};
  // "255" is $0000FF, which has only the low red byte set. "-16777201" is the signed reading of
  // $FF00000F, the value of clBtnFace.
  for (const Case& c : cases) EXPECT_EQ(StringToColor(c.text), c.color) << c.text;

  // "$1FFFFFFFF" needs 33 bits and does not fit a colour; "12abc" shows that a valid start is not
  // enough.
  for (const char* bad : {"clFoo", "", "$1FFFFFFFF", "red", "12abc"})
    EXPECT_THROW(StringToColor(bad), EConvertError) << bad;

  TColor color = 0;
  EXPECT_TRUE(IdentToColor("clAqua", color));
  EXPECT_EQ(color, clAqua);
  // This is the hex text of clAqua itself, yet it is refused: IdentToColor takes names, and
  // numbers are left to StringToColor.
  EXPECT_FALSE(IdentToColor("$00FFFF00", color));
  std::string ident;
  EXPECT_FALSE(ColorToIdent(0x123456, ident));
}

TEST(GuiApiColor, ChannelOrderIsBlueGreenRed) {
  // Red goes into the low byte: 0xA2 + (0xC7 << 8) + (0xE4 << 16) = 0xE4C7A2.
  EXPECT_EQ(RGB(0xA2, 0xC7, 0xE4), 0xE4C7A2);
  EXPECT_EQ(GetRValue(0xE4C7A2), 0xA2);
  EXPECT_EQ(GetGValue(0xE4C7A2), 0xC7);
  EXPECT_EQ(GetBValue(0xE4C7A2), 0xE4);
  EXPECT_TRUE(IsSystemColor(clHighlight));
  EXPECT_FALSE(IsSystemColor(clWhite));
}

TEST(GuiApiFont, ChangeNotification) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TFont&) { ++changes; };
  font.SetSize(font.Size());  // same value: no change
  EXPECT_EQ(changes, 0);
  font.SetSize(12);
  font.SetStyle({fsBold});
  font.SetColor(clRed);
  EXPECT_EQ(changes, 3);

  TFont copy(font);  // values only
  EXPECT_TRUE(copy.SameValues(font));
  EXPECT_FALSE(copy.OnChange);

  TFont other;
  other.SetName("Arial");
  font = other;  // one notification, OnChange kept
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(font.SameValues(other));
  EXPECT_TRUE(font.OnChange);
}

TEST(GuiApiFont, SuspenderRestoresOnEveryExit) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TFont&) { ++changes; };
  {
    TFontChangeSuspender suspended(font);
    font.SetSize(20);
    font.SetName("Verdana");
    suspended.Finish();
  }
  // Two setters ran under the suspender, but Finish leads to a single notification.
  EXPECT_EQ(changes, 1);
  try {
    TFontChangeSuspender suspended(font);
    font.SetSize(30);
    throw EConvertError("bad");
  } catch (const EConvertError&) {
    // Thrown only to leave the suspender's scope by an exception.
  }
  // The exception skipped Finish, so the change to size 30 is not reported.
  EXPECT_EQ(changes, 1);
  // The count rises again here, which shows that the suspender put OnChange back while the
  // exception unwound.
  font.SetSize(31);
  EXPECT_EQ(changes, 2);
}

TEST(GuiApiServices, HeadlessDefaultsAndDoubles) {
  EXPECT_TRUE(Printer().Printers().empty());
  EXPECT_THROW(Printer().SelectDefaultPrinter(), EPrinter);
  {
    TFakePrinter fake;
    EXPECT_EQ(&Printer(), &fake);
  }
  EXPECT_TRUE(Printer().Printers().empty());

  EXPECT_EQ(MessageService().ShowMessageBox(TMsgBoxRequest{mdtFrage, "Frage", "Weiter?"}), mrCancel);
  {
    TScriptedMessageService boxes;
    boxes.Answers = {mrYes, mrNo};
    EXPECT_EQ(MessageService().ShowMessageBox({mdtFrage, "a", "b"}), mrYes);
    EXPECT_EQ(MessageService().ShowMessageBox({mdtFrage, "a", "b"}), mrNo);
    // Both scripted answers are used up, so the third box counts as cancelled, though it is still
    // recorded in Shown.
    EXPECT_EQ(MessageService().ShowMessageBox({mdtFrage, "a", "b"}), mrCancel);
    EXPECT_EQ(boxes.Shown.size(), 3u);
  }
  EXPECT_EQ(dynamic_cast<TScriptedMessageService*>(&InstalledMessageService()), nullptr);

  TAppService& headless = AppService();
  headless.SetScreenCursor(crHourGlass);
  EXPECT_EQ(headless.ScreenCursor(), crHourGlass);
  // The headless service outlives this test, so its cursor is set back for later users.
  headless.SetScreenCursor(crDefault);
  {
    TScriptedAppService app;
    EXPECT_EQ(&AppService(), &app);
  }
  EXPECT_EQ(&AppService(), &headless);
}

}  // namespace

}  // namespace gui_api_test
