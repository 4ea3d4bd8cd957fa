/*
 * Builds the trace window and appends the lines it is handed to a read-only memo. The constructor
 * lays out a title panel with its own close button above the memo, sets the default size and then,
 * if there is an owner, fits the window to the owner's left side. Closing only hides the window,
 * as no deletion on close is asked for here, so lines can still be added afterwards.
 */
#include "punch/ui/ChipDebugForm.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/GWButtons.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"

// With CustomizeWindowHint the frame gets only the title bar asked for and no system buttons,
// hence btn_Close.
TOLChipDebugForm::TOLChipDebugForm(QWidget* AOwner)
    : QWidget(AOwner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("OLChipDebugForm");
  // A window of its own, not walked by the main window's translation.
  setWindowTitle(ToQString(MLText("Chip Debug Form")));
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  auto* title = new QWidget(this);
  title->setObjectName("TitlePanel");
  // The owner's title is copied once; a later change of it does not reach this label.
  OwnerFormTitle = new QLabel(AOwner ? AOwner->windowTitle() : QString(), title);
  OwnerFormTitle->setObjectName("OwnerFormTitle");
  FormTitleText = new QLabel(ToQString(MLText("Serial communication flow trace")), title);
  FormTitleText->setObjectName("FormTitleText");
  btn_Close = new TGWButton(title);
  btn_Close->setObjectName("btn_Close");
  // The close glyph of every other window's title, not a letter.
  btn_Close->SetImages(GWImageModul().List("imlNCButtons"));
  btn_Close->SetImageIndex(ncClose);
  btn_Close->setToolTip(ToQString(MLText("Schliessen")));
  btn_Close->setFixedSize(29, 29);
  auto* titleLayout = new QVBoxLayout;
  titleLayout->addWidget(OwnerFormTitle);
  titleLayout->addWidget(FormTitleText);
  auto* titleRow = new QHBoxLayout(title);
  titleRow->addLayout(titleLayout, 1);
  titleRow->addWidget(btn_Close, 0, Qt::AlignTop);
  fld_Trace = new TGWMemo(this);
  fld_Trace->setObjectName("fld_Trace");
  fld_Trace->setReadOnly(true);
  fld_Trace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fld_Trace->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title);
  layout->addWidget(fld_Trace, 1);
  connect(btn_Close, &QAbstractButton::clicked, this, Guarded([this] { btn_CloseClick(); }));
  resize(ClientWidth, ClientHeight);
  // This comes after resize, since the position is worked out from the window's own width.
  if (AOwner) PlaceBesideOwner(AOwner);
}

void TOLChipDebugForm::PlaceBesideOwner(const QWidget* AOwner) {
  const QRect owner = AOwner->frameGeometry();
  // An owner at 500 puts a window 320 wide at 180; an owner at 200 would give -120, so the window
  // starts at 0 and overlaps the owner.
  move(std::max(owner.left() - width(), 0), owner.top());
  resize(width(), AOwner->height());
}

void TOLChipDebugForm::AddTraceLine(const std::string& ALine) { fld_Trace->appendPlainText(ToQString(ALine)); }
