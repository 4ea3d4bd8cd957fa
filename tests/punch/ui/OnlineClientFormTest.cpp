// The online client window without a station: its receiver settings read
// and written back, the receiver combo, the connection buttons, clearing
// the punch log, a restart that starts with an empty log while the
// counters show the totals, the receive-mode controls that give punches
// their op type, the driver's error message and the trace window.
#include <QLabel>

#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AllgemeinNetwork.h"
#include "foundation/AppCfg.h"
#include "platform/gui/PostedEvents.h"
#include "platform/rtl/StringList.h"
#include "punch/ui/ChipDebugForm.h"
#include "tests/punch/ui/ClientFormSupport.h"

namespace online_client_form_test {

namespace {

using namespace clienttest;

// The placeholder entry is included, so expected lists start with ServerPlaceholder and index 0
// means that no receiver is chosen.
std::vector<std::string> ComboItems(const QComboBox* ACombo) {
  std::vector<std::string> items;
  for (int i = 0; i < ACombo->count(); ++i) items.push_back(ACombo->itemText(i).toStdString());
  return items;
}

// Tests that set up no simulator feed the driver's punch list by hand, so the window's storing and
// sending can be checked without a serial line.
class OnlineClientForm : public TClientFormTest {
protected:
  // Queues a punch as the driver does and tells the window.
  void QueuePunch(int32_t AChip, uint16_t ACode = 31) {
    // The time is derived from the chip number, so punches of different chips also differ in time:
    // chip 701 gives 3600000 + 70100 = 3670100. Adding to the list alone does not tell the window;
    // PostStempel does that.
    Form->Treiber->PunchListe->AddItem(
        std::make_unique<TBaseOnlineStempel>(0, ACode, AChip, 1, 3600000 + AChip * 100));
  }
  // The message is posted, not handled here: nothing happens until the event loop runs, so callers
  // pump before they look at the rows. One message is enough for several queued punches, as
  // TwoUnsentRows shows.
  void PostStempel() { PostMessage(Form.get(), WM_CHIPSTEMPEL); }
  // Two unsent rows in the punch log of a window without a receiver.
  void TwoUnsentRows() {
    QueuePunch(701);
    QueuePunch(702);
    PostStempel();
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 2; }));
  }
};

// ---- receiver settings -------------------------------------------------------------

TEST_F(OnlineClientForm, ReceiverSettingsAreReadIntoTheComboAndWrittenBack) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Stored;  // ServerList keys and values, Server/Name
    std::vector<std::string> Items;
    int Selected;
    std::string WrittenName;
    std::vector<std::string> WrittenList;
  };
  // Selected counts the placeholder as 0. In the first case the list gives alpha = 1 and beta = 2,
  // the stored name gamma is appended as 3, and on closing it joins the written list. In the
  // second case BETA finds Beta, and the spelling of the list is what gets written back.
  const std::vector<TCase> cases{
      {"stored name not in the list is appended and selected",
       {{"Count", "2"}, {"Item0", "alpha"}, {"Item1", "beta"}, {"Name", "gamma"}},
       {ServerPlaceholder, "alpha", "beta", "gamma"}, 3, "gamma", {"alpha", "beta", "gamma"}},
      {"a listed name is selected without regard to case",
       {{"Count", "2"}, {"Item0", "alpha"}, {"Item1", "Beta"}, {"Name", "BETA"}},
       {ServerPlaceholder, "alpha", "Beta"}, 2, "Beta", {"alpha", "Beta"}},
      {"empty entries are dropped and not written back",
       {{"Count", "4"}, {"Item0", ""}, {"Item1", "alpha"}, {"Item2", ""}, {"Item3", "beta"}, {"Name", ""}},
       {ServerPlaceholder, "alpha", "beta"}, 0, "", {"alpha", "beta"}},
      {"nothing stored", {}, {ServerPlaceholder}, 0, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Closing the window writes the settings, so without this the list written by one case would
    // be read by the next.
    std::remove(IniName().c_str());
    {
      // The block ends the life of this TIniFile before Make() builds a window that reads the same
      // settings.
      TIniFile ini = Ini();
      for (const auto& [key, value] : c.Stored)
        ini.WriteString(key == "Name" ? "Server" : "ServerList", key, value);
    }
    Make();
    EXPECT_EQ(ComboItems(Form->fld_Servername), c.Items);
    EXPECT_EQ(Form->fld_Servername->currentIndex(), c.Selected);
    // No case stores a port, so 10000 is the window's own default, and the close below writes it
    // out.
    EXPECT_EQ(Form->fld_Port->Value(), 10000);
    Form->close();
    Form.reset();
    TIniFile ini = Ini();
    // The default "?" matches no expected name, so a close that wrote no Name key at all would
    // fail here.
    EXPECT_EQ(ini.ReadString("Server", "Name", "?"), c.WrittenName);
    EXPECT_EQ(ini.ReadInteger("Server", "Port", 0), 10000);
    TStringList written(false);
    ReadIniList(ini, "ServerList", written);
    std::vector<std::string> list;
    for (int i = 0; i < written.Count(); ++i) list.push_back(written[i]);
    EXPECT_EQ(list, c.WrittenList);
  }
}

