/*
 * Draws and lays out the program's containers: a panel that slides open and shut, a group box that
 * folds to its header, plain framed panels and a status line. The two folding containers keep
 * their open size apart from the current one, so closing loses nothing, and place their content in
 * ClientArea, below the header. Their headers share one mouse cycle: a move makes the header hot,
 * a press takes only a hot header, and the release toggles. Sizes are set first and children
 * aligned afterwards, since alignment works on the final area.
 */
#include "controls/GWPanels.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MathUtils.h"

namespace {

// The product is formed as a double, so it cannot overflow an int, and a zero divisor leaves the
// value unchanged. For example 21 * 120 / 96 is 26.25 and gives 26.
int MulDiv(int AValue, int AM, int AD) { return AD == 0 ? AValue : RoundInt(double(AValue) * AM / AD); }

void HideSubMenusOfMainWindow() {
  if (QWidget* main = MainForm()) PostMessage(main, WM_HIDESUBMENUS);
}

// Grey text where the header's control is disabled.
TColor HeaderTextColor(const QWidget* AControl) { return GetEnabledTextColor(AControl->isEnabled()); }

bool IsSideways(TSlidePlacement APlacement) {
  return APlacement == TSlidePlacement::Left || APlacement == TSlidePlacement::Right;
}

}  // namespace

// ---- TGWSlidePanel

TGWSlidePanel::TGWSlidePanel(QWidget* AParent) : QWidget(AParent), FClient(new QWidget(this)) {
  QFont f = font();
  SetAppFont(f);
  // Ten points at the window's scale. Only the caption is bold (see
  // CaptionFont): the controls inside inherit this font, and a bold weight
  // would reach every combo and edit of the panel.
  SetFontHeight(f, -RoundInt(10 * 96 / 72.0), ScaleOf(this));
  setFont(f);
  // Without tracking, Qt reports moves only while a button is held; the header would then not turn
  // hot on hovering, and mousePressEvent would not accept it.
  setMouseTracking(true);
  SetGWAlign(this, TGWAlign::Left);
  resize(FOpenedWidth, FOpenedHeight);
  StateChanged();
}

void TGWSlidePanel::Loaded() {
  if (FOpened) FixRightAnchoredWidths(this);
}

// A closed panel only stores the height; the layout uses it when SetOpened next calls
// StateChanged.
void TGWSlidePanel::SetHeaderHeight(int AHeight) {
  FHeaderHeight = AHeight;
  if (FOpened) StateChanged();
}

void TGWSlidePanel::SetShowSlideButton(bool AShow) {
  FShowSlideButton = AShow;
  StateChanged();
}

// The placement decides which side of a closed panel is narrow, so the size is applied again
// before the children are laid out.
void TGWSlidePanel::SetPlacement(TSlidePlacement APlacement) {
  FPlacement = APlacement;
  ApplySize();
  StateChanged();
}

void TGWSlidePanel::SetCaption(const QString& ACaption) {
  FCaption = ACaption;
  update();
}

void TGWSlidePanel::SetOpened(bool AOpened) {
  if (AOpened == FOpened) return;
  FOpened = AOpened;
  ApplySize();
  StateChanged();
}

// On a closed panel only the long side changes at once: one placed Left keeps its compact width
// and takes the new height, while the width waits for the next opening.
void TGWSlidePanel::SetOpenedSize(int AWidth, int AHeight) {
  FOpenedWidth = AWidth;
  FOpenedHeight = AHeight;
  ApplySize();
}

void TGWSlidePanel::ApplySize() {
  if (FOpened)
    resize(FOpenedWidth, FOpenedHeight);
  else if (IsSideways(FPlacement))
    resize(CompactSize(), FOpenedHeight);
  else
    resize(FOpenedWidth, CompactSize());
  // Qt holds back the resize event of a hidden widget until it is shown, so the client area is set
  // here as well and not left to resizeEvent.
  FClient->setGeometry(ClientArea());
}

