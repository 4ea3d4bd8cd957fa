/*
 * Shows the label sheet with its text and picture fields and turns mouse work into field
 * positions. Positions and sizes are kept in whole millimetres and pixels are derived from them; a
 * drag changes just the pixels until EndDragField converts them back on release. A field handles
 * its own mouse events but asks the sheet for the selection and for the leader, the field whose
 * movement the others follow and whose edges alignment uses. The sheet holds this state in
 * FFields, FSelected and FMaster, and a dying field takes itself out of them. Clicks, changes and
 * menu requests leave through optional callbacks.
 */
#include "designers/GWLabelFieldsEditor.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/GWControlsBase.h"
#include "designers/GWLayoutControls.h"
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/MathUtils.h"

namespace {

constexpr TColor kFieldBackground = 0xFCFAF8;
constexpr TColor kFrameColor = 0xC0C0C0;
constexpr TColor kLeaderOfManyColor = 0xFF0000;
constexpr TColor kSelectedFieldColor = 0x00FF00;
constexpr TColor kSheetBorderColor = 0xE4C7A2;
// How near an edge the mouse must be to size instead of move.
constexpr int kSizingReach = 4;
constexpr int kHandleSize = 5;
// Side of the square that stands in for a picture that could not be loaded.
constexpr int kPlaceholderMM = 40;
// Used when a stored picture has width 0.
constexpr int kDefaultPictureWidthMM = 50;
// The text that decides a field's height: every letter, so ascenders and
// descenders both count.
constexpr const char* kHeightSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool CtrlOrShift(Qt::KeyboardModifiers AModifiers) {
  return (AModifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}

// The font at the sheet's density: its point size made into pixels.
QFont ScreenFont(const TFont& AFont, const QWidget* ASheet) {
  QFont font = ToQFont(AFont);
  SetFontHeightFromSize(font, ASheet);
  return font;
}

// 1 is centred, 2 is right and anything else is left. PlaceGuideLines reads the same codes, so a
// new code has to be added in both places.
Qt::Alignment HorizontalAlignment(std::uint8_t AFormat) {
  if (AFormat == 1) return Qt::AlignHCenter;
  if (AFormat == 2) return Qt::AlignRight;
  return Qt::AlignLeft;
}

}  // namespace

// ---- Text field

TGWLabelField::TGWLabelField(TGWLabelFieldsEditor* AOwner, double AMagniFactor)
    : QWidget(AOwner), FSheet(AOwner), FMagniFactor(AMagniFactor) {
  // Stays hidden until the creating method has set the geometry and calls show(); otherwise the
  // field would flash up at a wrong place.
  hide();
  setCursor(Qt::ArrowCursor);
}

// Removes the field from the sheet's lists so that no pointer to it is left behind. Because this
// shortens FFields and FSelected, loops that delete fields must run over a copy of the list.
TGWLabelField::~TGWLabelField() {
  if (FSheet) FSheet->ForgetField(this);
}

// The millimetre value is the one that counts; the widget position merely follows it. The other
// SetMM methods work the same way.
void TGWLabelField::SetMMXPos(int AValue) {
  FMMXPos = AValue;
  move(MMToPixel(AValue), y());
}

void TGWLabelField::SetMMYPos(int AValue) {
  FMMYPos = AValue;
  move(x(), MMToPixel(AValue) + 1);
}

// LabelWidthWhole is a marker, not a length: it is stored as it is, and the pixel width comes from
// the sheet. Code that calculates with MMWidth() must expect the marker.
void TGWLabelField::SetMMWidth(int AValue) {
  FMMWidth = AValue;
  resize(AValue == LabelWidthWhole ? FSheet->ClientWidth() : MMToPixel(AValue) + 1, height());
}

void TGWLabelField::SetMMHeight(int AValue) {
  FMMHeight = AValue;
  setGeometry(x(), MMToPixel(FMMYPos) + 1, width(), MMToPixel(AValue));
}

// Derives the pixel geometry anew from the stored millimetres. Needed after a change of zoom and
// after the FMM members were set directly.
void TGWLabelField::ApplyMMGeometry() {
  SetMMXPos(FMMXPos);
  SetMMYPos(FMMYPos);
  SetMMWidth(FMMWidth);
  SetMMHeight(FMMHeight);
}

// Without a font the field follows the sheet's default font again. The font passed in is copied,
// so the caller keeps its own.
void TGWLabelField::SetFont(const TFont* AFont) {
  if (!AFont) FeldFont.reset();
  else if (FeldFont) *FeldFont = *AFont;
  else FeldFont = std::make_unique<TFont>(*AFont);
}

const TFont& TGWLabelField::SourceFont() const {
  if (FeldFont) return *FeldFont;
  return DefaultFont ? *DefaultFont : FSheet->DefaultFont;
}

// Starts from the unzoomed source font each time, so rounding does not build up over several zoom
// steps. The size is cut off, not rounded: 11 points at a LayoutZoom of 1.5 give 16.
void TGWLabelField::TakeZoomedFont() {
  Font = SourceFont();
  Font.SetSize(static_cast<int>(Trunc(SourceFont().Size() * LayoutZoom)));
}

// With ADoSetYPos the bottom edge stays and the top moves, because text sits on the bottom edge:
// top 10 and height 5 with a new height of 8 give top 7. Without it the top stays, which suits
// callers that set the position afterwards.
void TGWLabelField::SetHeightfromFont(bool ADoSetYPos) {
  const int oldBottom = FMMYPos + FMMHeight;
  TakeZoomedFont();
  // A line has no text to measure and is 1 mm high whatever its font.
  if (FeldId == LabelFieldIdLine) {
    FMMHeight = 1;
  } else {
    const QFontMetrics metrics(ScreenFont(Font, FSheet));
    FMMHeight = PixelToMM(metrics.boundingRect(QString::fromLatin1(kHeightSample)).height());
  }
  if (ADoSetYPos) FMMYPos = oldBottom - FMMHeight;
  ApplyMMGeometry();
}

void TGWLabelField::SetDragStyle(TDragStyle AStyle) {
  FDragStyle = AStyle;
  if (AStyle == dsMove) setCursor(Qt::DragMoveCursor);
  else if (AStyle == dsSizeLeft || AStyle == dsSizeRight) setCursor(Qt::SizeHorCursor);
  else setCursor(Qt::ArrowCursor);
}

// Changes pixels only; the millimetres follow in EndDragField. With AIsMyself the mouse point is
// relative to the field, so the field's own position is added: a field at x 100, grabbed at 10 and
// with the mouse now at 25, moves to 115.
void TGWLabelField::DragField(int AX, int AY, bool AIsMyself) {
  FSheet->FireGeaendert();
  const int baseX = AIsMyself ? x() : 0;
  const int baseY = AIsMyself ? y() : 0;
  const int minWidth = MMToPixel(LabelFieldMinWidthMM);
  if (FDragStyle == dsSizeLeft) {
    // Sizing at the left holds the right edge, so a new left edge means a new width. The left edge
    // stops at the sheet's border.
    const int right = x() + width();
    const int left = std::max(0, AX - StartX + baseX);
    setGeometry(left, y(), std::max(right - left, minWidth), height());
  } else if (FDragStyle == dsSizeRight) {
    // The mouse point counts from the field's left edge, so it is already the new width.
    resize(std::max(AX, minWidth), height());
  } else {
    move(AX - StartX + baseX, AY - StartY + baseY);
    return;
  }
  // Reached after sizing only, since a move leaves the proportions alone. A picture adapts its
  // height here.
  AfterSizing();
}

// Turns the dragged pixels into whole millimetres and applies them again, so the field snaps to
// the millimetre it will be stored with. A field across the whole width keeps its marker and
// returns to the left edge, however far it was dragged sideways.
void TGWLabelField::EndDragField() {
  FMMXPos = PixelToMM(x());
  FMMYPos = PixelToMM(y() + 1);
  FMMHeight = PixelToMM(height());
  if (FMMWidth == LabelWidthWhole) FMMXPos = 0;
  else FMMWidth = PixelToMM(width());
  ApplyMMGeometry();
  setCursor(Qt::ArrowCursor);
}

// A picture shows Feldname, which LoadImage fills with a message on failure and empties on
// success. Fixed text is shown as typed, while other names go through MLText.
std::string TGWLabelField::ShownText() const {
  if (IsGrafik()) return Feldname;
  if (FeldId == LabelFieldIdText) return FixedText;
  if (FeldId == LabelFieldIdLine) return {};
  return MLText(Feldname);
}

// In a group move only the leader has IsDragging set, so the followers have to ask the leader.
bool TGWLabelField::BeingDragged() const {
  const TGWLabelField* leader = FSheet->MAsterDragField();
  return IsDragging || (leader && leader->IsDragging);
}

void TGWLabelField::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  PaintField(painter);
}