TEST_F(OnlineClientForm, ATypedReceiverConnectsAndIsStoredAsTheReceiver) {
  Receiver = std::make_unique<TPunchReceiver>();
  Make();
  ASSERT_EQ(Form->fld_Servername->currentIndex(), 0);
  // setEditText changes the text but not the current index, which stays on the placeholder.
  // Connecting therefore has to go by the typed text and not by the selected entry.
  Form->fld_Servername->setEditText("127.0.0.1");
  Form->fld_Port->SetValue(Receiver->Port());
  Form->btn_ConnectClick();
  EXPECT_TRUE(Receiver->WaitConnections(1, Patience));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_NE(Form->fld_ServerStatus->toPlainText().toStdString().find("Verbindung aktiv 127.0.0.1"), std::string::npos);
  EXPECT_EQ(Form->aktServername, "127.0.0.1");
  Form->close();
  EXPECT_EQ(Ini().ReadString("Server", "Name", ""), "127.0.0.1");
}

// An emptied port field names no port: connecting is refused with the
// field's bubble instead of going to the default port, and the end, with no
// port in use, writes none and says so.
TEST_F(OnlineClientForm, AnEmptyPortIsRefusedAndNeverTakenAs10000) {
  Make();
  Form->fld_Port->SetValue(std::nullopt);
  Form->fld_Servername->setEditText("127.0.0.1");
  // Any box that comes up is answered with OK, so the test does not depend on whether the refusal
  // or the close asks something.
  Boxes.DefaultAnswer = mrOk;
  Form->btn_ConnectClick();
  EXPECT_EQ(Form->fld_Port->Value(), std::nullopt);
  EXPECT_EQ(Form->Transfer->TCPClient.Host, "");
  ASSERT_NE(Form->fld_Port->FehlerHintPanel(), nullptr);
  EXPECT_EQ(Form->fld_Port->FehlerHintPanel()->LastFehlertext.toStdString(), "Ungueltige Eingabe");
  Form->close();
  EXPECT_EQ(Ini().ReadString("Server", "Port", ""), "");
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Port nicht gespeichert, kein Port"));
}

TEST_F(OnlineClientForm, WithoutAChosenReceiverConnectingShowsTheBoxAndConnectsNothing) {
  Make();
  for (const char* text : {ServerPlaceholder, ""}) {
    // Emptied for each text, so that the comparison below proves exactly one box per attempt.
    Boxes.Shown.clear();
    Form->fld_Servername->setEditText(text);
    Form->btn_ConnectClick();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Bitte definieren Sie den Empfaenger fuer den Transfer!"}) << text;
    // The refused attempt must not leave the window holding back punches once the handler has
    // returned.
    EXPECT_FALSE(Form->DoNotReceive());
  }
}

TEST_F(OnlineClientForm, TheStoredReceiverIsUsedFromTheStartWithoutAConnectionTest) {
  Receiver = std::make_unique<TPunchReceiver>();
  StoreReceiver(Receiver->Port());
  Make();
  Form->RefreshCommand();  // opens the punch log; no connection test runs
  QueuePunch(801);
  PostStempel();
  EXPECT_TRUE(PumpUntil([&] { return Form->Transfer->AnzAwaitingProof() == 1; })) << Rows().size();
  EXPECT_EQ(Receiver->WaitPunches(1, Patience).size(), 1u);
  // One connection in total: the one that carried the punch. A connection test at the start would
  // have made a second.
  EXPECT_EQ(Receiver->Connections(), 1);
  // Marked sent once the receiver's close in order proved the read.
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{801, 0, true}}));
}

TEST_F(OnlineClientForm, UpdatingTheListKeepsTheChosenReceiverAndDropsBackslashes) {
  Make();
  // Written out, the entries are two backslashes with RECEIVER1, an empty one, and two backslashes
  // alone. Stripped of backslashes only the first still has a name, so the other two must give no
  // combo entry.
  Form->ServerLister = [] { return std::vector<std::string>{"\\\\RECEIVER1", "", "\\\\"}; };
  Form->fld_Servername->setEditText("mine");
  Form->fld_ServernameChange();
  Form->UpdateServerList();
  // Without an internet connection the lister is not asked.
  const bool online = IsInternetConnected();
  // The chosen name is in neither the placeholder nor the lister's answer, so it is added at the
  // end. Both outcomes are spelled out so that the test holds on machines with and without a
  // connection.
  const std::vector<std::string> expected =
      online ? std::vector<std::string>{ServerPlaceholder, "RECEIVER1", "mine"}
             : std::vector<std::string>{ServerPlaceholder, "mine"};
  EXPECT_EQ(ComboItems(Form->fld_Servername), expected);
  EXPECT_EQ(Form->fld_Servername->currentText().toStdString(), "mine");
}