void TGWSlidePanel::StateChanged() {
  FClient->setGeometry(ClientArea());
  FClient->setVisible(FOpened);
  if (FOpened) FixRightAnchoredWidths(this);
  AlignChildren(FClient, FClient->rect());
  update();
}

// The stored open sizes are scaled, not the current one, so a closed panel also opens at the right
// size. With 144 over 96 an open width of 200 becomes 300.
void TGWSlidePanel::ChangeScale(int AM, int AD) {
  FHeaderHeight = MulDiv(FHeaderHeight, AM, AD);
  FOpenedWidth = MulDiv(FOpenedWidth, AM, AD);
  FOpenedHeight = MulDiv(FOpenedHeight, AM, AD);
  ApplySize();
  StateChanged();
}

// The object name is the section, so it must be set before this call and be the same as when
// writing. Missing values give an open panel of 200 by 200. The fields are set directly because
// SetOpened does nothing when the state stays the same.
void TGWSlidePanel::ReadFromIni(const std::string& AIniFileName) {
  TIniFile ini(AIniFileName);
  const std::string section = FromQString(objectName());
  FOpenedHeight = ini.ReadInteger(section, "OH", 200);
  FOpenedWidth = ini.ReadInteger(section, "OW", 200);
  FOpened = ini.ReadBool(section, "Opened", true);
  ApplySize();
  StateChanged();
}

// The open size is written even while the panel is closed, together with the state, so ReadFromIni
// can restore both.
void TGWSlidePanel::WriteToIni(const std::string& AIniFileName) const {
  TIniFile ini(AIniFileName);
  const std::string section = FromQString(objectName());
  ini.WriteInteger(section, "OH", FOpenedHeight);
  ini.WriteInteger(section, "OW", FOpenedWidth);
  ini.WriteBool(section, "Opened", FOpened);
}

// Works only on a Left or Right panel that is not hidden and whose client directly holds a tool
// bar. Each box has its children aligned first, because GetRealBottom derives the height from
// their positions.
void TGWSlidePanel::ResizePanel() {
  if (isHidden() || !IsSideways(FPlacement)) return;
  auto* bar = FClient->findChild<TGWToolBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar) return;
  for (auto* box : bar->findChildren<TGWGroupbox*>(QString(), Qt::FindDirectChildrenOnly)) {
    AlignChildren(box, box->ClientArea());
    box->GetRealBottom();
    box->CHeckVisibleControls();
  }
}

// A closed panel returns an area of zero width or height but keeps the long side.
QRect TGWSlidePanel::ClientArea() const {
  if (FOpened) return rect().adjusted(0, FHeaderHeight, 0, 0);
  return IsSideways(FPlacement) ? QRect(0, 0, 0, height()) : QRect(0, 0, width(), 0);
}

QRect TGWSlidePanel::HeaderRect() const { return SlideHeaderRect(rect(), FHeaderHeight, FOpened, FPlacement); }

// The arrow sits in a square at the right end of the header. A closed sideways panel is only a
// strip, so there the square takes the strip's width and sits at the top.
QRect TGWSlidePanel::SlideButtonRect() const {
  if (FOpened || !IsSideways(FPlacement)) return QRect(width() - FHeaderHeight, 0, FHeaderHeight, FHeaderHeight);
  return QRect(0, 0, width(), width());
}

// The grip lies on the edge facing away from the placement side, for example the right edge of a
// Left panel. The empty rectangle of a closed panel contains no point, so it cannot be dragged.
QRect TGWSlidePanel::GripRect() const {
  if (!FOpened) return QRect();
  const int grip = RoundInt(5 * ScaleOf(this));
  switch (FPlacement) {
    case TSlidePlacement::Left: return QRect(width() - grip, 0, grip, height());
    case TSlidePlacement::Right: return QRect(0, 0, grip, height());
    case TSlidePlacement::Top: return QRect(0, height() - grip, width(), grip);
    default: return QRect(0, 0, width(), grip);
  }
}