void TGWLabelField::PaintField(QPainter& APainter) {
  if (FeldId != LabelFieldIdLine) APainter.fillRect(rect(), ToQColor(kFieldBackground));
  PaintFrame(APainter);
  PaintText(APainter);
  if (!IsSelected) return;
  const auto& selected = FSheet->SelectedFields();
  if (FSheet->MAsterDragField() != this) return;
  if (selected.size() == 1 && !BeingDragged()) PaintHandles(APainter);
  // Done while the leader paints, so the guide lines keep up with it as it moves or changes size.
  FSheet->PlaceGuideLines(*this);
}

// QPainter centres the pen on the outline. The rectangle is therefore drawn in by one pixel at the
// right and bottom, and for the 2 pixel pen at the left and top as well, so that the frame is not
// cut off at the widget's edge.
void TGWLabelField::PaintFrame(QPainter& APainter) const {
  const QRect r = rect();
  if (!IsSelected) {
    if (FeldId == LabelFieldIdLine) {
      APainter.setPen(QPen(Qt::black, 2));
      APainter.drawLine(0, r.height() / 2 + 1, r.width(), r.height() / 2 + 1);
    } else {
      APainter.setPen(QPen(ToQColor(kFrameColor), 1));
      APainter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return;
  }
  const bool leadsMany = FSheet->MAsterDragField() == this && FSheet->SelectedFields().size() > 1;
  const QColor colour = ToQColor(leadsMany ? kLeaderOfManyColor : kSelectedFieldColor);
  if (BeingDragged()) {
    APainter.setPen(QPen(colour, 1));
    APainter.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    APainter.setPen(QPen(colour, 2));
    APainter.drawRect(r.adjusted(1, 1, -1, -1));
  }
}

void TGWLabelField::PaintText(QPainter& APainter) const {
  const std::string text = ShownText();
  if (text.empty()) return;
  APainter.setFont(ScreenFont(Font, FSheet));
  APainter.setPen(ToQColor(Font.Color()));
  const QRect area = rect().adjusted(3, 0, -3, 0);
  APainter.drawText(area, Qt::AlignBottom | Qt::TextSingleLine | HorizontalAlignment(Format), ToQString(text));
}

// Six squares: the corners and the middle of the left and right edges. Top and bottom have none in
// the middle because the height follows from the font or the picture. In a field 100 pixels wide
// the right-hand squares start at 95.
void TGWLabelField::PaintHandles(QPainter& APainter) const {
  const int right = width() - kHandleSize;
  const int bottom = height() - kHandleSize;
  const int middle = (height() - kHandleSize) / 2;
  for (const QPoint& corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                               QPoint(0, middle), QPoint(right, middle)})
    APainter.fillRect(QRect(corner, QSize(kHandleSize, kHandleSize)), Qt::black);
}

