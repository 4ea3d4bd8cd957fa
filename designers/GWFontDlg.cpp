/*
 * Builds the font dialog and keeps the chosen font in FSample, which the sample panel mirrors.
 * SetFont fills the controls from a font; after that each control's handler writes its one
 * property into FSample and redraws the sample. The handlers stay silent while the dialog is
 * created or filled, or they would write half-set controls back into the font. GetFont reads the
 * size once more from its combo, so typed text counts too.
 */
#include "designers/GWFontDlg.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QSignalBlocker>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"

namespace {

template <class T>
T* Place(QWidget* AParent, const char* AName, const QRect& ABounds) {
  T* control = new T(AParent);
  control->setObjectName(AName);
  control->setGeometry(ABounds);
  return control;
}

TGWCheckbox* PlaceStyleBox(QWidget* AParent, const char* AName, const char* ACaption, int ATop) {
  TGWCheckbox* box = Place<TGWCheckbox>(AParent, AName, QRect(16, ATop, 140, 21));
  box->setText(ToQString(ACaption));
  box->setCheckable(true);
  return box;
}

}  // namespace

void TGWFontSample::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(Color()));
  painter.setFont(font());
  painter.setPen(ToQColor(FontColor));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Caption());
}

TGWFontForm::TGWFontForm(QWidget* AOwner) : TBaseDlgForm(AOwner) {
  setObjectName("GWFontForm");
  setWindowTitle("Font");
  QWidget* client = ClientArea();
  fld_Name = Place<TGWFontCombobox>(client, "fld_Name", QRect(16, 12, 220, 23));
  // Restricts the list to scalable fonts, which can be drawn at whatever size is chosen.
  fld_Name->setFontFilters(QFontComboBox::ScalableFonts);
  fld_Size = Place<TGWFontSizeCombobox>(client, "fld_Size", QRect(246, 12, 60, 23));
  fld_Bold = PlaceStyleBox(client, "fld_Bold", "Fett", 48);
  fld_Italic = PlaceStyleBox(client, "fld_Italic", "Kursiv", 74);
  fld_Underline = PlaceStyleBox(client, "fld_Underline", "Unterstrichen", 100);
  fld_StrikeOut = PlaceStyleBox(client, "fld_StrikeOut", "Durchgestrichen", 126);
  fld_Color = Place<TGWColorButton>(client, "fld_Color", QRect(180, 48, 126, 25));
  fld_Color->setText("Farbe");
  fld_Example = Place<TGWFontSample>(client, "fld_Example", QRect(16, 160, 290, 60));
  fld_Example->SetCaption("AaBbYyZz");
  // Connected last, when all the controls that the handlers read exist.
  ConnectHandlers();
  resize(330, 240 + 27 + 35);
}

void TGWFontForm::ConnectHandlers() {
  connect(fld_Name, &QFontComboBox::currentFontChanged, this, Guarded([this](const QFont&) { fld_NameChange(); }));
  connect(fld_Size, &QComboBox::currentTextChanged, this, Guarded([this](const QString&) { fld_SizeChange(); }));
  for (TGWCheckbox* box : {fld_Bold, fld_Italic, fld_Underline, fld_StrikeOut})
    connect(box, &QAbstractButton::toggled, this, Guarded([this, box](bool) { fld_StyleClick(box); }));
  connect(fld_Color, &TGWColorButton::ColorChanged, this, Guarded([this] { fld_ColorChange(); }));
}

bool TGWFontForm::Silenced() const { return Creating() || FFilling; }

void TGWFontForm::InitDlg() {
  TBaseDlgForm::InitDlg();
  FFirstShow = false;
}

void TGWFontForm::AdjustLayout() { CenterControlVert(fld_Name, fld_Size); }

