/*
 * Builds a frameless progress window that stays on top and updates it while a long operation runs.
 * Texts pass through Shown before a child widget gets them. InitBar sets the step and range that
 * StepStatus works with, so it has to come first: until then Step is 0 and the bar does not move.
 * Methods that write a text or reset the bar also process pending events, so other handlers may
 * run before they return.
 */
#include "controls/GWWarteDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

#include "controls/GWControlsBase.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/SysUtils.h"

namespace {


// The trim comes before the line breaks are expanded, so a break that the expansion yields at
// either end is kept.
QString Shown(const std::string& AText) {
  return ToQString(MLExpandLineBreaks(Trim(MLText(AText))));
}

}  // namespace

TWartebox::TWartebox(QWidget* AOwner, const std::string& ATitle, const std::string& ALabel)
    : QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("Wartebox");
  setWindowTitle(ToQString(MLText("Bitte warten")));
  SetFormFonts(this);
  resize(290, 98);
  FCaptionText = new TGWTextPanel(this);
  QFont bold = FCaptionText->font();
  bold.setBold(true);
  bold.setPixelSize(13);
  FCaptionText->setFont(bold);
  FCaptionText->SetColor(kCaptionColor);
  FCaptionText->setGeometry(0, 0, 290, 25);
  FCaptionText->SetCaption(Shown(ATitle));
  fld_Label = new QLabel(this);
  fld_Label->setAlignment(Qt::AlignCenter);
  fld_Label->setWordWrap(true);
  // The label gets what strip and bar leave: 98 - 25 - 20 = 53 pixels, from 25 down to 78, where
  // the bar begins.
  fld_Label->setGeometry(0, 25, 290, 98 - 25 - 20);
  fld_Label->setText(Shown(ALabel));
  pb_Status = new TGWProgressbar(this);
  pb_Status->setGeometry(0, 98 - 20, 290, 20);
  pb_Status->SetRange(0, 100);
  CenterForm(this);
}

TWartebox::~TWartebox() = default;

void TWartebox::InitBar(int AStep, int AMax) {
  Step = AStep;
  pb_Status->SetRange(0, AMax);
  pb_Status->SetPosition(0);
}

void TWartebox::StepStatus(bool AShowNumber) {
  pb_Status->SetPosition(pb_Status->Position() + Step);
  // The number is read back after the step: with Step 1, position 36 and maximum 120 the text is
  // 37/120. Without it no events are processed here.
  if (AShowNumber)
    WriteStatus(std::to_string(pb_Status->Position()) + "/" + std::to_string(pb_Status->Maximum()));
}

void TWartebox::WriteStatus(const std::string& AStatus) {
  pb_Status->SetStatusText(Shown(AStatus));
  QApplication::processEvents();
}

void TWartebox::ResetStatus() {
  pb_Status->SetPosition(0);
  QApplication::processEvents();
}

void TWartebox::WriteLabel(const std::string& ALabel) {
  fld_Label->setText(Shown(ALabel));
  QApplication::processEvents();
}

void TWartebox::SetLayer(TDarkLayer ALayer) { FLayer = std::move(ALayer); }

void TWartebox::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  WatchScreenDpi(this, [this](int AOldDPI, int ANewDPI) { MonitorDpiChanged(AOldDPI, ANewDPI); });
}

void TWartebox::MonitorDpiChanged(int AOldDPI, int ANewDPI) {
  if (AOldDPI <= 0 || ANewDPI <= 0 || AOldDPI == ANewDPI) return;
  setUpdatesEnabled(false);
  SetHourglassCursor();
  setProperty("PixelsPerInch", ANewDPI);
  QFont formFont = font();
  SetFontHeight(formFont, GetDefaultFontHeight(), ScaleOf(this));
  setFont(formFont);
  // Updates must be on again before repaint(), which does nothing while they are off.
  setUpdatesEnabled(true);
  QApplication::processEvents();
  SetDefaultCursor();
  repaint();
}

void TWartebox::closeEvent(QCloseEvent* AEvent) {
  // hide() sends no close event, so merely hiding the box leaves the layer as it is.
  if (FLayer) FLayer->hide();
  QWidget::closeEvent(AEvent);
}