void TGWLabelField::mousePressEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    if (AEvent->button() == Qt::LeftButton) LeftPress(AEvent);
    else if (AEvent->button() == Qt::RightButton) RightPress(AEvent);
  });
}

// The selection is settled first, because Ctrl or Shift on a selected field takes it out of the
// group; no drag is prepared then. A group can only be moved, while a single field is sized when
// grabbed within 4 pixels of a side: at width 100, a press at 3 sizes left, at 97 sizes right and
// at 50 moves.
void TGWLabelField::LeftPress(QMouseEvent* AEvent) {
  FSheet->FieldPressed();
  FSheet->SelectField(this, AEvent->modifiers());
  if (IsSelected) {
    const QPoint point = AEvent->position().toPoint();
    StartX = point.x();
    StartY = point.y();
    FSheet->SetMAsterDragField(this);
    FMoveStarted = false;
    if (FSheet->SelectedFields().size() > 1) SetDragStyle(dsMove);
    else if (std::abs(point.x()) <= kSizingReach) SetDragStyle(dsSizeLeft);
    else if (std::abs(width() - point.x()) <= kSizingReach) SetDragStyle(dsSizeRight);
    else SetDragStyle(dsMove);
  }
  // Pictures are not raised, so that they stay behind the texts.
  if (!IsGrafik()) raise();
  FSheet->RefreshSelectedFields();
  FSheet->FireUpdateMenu();
}

// A field that is already selected keeps its group, so the menu can act on several fields. The
// drag style is cleared so that a later mouse move starts nothing.
void TGWLabelField::RightPress(QMouseEvent* AEvent) {
  if (!IsSelected) FSheet->SelectField(this, AEvent->modifiers());
  const QPoint point = AEvent->position().toPoint();
  StartX = point.x();
  StartY = point.y();
  SetDragStyle(dsNone);
  if (!IsGrafik()) raise();
  if (FSheet->FOnShowLayoutMenu) FSheet->FOnShowLayoutMenu(this);
}

void TGWLabelField::mouseMoveEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    const QPoint point = AEvent->position().toPoint();
    if (FSheet->MAsterDragField() == this && FDragStyle == dsMove && (AEvent->buttons() & Qt::LeftButton)) {
      MoveAsLeader(point);
    } else if ((FDragStyle == dsSizeLeft || FDragStyle == dsSizeRight) && (AEvent->buttons() & Qt::LeftButton)) {
      IsDragging = true;
      setCursor(Qt::SizeHorCursor);
      DragField(point.x(), point.y(), true);
      update();
    } else {
      IsDragging = false;
      ShowHoverCursor(point.x());
    }
  });
}

void TGWLabelField::MoveAsLeader(const QPoint& APoint) {
  // Once per drag, StartX and StartY of each follower change their meaning from a grab point to
  // the distance from the leader, which DragSelectedFields adds back. With the leader at x 40 and
  // a follower at 100 the distance is 60; when the leader reaches 55, the follower goes to 115.
  if (!FMoveStarted) {
    FMoveStarted = true;
    for (TGWLabelField* follower : FSheet->SelectedFields()) {
      if (follower == this) continue;
      follower->StartX = follower->x() - x();
      follower->StartY = follower->y() - y();
      follower->SetDragStyle(dsMove);
    }
  }
  // The field follows the mouse, so the relative point returns to the grab point after each step.
  // Without this test a click that moves nothing would already report a change.
  if (APoint == QPoint(StartX, StartY)) return;
  // Outside the sheet the fields stay at their last place. The test looks at the mouse point, so a
  // field may still stick out over the edge.
  if (!FSheet->rect().contains(mapTo(FSheet, APoint))) {
    setCursor(Qt::ForbiddenCursor);
    return;
  }
  IsDragging = true;
  setCursor(Qt::DragMoveCursor);
  DragField(APoint.x(), APoint.y(), true);
  FSheet->DragSelectedFields();
  FSheet->repaint();
}