// Replaces the size list with that of the family and puts the shown size back, so changing the
// family does not change the size.
void TGWFontForm::ListSizesOf(const QString& AFamily) {
  const QString shown = fld_Size->currentText();
  // Refilling passes through an empty list, which is no size the user chose.
  const QSignalBlocker quiet(fld_Size);
  fld_Size->clear();
  QList<int> sizes = QFontDatabase::pointSizes(AFamily);
  // A family that reports no sizes of its own gets the standard list.
  if (sizes.isEmpty()) sizes = QFontDatabase::standardSizes();
  for (const int size : sizes) fld_Size->addItem(QString::number(size));
  fld_Size->SetFontSize(shown.toInt());
  // An empty size field stays empty; the text converts to 0 then, which is no size to show.
  if (shown.isEmpty()) fld_Size->setCurrentIndex(-1);
}

// Draws from a copy whose height is set for this dialog, so FSample keeps the size in points.
void TGWFontForm::ShowSample() {
  QFont sample = ToQFont(FSample);
  SetFontHeightFromSize(sample, this);
  fld_Example->setFont(sample);
  fld_Example->FontColor = FSample.Color();
  fld_Example->update();
}

const QFont& TGWFontForm::SampleFont() const { return fld_Example->font(); }

void TGWFontForm::SetFont(const TFont& AValue) {
  // Setting the controls below emits their change signals; the flag keeps the handlers from
  // storing those intermediate states.
  FFilling = true;
  RunGuarded([&] {
    FSample = AValue;
    ShowSample();
    fld_Name->setCurrentFont(QFont(ToQString(AValue.Name())));
    // The list is refilled before the size is set, because refilling restores the size shown
    // earlier.
    ListSizesOf(ToQString(AValue.Name()));
    fld_Size->SetFontSize(AValue.Size());
    fld_Bold->setChecked(AValue.Style().Contains(fsBold));
    fld_Italic->setChecked(AValue.Style().Contains(fsItalic));
    fld_Underline->setChecked(AValue.Style().Contains(fsUnderline));
    fld_StrikeOut->setChecked(AValue.Style().Contains(fsStrikeOut));
    fld_Color->SetColorValue(AValue.Color());
  });
  FFilling = false;
}

// A size field left empty or unreadable keeps the size the font had: a
// font of no points would print nothing.
void TGWFontForm::TakeChosenSize() {
  const int size = fld_Size->FontSize();
  if (size > 0) FSample.SetSize(size);
}

const TFont& TGWFontForm::GetFont() {
  TakeChosenSize();
  return FSample;
}

void TGWFontForm::Activated() {
  // Takes over a size already in the combo before the sample is drawn for the newly activated
  // window.
  TakeChosenSize();
  ShowSample();
  QApplication::processEvents();
  FFirstShow = false;
}

bool TGWFontForm::event(QEvent* AEvent) {
  const bool handled = TBaseDlgForm::event(AEvent);
  // Runs after the base class has handled the activation, and each time the window becomes active,
  // not just the first.
  if (AEvent->type() == QEvent::WindowActivate) RunGuarded([this] { Activated(); });
  return handled;
}

void TGWFontForm::fld_NameChange() {
  if (Silenced()) return;
  const QString family = fld_Name->currentFont().family();
  ListSizesOf(family);
  FSample.SetName(FromQString(family));
  // Called directly because ListSizesOf blocks the size combo's signals; otherwise the sample
  // would keep the old family.
  fld_SizeChange();
}

void TGWFontForm::fld_SizeChange() {
  if (Silenced()) return;
  TakeChosenSize();
  ShowSample();
  QApplication::processEvents();
}

void TGWFontForm::fld_StyleClick(TGWCheckbox* ABox) {
  if (Silenced()) return;
  // A box that is none of the first three counts as strike-out.
  const TFontStyle style = ABox == fld_Bold        ? fsBold
                           : ABox == fld_Italic    ? fsItalic
                           : ABox == fld_Underline ? fsUnderline
                                                   : fsStrikeOut;
  // Changes a copy of the set and stores it back, so the other styles keep their state.
  TFontStyles styles = FSample.Style();
  if (ABox->isChecked())
    styles.Include(style);
  else
    styles.Exclude(style);
  FSample.SetStyle(styles);
  ShowSample();
}

void TGWFontForm::fld_ColorChange() {
  if (Silenced()) return;
  FSample.SetColor(fld_Color->ColorValue());
  ShowSample();
}
