// The upload box against a real FTP server on 127.0.0.1, plain and with
// explicit TLS: what reaches the server, the codes and boxes of each
// failure, and that a dead or silent host never holds the box for long.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "reports/WebServer.h"
#include "reports/ui/GWWebUpload.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace web_upload_test {

namespace {

// A listening socket on 127.0.0.1 that is never served: the system
// completes the connection, but no greeting ever comes.
class TSilentListener {
public:
  // The port in the address stays zero, so bind lets the system pick a free one; getsockname then
  // reads back which one it was.
  TSilentListener() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), length);
    // Without listen the system would refuse connections; with it, they are completed from the
    // queue although accept is never called.
    listen(FSocket, 4);
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    Port = ntohs(address.sin_port);
  }
  ~TSilentListener() { close(FSocket); }
  int Port = 0;

private:
  int FSocket = -1;
};

// A port nothing listens on: bound once, then let go.
int ClosedPort() { return TSilentListener().Port; }

// TAppFirst is a base, not a member, so it is constructed before Messages, Folder, Server and the
// rest, and destroyed after them.
class WebUpload : public ::testing::Test, private TAppFirst {
protected:
  // Runs before any member is destroyed, so the server process has ended before Folder, which
  // holds its root and log, goes.
  ~WebUpload() override { StopServer(); }

  // Starts the server on the folder "root"; false when it did not come up.
  bool StartServer(bool ATls) {
    std::filesystem::create_directories(Root());
    QStringList args{STELVAR_FTP_SERVER_SCRIPT, "--root", QString::fromStdString(Root()), "--user", "club",
                     "--password", "geheim", "--log", QString::fromStdString(Log())};
    // Both files must exist by now, so MakeCertificate has to run before StartServer(true).
    if (ATls) args << "--cert" << QString::fromStdString(Cert()) << "--key" << QString::fromStdString(Key());
    Server.start(STELVAR_FTP_PYTHON, args);
    if (!Server.waitForStarted(30000)) return false;
    // The script's first output line is its port. If the process ends or stays quiet for 30
    // seconds instead, readLine gives an empty line, toInt yields 0 and the result is false.
    while (!Server.canReadLine() && Server.waitForReadyRead(30000)) {
    }
    const int port = Server.readLine().trimmed().toInt();
    Target.Servername = "127.0.0.1:" + std::to_string(port);
    return port > 0;
  }
  void StopServer() {
    if (Server.state() == QProcess::NotRunning) return;
    Server.kill();
    Server.waitForFinished(30000);
  }
  // A self-signed certificate for the TLS server; false when openssl fails.
  bool MakeCertificate() {
    QProcess openssl;
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=localhost", "-keyout", QString::fromStdString(Key()), "-out",
                              QString::fromStdString(Cert())});
    // waitForFinished is also false when openssl cannot be started, so a machine without it leads
    // to the caller's skip, not to a failure.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0 && std::filesystem::exists(Cert());
  }

  // User and default password match what StartServer hands to the script; another APassword makes
  // a login the server has to refuse.
  void Login(const std::string& ADir, const std::string& APassword = "geheim") {
    Target.HostDirname = ADir;
    Target.Username = "club";
    Target.PAssword = APassword;
  }

  std::string Root() const { return Folder.File("root"); }
  std::string Log() const { return Folder.File("commands.log"); }
  std::string Cert() const { return Folder.File("cert.pem"); }
  std::string Key() const { return Folder.File("key.pem"); }
  std::string LocalFile(const std::string& AName, const std::string& ABytes) const {
    WriteTestFile(Folder.File("out/" + AName), ABytes);
    return Folder.File("out/" + AName);
  }
  // Waits (generously) until the server has logged a command.
  bool ServerGot(const std::string& ACommand) const {
    // 300 rounds of 100 ms make 30 seconds at most. The server is another process and may log a
    // command after the client's call has returned, so a single look could come too early.
    for (int i = 0; i < 300; ++i) {
      if (ReadTestFile(Log()).find(ACommand) != std::string::npos) return true;
      QThread::msleep(100);
    }
    return false;
  }
  // Runs the upload; true when it ended by the silent abort.
  bool UploadAborted(TGWWebUploadBox& ABox) {
    // Only EAbort is caught: any other exception goes on to the test and fails it instead of
    // passing for an abort.
    try {
      ABox.UploadAll();
    } catch (const EAbort&) {
      return true;
    }
    return false;
  }
  // Joins the texts of all error boxes, so comparing with one text also fails when a second error
  // box came up. Questions are left out.
  std::string OnlyError() const {
    std::string texts;
    for (const TMsgBoxRequest& box : Messages.Shown)
      if (box.Typ == mdtFehler) texts += box.Text;
    return texts;
  }

  TScriptedMessageService Messages;
  TTempFolder Folder;
  QProcess Server;
  TWebServer Target;
  TStringList Files;
};

