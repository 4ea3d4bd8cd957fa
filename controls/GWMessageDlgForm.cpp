/*
 * Builds a modal message box, sizes it to its text and returns the button pressed. ShowMessageBox
 * picks an owner, Setup fills the form for one kind of box, and ShowModal darkens the owner and
 * runs the form. Each button and the Escape key end in Answer, which stores the result that
 * ShowModal hands back. LayoutForm reads the icon's geometry and the buttons' visibility, so both
 * must be set before it runs; it runs again on showing and after a density change.
 */
#include "controls/GWMessageDlgForm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>
#include <memory>

#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"
#include "controls/GWPanels.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MsgDlgButtons.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

constexpr int kCaptionHeight = 25;
constexpr int kBottomHeight = 35;
constexpr int kButtonWidth = 117;
constexpr int kButtonHeight = 25;
constexpr int kButtonMargin = 5;
constexpr int kTextMargin = 3;
constexpr int kIconMargin = 3;
constexpr TColor kErrorCaptionColor = 0xDDDDFF;
constexpr TColor kBottomColor = 0xFBF6F4;

// The box's text once it wraps: broken at words, and inside a word that is
// wider than the line on its own (a long path), so that no line runs past
// the box's border.
class TBoxTextLabel : public QLabel {
public:
  using QLabel::QLabel;
  // LayoutForm fixes the label's height with this value. It comes from the same Document that
  // paintEvent draws, so measured and painted line breaks agree; rounding up keeps a fractional
  // last pixel row from being cut.
  int heightForWidth(int AWidth) const override {
    if (!wordWrap()) return QLabel::heightForWidth(AWidth);
    return static_cast<int>(std::ceil(Document(AWidth)->size().height()));
  }

protected:
  void paintEvent(QPaintEvent* AEvent) override {
    if (!wordWrap()) {
      QLabel::paintEvent(AEvent);
      return;
    }
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // A text document paints with the palette's Text role while a QLabel uses WindowText, so the
    // label's colour is copied over.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    Document(width())->documentLayout()->draw(&painter, context);
  }

private:
  std::unique_ptr<QTextDocument> Document(int AWidth) const {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font());
    // QTextDocument has a margin of its own by default, which would shift the text and add to the
    // measured height.
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(text());
    document->setTextWidth(AWidth);
    return document;
  }
};

QStyle::StandardPixmap IconOf(TGWMsgDlgTyp AKind) {
  if (AKind == mdtFehler) return QStyle::SP_MessageBoxCritical;
  if (AKind == mdtMeldung) return QStyle::SP_MessageBoxInformation;
  return QStyle::SP_MessageBoxQuestion;
}

}  // namespace

TGWMessageDlgForm::TGWMessageDlgForm(QWidget* AOwner) : TGWForm(AOwner) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setObjectName("GWMessageDlgForm");
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  SetFormFonts(this);
  FCaptionText = new TGWTextPanel(this);
  QFont bold = FCaptionText->font();
  bold.setBold(true);
  bold.setPixelSize(13);
  FCaptionText->setFont(bold);
  FMsgPanel = new QWidget(this);
  FIcon = new QLabel(FMsgPanel);
  FText = new TBoxTextLabel(FMsgPanel);
  // Plain text shows angle brackets in a message literally; the label's automatic detection could
  // take them for markup.
  FText->setTextFormat(Qt::PlainText);
  FText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FBottomPanel = new QWidget(this);
  FBottomPanel->setAutoFillBackground(true);
  QPalette bottom = FBottomPanel->palette();
  bottom.setColor(QPalette::Window, ToQColor(kBottomColor));
  FBottomPanel->setPalette(bottom);
  FYes = MakeButton("Ja", dbOK);
  FNo = MakeButton("Nein", dbCancel);
  FOK = MakeButton("OK", dbOK);
  FCancel = MakeButton("Abbrechen", dbCancel);
  connect(FYes, &QAbstractButton::clicked, this, Guarded([this] { Answer(mrYes); }));
  connect(FNo, &QAbstractButton::clicked, this, Guarded([this] { Answer(mrNo); }));
  // The kind is read at the click, not here, because Setup sets it only after the constructor has
  // connected the buttons.
  connect(FOK, &QAbstractButton::clicked, this,
          Guarded([this] { Answer(FMsgDlgTyp == mdtFrageAbbruchAlle ? mrAll : mrOk); }));
  connect(FCancel, &QAbstractButton::clicked, this, Guarded([this] { Answer(mrCancel); }));
}