// Mouse moves call this constantly; the early return limits repaints to real changes.
void TGWSlidePanel::SetHeaderState(int AState) {
  if (AState == FHeaderState) return;
  FHeaderState = AState;
  update();
}

void TGWSlidePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(gwTrack));
  // The shadow line along the right side.
  painter.fillRect(QRect(width() - 1, 0, 1, height()), ToQColor(gwFrame));
  const QRect header = HeaderRect();
  DrawFlatHeader(painter, header, false, true, isEnabled() ? FHeaderState : gsDisabled);
  DrawFrameRect(painter, header, gwFrame);
  PaintCaption(painter, header);
  if (FShowSlideButton)
    DrawBigArrow(painter, SlideButtonRect(), ScaleOf(this), isEnabled(), SlideArrowDirection(FOpened, FPlacement));
  if (FGripHeld) painter.fillRect(GripRect(), ColorWithAlpha(gwFrame, 128));
}

QFont TGWSlidePanel::CaptionFont() const {
  QFont f = font();
  f.setBold(true);
  return f;
}

void TGWSlidePanel::PaintCaption(QPainter& APainter, const QRect& AHeader) const {
  APainter.setFont(CaptionFont());
  APainter.setPen(ToQColor(HeaderTextColor(this)));
  if (FOpened || !IsSideways(FPlacement)) {
    // The width leaves out 6 pixels on the left and the square of the slide button, so a long
    // caption does not run under the arrow.
    const QRect text(AHeader.x() + 6, AHeader.y(), AHeader.width() - 6 - FHeaderHeight, FHeaderHeight);
    APainter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
    return;
  }
  const QFontMetrics metrics(CaptionFont());
  const int strip = width();
  // The text is centred across the strip, counting the descent twice: strip 25, height 16 and
  // descent 3 give an offset of 3.
  const int offset = RoundInt((strip - (metrics.height() + metrics.descent())) / 2.0);
  const int textWidth = metrics.horizontalAdvance(FCaption);
  APainter.save();
  // The caption stays clear of the arrow's square at the top. With a strip of 25 and a text of 80,
  // Left starts at y 105 and reads upwards to 25, while Right starts at 25 and reads downwards to
  // 105. The painter is restored afterwards because paintEvent goes on drawing in unrotated
  // coordinates.
  if (FPlacement == TSlidePlacement::Left) {
    APainter.translate(offset, strip + textWidth);
    APainter.rotate(-90);
  } else {
    APainter.translate(strip - offset, strip);
    APainter.rotate(90);
  }
  APainter.drawText(QRect(0, 0, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, FCaption);
  APainter.restore();
}

// Keeps the client fitted when the size is set from outside; the stored open size is left alone
// here.
void TGWSlidePanel::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  FClient->setGeometry(ClientArea());
  AlignChildren(FClient, FClient->rect());
}

void TGWSlidePanel::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint p = AEvent->position().toPoint();
  if (FGripHeld) {
    const bool sideways = IsSideways(FPlacement);
    const int now = sideways ? p.x() : p.y();
    const bool growsForward = FPlacement == TSlidePlacement::Left || FPlacement == TSlidePlacement::Top;
    // The size is the one at the press plus the whole distance moved, so no rounding or clamping
    // adds up. A Left panel 200 wide, gripped at 197 and now at 220, becomes 223; CompactSize is
    // the lower limit.
    const int size = std::max(CompactSize(), FGripStartSize + (growsForward ? 1 : -1) * (now - FGripStart));
    SetOpenedSize(sideways ? size : FOpenedWidth, sideways ? FOpenedHeight : size);
    update();
    return;
  }
  if (!FShowSlideButton || FHeaderState == gsPressed) return;
  // An open panel reacts on its header outside the grip, a closed one on its whole surface.
  const bool overHeader = FOpened ? HeaderRect().contains(p) && !GripRect().contains(p) : rect().contains(p);
  SetHeaderState(overHeader ? gsHot : gsNormal);
}

