// The message functions: kind, caption, text, beep and answer of each.
#include <gtest/gtest.h>

#include "foundation/GWMessageDlg.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include <functional>
#include <memory>
#include "platform/rtl/Exceptions.h"
#include "tests/support/LogWatch.h"

namespace g_w_message_dlg_test {

namespace {

// The scripted answers stay empty here because the lambdas drop what the Ask functions return.
// Only the box and the beeps are compared. The two yes/no questions differ in more than their
// kind: AskJaNein beeps once, AskJaNeinDefNein stays silent.
TEST(GWMessageDlg, FunctionsPickKindCaptionAndBeep) {
  struct TCase {
    // Kept as a function so that building the table shows no box. The call runs in the loop, once
    // that row's service exists.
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
    // The message functions take no service as an argument, so the scripted one has to be alive
    // before the call to record it. A new one per row starts the list of boxes and the beep count
    // afresh.
    TScriptedMessageService service;
    c.Call();
    // An ASSERT, because the lines below index the first box and must not run on an empty list.
    ASSERT_EQ(service.Shown.size(), 1u);
    EXPECT_EQ(service.Shown[0].Typ, c.Kind);
    EXPECT_EQ(service.Shown[0].Caption, c.Caption);
    EXPECT_EQ(service.Shown[0].Text, "t");
    EXPECT_EQ(service.Beeps, c.Beeps);
  }
}

TEST(GWMessageDlg, QuestionsAnswerOnlyTheirOwnButton) {
  TScriptedMessageService service;
  // One answer is used up per question, in this order: the first two go to AskJaNein, the next two
  // to AskJaNeinDefNein, the last two to AskOKAbbruch. A question added below needs its answer at
  // the same place here.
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
  // The box comes before the exception. The count of one afterwards shows that throwing EAbort
  // adds no second box.
  EXPECT_THROW(ShowFehlerAbort(nullptr, "kaputt"), EAbort);
  ASSERT_EQ(service.Shown.size(), 1u);
  EXPECT_EQ(service.Shown[0].Text, "kaputt");
}

// The box follows the error's class: the dataset's own read-only text, as it
// raises it, would tell the operator nothing of the rights to mend.
TEST(GWMessageDlg, DBFehlerChoosesTheBoxByTheErrorsClass) {
  // The same text goes into a read-only error and into a plain database error below, so that a
  // difference between their boxes can come only from the class.
  const std::string readOnlyText = std::string("PunchLog: ") + dbtext::SDataSetReadOnly;
  struct TCase {
    const char* Name;
    // Held by a pointer to the base class, so the derived class survives in the table.
    // ShowDBFehler then receives a base reference and has to tell the read-only error by its
    // run-time type.
    std::shared_ptr<EDatabaseError> Error;
    std::string Folder;
    std::string Text;
  };
  // In the read-only rows the error's own text is replaced by the advice on rights, and an empty
  // folder drops the "Ordner:" line. In the other two rows the error's text stays, followed by
  // "Datei: PunchLog".
  const TCase cases[] = {
      {"read-only with its folder", std::make_shared<EReadOnlyDataSet>(readOnlyText), "/srv/stelvar",
       "Unzureichende Zugriffsrechte auf Programmdaten\nDatei: PunchLog\nOrdner: /srv/stelvar\n"
       "Geben Sie dem Benutzer Schreibrechte auf diesen Ordner."},
      {"read-only without a folder", std::make_shared<EReadOnlyDataSet>(readOnlyText), "",
       "Unzureichende Zugriffsrechte auf Programmdaten\nDatei: PunchLog\n"
       "Geben Sie dem Benutzer Schreibrechte auf diesen Ordner."},
      {"the read-only text of another class", std::make_shared<EDatabaseError>(readOnlyText), "", readOnlyText + "\nDatei: PunchLog"},
      {"any other error", std::make_shared<EDatabaseError>("Fehler beim Lesen"), "", "Fehler beim Lesen\nDatei: PunchLog"},
  };
  for (const TCase& c : cases) {
    TScriptedMessageService service;
    ShowDBFehler(nullptr, *c.Error, "PunchLog", c.Folder);
    ASSERT_EQ(service.Shown.size(), 1u) << c.Name;
    EXPECT_EQ(service.Shown[0].Caption, "Datenbank-Fehler") << c.Name;
    EXPECT_EQ(service.Shown[0].Text, c.Text) << c.Name;
  }
}

TEST(GWMessageDlg, DBFehlerNamesTheFile) {
  TScriptedMessageService service;
  // This overload takes the text itself instead of an error object. A file name adds a second
  // line, while the empty name used in the other tests leaves the text as it was given.
  ShowDBFehler(nullptr, "Fehler beim Lesen", "C:\\Daten\\Log.dat");
  ASSERT_EQ(service.Shown.size(), 1u);
  EXPECT_EQ(service.Shown[0].Text, "Fehler beim Lesen\nDatei: C:\\Daten\\Log.dat");
}

// The operator clicks a box away; the log keeps what he was told, the
// network box of a failed connection test included.
TEST(GWMessageDlg, EveryBoxTheOperatorSawIsLogged) {
  struct TCase {
    std::function<void()> Call;
    TLogLevel Level;
    std::string Caption;
  };
  // Each row has a text of its own, so the entry of one row cannot satisfy the check of another.
  // The two error boxes are expected as warnings, the rest as information.
  const TCase cases[] = {
      {[] { ShowFehlerMsg(nullptr, "Text 1"); }, TLogLevel::Warning, "Fehler"},
      {[] { ShowNetzFehler(nullptr, "Text 2"); }, TLogLevel::Info, "Netzwerk-Fehler (WinSock)"},
      {[] { ShowMeldung(nullptr, "Hinweis", "Text 3"); }, TLogLevel::Info, "Hinweis"},
      {[] { AskJaNein(nullptr, "Frage 4", "Text 4"); }, TLogLevel::Info, "Frage 4"},
      {[] { ShowDBFehler(nullptr, "Text 5", ""); }, TLogLevel::Warning, "Datenbank-Fehler"},
  };
  for (const TCase& c : cases) {
    TScriptedMessageService service;
    c.Call();
    ASSERT_EQ(service.Shown.size(), 1u) << c.Caption;
    bool logged = false;
    // Looks for one entry that matches in level, caption and text together, so other log lines do
    // not disturb the result. The text is compared with what the service was shown, not with what
    // the caller passed.
    for (const TLogEntry& entry : logwatch::Entries())
      logged = logged || (entry.Level == c.Level && entry.What == c.Caption && entry.Cause == service.Shown[0].Text);
    EXPECT_TRUE(logged) << c.Caption;
  }
}

TEST(GWMessageDlg, CaptionAndTextAreTrimmed) {
  TScriptedMessageService service;
  // In memory the literal holds two backslashes and an n between the words. They reach the box as
  // a carriage return and a line feed, and the outer blanks of caption and text are gone.
  ShowMeldung(nullptr, "  Hinweis ", "  Zeile\\\\nzwei  ");
  EXPECT_EQ(service.Shown[0].Caption, "Hinweis");
  EXPECT_EQ(service.Shown[0].Text, "Zeile\r\nzwei");
}

}  // namespace

}  // namespace g_w_message_dlg_test