TGWButton* TGWMessageDlgForm::MakeButton(const char* ACaption, int APicture) {
  auto* button = new TGWButton(FBottomPanel);
  button->SetCaption(ToQString(MLText(ACaption)));
  button->SetImages(GWImageModul().SwitchImageList(this, GWImageModul().List("imlDlgButtons")));
  button->SetImageIndex(APicture);
  button->resize(ScaleValue(this, kButtonWidth), ScaleValue(this, kButtonHeight));
  return button;
}

// The order matters: ButtonFor looks at the kind and at the visibility set just before, and
// LayoutForm needs the icon placed by PickIcon. DefaultButton returns the first button marked as
// default, so all four marks are cleared before one is set.
void TGWMessageDlgForm::Setup(TGWMsgDlgTyp AKind, const QString& ACaption, const QString& AText) {
  FMsgDlgTyp = AKind;
  setWindowTitle(ACaption);
  FCaptionText->SetCaption(ACaption);
  FText->setText(AText);
  const TMsgDlgButtons plan = MsgDlgButtons(AKind);
  FYes->setVisible(plan.Yes);
  FNo->setVisible(plan.No);
  FOK->setVisible(plan.Ok);
  FCancel->setVisible(plan.Cancel);
  if (AKind == mdtFrageAbbruchAlle) {
    QFont bold = FOK->font();
    bold.setBold(true);
    FOK->setFont(bold);
    FOK->SetCaption(ToQString(MLText("Alle")));
  }
  for (TGWButton* button : {FYes, FNo, FOK, FCancel}) button->SetDefault(false);
  if (TGWButton* button = ButtonFor(plan.Default)) button->SetDefault(true);
  FCaptionText->SetColor(AKind == mdtFehler ? kErrorCaptionColor : kCaptionColor);
  PickIcon();
  LayoutForm();
}

// The label gets the full square even if the style delivers a smaller picture, so the text's left
// edge depends only on the chosen side.
void TGWMessageDlgForm::PickIcon() {
  const int side = ScaleOf(this) > 1.4 ? 96 : 48;
  FIcon->setPixmap(style()->standardIcon(IconOf(FMsgDlgTyp)).pixmap(side, side));
  FIcon->setGeometry(kIconMargin, kIconMargin, side, side);
}

void TGWMessageDlgForm::MonitorDpiChanged(int AOldDPI, int ANewDPI) {
  if (AOldDPI <= 0 || ANewDPI <= 0 || AOldDPI == ANewDPI) return;
  setUpdatesEnabled(false);
  SetHourglassCursor();
  setProperty("PixelsPerInch", ANewDPI);
  PickIcon();
  for (TGWButton* button : {FYes, FNo, FOK, FCancel}) {
    button->SetImages(GWImageModul().SwitchImageList(this, button->Images()));
    button->resize(ScaleValue(this, kButtonWidth), ScaleValue(this, kButtonHeight));
    button->update();
  }
  LayoutForm();
  setUpdatesEnabled(true);
  // Pending events run while the hourglass is still up, so other handlers can be entered from
  // here.
  QApplication::processEvents();
  SetDefaultCursor();
  repaint();
}