void TGWSlidePanel::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(AEvent);
  const QPoint p = AEvent->position().toPoint();
  // The grip is tested first, so where it crosses the header a press drags and does not toggle.
  if (GripRect().contains(p)) {
    FGripHeld = true;
    FGripStart = IsSideways(FPlacement) ? p.x() : p.y();
    FGripStartSize = IsSideways(FPlacement) ? FOpenedWidth : FOpenedHeight;
    SetHeaderState(gsNormal);
  } else if (FHeaderState == gsHot) {
    SetHeaderState(gsPressed);
  }
  setFocus();
  HideSubMenusOfMainWindow();
}

void TGWSlidePanel::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (FHeaderState == gsPressed) {
    SetHeaderState(gsNormal);
    SetOpened(!FOpened);
  } else if (FGripHeld) {
    FGripHeld = false;
    for (QWidget* child : findChildren<QWidget*>()) child->update();
    update();
    // Sent once per drag, at the release; the moves in between only resize.
    emit ResizeFinished();
  }
  QWidget::mouseReleaseEvent(AEvent);
}

void TGWSlidePanel::leaveEvent(QEvent* AEvent) {
  FGripHeld = false;
  SetHeaderState(gsNormal);
  QWidget::leaveEvent(AEvent);
}

// ---- TGWGroupbox

TGWGroupbox::TGWGroupbox(QWidget* AParent) : QWidget(AParent) {
  UseProgramFont(this);
  SetAppFont(FHeaderFont);
  SetFontHeight(FHeaderFont, GetDefaultFontHeight(), ScaleOf(this));
  resize(150, 100);
}

void TGWGroupbox::Loaded() {
  QFont f = font();
  SetAppFont(f);
  setFont(f);
  // The header has its own font, apart from the one the children inherit.
  SetAppFont(FHeaderFont);
  CHeckVisibleControls();
}

void TGWGroupbox::SetCaption(const QString& ACaption) {
  FCaption = ACaption;
  update();
}

void TGWGroupbox::SetHeaderHeight(int AHeight) {
  FHeaderHeight = AHeight;
  if (FIsOpen) AlignChildren(this, ClientArea());
  update();
}

void TGWGroupbox::SetClosedHeaderHeight(int AHeight) {
  FClosedHeaderHeight = AHeight;
  if (!FIsOpen) resize(width(), FClosedHeaderHeight);
  update();
}

// There is no early return for an unchanged state, so a repeated call applies the stored height
// again. FOpenHeight is measured by GetRealBottom.
void TGWGroupbox::SetIsOpen(bool AOpen) {
  FIsOpen = AOpen;
  resize(width(), FIsOpen ? FOpenHeight : FClosedHeaderHeight);
  update();
}

void TGWGroupbox::SetShowOpenButton(bool AShow) {
  FShowOpenButton = AShow;
  // Without the button the user could not open a closed box, so it is opened here.
  if (!AShow) SetIsOpen(true);
  update();
}

void TGWGroupbox::SetHighlightHeader(bool AHighlight) {
  FHighlightHeader = AHighlight;
  update();
}

// Only the stored values are scaled; the box takes its new height at the next SetIsOpen or
// GetRealBottom. The font is kept at one pixel or more because Qt rejects a pixel size of zero.
void TGWGroupbox::ChangeScale(int AM, int AD) {
  FHeaderFont.setPixelSize(std::max(1, MulDiv(FHeaderFont.pixelSize(), AM, AD)));
  FHeaderHeight = MulDiv(FHeaderHeight, AM, AD);
  FClosedHeaderHeight = MulDiv(FClosedHeaderHeight, AM, AD);
  FOpenHeight = MulDiv(FOpenHeight, AM, AD);
  update();
}

// isHidden reports the child's own state, so children count as visible even while the box itself
// is not on screen. ShowControls later shows exactly this list, so a recorded control must still
// exist then.
void TGWGroupbox::CHeckVisibleControls() {
  FVisibleControls.clear();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && !child->isHidden()) FVisibleControls.push_back(child);
}