// ---- the receiver list's drop-down holds only the sending back ------------------

// The open list waits for the operator: a punch meanwhile is stored at once,
// and goes to the receiver once the list closes.
TEST_F(OnlineClientForm, PunchesAreStoredWhileTheReceiverListIsOpenAndSentWhenItCloses) {
  Receiver = std::make_unique<TPunchReceiver>();
  StoreReceiver(Receiver->Port());
  Make();
  ShowWindow();
  Form->fld_ServernameDropDown();
  QueuePunch(901);
  PostStempel();
  ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 1; }));
  // The flag at the end of a row is the sent mark: the punch is in the log but unsent, although
  // the receiver is reachable.
  EXPECT_EQ(Rows(), (std::vector<TRow>{{901, 0, false}}));
  // No further punch is queued and no message posted, so the closing of the list must itself start
  // the sending.
  Form->fld_ServernameCloseUp();
  EXPECT_EQ(Receiver->WaitPunches(1, Patience).size(), 1u);
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{901, 0, true}}));
  EXPECT_FALSE(Form->DoNotReceive());
}

// ---- clearing the punch log -----------------------------------------------------

TEST_F(OnlineClientForm, ClearingRecountsAndProcessesWaitingPunchesWhateverTheAnswer) {
  struct TCase {
    int Answer;
    std::vector<TRow> Rows;
  };
  // With No the two old rows stay and 703 joins them, giving 3. With Yes the two are deleted and
  // 703 is stored afterwards, giving 1; it must not be lost with the cleared rows.
  for (const TCase& c : {TCase{mrNo, {{701, 0, false}, {702, 0, false}, {703, 0, false}}},
                         TCase{mrYes, {{703, 0, false}}}}) {
    SCOPED_TRACE(c.Answer);
    // Each answer gets a directory of its own, named by its number, so the second pass does not
    // find the rows of the first.
    MakeIn(Data.Path() + std::to_string(c.Answer) + "/");
    ShowWindow();
    TwoUnsentRows();
    // Queued without PostStempel on purpose: no message announces it, so the clearing itself has
    // to process the waiting punch.
    QueuePunch(703);  // arrives while the question is open
    Boxes.Shown.clear();
    Boxes.Answers = {c.Answer};
    Form->miPunchLogDBClearClick();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Caption, "Stempel Log-Datei");
    // The question counts stored rows only; 703 is still in the driver's list and is not among the
    // 2.
    EXPECT_NE(Boxes.Shown[0].Text.find("Anzahl Stempel in der lokalen Log-Datei: 2"), std::string::npos);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_EQ(Counter(Form->fld_Punches), static_cast<int>(c.Rows.size()));
    EXPECT_EQ(Counter(Form->fld_Nottransferred), static_cast<int>(c.Rows.size()));
    Form->close();
    Form.reset();
  }
}

// ---- a restart -------------------------------------------------------------------

TEST_F(OnlineClientForm, AfterARestartTheLogStartsEmptyWhileTheCountersShowTheTotals) {
  Make();
  ShowWindow();
  TwoUnsentRows();
  EXPECT_EQ(PunchLines(), 2);
  Form->close();
  // The first window is gone before the second is made on the same data, so the totals below can
  // only come from the stored punch log.
  Form.reset();
  Make();
  ShowWindow();
  EXPECT_EQ(PunchLines(), 0);
  EXPECT_EQ(LogTexts(2), std::vector<std::string>{" "});
  EXPECT_EQ(Counter(Form->fld_Punches), 2);
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 2);
}

TEST_F(OnlineClientForm, FirstStartCreatesThePunchLog) {
  Make();
  ShowWindow();
  EXPECT_TRUE(Form->PunchLogDB->Active());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Form->aktExtLogDateiname, Data.Path() + kPunchLogName);
}

// ---- receive mode ----------------------------------------------------------------