// Binary bytes, including line ends and a zero, so that any text-mode
// conversion shows.
constexpr char kPdfHead[] = "%PDF-1.4\r\n\0\x80\xff line\n";
// The explicit length keeps the zero byte inside the head, where a plain C string would end; minus
// one drops only the closing zero. That gives 19 bytes of head and 70019 in all.
const std::string kPdfBytes = std::string(kPdfHead, sizeof kPdfHead - 1) + std::string(70000, 'x');
const std::string kHtmlBytes = "<html>\r\n<body>Ergebnisse</body>\n</html>";

}  // namespace

class WebUploadStores : public WebUpload, public ::testing::WithParamInterface<bool> {};

TEST_P(WebUploadStores, MissingFolderIsCreatedAfterYesAndBothFilesArrive) {
  const bool tls = GetParam();
  if (tls && !MakeCertificate()) GTEST_SKIP() << "openssl could not make a test certificate";
  ASSERT_TRUE(StartServer(tls));
  Login("ergebnisse/tag1");
  Target.UseSSL = tls;
  Files.Add(LocalFile("Liste.pdf", kPdfBytes));
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  // One answer for the one question expected: creating the folder, here two levels deep.
  Messages.Answers.push_back(mrYes);
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  box->Show();

  EXPECT_FALSE(UploadAborted(*box));

  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Ziel-Verzeichnis nicht gefunden");
  EXPECT_EQ(ReadTestFile(Root() + "/ergebnisse/tag1/Liste.pdf"), kPdfBytes);
  EXPECT_EQ(ReadTestFile(Root() + "/ergebnisse/tag1/Liste.html"), kHtmlBytes);
  // Two files make four steps; checking position and maximum shows a bar that stopped early.
  EXPECT_EQ(box->pb_Status->Position(), 4);
  EXPECT_EQ(box->pb_Status->Maximum(), 4);
  // Only the plain run saves the picture, so the two runs do not write the same file.
  if (!tls) { EXPECT_TRUE(rpttest::SaveGalleryPicture(box->grab().toImage(), "web-upload-box.png")); }
  EXPECT_EQ(ReadTestFile(Folder.File("out/Liste.pdf")), kPdfBytes);
  EXPECT_TRUE(ServerGot("TYPE I"));
  EXPECT_TRUE(ServerGot("QUIT"));
  if (tls) {
    // AUTH TLS protects the control connection; PROT P extends that to the data connections that
    // carry the files.
    EXPECT_TRUE(ServerGot("AUTH TLS"));
    EXPECT_TRUE(ServerGot("PROT P"));
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebUploadStores, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "ExplicitTls" : "Plain");
                         });

TEST_F(WebUpload, WrongPasswordIsRefusedAndNothingIsStored) {
  ASSERT_TRUE(StartServer(false));
  Login("/", "falsch");
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  // DoConnect is called alone first to see its result code, which UploadAll shows only as a box.
  // The disconnect lets UploadAll start with a fresh connection.
  EXPECT_EQ(box->DoConnect(), wucRefused);
  box->DoDisConnect();

  EXPECT_TRUE(UploadAborted(*box));
  EXPECT_EQ(OnlyError(), "Zugang zum Web-Server verweigert");
  // The root is the server's whole tree, so empty means that neither a file nor a folder was made.
  EXPECT_TRUE(std::filesystem::is_empty(Root()));
  EXPECT_EQ(ReadTestFile(Folder.File("out/Liste.html")), kHtmlBytes);
}

TEST_F(WebUpload, ClosedPortMeansServerNotFound) {
  // ClosedPort has closed its listener by the time it returns, so the connection is refused
  // instead of running into a time-out.
  Target.Servername = "127.0.0.1:" + std::to_string(ClosedPort());
  Target.Username = "club";
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  EXPECT_EQ(box->DoConnect(), wucNotFound);
  EXPECT_TRUE(UploadAborted(*box));
  EXPECT_EQ(OnlyError(), "Web-Server nicht gefunden");
}

