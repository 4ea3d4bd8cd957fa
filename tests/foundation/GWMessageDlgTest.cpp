// The message functions: kind, caption, text, beep and answer of each.
#include <gtest/gtest.h>

#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Exceptions.h"

namespace g_w_message_dlg_test {

namespace {

TEST(GWMessageDlg, FunctionsPickKindCaptionAndBeep) {
  struct TCase {
    std::function<void()> Call;
    TGWMsgDlgTyp Kind;
    std::string Caption;
    int Beeps;
  };
  const std::vector<TCase> cases = {
      {[] { ShowFehlerMsg(nullptr, "t"); }, mdtFehler, "Fehler", 1},
      {[] { ShowMeldung(nullptr, "C", "t"); }, mdtMeldung, "C", 0},
      {[] { ShowNetzFehler(nullptr, "t"); }, mdtMeldung, "Netzwerk-Fehler (WinSock)", 0},
      {[] { AskJaNein(nullptr, "C", "t"); }, mdtFrage, "C", 1},
      {[] { AskJaNeinDefNein(nullptr, "C", "t"); }, mdtFrageNein, "C", 0},
      {[] { AskOKAbbruch(nullptr, "C", "t"); }, mdtFrageIstOK, "C", 0},
      {[] { ShowDBFehler(nullptr, "t", ""); }, mdtFehler, "Datenbank-Fehler", 0},
  };
  for (const TCase& c : cases) {
    TScriptedMessageService service;
    c.Call();
    ASSERT_EQ(service.Shown.size(), 1u);
    EXPECT_EQ(service.Shown[0].Typ, c.Kind);
    EXPECT_EQ(service.Shown[0].Caption, c.Caption);
    EXPECT_EQ(service.Shown[0].Text, "t");
    EXPECT_EQ(service.Beeps, c.Beeps);
  }
}

TEST(GWMessageDlg, QuestionsAnswerOnlyTheirOwnButton) {
  TScriptedMessageService service;
  service.Answers = {mrYes, mrCancel, mrNo, mrYes, mrOk, mrCancel};
  EXPECT_TRUE(AskJaNein(nullptr, "C", "t"));
  EXPECT_FALSE(AskJaNein(nullptr, "C", "t"));
  EXPECT_FALSE(AskJaNeinDefNein(nullptr, "C", "t"));
  EXPECT_TRUE(AskJaNeinDefNein(nullptr, "C", "t"));
  EXPECT_TRUE(AskOKAbbruch(nullptr, "C", "t"));
  EXPECT_FALSE(AskOKAbbruch(nullptr, "C", "t"));
}

TEST(GWMessageDlg, FehlerAbortShowsOnceThenAbortsSilently) {
  TScriptedMessageService service;
  EXPECT_THROW(ShowFehlerAbort(nullptr, "kaputt"), EAbort);
  ASSERT_EQ(service.Shown.size(), 1u);
  EXPECT_EQ(service.Shown[0].Text, "kaputt");
}

TEST(GWMessageDlg, DBFehlerReplacesReadOnlyMessageAndNamesTheFile) {
  TScriptedMessageService service;
  ShowDBFehler(nullptr, "EINE DATENMENGE, DIE NUR ZUM LESEN IST, KANN NICHT GE\xC4NDERT WERDEN",
               "");
  ShowDBFehler(nullptr, "Fehler beim Lesen", "C:\\Daten\\Log.dat");
  ASSERT_EQ(service.Shown.size(), 2u);
  EXPECT_EQ(service.Shown[0].Text, "Unzureichende Zugriffsrechte auf Programmdaten");
  EXPECT_EQ(service.Shown[1].Text, "Fehler beim Lesen\nDatei: C:\\Daten\\Log.dat");
}

TEST(GWMessageDlg, CaptionAndTextAreTrimmed) {
  TScriptedMessageService service;
  ShowMeldung(nullptr, "  Hinweis ", "  Zeile\\\\nzwei  ");
  EXPECT_EQ(service.Shown[0].Caption, "Hinweis");
  EXPECT_EQ(service.Shown[0].Text, "Zeile\r\nzwei");
}

}  // namespace

}  // namespace g_w_message_dlg_test
