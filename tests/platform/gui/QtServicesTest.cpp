// The Qt side of the GUI platform: message boxes, the exception guard,
// posted messages, the screen cursor, text measuring and the printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtMessageService.h"
#include "platform/gui/QtPrinter.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"

namespace qt_services_test {

namespace {

// Runs the Qt implementations of the GUI services against a real QApplication, which the fixture
// creates once and shares between tests. Message boxes are answered from inside their own modal
// loop by ShowAndAnswer. The guard tests read reported errors from a scripted message service
// instead of a visible box. Posted messages are observed through TReceiver, which stores what its
// event handler gets. Tests that replace a reporter or an installed service must put the old one
// back, since these outlast the test.
void EnsureApp() {
  if (QApplication::instance()) return;
  // QApplication holds on to argc and argv by reference, so these must live as long as it does.
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

class QtGui : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }
};

// ---- Text edge ------------------------------------------------------------------

TEST_F(QtGui, TextConversion) {
  // The literal is split after \xDF because a following "e" would be read as another hex digit.
  // The bytes are Windows-1252: FC is ü, DF is ß, 80 is the euro sign.
  const std::string ansi = "Gr\xFC\xDF" "e \x80 \x84" "x\x93";
  const QString q = ToQString(ansi);
  EXPECT_EQ(q, QString::fromUtf8("Grüße € „x“"));
  EXPECT_EQ(FromQString(q), ansi);
  // This character has no place in Windows-1252, so it turns into a question mark.
  EXPECT_EQ(FromQString(QString::fromUtf8("日")), "?");
}

// ---- Message boxes -----------------------------------------------------------------

struct BoxSeen {
  QStringList Buttons;
  // Stays empty when the box has no default button.
  QString DefaultButton;
  QString Title, Text;
  bool AlleBold = false;
};

// Shows a box and, from inside its modal loop, records what it shows and
// then clicks the button with the given caption (or closes it when empty).
int ShowAndAnswer(TGWMsgDlgTyp typ, const QString& click, BoxSeen* seen = nullptr,
                  const std::string& caption = "Titel", const std::string& text = "Text") {
  // The timer is set before the box exists and fires once events are processed, which happens in
  // the box's modal loop. ShowMessageBox returns only after the box is closed, so the object
  // behind seen is still alive here.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QAbstractButton* target = nullptr;
    if (seen) {
      seen->Title = box->windowTitle();
      seen->Text = box->text();
      if (box->defaultButton()) seen->DefaultButton = box->defaultButton()->text();
    }
    for (QAbstractButton* b : box->buttons()) {
      if (seen) seen->Buttons << b->text();
      if (seen && b->text() == "Alle") seen->AlleBold = b->font().bold();
      // An empty caption matches no button, so target stays null and the box is closed below. The
      // click waits until the loop is over, so all buttons are recorded first.
      if (b->text() == click) target = b;
    }
    if (target)
      target->click();
    else
      box->close();
  });
  // The service is called directly, not through the installed slot, so a scripted one cannot
  // answer in its place.
  TQtMessageService service;
  return service.ShowMessageBox(TMsgBoxRequest{typ, caption, text, nullptr});
}

TEST_F(QtGui, MessageBoxButtonsDefaultsAndResults) {
  struct Case {
    TGWMsgDlgTyp typ;
    QStringList buttons;
    QString defaultButton;
    QString click;
    int result;
  } cases[] = {
      {mdtFehler, {"OK"}, "OK", "OK", mrOk},
      {mdtMeldung, {"OK"}, "OK", "OK", mrOk},
      {mdtFrage, {"Ja", "Nein"}, "Ja", "Ja", mrYes},
      {mdtFrage, {"Ja", "Nein"}, "Ja", "Nein", mrNo},
      {mdtFrageNein, {"Ja", "Nein"}, "Nein", "Ja", mrYes},
      {mdtFrageIstOK, {"OK", "Abbrechen"}, "OK", "Abbrechen", mrCancel},
      {mdtFrageIstOK, {"OK", "Abbrechen"}, "OK", "OK", mrOk},
      {mdtFrageAbbruch, {"Ja", "Nein", "Abbrechen"}, "Ja", "Nein", mrNo},
      {mdtFrageAbbruchAlle, {"Ja", "Nein", "Alle", "Abbrechen"}, "", "Alle", mrAll},
      {mdtFrageAbbruchAlle, {"Ja", "Nein", "Alle", "Abbrechen"}, "", "Ja", mrYes},
  };
  for (const Case& c : cases) {
    BoxSeen seen;
    EXPECT_EQ(ShowAndAnswer(c.typ, c.click, &seen), c.result) << int(c.typ) << " " << c.click.toStdString();
    // Both lists are sorted because the order in which the box returns its buttons does not matter
    // here.
    QStringList sortedSeen = seen.Buttons, sortedWanted = c.buttons;
    sortedSeen.sort();
    sortedWanted.sort();
    EXPECT_EQ(sortedSeen, sortedWanted) << int(c.typ);
    // For mdtFrageAbbruchAlle the expected text is empty: that box must not have a default button.
    EXPECT_EQ(seen.DefaultButton, c.defaultButton) << int(c.typ);
    if (c.typ == mdtFrageAbbruchAlle) {
      EXPECT_TRUE(seen.AlleBold);
    }
  }
}