TEST_F(OnlineClientForm, TheFixedReceiveModeGivesTheChosenOpTypeBelowCode31) {
  Make();
  EXPECT_TRUE(Form->fld_RecModeFunkposten->isChecked());
  EXPECT_EQ(Form->fld_RecModeOpTyp->currentIndex(), 4);
  Form->fld_FixReceiveMode->setChecked(true);
  Form->fld_RecModeFixed->setChecked(true);
  Form->TakeStationSettings();
  struct TCase {
    int OpTypIndex;
    int CodeNr;
    uint16_t OpTyp;
  };
  // Index 4 stands for op type 9, while 0, 1 and 3 give their own number. The first two cases
  // differ only in the station code: with 31 the choice is ignored and the result is 0, with 30 it
  // is 9. TakeStationSettings is not called again, so changes of combo and code must take effect
  // by themselves.
  for (const TCase& c : {TCase{4, 31, 0}, TCase{4, 30, 9}, TCase{1, 30, 1}, TCase{3, 5, 3}, TCase{0, 30, 0}}) {
    Form->fld_RecModeOpTyp->setCurrentIndex(c.OpTypIndex);
    Form->Station->IstCodeNr = c.CodeNr;
    EXPECT_EQ(Form->GetOpTyp(), c.OpTyp) << c.OpTypIndex << " " << c.CodeNr;
  }
  Form->close();
  // The default is true, so false can only come from a value that the close has written.
  EXPECT_FALSE(Ini().ReadBool("ReceiveMode", "UseRadio", true));
}

// ---- driver messages -------------------------------------------------------------

TEST_F(OnlineClientForm, ADriverErrorOtherThanReadingSwitchesToReceiveOnlyWithALogLine) {
  Sim = std::make_unique<TSIStationSimulator>();
  Make();
  ShowWindow();
  ASSERT_EQ(Hint(), "Online");
  // The code is set before the message is posted, because the window looks at the driver's last
  // error when it handles the message.
  Form->Treiber->LastErrorCode = ChipErrNotReady;
  PostMessage(Form.get(), WM_CHIPFEHLER);
  ASSERT_TRUE(PumpUntil([&] { return Form->Station->IsReceiveMode; })) << Hint();
  EXPECT_EQ(Form->fld_IstMode->text().toStdString(), "Nur Empfang moeglich");
  const std::vector<std::string> errors = LogTexts(2);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("*** "), std::string::npos);
  EXPECT_NE(errors.back().find("nicht bereit"), std::string::npos);
}

// ---- the trace window ------------------------------------------------------------

TEST_F(OnlineClientForm, ADebugKeyOpensTheTraceWindowBesideTheWindow) {
  // The key file has to be there before Make(), which decides whether the trace window is created.
  // The line end after the key must not count as part of it.
  WriteTestFile(Env.BinVerz + "CHIPDEB.CFG", std::string(TBaseChipTreiber::DebugKey) + "\r\n");
  Make();
  ASSERT_NE(Form->DebugForm, nullptr);
  EXPECT_TRUE(Form->Treiber->Debugging);
  EXPECT_TRUE(Form->DebugForm->isVisible());
  EXPECT_EQ(Form->DebugForm->FormTitleText->text().toStdString(), "Serial communication flow trace");
  Form->Treiber->WritetoProtokoll("eine Zeile");
  EXPECT_EQ(Form->DebugForm->fld_Trace->toPlainText().toStdString(), "eine Zeile");
  Form->DebugForm->btn_CloseClick();
  // Closing only hides the trace window; the form still holds it, which is why it can be asked
  // here.
  EXPECT_FALSE(Form->DebugForm->isVisible());
}

TEST_F(OnlineClientForm, TheTraceWindowStandsLeftOfItsOwnerWithItsTopAndHeight) {
  struct TCase {
    int OwnerLeft;
    int Left;
  };
  // The trace window goes its own width to the left of the owner. For the owner at 100 that would
  // lie beyond the left edge, so the position is held at 0.
  for (const TCase& c : {TCase{500, 500 - TOLChipDebugForm::ClientWidth}, TCase{100, 0}}) {
    QWidget owner;
    owner.setGeometry(c.OwnerLeft, 120, 700, 480);
    TOLChipDebugForm trace(&owner);
    EXPECT_EQ(trace.pos(), QPoint(c.Left, owner.frameGeometry().top())) << c.OwnerLeft;
    EXPECT_EQ(trace.width(), TOLChipDebugForm::ClientWidth);
    EXPECT_EQ(trace.height(), 480);
  }
}

TEST_F(OnlineClientForm, AWrongDebugKeyIsRefusedAndNoTraceWindowOpens) {
  std::string key = TBaseChipTreiber::DebugKey;
  // Only the case of the first letter is changed, which shows that the key is compared with regard
  // to case. This needs a key that starts with a capital; otherwise tolower would leave it valid.
  key[0] = static_cast<char>(std::tolower(key[0]));
  WriteTestFile(Env.BinVerz + "CHIPDEB.CFG", key + "\n");
  Make();
  EXPECT_EQ(Form->DebugForm, nullptr);
  EXPECT_FALSE(Form->Treiber->Debugging);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_NE(BoxTexts()[0].find("Der Debug-Schluessel ist falsch."), std::string::npos);
}

}  // namespace

}  // namespace online_client_form_test