// One button serves two results: for mdtFrageAbbruchAlle FOK answers mrAll and mrOk finds nothing.
// isVisibleTo asks whether a button would show along with the form, so this also works before the
// form is on screen.
TGWButton* TGWMessageDlgForm::ButtonFor(int AResult) const {
  switch (AResult) {
    case mrYes: return FYes->isVisibleTo(this) ? FYes : nullptr;
    case mrNo: return FNo->isVisibleTo(this) ? FNo : nullptr;
    case mrCancel: return FCancel->isVisibleTo(this) ? FCancel : nullptr;
    case mrOk: return FMsgDlgTyp != mdtFrageAbbruchAlle && FOK->isVisibleTo(this) ? FOK : nullptr;
    case mrAll: return FMsgDlgTyp == mdtFrageAbbruchAlle ? FOK : nullptr;
    default: return nullptr;
  }
}

TGWButton* TGWMessageDlgForm::DefaultButton() const {
  for (TGWButton* button : {FYes, FNo, FOK, FCancel})
    if (button->isVisibleTo(this) && button->IsDefault()) return button;
  return nullptr;
}

int TGWMessageDlgForm::VisibleButtonCount() const {
  int count = 0;
  for (TGWButton* button : {FYes, FNo, FOK, FCancel}) count += button->isVisibleTo(this) ? 1 : 0;
  return count;
}

// With w 117, m 5 and a text margin of 3, two buttons need 2 * 122 + 5 = 249 and the box may reach
// 3 * 117 + 20 = 371. Beside a 48 pixel icon the label starts at 57, so a text 250 wide extends to
// 310 and the form takes that width. A text 100 wide ends at 160, below 249, and gets the full
// 371.
void TGWMessageDlgForm::LayoutForm() {
  const int w = ScaleValue(this, kButtonWidth);
  const int m = ScaleValue(this, kButtonMargin);
  const int textMargin = ScaleValue(this, kTextMargin);
  const int n = VisibleButtonCount();
  int buttonsWidth = n * (w + m) + m;
  // A single button reserves the room of two, 249 instead of 127. With three or four buttons
  // buttonsWidth equals maxWidth, so the text never sets the width there.
  if (n < 2) buttonsWidth = std::max(buttonsWidth, (n + 1) * w + (n + 2) * m);
  const int maxWidth = n == 4 ? 4 * w + 5 * m : 3 * w + 4 * m;
  const int labelLeft = FIcon->geometry().right() + 1 + kIconMargin + textMargin;
  // A layout after a density change measures the text afresh, free of the
  // wrap width the previous layout fixed.
  FText->setWordWrap(false);
  // setFixedWidth and setFixedHeight below set both minimum and maximum, so both limits are lifted
  // before adjustSize can find the natural size.
  FText->setMinimumSize(0, 0);
  FText->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  FText->adjustSize();
  const int labelExtent = labelLeft + FText->width() + textMargin;
  int formWidth = maxWidth;
  if (labelExtent < maxWidth && labelExtent > buttonsWidth) {
    formWidth = labelExtent;
  } else {
    // A short text also gets the full width, so the buttons keep their row.
    FText->setWordWrap(true);
    const int wrapWidth = maxWidth - labelLeft - textMargin;
    FText->setFixedWidth(wrapWidth);
    FText->setFixedHeight(FText->heightForWidth(wrapWidth));
  }
  FText->move(labelLeft, textMargin);
  // A long caption may push the form beyond maxWidth; the wrapped text keeps the width it was
  // measured with.
  formWidth = std::max(formWidth, ScaleValue(this, 10) + FCaptionText->CalcTextWidth());
  const int captionHeight = ScaleValue(this, kCaptionHeight);
  const int bottomHeight = ScaleValue(this, kBottomHeight);
  const int panelHeight = std::max(FIcon->geometry().bottom() + 1 + kIconMargin,
                                   FText->geometry().bottom() + 1 + textMargin);
  FCaptionText->setGeometry(0, 0, formWidth, captionHeight);
  FMsgPanel->setGeometry(0, captionHeight, formWidth, panelHeight);
  FBottomPanel->setGeometry(0, captionHeight + panelHeight, formWidth, bottomHeight);
  // Buttons are placed from the right, skipping hidden ones so no gap stays. In a form 371 wide
  // the lefts are 249, 127 and 5.
  int right = formWidth - m;
  for (TGWButton* button : {FCancel, FOK, FNo, FYes}) {
    if (!button->isVisibleTo(this)) continue;
    button->setGeometry(right - w, m, w, ScaleValue(this, kButtonHeight));
    right -= w + m;
  }
  setFixedSize(formWidth, captionHeight + panelHeight + bottomHeight);
}