// Closing the box without a button gives mrCancel, also for a question
// without a cancel button.
TEST_F(QtGui, MessageBoxClosedWithoutAButton) {
  for (TGWMsgDlgTyp typ : {mdtFehler, mdtFrage, mdtFrageNein, mdtFrageAbbruchAlle})
    EXPECT_EQ(ShowAndAnswer(typ, ""), mrCancel) << int(typ);
}

TEST_F(QtGui, MessageBoxShowsWindows1252Texts) {
  BoxSeen seen;
  // The literals are split where the next letter, "f" or "e", would otherwise belong to the hex
  // escape.
  ShowAndAnswer(mdtMeldung, "OK", &seen, "Pr\xFC" "fung", "Gr\xF6\xDF" "e");
  EXPECT_EQ(seen.Title, QString::fromUtf8("Prüfung"));
  EXPECT_EQ(seen.Text, QString::fromUtf8("Größe"));
}

// ---- Exception guard --------------------------------------------------------------

TEST_F(QtGui, GuardSwallowsAbortAndReportsOtherErrors) {
  // While this object lives it is the installed message service, so the guard's reports end up in
  // Shown.
  TScriptedMessageService boxes;
  struct Case {
    std::function<void()> body;
    bool completed;
    // Null means that nothing may be reported.
    const char* reported;
  } cases[] = {
      {[] {}, true, nullptr},
      {[] { Abort(); }, false, nullptr},
      {[] { throw EConvertError("'x' is not a valid integer value"); }, false,
       "'x' is not a valid integer value"},
      {[] { throw std::runtime_error("plain failure"); }, false, "plain failure"},
      {[] { throw 42; }, false, "Unknown error"},
  };
  for (const Case& c : cases) {
    // The script object is shared by all cases, so boxes from the previous one are removed first.
    boxes.Shown.clear();
    // The result tells whether the body ran to its end. Abort gives false like an error does, but
    // without a message; a thrown int has no text and becomes "Unknown error".
    EXPECT_EQ(RunGuarded(c.body), c.completed);
    if (!c.reported) {
      EXPECT_TRUE(boxes.Shown.empty());
      continue;
    }
    // Stops the test if no box was shown, because the next lines read the first entry.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Typ, mdtFehler);
    EXPECT_EQ(boxes.Shown[0].Caption, "Fehler");
    EXPECT_EQ(boxes.Shown[0].Text, c.reported);
  }
}

TEST_F(QtGui, GuardedSlotOnASignal) {
  TScriptedMessageService boxes;
  QPushButton button;
  bool checkedSeen = false;
  // Qt does not support exceptions passing through its signal emission, so the wrapper has to
  // catch this one. The second slot can then still run.
  QObject::connect(&button, &QPushButton::clicked, Guarded([] { throw EDatabaseError("locked"); }));
  // The button is not checkable, so clicked carries false and the flag becomes true. That proves
  // both that the slot ran and that the argument reached it.
  QObject::connect(&button, &QPushButton::clicked, Guarded([&](bool checked) { checkedSeen = !checked; }));
  button.click();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, "locked");
  EXPECT_TRUE(checkedSeen);
}

TEST_F(QtGui, ReplacedReporterAndFailingReporter) {
  std::string got;
  // The new reporter refers to a local string, so the previous one must be restored before this
  // test ends.
  TExceptionReporter previous = SetExceptionReporter([&](const std::string& m) { got = m; });
  RunGuarded([] { throw Exception("eigene Meldung"); });
  EXPECT_EQ(got, "eigene Meldung");
  // The reporter itself now throws, which RunGuarded must also contain.
  SetExceptionReporter([](const std::string&) { throw std::runtime_error("reporter broke"); });
  EXPECT_FALSE(RunGuarded([] { throw Exception("x"); }));  // does not escape
  SetExceptionReporter(previous);
}

// ---- Posted messages -----------------------------------------------------------------

