// The program's message box: buttons, default and result of every kind, the
// width rule, and pictures of each kind for the closing note.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>

#include "ControlsTestApp.h"
#include "controls/GWButtons.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMessageDlgForm.h"
#include "controls/GWPanels.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/guiapi/DialogService.h"

namespace message_dlg_test {

namespace {

// Puts the program's box behind the message service for one test.
class MessageDlg : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    FPrevious = SetMessageService(&Service);
    Script = std::make_unique<TScriptedDialogService>();
  }
  void TearDown() override {
    Script.reset();
    SetMessageService(FPrevious);
  }
  // Shows a box; the step sees the form and returns what the service says.
  int Show(TGWMsgDlgTyp AKind, const std::string& AText,
           std::function<void(TGWMessageDlgForm&)> AStep) {
    Script->Steps.push_back([AStep](void* ADialog) {
      auto* form = static_cast<TGWMessageDlgForm*>(ADialog);
      form->show();
      AStep(*form);
      return form->GWModalResult();
    });
    return GWMsgDlg(nullptr, AKind, "Titel", AText);
  }
  TGWMessageService Service;
  // Made after the application, whose start installs the real service.
  std::unique_ptr<TScriptedDialogService> Script;
  TMessageService* FPrevious = nullptr;
};

struct TKindCase {
  TGWMsgDlgTyp Kind;
  std::vector<int> Buttons;  // modal results of the visible buttons
  int Default;
};

const TKindCase kKinds[] = {
    {mdtFehler, {mrOk}, mrOk},
    {mdtMeldung, {mrOk}, mrOk},
    {mdtFrage, {mrYes, mrNo}, mrYes},
    {mdtFrageNein, {mrYes, mrNo}, mrNo},
    {mdtFrageIstOK, {mrOk, mrCancel}, mrOk},
    {mdtFrageAbbruch, {mrYes, mrNo, mrCancel}, mrYes},
    {mdtFrageAbbruchAlle, {mrYes, mrNo, mrAll, mrCancel}, mrNone},
};

TEST_F(MessageDlg, EveryKindShowsItsButtonsDefaultAndResults) {
  for (const TKindCase& c : kKinds) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    for (int result : {mrYes, mrNo, mrOk, mrCancel, mrAll}) {
      const bool shown = std::find(c.Buttons.begin(), c.Buttons.end(), result) != c.Buttons.end();
      int defaultResult = -1;
      const int answer = Show(c.Kind, "Text", [&](TGWMessageDlgForm& AForm) {
        TGWButton* defaultButton = AForm.DefaultButton();
        defaultResult = mrNone;
        for (int r : {mrYes, mrNo, mrOk, mrCancel, mrAll})
          if (defaultButton && AForm.ButtonFor(r) == defaultButton) defaultResult = r;
        EXPECT_EQ(AForm.ButtonFor(result) != nullptr, shown) << result;
        if (shown) QTest::mouseClick(AForm.ButtonFor(result), Qt::LeftButton);
      });
      EXPECT_EQ(defaultResult, c.Default);
      EXPECT_EQ(answer, shown ? result : mrCancel);
    }
  }
}

TEST_F(MessageDlg, CaptionStripColourByKindAndAlleIsBold) {
  Show(mdtFehler, "x", [](TGWMessageDlgForm& AForm) {
    EXPECT_EQ(AForm.CaptionText()->Color(), TColor(0xDDDDFF));
  });
  Show(mdtFrageAbbruchAlle, "x", [](TGWMessageDlgForm& AForm) {
    EXPECT_EQ(AForm.CaptionText()->Color(), TColor(0xFFEAD2));
    EXPECT_TRUE(AForm.ButtonFor(mrAll)->font().bold());
    EXPECT_EQ(AForm.ButtonFor(mrAll)->text(), "Alle");
  });
}

TEST_F(MessageDlg, EnterPressesTheDefaultAndEscapeCancels) {
  EXPECT_EQ(Show(mdtFrageNein, "x", [](TGWMessageDlgForm& AForm) {
              QTest::keyClick(&AForm, Qt::Key_Return);
            }),
            mrNo);
  EXPECT_EQ(Show(mdtFrage, "x", [](TGWMessageDlgForm& AForm) {
              QTest::keyClick(&AForm, Qt::Key_Escape);
            }),
            mrCancel);
  EXPECT_FALSE(AskJaNein(nullptr, "Frage", "Weiter?"));  // closed without a button
}