// Shows the sizing cursor just where LeftPress would start sizing, so both must use the same reach
// and the same single selection.
void TGWLabelField::ShowHoverCursor(int AX) {
  const auto& selected = FSheet->SelectedFields();
  const bool nearEdge = std::abs(AX) <= kSizingReach || std::abs(width() - AX) <= kSizingReach;
  setCursor(selected.size() == 1 && IsSelected && nearEdge ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TGWLabelField::mouseReleaseEvent(QMouseEvent* /*AEvent*/) {
  RunGuarded([this] {
    // Converts to millimetres only after a real drag, so a plain click cannot alter stored values
    // by rounding. The followers are finished by the leader, as they receive no release event of
    // their own.
    if (IsDragging) {
      EndDragField();
      if (FSheet->MAsterDragField() == this)
        for (TGWLabelField* follower : FSheet->SelectedFields())
          if (follower != this) follower->EndDragField();
    }
    IsDragging = false;
    for (TGWLabelField* field : FSheet->SelectedFields()) field->IsDragging = false;
    SetDragStyle(dsNone);
    StartX = StartY = 0;
    FMoveStarted = false;
    FSheet->RefreshSelectedFields();
  });
}

// ---- Picture field

TGWLabelGrafikField::TGWLabelGrafikField(TGWLabelFieldsEditor* AOwner, double AMagniFactor)
    : TGWLabelField(AOwner, AMagniFactor), FImage(std::make_unique<QImage>()) {
  FeldId = LabelFieldIdGrafik;
}

TGWLabelGrafikField::~TGWLabelGrafikField() = default;

// An empty ADateiname loads the current Dateiname again. Feldname carries the message shown in
// place of a missing picture and must be emptied on success, or it would be painted over the
// picture. On success the bottom edge stays and the height follows the picture; on failure the
// field becomes the square placeholder with its top edge kept.
void TGWLabelGrafikField::LoadImage(const std::string& ADateiname, bool AUsePicSize) {
  if (!ADateiname.empty()) Dateiname = ADateiname;
  *FImage = QImage();
  ImageOK = false;
  const QString path = ToQString(Dateiname);
  if (!Dateiname.empty() && QFileInfo(path).isFile()) {
    QImageReader reader(path);
    // A file that is there but holds no picture would otherwise look like a
    // loaded picture of size 0 and vanish from the sheet.
    if (reader.read(FImage.get()) && !FImage->isNull()) {
      ImageOK = true;
      Feldname.clear();
      // Set directly, without SetMMWidth, because SetHeightfromPicture needs the new width and
      // then applies the whole geometry itself.
      if (AUsePicSize) FMMWidth = PixelToMM(RoundInt(FImage->width() * MagniFactor()));
      SetHeightfromPicture(true);
      return;
    }
    Feldname = MLText("Bilddatei nicht lesbar") + ": \r\n" + Dateiname;
  } else if (Dateiname.empty()) {
    Feldname = MLText("Kein Bild definiert");
  } else {
    Feldname = MLText("Bilddatei nicht gefunden") + ": \r\n" + Dateiname;
  }
  FMMHeight = kPlaceholderMM;
  FMMWidth = kPlaceholderMM;
  ApplyMMGeometry();
}

// Height divided by width: 400 x 200 pixels give 0.5. Without a picture it is 1, which also avoids
// dividing by zero.
double TGWLabelGrafikField::AspectRatio() const {
  if (!ImageOK || FImage->width() == 0) return 1;
  return double(FImage->height()) / FImage->width();
}

// Calculates in millimetres and cuts off fractions: width 33 at ratio 0.5 gives height 16. With
// ADoSetYPos the bottom edge stays where it was.
void TGWLabelGrafikField::SetHeightfromPicture(bool ADoSetYPos) {
  const int oldBottom = FMMYPos + FMMHeight;
  FMMHeight = static_cast<int>(Trunc(FMMWidth * AspectRatio()));
  if (ADoSetYPos) FMMYPos = oldBottom - FMMHeight;
  ApplyMMGeometry();
}

// Works on pixels during sizing and holds the bottom edge: width 200 at ratio 0.5 with the bottom
// at 300 gives height 100 and top 200.
void TGWLabelGrafikField::AfterSizing() {
  const int bottom = y() + height();
  const int newHeight = RoundInt(width() * AspectRatio());
  setGeometry(x(), bottom - newHeight, width(), newHeight);
}

void TGWLabelGrafikField::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  PaintField(painter);
  // A selected picture is reduced to its frame while it is dragged.
  if (!ImageOK || (IsSelected && BeingDragged())) return;
  // Combines the picture bit by bit with what is already painted: white parts let the background
  // and the frame show through, and black stays black.
  painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  painter.drawImage(rect(), *FImage);
}

// ---- Sheet

TGWLabelFieldsEditor::TGWLabelFieldsEditor(QWidget* AOwner, double AMagniFactor)
    : QWidget(AOwner), FMagniFactor(AMagniFactor), FHorzLine(new QWidget(this)), FVertLine(new QWidget(this)) {
  setObjectName("LabelFieldsEditor");
  move(0, 0);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(clWindow));
  setPalette(colours);
  for (QWidget* line : {FHorzLine, FVertLine}) {
    line->setAutoFillBackground(true);
    QPalette lineColours = line->palette();
    lineColours.setColor(QPalette::Window, ToQColor(kLeaderOfManyColor));
    line->setPalette(lineColours);
    line->hide();
  }
  SetMMWidth(80);
  SetMMHeight(40);
}