TEST_F(WebUpload, NoToCreatingTheFolderLeavesTheServerAlone) {
  ASSERT_TRUE(StartServer(false));
  Login("fehlt");
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  // Two answers because the question comes twice: from DoConnect and again from UploadAll.
  Messages.Answers = {mrNo, mrNo};
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  EXPECT_EQ(box->DoConnect(), wucNoFolder);
  box->DoDisConnect();

  EXPECT_TRUE(UploadAborted(*box));
  EXPECT_EQ(OnlyError(), "Ziel-Verzeichnis nicht gefunden");
  EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

TEST_F(WebUpload, FailedFileAnsweredNoEndsTheUploadWithQuit) {
  ASSERT_TRUE(StartServer(false));
  Login("/");
  // Never written, so the first file fails before the good one has its turn.
  Files.Add(Folder.File("out/fehlt.pdf"));
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  Messages.Answers.push_back(mrNo);
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);

  EXPECT_TRUE(UploadAborted(*box));

  // The single box is the question about the failed file; the abort after the No adds no error
  // box.
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFrage);
  EXPECT_TRUE(ServerGot("QUIT"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "/Liste.html"));
  EXPECT_EQ(box->pb_Status->Position(), box->pb_Status->Maximum() - 1);
}

TEST_F(WebUpload, SilentHostIsGivenUpWithinTheTimeOut) {
  // Must outlive the upload: its destructor closes the port, and a closed port would refuse at
  // once instead of staying silent.
  TSilentListener silent;
  Target.Servername = "127.0.0.1:" + std::to_string(silent.Port);
  Target.Username = "club";
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  QElapsedTimer clock;
  clock.start();

  EXPECT_TRUE(UploadAborted(*box));

  EXPECT_EQ(OnlyError(), "Web-Server nicht gefunden");
  // The time-out is six seconds; the bound only shows that it ended.
  EXPECT_LT(clock.elapsed(), 120000);
}

TEST_F(WebUpload, CancelWhileWaitingForASilentHostEndsAtOnce) {
  TSilentListener silent;
  Target.Servername = "127.0.0.1:" + std::to_string(silent.Port);
  Target.Username = "club";
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  box->Show();
  // The click can only arrive if events are handled while UploadAll waits. With the box as
  // context, the timer is dropped should the box go first.
  QTimer::singleShot(300, box.get(), [&box] { box->btn_CancelClick(); });

  EXPECT_TRUE(UploadAborted(*box));

  // Only the cancel box: giving up must not also be reported as a server not found.
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Hochladen wurde abgebrochen");
  EXPECT_TRUE(box->IsAborted);
  EXPECT_EQ(ReadTestFile(Folder.File("out/Liste.html")), kHtmlBytes);
}

// Cancel pressed while a file is on its way: the running call ends first,
// and only then is the connection closed under it.
TEST_F(WebUpload, CancelDuringATransferStopsTheRest) {
  ASSERT_TRUE(StartServer(false));
  Login("/");
  Files.Add(LocalFile("Liste.pdf", kPdfBytes));
  Files.Add(LocalFile("Liste.html", kHtmlBytes));
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, true, Files);
  box->Show();
  // Declared after box, so it is destroyed first and its lambda, which holds box by reference,
  // cannot fire on a dead box.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // The bar takes the file's size once the transfer has begun.
    const bool sending = box->pb_FileStatus->Maximum() == static_cast<int>(kPdfBytes.size());
    // The timer fires every 5 ms; testing IsAborted keeps a second click from following the first.
    if (sending && !box->IsAborted) box->btn_CancelClick();
  });
  watcher.start(5);

  // Unlike a cancel while connecting, UploadAll returns normally here, without EAbort.
  EXPECT_FALSE(UploadAborted(*box));

  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Hochladen wurde abgebrochen");
  EXPECT_FALSE(std::filesystem::exists(Root() + "/Liste.html"));
  EXPECT_EQ(ReadTestFile(Folder.File("out/Liste.pdf")), kPdfBytes);
}

TEST_F(WebUpload, FailedDownloadLeavesTheLocalFileWhole) {
  ASSERT_TRUE(StartServer(false));
  // The server has only this file; the second name in Files is missing there and makes the
  // download fail.
  WriteTestFile(Root() + "/Liste.html", kHtmlBytes);
  Login("/");
  Files.Add(LocalFile("Liste.html", "alt"));
  Files.Add(LocalFile("fehlt.pdf", kPdfBytes));
  TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(nullptr, &Target, false, Files);

  EXPECT_THROW(box->DownloadAll(), Exception);

  // The first file was complete before the second failed, so it keeps the server's version.
  EXPECT_EQ(ReadTestFile(Folder.File("out/Liste.html")), kHtmlBytes);
  EXPECT_EQ(ReadTestFile(Folder.File("out/fehlt.pdf")), kPdfBytes);
  EXPECT_FALSE(std::filesystem::exists(Folder.File("out/fehlt.pdf.part")));
  EXPECT_TRUE(ServerGot("QUIT"));
}