void TGWGroupbox::ShowControls() {
  for (QWidget* control : FVisibleControls) control->show();
  AlignChildren(this, ClientArea());
}

void TGWGroupbox::CenterControlVert(QWidget* AControl) const {
  // Centres within the space below the header: height 100, header 20 and control 30 give 20 + (80
  // - 30) / 2 = 45.
  AControl->move(AControl->x(), FHeaderHeight + (height() - FHeaderHeight - AControl->height()) / 2);
}

QRect TGWGroupbox::ClientArea() const {
  return FIsOpen ? rect().adjusted(0, FHeaderHeight, 0, 0) : QRect(0, 0, width(), 0);
}

QRect TGWGroupbox::OpenButtonRect() const {
  return QRect(width() - FHeaderHeight, 0, FHeaderHeight, FHeaderHeight);
}

// Measures the direct children that are not hidden and sets the height for the current state. A
// bottom margin above zero also switches the margins on, and menu items count as loose whatever
// their alignment. The result is in the parent's coordinates, since the frame's top is y().
int TGWGroupbox::GetRealBottom() {
  std::vector<TChildExtent> children;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() || child->isHidden()) continue;
    const int margin = BottomMarginOf(child);
    const bool loose = GWAlignOf(child) == TGWAlign::None || dynamic_cast<TGWMenuItem*>(child);
    children.push_back({child->y(), child->height(), margin, margin > 0, loose});
  }
  TGroupBoxFrame frame;
  frame.Top = y();
  frame.HeaderHeight = FHeaderHeight;
  frame.ClosedHeaderHeight = FClosedHeaderHeight;
  frame.IsOpen = FIsOpen;
  frame.BottomMargin = BottomMarginOf(this);
  frame.AlignWithMargins = frame.BottomMargin > 0;
  frame.Scale = ScaleOf(this);
  const TGroupBoxHeights h = GroupBoxRealBottom(frame, children);
  // The open height is stored even while the box is closed, so that a later SetIsOpen can use it.
  FOpenHeight = h.OpenHeight;
  resize(width(), h.Height);
  return h.RealBottom;
}

// Inner boxes go first, because their new heights enter this box's own. Each runs guarded, so a
// failure in one does not stop the others.
void TGWGroupbox::ResizeBox() {
  for (auto* box : findChildren<TGWGroupbox*>(QString(), Qt::FindDirectChildrenOnly))
    RunGuarded([box] { box->ResizeBox(); });
  GetRealBottom();
  // Pending messages are handled before this returns, so callers must expect other handlers to
  // have run.
  for (int i = 0; i < 2; ++i) RunGuarded([] { AppService().ProcessMessages(); });
}

void TGWGroupbox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An option panel without an open button goes without a frame; the header is told the same.
  const bool framed = !(FIsOptionPanel && !FShowOpenButton);
  painter.fillRect(rect(), ToQColor(FIsOptionPanel ? clWhite : gwLightBack));
  if (framed) DrawFrameRect(painter, rect(), gwFrame);
  const QRect header = FIsOpen ? QRect(0, 0, width(), FHeaderHeight) : rect();
  DrawFlatHeader(painter, header, FHighlightHeader, framed, isEnabled() ? FHeaderState : gsDisabled);
  painter.setFont(FHeaderFont);
  painter.setPen(ToQColor(HeaderTextColor(this)));
  // The caption ends at the button or 6 pixels before the edge: a box 150 wide without a button
  // gives it 150 - 6 - 6 = 138.
  const int right = FShowOpenButton ? width() - FHeaderHeight : width() - 6;
  painter.drawText(QRect(6, 0, right - 6, header.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FCaption);
  if (FShowOpenButton)
    DrawBigArrow(painter, OpenButtonRect(), ScaleOf(this), isEnabled(), FIsOpen ? adUp : adDown);
}

