#include "controls/GWComboBoxes.h"

#include <QStandardItemModel>

#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"

namespace {

const std::initializer_list<const char*> kFormatItems = {
    "MMM:SS", "SS:MM:SS", "MMM", "SS:MM", "MMM:SS,Z", "SS:MM:SS,Z", "MMM:SS,HH", "SS:MM:SS,HH"};
const std::initializer_list<const char*> kAbsItems = {"Relativ zur Nullzeit", "Absolute Uhrzeit"};
const std::initializer_list<const char*> kLayoutItems = {"Vorname Nachname", "Nachname Vorname",
                                                         "Nachname, Vorname"};
const std::initializer_list<const char*> kSortItems = {"Alphabetisch (manchmal langsam)",
                                                       "Nach Id-Nr. (schnell)"};
constexpr int kDetailRole = Qt::UserRole + 1;

}  // namespace

TGWCombobox::TGWCombobox(QWidget* AParent) : QComboBox(AParent), FBubble(this) {
  UseProgramFont(this);
}

TGWCombobox::~TGWCombobox() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

void TGWCombobox::SetEditLabel(QWidget* ALabel) {
  FEditLabel = ALabel;
  AlignEditLabel();
}

void TGWCombobox::AlignEditLabel() {
  if (FEditLabel) CenterControlVert(this, FEditLabel);
}

void TGWCombobox::AdjustHeight(const QWidget* AControl) {
  if (AControl && AControl->height() != height()) setFixedHeight(AControl->height());
}

void TGWCombobox::focusInEvent(QFocusEvent* AEvent) {
  QComboBox::focusInEvent(AEvent);
  raise();
  if (FBubble.Panel() && FBubble.Panel()->IsFehler) FBubble.Panel()->raise();
}

void TGWCombobox::FillItems(std::initializer_list<const char*> ANative) {
  clear();
  for (const char* text : ANative) addItem(ToQString(MLText(text)));
}

void TGWCombobox::TranslateFrom(std::initializer_list<const char*> ANative) {
  const int selected = currentIndex();
  int index = 0;
  for (const char* text : ANative) {
    try {
      setItemText(index, ToQString(MLText(text)));
    } catch (...) {
      // The old text stays; the selection is restored below all the same.
    }
    ++index;
  }
  setCurrentIndex(selected);
}

TGWWKZeitFormatCombo::TGWWKZeitFormatCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(101, height());
  FillItems(kFormatItems);
  setCurrentIndex(static_cast<int>(FFormat));
  connect(this, &QComboBox::activated, this, Guarded([this](int AIndex) {
            FFormat = static_cast<TWKZeitFormat>(AIndex);
          }));
}

void TGWWKZeitFormatCombo::SetWKZeitFormat(TWKZeitFormat AFormat) {
  FFormat = AFormat;
  setCurrentIndex(static_cast<int>(AFormat));
}

void TGWWKZeitFormatCombo::TranslateItems() { TranslateFrom(kFormatItems); }

bool TGWWKZeitFormatCombo::CheckAbsolutFormat() {
  const int format = static_cast<int>(FFormat);
  if (format % 2 == 1) return true;
  SetWKZeitFormat(static_cast<TWKZeitFormat>(format + 1));
  return false;
}

TGWWKZeitAbsCombo::TGWWKZeitAbsCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(123, height());
  FillItems(kAbsItems);
  setCurrentIndex(1);
  connect(this, &QComboBox::activated, this, Guarded([this](int AIndex) { FAbs = AIndex == 1; }));
}

void TGWWKZeitAbsCombo::SetWKZeitAbs(bool AAbs) {
  FAbs = AAbs;
  setCurrentIndex(AAbs ? 1 : 0);
}

void TGWWKZeitAbsCombo::TranslateItems() { TranslateFrom(kAbsItems); }

TGWNAmeLayoutCombo::TGWNAmeLayoutCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(125, height());
  FillItems(kLayoutItems);
  setCurrentIndex(0);
  connect(this, &QComboBox::activated, this, Guarded([this](int AIndex) { FLayout = AIndex; }));
}

void TGWNAmeLayoutCombo::SetNameLayout(int ALayout) {
  FLayout = ALayout;
  setCurrentIndex(ALayout);
}

TGWSortModeCombo::TGWSortModeCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(125, height());
  FillItems(kSortItems);
  setCurrentIndex(0);
  connect(this, &QComboBox::activated, this,
          Guarded([this](int AIndex) { FSortByDisplay = AIndex == 0; }));
}

void TGWSortModeCombo::SetSortByDisplay(bool ASortByDisplay) {
  FSortByDisplay = ASortByDisplay;
  setCurrentIndex(ASortByDisplay ? 0 : 1);
}

// ---------------------------------------------------------------- check list

TGWCheckCombobox::TGWCheckCombobox(QWidget* AParent)
    : QComboBox(AParent), FModel(new QStandardItemModel(this)) {
  UseProgramFont(this);
  setModel(FModel);
  setMaxVisibleItems(15);
  connect(FModel, &QStandardItemModel::itemChanged, this, Guarded([this](QStandardItem* AItem) {
            if (!FApplying) ApplyAlleRule(AItem->row());
          }));
}

void TGWCheckCombobox::ClearCheckItems() {
  FModel->clear();
  AddCheckItem(ToQString(MLText("Alle")), true);
  setCurrentIndex(0);
}

void TGWCheckCombobox::AddCheckItem(const QString& AItemText, bool AChecked) {
  AddCheckItemDetail(AItemText, QString(), AChecked);
}

void TGWCheckCombobox::AddCheckItemDetail(const QString& AItemText, const QString& ADetailText,
                                          bool AChecked) {
  auto* item = new QStandardItem(ADetailText.isEmpty() ? AItemText : AItemText + "  " + ADetailText);
  item->setData(AItemText, Qt::UserRole);
  item->setData(ADetailText, kDetailRole);
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  FApplying = true;
  item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
  FModel->appendRow(item);
  FApplying = false;
}

bool TGWCheckCombobox::IsChecked(int AIndex) const {
  const QStandardItem* item = FModel->item(AIndex);
  return item && item->checkState() == Qt::Checked;
}

void TGWCheckCombobox::ToggleCheck(int AIndex) {
  if (QStandardItem* item = FModel->item(AIndex))
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TGWCheckCombobox::ApplyAlleRule(int AIndex) {
  FApplying = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FApplying};
  if (AIndex != 0) {
    if (QStandardItem* alle = FModel->item(0)) alle->setCheckState(Qt::Unchecked);
  } else if (IsChecked(0)) {
    for (int row = 1; row < FModel->rowCount(); ++row) FModel->item(row)->setCheckState(Qt::Unchecked);
  }
}

QString TGWCheckCombobox::GetDisplayText() const {
  QStringList captions;
  for (int row = 0; row < FModel->rowCount(); ++row) {
    const QString caption = FModel->item(row)->data(Qt::UserRole).toString();
    if (IsChecked(row) && !caption.isEmpty()) captions << caption;
  }
  return captions.join("; ");
}