void TGWMessageDlgForm::Answer(int AResult) {
  FGWModalResult = AResult;
  SetModalResult(AResult);
  close();
}

// The base class's return value is ignored. FGWModalResult starts as mrCancel, so a box closed
// without Answer counts as cancelled. The dark layer stays in FLayer until BeforeDestruction.
int TGWMessageDlgForm::ShowModal() {
  CenterForm(this);
  FLayer = ShowDarkLayer(Owner(), true);
  TGWForm::ShowModal();
  return FGWModalResult;
}

void TGWMessageDlgForm::showEvent(QShowEvent* AEvent) {
  TGWForm::showEvent(AEvent);
  WatchScreenDpi(this, [this](int AOldDPI, int ANewDPI) { MonitorDpiChanged(AOldDPI, ANewDPI); });
  // Layout comes before centring because it may change the size. Focus then goes to the default
  // button.
  LayoutForm();
  CenterForm(this);
  if (TGWButton* button = DefaultButton()) button->setFocus();
}

// Escape answers mrCancel even for a kind without a cancel button. Return presses the focused
// button if there is one, otherwise the default; with neither, the key is swallowed.
void TGWMessageDlgForm::keyPressEvent(QKeyEvent* AEvent) {
  const int key = AEvent->key();
  if (key == Qt::Key_Escape) {
    Answer(mrCancel);
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    auto* focused = qobject_cast<TGWButton*>(focusWidget());
    if (TGWButton* button = focused && focused->isVisible() ? focused : DefaultButton()) button->click();
    return;
  }
  TGWForm::keyPressEvent(AEvent);
}

void TGWMessageDlgForm::BeforeDestruction() {
  try {
    // The layer goes first, so the owner is uncovered when it is activated.
    FLayer.reset();
    if (Owner()) Owner()->activateWindow();
  } catch (...) {
    // The box is gone either way; its owner keeps working.
    LogCaught(TLogLevel::Warning, "TGWMessageDlgForm::BeforeDestruction", "Besitzerfenster nicht aktiviert");
  }
}

int TGWMessageService::ShowMessageBox(const TMsgBoxRequest& ARequest) {
  // The cast checks nothing: OwnerWindow must be null or really point to a QWidget.
  QWidget* owner = static_cast<QWidget*>(ARequest.OwnerWindow);
  if (!owner) owner = QApplication::activeWindow();
  if (!owner) owner = MainForm();
  // The cursor comes back also when showing throws.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Override cursors form a stack, so this brings back whatever was set before. Being declared
  // ahead of form, cursorBack is destroyed after it.
  struct TCursorBack {
    ~TCursorBack() { QApplication::restoreOverrideCursor(); }
  } cursorBack;
  TFormPtr<TGWMessageDlgForm> form = CreateForm<TGWMessageDlgForm>(owner);
  form->Setup(ARequest.Typ, ToQString(ARequest.Caption), ToQString(ARequest.Text));
  return form->ShowModal();
}

void TGWMessageService::Beep() { QApplication::beep(); }

void InstallGWMessageService() {
  // The static object lives until the program ends, so the registered pointer stays valid, and a
  // second call registers the same object.
  static TGWMessageService service;
  SetMessageService(&service);
}