void TGWGroupbox::SetHeaderState(int AState) {
  if (AState == FHeaderState) return;
  FHeaderState = AState;
  update();
}

void TGWGroupbox::mouseMoveEvent(QMouseEvent* AEvent) {
  // A pressed header ignores further moves, so it stays pressed until the release toggles the box.
  if (!FShowOpenButton || FHeaderState == gsPressed) return;
  const QRect header = FIsOpen ? QRect(0, 0, width(), FHeaderHeight) : rect();
  SetHeaderState(header.contains(AEvent->position().toPoint()) ? gsHot : gsNormal);
}

void TGWGroupbox::mousePressEvent(QMouseEvent* AEvent) {
  if (!FShowOpenButton || AEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(AEvent);
  if (FHeaderState == gsHot) SetHeaderState(gsPressed);
  HideSubMenusOfMainWindow();
}

void TGWGroupbox::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (FShowOpenButton && FHeaderState == gsPressed) {
    SetIsOpen(!FIsOpen);
    SetHeaderState(gsNormal);
  }
  QWidget::mouseReleaseEvent(AEvent);
}

void TGWGroupbox::leaveEvent(QEvent* AEvent) {
  SetHeaderState(gsNormal);
  QWidget::leaveEvent(AEvent);
}

// ---- plain panels

TGWWorkPanel::TGWWorkPanel(QWidget* AParent) : QWidget(AParent) { UseProgramFont(this); }

void TGWWorkPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(clWindow));
  DrawFrameRect(painter, rect(), gwFrame);
}

TGWTextPanel::TGWTextPanel(QWidget* AParent) : QWidget(AParent) {
  UseProgramFont(this);
  resize(60, 21);
}

// This is the bare text without any margin; the message box adds its own allowance before it
// widens the form to fit.
int TGWTextPanel::CalcTextWidth() const { return QFontMetrics(font()).horizontalAdvance(FCaption); }

void TGWTextPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FColor));
  DrawFrameRect(painter, rect(), gwFrame);
  painter.setPen(ToQColor(GetEnabledTextColor(isEnabled())));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}

// ---- TGWStatusLine

TGWStatusLine::TGWStatusLine(QWidget* AParent) : QWidget(AParent) {
  UseProgramFont(this);
  SetGWAlign(this, TGWAlign::Bottom);
  resize(width(), 21);
}

// The order given here is the one CheckLayout restores. The controls are not owned through this
// list and must exist whenever CheckLayout runs.
void TGWStatusLine::InitLayout(const std::vector<QWidget*>& AControls) { FOrder = AControls; }

// Compares the controls' left edges, taken in the InitLayout order, and moves something only when
// they are out of order. All geometries are collected before the first move, and items, placed and
// FOrder share one index. Only controls aligned Left or Right are moved.
void TGWStatusLine::CheckLayout() {
  if (isHidden()) return;
  std::vector<int> lefts;
  std::vector<TAlignItem> items;
  for (QWidget* control : FOrder) {
    lefts.push_back(control->x());
    items.push_back({GWAlignOf(control), control->geometry()});
  }
  if (StatusLineInOrder(lefts)) return;
  // The top line is the frame; the controls sit below it.
  const std::vector<QRect> placed = StatusLineReorder(width(), items);
  for (size_t i = 0; i < FOrder.size(); ++i)
    if (items[i].Align == TGWAlign::Left || items[i].Align == TGWAlign::Right)
      FOrder[i]->setGeometry(placed[i].x(), 1, placed[i].width(), height() - 1);
}

// Starts one pixel down, leaving free the row in which paintEvent draws the frame line.
void TGWStatusLine::Realign() { AlignChildren(this, rect().adjusted(0, 1, 0, 0)); }

void TGWStatusLine::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  Realign();
}

void TGWStatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(gwNormalFill));
  painter.fillRect(QRect(0, 0, width(), 1), ToQColor(gwFrame));
}