class TReceiver : public QObject {
public:
  std::vector<int> Messages;
  std::intptr_t LastW = 0, LastL = 0;
  std::string LastData;

protected:
  bool event(QEvent* e) override {
    // The cast below relies on each event in the user range being a TMessageEvent, so nothing else
    // of that range may be sent to this receiver.
    if (e->type() >= QEvent::User && e->type() < QEvent::MaxUser) {
      const auto* m = static_cast<const TMessageEvent*>(e);
      Messages.push_back(m->Msg());
      LastW = m->WParam();
      LastL = m->LParam();
      // The pointer form of any_cast gives null for other content, so LastData keeps its earlier
      // value when a message has no string.
      if (const auto* s = std::any_cast<std::string>(&m->Data())) LastData = *s;
      return true;
    }
    return QObject::event(e);
  }
};

TEST_F(QtGui, PostedMessagesArriveLaterSentOnesAtOnce) {
  TReceiver receiver;
  PostMessage(&receiver, WM_USER + 96, 7, -3, std::string("chip"));
  PostMessage(&receiver, WM_USER + 98);
  // Posting only queues the messages; the next call delivers them, in posting order.
  EXPECT_TRUE(receiver.Messages.empty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(receiver.Messages, (std::vector<int>{WM_USER + 96, WM_USER + 98}));

  // Nothing processes events between this call and the checks, so the message must have been
  // handled before SendMessage returned.
  EXPECT_TRUE(SendMessage(&receiver, WM_USER + 97, 1, 2, std::string("progress")));
  EXPECT_EQ(receiver.Messages.back(), WM_USER + 97);
  EXPECT_EQ(receiver.LastW, 1);
  EXPECT_EQ(receiver.LastL, 2);
  EXPECT_EQ(receiver.LastData, "progress");
}

TEST_F(QtGui, MessageTypesAreDistinct) {
  EXPECT_NE(MessageEventType(1027), MessageEventType(1040));
  const int registered = QEvent::registerEventType();
  // Qt hands out registered types to any caller, so a message type must not coincide with one of
  // them.
  EXPECT_NE(registered, MessageEventType(WM_USER + 98));
  const TMessageEvent event(1040);
  EXPECT_NE(AsMessage(&event, 1040), nullptr);
  // AsMessage compares the message number too, and gives null for a different number or a null
  // event.
  EXPECT_EQ(AsMessage(&event, 1027), nullptr);
  EXPECT_EQ(AsMessage(nullptr, 1040), nullptr);
}

TEST_F(QtGui, MessageForADestroyedReceiverIsDropped) {
  auto* receiver = new TReceiver;
  PostMessage(receiver, WM_USER + 96, 0, 0, std::string(1000, 'x'));
  // Qt discards the events still pending for an object when it is destroyed, so the next call has
  // nothing to deliver to it.
  delete receiver;
  QCoreApplication::sendPostedEvents();
  // A null receiver is accepted: posting does nothing visible, and sending returns false.
  PostMessage(nullptr, WM_USER + 96);
  EXPECT_FALSE(SendMessage(nullptr, WM_USER + 96));
}

// ---- Application service ---------------------------------------------------------------

TEST_F(QtGui, ScreenCursorOverridesAndRestores) {
  TQtAppService app;
  app.SetScreenCursor(crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  app.SetScreenCursor(crHourGlass);  // set twice, restored once
  // Qt stacks override cursors. If the second hourglass had added an entry, this single restore
  // would leave one behind and the next check would fail.
  app.SetScreenCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(app.ScreenCursor(), crDefault);

  const std::uint32_t first = app.GetTickCount();
  app.ProcessMessages();
  // Both readings can fall into the same tick, so equal values are allowed.
  EXPECT_GE(app.GetTickCount(), first);
}

TEST_F(QtGui, ProcessMessagesDeliversPostedMessages) {
  TQtAppService app;
  TReceiver receiver;
  PostMessage(&receiver, WM_USER + 98);
  // No sendPostedEvents call is needed here; ProcessMessages has to deliver the queue by itself.
  app.ProcessMessages();
  EXPECT_EQ(receiver.Messages.size(), 1u);
}

// ---- Canvas ------------------------------------------------------------------------

TEST_F(QtGui, FontMapping) {
  TFont font;
  font.SetName("Courier New");
  font.SetSize(12);
  font.SetStyle({fsBold, fsUnderline});
  font.SetPitch(fpFixed);
  const QFont q = ToQFont(font);
  EXPECT_EQ(q.family(), "Courier New");
  EXPECT_EQ(q.pointSize(), 12);
  EXPECT_TRUE(q.bold());
  EXPECT_FALSE(q.italic());
  EXPECT_TRUE(q.underline());
  EXPECT_FALSE(q.strikeOut());
  EXPECT_TRUE(q.fixedPitch());

  // TColor holds blue in the high byte and QColor takes red first, so the bytes appear in reverse
  // order.
  EXPECT_EQ(ToQColor(0xE4C7A2), QColor(0xA2, 0xC7, 0xE4));
  // A system colour has no fixed RGB value and is looked up in the current palette.
  EXPECT_EQ(ToQColor(clBtnFace), QGuiApplication::palette().color(QPalette::Button));
}

TEST_F(QtGui, CanvasMeasuresText) {
  TQtCanvas canvas;
  canvas.Font().SetSize(10);
  const int one = canvas.TextWidth("W");
  EXPECT_GT(one, 0);
  // Only "wider" is checked, since the exact width depends on the font found on the machine.
  EXPECT_GT(canvas.TextWidth("WWW"), one);
  EXPECT_EQ(canvas.TextWidth(""), 0);
  const TTextMetric m = canvas.GetTextMetrics();
  EXPECT_GT(m.Height, 0);
  EXPECT_EQ(m.Height, canvas.TextHeight("x"));
  EXPECT_GT(m.AveCharWidth, 0);
  EXPECT_GE(m.Descent, 0);
  // The font is changed through the reference the canvas returns, and the next measurement must
  // already use the new size.
  canvas.Font().SetSize(20);
  EXPECT_GT(canvas.GetTextMetrics().Height, m.Height);
}

// ---- Printer -----------------------------------------------------------------------

TEST_F(QtGui, PaperNumbers) {
  struct Case {
    int dm;
    QPageSize::PageSizeId id;
  } cases[] = {{DMPAPER_A4, QPageSize::A4}, {DMPAPER_LETTER, QPageSize::Letter},
               {DMPAPER_A5, QPageSize::A5}, {DMPAPER_LEGAL, QPageSize::Legal},
               {DMPAPER_ENV_DL, QPageSize::EnvelopeDL}};
  for (const Case& c : cases) {
    // Each pair is checked in both directions, so the two mappings must agree with each other.
    EXPECT_EQ(PageSizeOfDmPaper(c.dm), c.id) << c.dm;
    EXPECT_EQ(DmPaperOfPageSize(c.id), c.dm) << c.dm;
  }
  // Unknown numbers give an empty optional rather than a substitute size.
  EXPECT_FALSE(PageSizeOfDmPaper(4711).has_value());
  EXPECT_FALSE(PageSizeOfDmPaper(-1).has_value());
  EXPECT_EQ(PaperSourceOfDmBin(DMBIN_MANUAL), QPrinter::Manual);
  EXPECT_EQ(DmBinOfPaperSource(QPrinter::Lower), DMBIN_LOWER);
  EXPECT_FALSE(PaperSourceOfDmBin(99).has_value());
}

TEST_F(QtGui, PrinterListAndInvalidSelection) {
  TQtPrinter printer;
  const QStringList names = QPrinterInfo::availablePrinterNames();
  EXPECT_EQ(printer.Printers().size(), static_cast<std::size_t>(names.size()));
  // A new printer object has no selection, which is reported as -1, but -1 cannot be set as an
  // index.
  EXPECT_EQ(printer.PrinterIndex(), -1);
  // The size is one past the last valid index, so this must throw even on a machine with no
  // printers, where it is 0.
  EXPECT_THROW(printer.SetPrinterIndex(static_cast<int>(names.size())), EPrinter);
  EXPECT_THROW(printer.SetPrinterIndex(-1), EPrinter);
  EXPECT_THROW(printer.DriverVersion(), EPrinter);  // nothing selected
  EXPECT_THROW(printer.SetDeviceMode(TPrinterDeviceMode{DMPAPER_A4, -1}), EPrinter);
  // Whether a default printer exists depends on the machine, so the failure is expected only
  // without one.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    EXPECT_THROW(printer.SelectDefaultPrinter(), EPrinter);
  }
}

TEST_F(QtGui, InstalledServicesAreTheQtOnes) {
  // Each setter returns the service it replaces. The three are kept for the end, and the slots are
  // emptied so that the Qt types found below come from InstallQtServices.
  TAppService* app = SetAppService(nullptr);
  TMessageService* messages = SetMessageService(nullptr);
  TPrinter* printer = SetPrinter(nullptr);
  InstallQtServices();
  EXPECT_NE(dynamic_cast<TQtAppService*>(&AppService()), nullptr);
  EXPECT_NE(dynamic_cast<TQtMessageService*>(&InstalledMessageService()), nullptr);
  EXPECT_NE(dynamic_cast<TQtPrinter*>(&Printer()), nullptr);
  {
    TScriptedMessageService scripted;  // a test's script still takes over
    EXPECT_EQ(&InstalledMessageService(), &scripted);
  }
  // Later tests must not meet a modal box.
  SetAppService(app);
  SetMessageService(messages);
  SetPrinter(printer);
}

}  // namespace

}  // namespace qt_services_test