// The fields have to go while the lists still exist. QWidget would delete them as children only
// after the sheet's own members are gone, and their destructors call ForgetField, which works on
// those lists. The copy is needed because FFields shrinks during the loop.
TGWLabelFieldsEditor::~TGWLabelFieldsEditor() {
  const std::vector<TGWLabelField*> fields = FFields;
  for (TGWLabelField* field : fields) delete field;
}

void TGWLabelFieldsEditor::SetMMWidth(int AValue) {
  FMMWidth = AValue;
  resize(MMToPixel(AValue) + 1, height());
}

void TGWLabelFieldsEditor::SetMMHeight(int AValue) {
  FMMHeight = AValue;
  resize(width(), MMToPixel(AValue) + 1);
}

// Fields with a font of their own are measured again too, but keep that font. Pictures are left
// out, since their height does not come from a font.
void TGWLabelFieldsEditor::SetDefaultFont(const TFont& AFont) {
  DefaultFont = AFont;
  for (TGWLabelField* field : FFields)
    if (!field->IsGrafik()) field->SetHeightfromFont(true);
  update();
}

void TGWLabelFieldsEditor::Skaliere() {
  // The sheet comes first, because fields across the whole width take their pixel width from it.
  resize(MMToPixel(FMMWidth), MMToPixel(FMMHeight));
  for (TGWLabelField* field : FFields) {
    field->ApplyMMGeometry();
    // The font is renewed but the height in millimetres is not measured again, so zooming does not
    // change the layout.
    if (!field->IsGrafik()) field->TakeZoomedFont();
  }
  repaint();
}

// Passes on the new factor without resizing the sheet; Skaliere does that afterwards.
void TGWLabelFieldsEditor::ReScale(double AMagniFactor) {
  FMagniFactor = AMagniFactor;
  for (TGWLabelField* field : FFields) field->ReScale(AMagniFactor);
}

// The field gets a pointer to the sheet's font, not a copy, so it sees a later change of the
// default font.
void TGWLabelFieldsEditor::AddField(TGWLabelField* AField) {
  AField->DefaultFont = &DefaultFont;
  FFields.push_back(AField);
}

// AYPos is the bottom edge, so the height must be known before the top can be set: bottom 60 and
// height 5 give top 55. FeldId and the font have to be set before measuring, as both decide the
// height.
TGWLabelField* TGWLabelFieldsEditor::CreateField(int AFeldId, const std::string& AFeldname, std::uint8_t AFormat,
                                                 const TFont* AFont, int AXPos, int AYPos, int ABreite,
                                                 const std::string& AFixedText) {
  auto* field = new TGWLabelField(this, FMagniFactor);
  AddField(field);
  field->SetFont(AFont);
  field->FeldId = AFeldId;
  field->Feldname = AFeldname;
  field->Format = AFormat;
  field->FixedText = AFixedText;
  field->SetHeightfromFont(false);
  field->SetMMXPos(AXPos);
  field->SetMMYPos(AYPos - field->MMHeight());
  field->SetMMWidth(ABreite);
  field->show();
  return field;
}

TGWLabelGrafikField* TGWLabelFieldsEditor::CreateGrafikField(const std::string& ADateiname, bool AIsEmitLabel,
                                                             int AXPos, int AYPos, int ABreite) {
  auto* field = new TGWLabelGrafikField(this, FMagniFactor);
  AddField(field);
  field->IsEmitLabel = AIsEmitLabel;
  field->Dateiname = AIsEmitLabel ? DefaultEmitLabelDateiname : ADateiname;
  field->SetMMWidth(ABreite == 0 ? kDefaultPictureWidthMM : ABreite);
  // Height 0 makes AYPos the bottom edge, which LoadImage then holds: with AYPos 60, width 50 and
  // ratio 0.5 the height becomes 25 and the top 35.
  field->SetMMHeight(0);
  field->SetMMXPos(AXPos);
  field->SetMMYPos(AYPos);
  field->LoadImage("", false);
  // The placeholder of a missing picture keeps the stored width and bottom
  // edge: a layout opened where its picture is missing and saved must not
  // lose where and how large the picture was.
  if (!field->ImageOK) {
    field->SetMMWidth(ABreite == 0 ? kDefaultPictureWidthMM : ABreite);
    field->SetMMYPos(AYPos - field->MMHeight());
  }
  field->show();
  field->lower();
  return field;
}

// Called from the field's destructor. It passes the lead to no other field; callers that want a
// new leader select one.
void TGWLabelFieldsEditor::ForgetField(TGWLabelField* AField) {
  FFields.erase(std::remove(FFields.begin(), FFields.end(), AField), FFields.end());
  FSelected.erase(std::remove(FSelected.begin(), FSelected.end(), AField), FSelected.end());
  if (FMaster == AField) FMaster = nullptr;
}

void TGWLabelFieldsEditor::RemoveFields() {
  const std::vector<TGWLabelField*> fields = FFields;
  for (TGWLabelField* field : fields) delete field;
  FMaster = nullptr;
  HideGuideLines();
}

void TGWLabelFieldsEditor::ClearSelectedFields() {
  for (TGWLabelField* field : FSelected) {
    field->IsSelected = false;
    field->SetDragStyle(dsNone);
    field->IsDragging = false;
    field->update();
  }
  FSelected.clear();
  FMaster = nullptr;
  HideGuideLines();
  // Lets the unselected fields repaint at once. Other waiting events run here as well, so callers
  // should not hold iterators into the field lists across this call.
  QApplication::processEvents();
}