// The configuration of the tests before is put back once the dialog's own,
// in a home folder of its own, is gone.
struct TKeepAppCfg {
  // Taken over at construction, which leaves AppCfg empty until SetUp creates the test's own.
  std::unique_ptr<TAppCfg> Saved{std::move(AppCfg)};
  ~TKeepAppCfg() { AppCfg = std::move(Saved); }
};

class WebServerDialog : public ::testing::Test, private TAppFirst {
protected:
  // SetUp runs after the members are built, so Env is in place before the configuration is
  // created.
  void SetUp() override { AppCfg = TAppCfg::Create(false); }

  // Stands before Env so that the old configuration is set aside first and put back last, after
  // Env has gone.
  TKeepAppCfg Keep;
  cfgtest::TCfgTestEnv Env;
  // Shows the dialog on Target; AAct drives it and the result is the modal one.
  int ShowDialog(std::function<void(TGWWebServerDefForm&)> AAct) {
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      // A void pointer may only go back to the type it was made from, here QDialog; the second
      // cast then finds the form's own address.
      auto* dialog = static_cast<TGWWebServerDefForm*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      AAct(*dialog);
      return dialog->ModalResult();
    });
    // Target is passed by address, so the test can read in it what the dialog stored.
    const TFormPtr<TGWWebServerDefForm> dialog = CreateForm<TGWWebServerDefForm>(nullptr, &Target, &Files);
    return dialog->ShowModal();
  }

  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  TWebServer Target;
  TStringList Files;
};

TEST_F(WebServerDialog, EmptyTargetShowsTheLastValuesUsed) {
  AppCfg->LAstWebservername = "ftp.olg.example";
  AppCfg->LastWebHostDirname = "/ergebnisse";
  AppCfg->LAstWebUsername = "olg";
  AppCfg->LastWebPassword = "zuletzt";
  AppCfg->LAstWebUseSSL = true;
  // The one text field Target has itself: it must win over the last value, while the empty ones
  // fall back one by one.
  Target.Username = "eigener";
  Files.Add("/tmp/Liste.pdf");
  ShowDialog([](TGWWebServerDefForm& ADlg) {
    EXPECT_EQ(ADlg.fld_ServerName->text(), "ftp.olg.example");
    EXPECT_EQ(ADlg.fld_HostDirname->text(), "/ergebnisse");
    EXPECT_EQ(ADlg.fld_UserName->text(), "eigener");
    EXPECT_EQ(ADlg.fld_Password->text(), "zuletzt");
    EXPECT_TRUE(ADlg.fld_UseSSL->isChecked());
    // Leaves the lambda on a wrong count, because item(0) of an empty list is null.
    ASSERT_EQ(ADlg.fld_UploadFiles->count(), 1);
    EXPECT_EQ(ADlg.fld_UploadFiles->item(0)->text(), "/tmp/Liste.pdf");
    EXPECT_TRUE(rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "web-server-dialog.png"));
    ADlg.btn_CancelClick();
  });
}

TEST_F(WebServerDialog, OkStoresTargetAndLastValuesAndAMissingFieldIsMarked) {
  Target = TWebServer();
  Target.Servername = "ftp.olg.example";
  Target.HostDirname = "/web";
  Target.Username = "olg";
  Target.PAssword = "geheim";
  const int result = ShowDialog([](TGWWebServerDefForm& ADlg) {
    // With the password empty the first OK only marks the field; the dialog stays open for the
    // second.
    ADlg.fld_Password->setText("");
    QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(ADlg.FirstFehlerFeld(), ADlg.fld_Password);
    ADlg.fld_Password->setText("neu");
    ADlg.fld_UseSSL->setChecked(false);
    QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
  // Server, folder, user and password in order, then 0 for no SSL, each closed by a semicolon.
  EXPECT_EQ(Target.WritetoIniString(), "ftp.olg.example;/web;olg;neu;0;");
  EXPECT_EQ(AppCfg->LastWebPassword, "neu");
  EXPECT_EQ(AppCfg->LAstWebservername, "ftp.olg.example");
  EXPECT_FALSE(AppCfg->LAstWebUseSSL);
}

}  // namespace web_upload_test