TEST_F(MessageDlg, WidthRule) {
  const int full = 3 * 117 + 4 * 5;
  const int fullOfFour = 4 * 117 + 5 * 5;
  int shortWidth = 0, longWidth = 0, fourWidth = 0, textHeight = 0, textWidth = 0;
  Show(mdtMeldung, "Kurz", [&](TGWMessageDlgForm& AForm) { shortWidth = AForm.width(); });
  const std::string longText(60, 'W');
  Show(mdtMeldung, longText + " " + longText, [&](TGWMessageDlgForm& AForm) {
    longWidth = AForm.width();
    textHeight = AForm.TextLabel()->height();
    textWidth = AForm.TextLabel()->geometry().right();
  });
  Show(mdtFrageAbbruchAlle, "Kurz", [&](TGWMessageDlgForm& AForm) { fourWidth = AForm.width(); });
  EXPECT_EQ(shortWidth, full);
  EXPECT_EQ(longWidth, full);
  EXPECT_LT(textWidth, full);
  EXPECT_GT(textHeight, 2 * QFontMetrics(QFont()).height() - 4);  // wrapped
  EXPECT_EQ(fourWidth, fullOfFour);
}

// A path longer than the box is wide has no place to break at a word: it
// breaks inside, and every line stays within the box.
TEST_F(MessageDlg, ALongPathWrapsInsideTheBox) {
  std::string path;
  for (int i = 0; i < 12; ++i) path += "/verzeichnis-" + std::to_string(i);
  int formWidth = 0, textRight = 0, textHeight = 0, lineHeight = 0;
  Show(mdtFehler, "Datei kann nicht gelesen werden: " + path, [&](TGWMessageDlgForm& AForm) {
    formWidth = AForm.width();
    textRight = AForm.TextLabel()->geometry().right();
    textHeight = AForm.TextLabel()->height();
    lineHeight = QFontMetrics(AForm.TextLabel()->font()).height();
  });
  EXPECT_EQ(formWidth, 3 * 117 + 4 * 5);
  EXPECT_LT(textRight, formWidth);
  // The path alone is wider than a line, so it takes three lines or more.
  EXPECT_GE(textHeight, 3 * lineHeight - 4);
}

// A move to a screen of another density: the icon comes from the list of
// the new scale, the buttons take the pictures and sizes of that scale, and
// the layout follows; moving back restores the first look.
TEST_F(MessageDlg, APixelDensityChangeRescalesIconButtonsAndLayout) {
  struct TLook {
    int Icon, Width, ButtonWidth;
    const TGWImageList* Pictures;
  };
  const auto look = [](TGWMessageDlgForm& AForm) {
    TGWButton* yes = AForm.ButtonFor(mrYes);
    return TLook{AForm.Icon()->width(), AForm.width(), yes->width(), yes->Images()};
  };
  TLook before{}, larger{}, back{};
  int margin = 0;
  Show(mdtFrage, "Kurz", [&](TGWMessageDlgForm& AForm) {
    before = look(AForm);
    AForm.MonitorDpiChanged(96, 144);
    larger = look(AForm);
    margin = ScaleValue(&AForm, 5);
    AForm.MonitorDpiChanged(144, 96);
    back = look(AForm);
  });
  EXPECT_EQ(before.Icon, 48);
  EXPECT_EQ(larger.Icon, 96);
  EXPECT_EQ(larger.ButtonWidth, 176) << "117 at 150 %, the half rounded to even";
  EXPECT_EQ(larger.Width, 3 * larger.ButtonWidth + 4 * margin);
  EXPECT_EQ(larger.Pictures, GWImageModul().List("imlDlgButtonsLarge"));
  EXPECT_EQ(back.Icon, before.Icon);
  EXPECT_EQ(back.Width, before.Width);
  EXPECT_EQ(back.Pictures, before.Pictures);
}

TEST_F(MessageDlg, MidLengthTextSetsTheWidth) {
  // Two buttons need 2*117+3*5 = 249; a text between that and the maximum
  // sets the width by itself.
  int width = 0, labelRight = 0;
  Show(mdtFrage, std::string(30, 'a'), [&](TGWMessageDlgForm& AForm) {
    width = AForm.width();
    labelRight = AForm.TextLabel()->geometry().right() + 1 + 3;
  });
  ASSERT_GT(labelRight, 249);
  ASSERT_LT(labelRight, 371);
  EXPECT_EQ(width, labelRight);
}

TEST_F(MessageDlg, CaptionAndTextAreTrimmed) {
  Show(mdtMeldung, "  Text  ", [](TGWMessageDlgForm& AForm) {
    EXPECT_EQ(AForm.TextLabel()->text(), "Text");
  });
}

TEST_F(MessageDlg, PictureOfEachKind) {
  const QString dir = QStringLiteral(STELVAR_GALLERY_DIR);
  QDir().mkpath(dir);
  const char* names[] = {"Fehler", "Meldung", "Frage", "FrageNein", "FrageIstOK", "FrageAbbruch",
                         "FrageAbbruchAlle"};
  for (const TKindCase& c : kKinds) {
    const QString file = dir + "/MessageBox_" + names[c.Kind] + ".png";
    Show(c.Kind, "Die Datei wurde nicht gefunden.\\\\nBitte pruefen Sie den Ordner.",
         [&](TGWMessageDlgForm& AForm) { EXPECT_TRUE(AForm.grab().save(file)); });
    EXPECT_TRUE(QFile::exists(file));
  }
}

}  // namespace

}  // namespace message_dlg_test