// The vertical ruler gives the top edge and the horizontal one the left edge, unlike CreateField,
// which takes the bottom edge. The new field ends up as the only selected one and as leader.
void TGWLabelFieldsEditor::PlaceNew(TGWLabelField* AField, int AVertRulerPos, int AHorzRulerPos) {
  AField->SetMMYPos(CeilDiv(AVertRulerPos, PixelsPerMM));
  AField->SetMMXPos(CeilDiv(AHorzRulerPos, PixelsPerMM));
  AField->show();
  ClearSelectedFields();
  SelectField(AField, Qt::NoModifier);
}

TGWLabelField* TGWLabelFieldsEditor::InsertNewField(int AVertRulerPos, int AHorzRulerPos) {
  auto* field = new TGWLabelField(this, FMagniFactor);
  AddField(field);
  field->Feldname = "Text";
  field->FixedText = MLText("Neu");
  field->Format = 0;
  field->SetHeightfromFont(false);
  field->SetMMWidth(40);
  PlaceNew(field, AVertRulerPos, AHorzRulerPos);
  return field;
}

TGWLabelGrafikField* TGWLabelFieldsEditor::InsertNewGrafikField(int AVertRulerPos, int AHorzRulerPos,
                                                                double /*AHorzFaktor*/, double /*AVertFaktor*/,
                                                                bool AIsEmitLabel) {
  auto* field = new TGWLabelGrafikField(this, FMagniFactor);
  AddField(field);
  field->LoadImage("", false);
  field->SetMMYPos(CeilDiv(AVertRulerPos, PixelsPerMM));
  field->SetMMXPos(CeilDiv(AHorzRulerPos, PixelsPerMM));
  if (AIsEmitLabel) {
    field->IsEmitLabel = true;
    field->Dateiname = DefaultEmitLabelDateiname;
    // Loads again with the picture's own size. This may move the top edge because the bottom is
    // held, and PlaceNew then puts the top back at the ruler position.
    field->LoadImage("", true);
  }
  field->lower();
  PlaceNew(field, AVertRulerPos, AHorzRulerPos);
  return field;
}

// Creates the copy at the same place, neither shown nor selected; DuplicateFields sees to both.
TGWLabelField* TGWLabelFieldsEditor::CopyOf(const TGWLabelField& AField) {
  if (AField.IsGrafik()) {
    const auto& source = static_cast<const TGWLabelGrafikField&>(AField);
    auto* copy = new TGWLabelGrafikField(this, FMagniFactor);
    AddField(copy);
    copy->Dateiname = source.Dateiname;
    copy->IsEmitLabel = source.IsEmitLabel;
    copy->SetMMWidth(source.MMWidth());
    copy->SetMMHeight(source.MMHeight());
    copy->SetMMXPos(source.MMXPos());
    copy->SetMMYPos(source.MMYPos());
    // Comes after position and height, because loading holds the bottom edge that results from
    // them.
    copy->LoadImage("", false);
    copy->lower();
    return copy;
  }
  auto* copy = new TGWLabelField(this, FMagniFactor);
  AddField(copy);
  // A field without a font of its own passes on nullptr, so its copy follows the default font too.
  copy->SetFont(AField.FeldFont.get());
  copy->Font = AField.Font;
  copy->Format = AField.Format;
  copy->FeldId = AField.FeldId;
  copy->FixedText = AField.FixedText;
  copy->Feldname = AField.Feldname;
  copy->ReadOnly = AField.ReadOnly;
  copy->SetMMXPos(AField.MMXPos());
  copy->SetMMYPos(AField.MMYPos());
  copy->SetMMWidth(AField.MMWidth());
  copy->SetMMHeight(AField.MMHeight());
  return copy;
}

void TGWLabelFieldsEditor::DuplicateFields() {
  // The copies are gathered first, since selecting them inside the loop would change FSelected
  // while it is being read.
  std::vector<TGWLabelField*> copies;
  for (TGWLabelField* field : FSelected) {
    TGWLabelField* copy = CopyOf(*field);
    // Shifts the copy by 1 mm so that it can be told from the original. A field across the whole
    // width must stay at the left edge and moves only down.
    if (copy->MMWidth() != LabelWidthWhole) copy->SetMMXPos(copy->MMXPos() + 1);
    copy->SetMMYPos(copy->MMYPos() + 1);
    copy->show();
    copies.push_back(copy);
  }
  ClearSelectedFields();
  // Shift adds to the selection, where a plain selection would replace it each time. The last copy
  // becomes leader.
  for (TGWLabelField* copy : copies) SelectField(copy, Qt::ShiftModifier);
  update();
}

void TGWLabelFieldsEditor::DeleteSelectedFields() {
  const std::vector<TGWLabelField*> doomed = FSelected;
  FSelected.clear();
  for (TGWLabelField* field : doomed) delete field;
  FMaster = nullptr;
  HideGuideLines();
  // Selects the field added last among those that remain.
  if (!FFields.empty()) SelectField(FFields.back(), Qt::NoModifier);
}

// If the leader leaves, the most recently selected remaining field takes over: with A, B and C
// selected and C leaving, B leads.
void TGWLabelFieldsEditor::Unselect(TGWLabelField* AField) {
  AField->IsSelected = false;
  AField->SetDragStyle(dsNone);
  AField->IsDragging = false;
  FSelected.erase(std::remove(FSelected.begin(), FSelected.end(), AField), FSelected.end());
  if (FMaster != AField) return;
  HideGuideLines();
  FMaster = FSelected.empty() ? nullptr : FSelected.back();
  if (FMaster) FMaster->SetDragStyle(dsNone);
}

// Without a modifier an unselected field replaces the selection, while a selected one keeps the
// group and becomes its leader, so that a group can be grabbed at any of its fields. With Ctrl or
// Shift the field is added or, if already selected, taken out.
void TGWLabelFieldsEditor::SelectField(TGWLabelField* AField, Qt::KeyboardModifiers AShift) {
  const bool modifier = CtrlOrShift(AShift);
  if (!modifier && !AField->IsSelected) ClearSelectedFields();
  if (!AField->IsSelected) {
    AField->IsSelected = true;
    FSelected.push_back(AField);
    FMaster = AField;
  } else if (modifier) {
    Unselect(AField);
  } else {
    FMaster = AField;
  }
  if (AField->IsGrafik()) AField->lower();
  AField->update();
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::SetFormatToSelectedFields(std::uint8_t AFormat) {
  for (TGWLabelField* field : FSelected) field->Format = AFormat;
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::SetFontToSelectedFields(const TFont& AFont) {
  for (TGWLabelField* field : FSelected) {
    field->SetFont(&AFont);
    field->SetHeightfromFont(true);
  }
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::SetDefaultFontToSelectedFields() {
  for (TGWLabelField* field : FSelected) {
    field->SetFont(nullptr);
    field->SetHeightfromFont(true);
  }
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::SetTextToSelectedFields(const std::string& AText) {
  for (TGWLabelField* field : FSelected) {
    field->FixedText = AText;
    // FeldId has to change as well, because ShownText shows FixedText only for this id.
    field->FeldId = LabelFieldIdText;
  }
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::SetFeldIdToSelectedFields(int AFeldId, const std::string& AFeldName) {
  for (TGWLabelField* field : FSelected) {
    field->FeldId = AFeldId;
    field->Feldname = AFeldName;
    // The id decides between the fixed height of a line and the height of the font, so the field
    // is measured again.
    field->SetHeightfromFont(true);
  }
  RefreshSelectedFields();
}

// Switching off leaves a margin of 1 mm at each side: on a sheet 80 mm wide the field starts at 1
// and is 78 wide.
void TGWLabelFieldsEditor::SetXAllToSelectedFields(bool ADoXAll) {
  for (TGWLabelField* field : FSelected) {
    field->SetMMXPos(ADoXAll ? 0 : 1);
    field->SetMMWidth(ADoXAll ? LabelWidthWhole : FMMWidth - 2);
  }
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::AlignSelectedFieldsToLeft() {
  if (!FMaster) return;
  for (TGWLabelField* field : FSelected) field->SetMMXPos(FMaster->MMXPos());
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::AlignSelectedFieldsToRight() {
  if (!FMaster) return;
  // Taken before the loop, as the leader is among the fields being moved. With the leader at 10
  // and 30 wide the edge is 40, and a field 12 wide goes to 28.
  const int right = FMaster->MMXPos() + FMaster->MMWidth();
  for (TGWLabelField* field : FSelected) field->SetMMXPos(right - field->MMWidth());
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::AlignSelectedFieldsToBottom() {
  if (!FMaster) return;
  const int bottom = FMaster->MMYPos() + FMaster->MMHeight();
  for (TGWLabelField* field : FSelected) field->SetMMYPos(bottom - field->MMHeight());
  RefreshSelectedFields();
}

void TGWLabelFieldsEditor::AdjustSelectedFieldsWidth() {
  if (!FMaster) return;
  for (TGWLabelField* field : FSelected) {
    field->SetMMWidth(FMaster->MMWidth());
    // A picture's height follows its new width, so it keeps its proportions and its bottom edge.
    if (field->IsGrafik()) static_cast<TGWLabelGrafikField*>(field)->SetHeightfromPicture(true);
  }
  RefreshSelectedFields();
}

// Takes the field that has been selected longest, not the leader. The reference may point into
// that field, so it must not be kept after the field is deleted or its font is reset.
const TFont& TGWLabelFieldsEditor::GetLAstClickedFieldFont() const {
  if (!FSelected.empty() && FSelected.front()->FeldFont) return *FSelected.front()->FeldFont;
  return DefaultFont;
}

void TGWLabelFieldsEditor::GetLastClickedFieldTexte(std::string& ADesc, std::string& AFixedText) const {
  // With nothing selected both texts stay as the caller set them.
  if (FSelected.empty()) return;
  ADesc = FSelected.front()->Feldname;
  AFixedText = FSelected.front()->FixedText;
}

// Brings back fields whose top left corner lies beyond the right or bottom edge: on a sheet 80 mm
// wide, 80 stays and 81 is recalled. They are placed at 0/0, 1/1, 2/2 and so on so that they do
// not hide each other completely. Returns how many were moved.
int TGWLabelFieldsEditor::RecallFields() {
  int recalled = 0;
  for (TGWLabelField* field : FFields) {
    if (field->MMXPos() <= FMMWidth && field->MMYPos() <= FMMHeight) continue;
    field->SetMMXPos(recalled);
    field->SetMMYPos(recalled);
    ++recalled;
  }
  return recalled;
}

// Settles the selection before a field's menu acts on it: a picture is handled alone, and a group
// of texts loses its pictures. The loops run over copies because Unselect shortens FSelected.
void TGWLabelFieldsEditor::CheckSelectedFieldsMenu(TGWLabelField* AActiveField) {
  if (AActiveField->IsGrafik()) {
    for (TGWLabelField* field : std::vector<TGWLabelField*>(FSelected))
      if (field != AActiveField) Unselect(field);
    if (!AActiveField->IsSelected) SelectField(AActiveField, Qt::NoModifier);
    FMaster = AActiveField;
  } else {
    for (TGWLabelField* field : std::vector<TGWLabelField*>(FSelected))
      if (field->IsGrafik()) Unselect(field);
  }
  for (TGWLabelField* field : FFields) field->update();
}

void TGWLabelFieldsEditor::RefreshSelectedFields() {
  for (TGWLabelField* field : FSelected) field->update();
  if (FMaster) PlaceGuideLines(*FMaster);
  else HideGuideLines();
}

// Relies on the distances MoveAsLeader stored in StartX and StartY, and moves pixels only.
void TGWLabelFieldsEditor::DragSelectedFields() {
  if (!FMaster) return;
  for (TGWLabelField* field : FSelected)
    if (field != FMaster) field->move(FMaster->x() + field->StartX, FMaster->y() + field->StartY);
}

// The horizontal line marks the leader's bottom edge, the vertical one the side its text is
// aligned to: for x 100 and width 50 that is 100, 125 or 149 for left, centred or right.
void TGWLabelFieldsEditor::PlaceGuideLines(const TGWLabelField& ALeader) {
  const QColor colour = ToQColor(FSelected.size() < 2 ? kSelectedFieldColor : kLeaderOfManyColor);
  for (QWidget* line : {FHorzLine, FVertLine}) {
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, colour);
    line->setPalette(colours);
  }
  FHorzLine->setGeometry(0, ALeader.y() + ALeader.height() - 1, width(), 1);
  int x = ALeader.x();
  if (ALeader.Format == 1) x += ALeader.width() / 2;
  else if (ALeader.Format == 2) x += ALeader.width() - 1;
  FVertLine->setGeometry(x, 0, 1, height());
  FHorzLine->show();
  FVertLine->show();
  // Raised each time, because a pressed text field raises itself and would cover the lines.
  FHorzLine->raise();
  FVertLine->raise();
}

void TGWLabelFieldsEditor::HideGuideLines() {
  FHorzLine->hide();
  FVertLine->hide();
}

// Empty while no band is being drawn or the mouse has not moved. Normalising allows the band to be
// drawn up or to the left.
QRect TGWLabelFieldsEditor::SelectBand() const {
  if (!MouseSelecting || MouseSelectStart == MouseSelectEnd) return {};
  return QRect(MouseSelectStart, MouseSelectEnd).normalized();
}

void TGWLabelFieldsEditor::FieldPressed() {
  if (FOnClick) FOnClick();
}

// DragField reports its changes here; the commands on the selection do not, so their caller has to
// record the change.
void TGWLabelFieldsEditor::FireGeaendert() {
  if (FOnGeaendert) FOnGeaendert();
}

void TGWLabelFieldsEditor::FireUpdateMenu() {
  if (FOnUpdateMenu) FOnUpdateMenu();
}

void TGWLabelFieldsEditor::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  painter.setPen(QPen(ToQColor(kSheetBorderColor), 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect band = SelectBand();
  if (band.isEmpty()) return;
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(band);
}

void TGWLabelFieldsEditor::mousePressEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    FieldPressed();
    setFocus();
    const bool modifier = CtrlOrShift(AEvent->modifiers());
    // Ctrl or Shift keeps the selection when a click misses a field, and starts no band.
    if (!modifier) ClearSelectedFields();
    if (!modifier && AEvent->button() == Qt::LeftButton) {
      MouseSelecting = true;
      MouseSelectStart = MouseSelectEnd = AEvent->position().toPoint();
    }
    FireUpdateMenu();
  });
}

void TGWLabelFieldsEditor::mouseMoveEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    if (!MouseSelecting) {
      setCursor(Qt::ArrowCursor);
      return;
    }
    MouseSelectEnd = AEvent->position().toPoint();
    update();
  });
}

void TGWLabelFieldsEditor::SelectInBand(Qt::KeyboardModifiers /*AShift*/) {
  const QRect band = SelectBand();
  if (band.isEmpty()) return;
  for (TGWLabelField* field : FFields)
    if (band.contains(field->geometry())) SelectField(field, Qt::ShiftModifier);
}

void TGWLabelFieldsEditor::mouseReleaseEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    if (MouseSelecting) {
      MouseSelectEnd = AEvent->position().toPoint();
      // Must come before MouseSelecting is reset, since SelectBand is empty afterwards.
      SelectInBand(AEvent->modifiers());
    }
    MouseSelecting = false;
    MouseSelectStart = MouseSelectEnd = QPoint(-1, -1);
    FireUpdateMenu();
    RefreshSelectedFields();
    update();
  });
}
