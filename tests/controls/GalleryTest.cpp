// The gallery: every control of the library rendered at 100 and 150 percent
// into PNG files under the build folder (gallery/), one file per control and
// scale and one sheet per scale, so that anyone can look at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <memory>

#include "ControlsTestApp.h"
#include "controls/BaseDlg.h"
#include "controls/FlatGridPainter.h"
#include "controls/GWAuswahlFilter.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "controls/GWPathBar.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtCanvas.h"
#include "tests/platform/db/MemDataSet.h"

namespace gallery_test {

namespace {

// A window at one scale in which a scene of controls is built.
struct TScene {
  // Owns the window and, through Qt's parent links, the controls the builders create with new.
  // Nothing in a builder is deleted by hand; all of it goes when the scene does.
  std::unique_ptr<QWidget> Host;
  // Converts a design measure at 96 pixels per inch to the host's scale, so S(10) is 10 at 96 and
  // 15 at 144. Builders write their coordinates in design units and pass them through here once.
  int S(int AValue) const { return ScaleValue(Host.get(), AValue); }
};

TScene NewScene(int APixelsPerInch, int AWidth, int AHeight) {
  TScene scene{std::make_unique<QWidget>()};
  // Must come before the first call of S, which reads the scale from the host; set later, the
  // window would be sized for the wrong scale.
  scene.Host->setProperty("PixelsPerInch", APixelsPerInch);
  scene.Host->resize(scene.S(AWidth), scene.S(AHeight));
  QPalette palette = scene.Host->palette();
  // RenderScene and the test's check for drawn pixels both take white as the empty background, so
  // the host has to paint itself white too.
  palette.setColor(QPalette::Window, Qt::white);
  scene.Host->setPalette(palette);
  scene.Host->setAutoFillBackground(true);
  return scene;
}

// Looks the list up by name and switches it to the variant for the host's scale. The builders only
// borrow the returned pointer and never free it.
const TGWImageList* Scaled(const TScene& AScene, const char* AList) {
  return GWImageModul().SwitchImageList(AScene.Host.get(), GWImageModul().List(AList));
}

void BuildButtons(TScene& s) {
  const char* captions[] = {"OK", "Abbrechen", "Hilfe", "Schließen"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new TGWButton(s.Host.get());
    // A step of 95 with a width of 85 leaves gaps of 10, and the fourth button ends at 10 + 285 +
    // 85 = 380 in a scene 400 wide.
    b->setGeometry(s.S(10 + 95 * i), s.S(10), s.S(85), s.S(25));
    b->SetImages(Scaled(s, "imlDlgButtons"));
    b->SetImageIndex(i);
    b->SetCaption(captions[i]);
    // The first button shows the default look and the last the disabled one; the two between them
    // stay ordinary for comparison.
    if (i == 0) b->SetDefault(true);
    if (i == 3) b->setEnabled(false);
  }
  auto* link = new TGWButton(s.Host.get());
  link->setGeometry(s.S(10), s.S(45), s.S(120), s.S(25));
  link->SetCaption("Verknüpfung");
  link->SetLinkButton(true);
  link->SetHighlightLink(true);
  auto* icon = new TGWButton(s.Host.get());
  icon->setGeometry(s.S(140), s.S(45), s.S(25), s.S(25));
  icon->SetImages(Scaled(s, "imlNCButtons"));
  icon->SetImageIndex(ncSettings);
  auto* right = new TGWButton(s.Host.get());
  right->setGeometry(s.S(200), s.S(45), s.S(180), s.S(25));
  right->SetImages(Scaled(s, "imlReportButtons"));
  right->SetImageIndex(rbPrint);
  right->SetAlignment(Qt::AlignRight);
  right->SetCaption("Drucken");
  // Set last, when picture, alignment and caption are in place, so the button has its final
  // content to size itself by.
  right->SetAutoSize(true);
}

void BuildLampsAndIcons(TScene& s) {
  for (int i = 0; i < 5; ++i) {
    auto* led = new TGWCSLed(s.Host.get());
    led->setGeometry(s.S(10 + 25 * i), s.S(10), s.S(20), s.S(20));
    led->SetLedStatus(i);
  }
  auto* formIcon = new TGWFormIcon(s.Host.get());
  formIcon->setGeometry(s.S(150), s.S(10), s.S(20), s.S(20));
  formIcon->SetImages(Scaled(s, "imlMenuMain"));
  formIcon->SetImageIndex(mmProgram);
  // Counts in design units and is scaled only where a picture is placed. Each picture advances it
  // by 22 and each list by 8 more, which separates the groups.
  int x = 10;
  for (const char* list : {"imlDlgButtons", "imlNCButtons", "imlEditButtons", "imlReportButtons", "imlLEDs",
                           "imlMenuMain"}) {
    const TGWImageList* images = Scaled(s, list);
    for (int i = 0; i < images->Count(); ++i) {
      auto* b = new TGWFormIcon(s.Host.get());
      // Width and height come from a list already switched for this host and are used as they are;
      // passing them through S would enlarge the pictures twice at 150 percent.
      b->setGeometry(s.S(x), s.S(40), images->Width(), images->Height());
      b->SetImages(images);
      b->SetImageIndex(i);
      x += 22;
    }
    x += 8;
  }
}

void BuildMenus(TScene& s) {
  auto* bar = new TGWMenuBar(s.Host.get());
  bar->setGeometry(0, 0, s.S(360), s.S(25));
  const char* captions[] = {"Datei", "Stempel", "Einstellungen", "Hilfe"};
  TGWMenuItem* first = nullptr;
  int x = 0;
  for (const char* caption : captions) {
    auto* item = new TGWMenuItem(bar);
    item->SetImages(Scaled(s, "imlMenuMain"));
    item->setGeometry(s.S(x), 0, s.S(60), s.S(25));
    item->SetCaption(caption);
    SetGWAlign(item, TGWAlign::Left);
    // Turns the item's actual width in pixels back into design units, because x is scaled again
    // for the next item. At 144 a width of 90 gives 90 * 96 / 144 = 60. The width is read after
    // SetCaption, so a change of size made there is taken into account.
    x += item->width() * 96 / (s.S(96));
    if (!first) first = item;
  }
  bar->Realign();
  auto* sub = new TGWSubMenu(s.Host.get());
  // Parked to the left of the scene until it is opened. The unscaled -500 is enough at both
  // scales: at 144 the menu is 255 wide and would end at -245.
  sub->setGeometry(-500, 0, s.S(170), s.S(60));
  sub->Loaded();
  const char* entries[] = {"Stempel senden", "Log leeren"};
  for (int i = 0; i < 2; ++i) {
    auto* entry = new TGWMenuItem(sub);
    entry->setGeometry(0, s.S(25 * i), s.S(170), s.S(25));
    entry->SetImages(Scaled(s, "imlMenuMain"));
    entry->SetImageIndex(i == 0 ? mmResend : mmClearLog);
    entry->SetCaption(entries[i]);
  }
  // The submenu is attached and opened only after its entries exist, so the picture shows it open
  // and filled.
  first->SetSubMenu(sub);
  first->OpenSubMenu();
  auto* tools = new TGWToolBar(s.Host.get());
  tools->setGeometry(s.S(200), s.S(60), s.S(120), s.S(35));
  for (int i = 0; i < 6; ++i) {
    // Even positions become items and odd ones separators, three of each, with i / 2 giving the
    // items the pictures 0, 1 and 2. The cast gives both branches of the conditional the common
    // type QWidget*.
    QWidget* w = i % 2 ? static_cast<QWidget*>(new TGWMenuSeparator(tools)) : new TGWMenuItem(tools);
    if (auto* item = dynamic_cast<TGWMenuItem*>(w)) {
      item->SetImages(Scaled(s, "imlReportButtons"));
      item->SetImageIndex(i / 2);
      item->resize(s.S(40), s.S(35));
    }
    // The steps of 50 run up to 250, beyond the bar's width of 120, so these are only starting
    // positions in the wanted order. The left alignment and the final Realign bring the parts
    // together.
    w->move(s.S(50 * i), 0);
    SetGWAlign(w, TGWAlign::Left);
  }
  tools->Realign();
}

void BuildColorPicker(TScene& s) {
  auto* button = new TGWColorButton(s.Host.get());
  button->setGeometry(s.S(10), s.S(10), s.S(50), s.S(25));
  button->SetColorValue(0x0080FF);
  // Runs what a user's click would run, so that the scene shows the button's picker and not just
  // the button.
  button->click();
}

void BuildPanels(TScene& s) {
  auto* open = new TGWSlidePanel(s.Host.get());
  open->SetCaption("Einstellungen");
  open->SetOpenedSize(s.S(170), s.S(200));
  open->move(s.S(5), s.S(5));
  // Content goes into the panel's client area, not the panel itself, so its coordinates count from
  // that area's corner.
  auto* box = new TGWGroupbox(open->Client());
  box->setGeometry(s.S(6), s.S(6), s.S(150), s.S(80));
  box->SetCaption("Station");
  box->SetShowOpenButton(true);
  auto* check = new TGWCheckbox(box);
  check->setGeometry(s.S(8), s.S(32), s.S(130), s.S(25));
  check->setText("Autosend");
  check->setChecked(true);
  // Called once the check box is inside, since the box can only fit itself to children it already
  // has.
  box->ResizeBox();
  auto* closedBox = new TGWGroupbox(open->Client());
  closedBox->setGeometry(s.S(6), s.S(110), s.S(150), s.S(80));
  closedBox->SetCaption("Verbindung");
  closedBox->SetShowOpenButton(true);
  closedBox->SetIsOpen(false);
  auto* closed = new TGWSlidePanel(s.Host.get());
  closed->SetCaption("Auswahl");
  closed->SetOpenedSize(s.S(150), s.S(200));
  closed->move(s.S(185), s.S(5));
  // Closing this panel is what leaves room for its neighbours: opened, it would reach from 185 to
  // 335 and cover the work panel and the text panel, which both start at 225.
  closed->SetOpened(false);
  auto* work = new TGWWorkPanel(s.Host.get());
  work->setGeometry(s.S(225), s.S(5), s.S(100), s.S(60));
  auto* text = new TGWTextPanel(s.Host.get());
  text->move(s.S(225), s.S(75));
  text->resize(s.S(100), s.S(21));
  text->SetCaption("COM3");
}

void BuildStatus(TScene& s) {
  auto* line = new TGWStatusLine(s.Host.get());
  line->setGeometry(0, s.S(60), s.S(400), s.S(21));
  auto* label = new TGWLabel(line);
  // The path is too long for a label 140 units wide, which forces the path ellipsis to appear.
  label->SetCaption("/home/lauf/ergebnisse/2026/stempel.dat");
  label->SetEllipsis(ekPath);
  label->resize(s.S(140), s.S(20));
  SetGWAlign(label, TGWAlign::Left);
  auto* bar = new TGWProgressbar(line);
  bar->resize(s.S(150), s.S(20));
  bar->SetPosition(60);
  bar->SetEllipsis(ekEnd);
  bar->SetStatusText("Stempel werden gesendet");
  SetGWAlign(bar, TGWAlign::Left);
  auto* led = new TGWCSLed(line);
  led->resize(s.S(20), s.S(20));
  led->SetLedStatus(0);
  SetGWAlign(led, TGWAlign::Right);
  // The parts are handed over after each has its size and alignment, and Realign then places them.
  // Label and bar take 140 + 150 from the left and the lamp 20 on the right, which leaves 90 of
  // the 400 free.
  line->InitLayout({label, bar, led});
  line->Realign();
  auto* on = new TGWSwitch(s.Host.get());
  on->setGeometry(s.S(10), s.S(10), s.S(36), s.S(18));
  on->setChecked(true);
  auto* off = new TGWSwitch(s.Host.get());
  off->setGeometry(s.S(60), s.S(10), s.S(36), s.S(18));
  auto* radio = new TGWRadioButton(s.Host.get());
  radio->setGeometry(s.S(110), s.S(5), s.S(90), s.S(25));
  radio->setText("Funk");
  radio->setChecked(true);
  auto* readOnly = new TGWCheckbox(s.Host.get());
  readOnly->setGeometry(s.S(210), s.S(5), s.S(150), s.S(25));
  readOnly->setText("Nur lesen");
  // Read-only and disabled are separate states with their own looks, so the scene holds one check
  // box of each.
  readOnly->SetReadOnly(true);
  auto* disabled = new TGWCheckbox(s.Host.get());
  disabled->setGeometry(s.S(210), s.S(30), s.S(150), s.S(25));
  disabled->setText("Gesperrt");
  disabled->setChecked(true);
  disabled->setEnabled(false);
}

void BuildScrollBox(TScene& s) {
  auto* box = new TGWScrollbox(s.Host.get());
  box->setGeometry(s.S(10), s.S(10), s.S(200), s.S(120));
  auto* content = new TGWWorkPanel;
  // Larger than the 200 by 120 box in both directions, so the box has something to scroll
  // horizontally and vertically.
  content->resize(s.S(400), s.S(300));
  box->setWidget(content);
  auto* bar = new TGWScrollBar(Qt::Vertical, s.Host.get());
  bar->setGeometry(s.S(230), s.S(10), s.S(17), s.S(120));
  // An empty range leaves nothing to scroll, which shows the bar in its idle form beside the
  // working ones of the box.
  bar->setRange(0, 0);
}

void BuildGrid(TScene& s) {
  // A view does not own its model, so the model is given to the host and lives as long as the
  // scene.
  auto* model = new QStandardItemModel(4, 3, s.Host.get());
  model->setHorizontalHeaderLabels({"Chip", "Zeit", "Gesendet"});
  for (int row = 0; row < 4; ++row) {
    model->setItem(row, 0, new QStandardItem(QString::number(2001234 + row)));
    model->setItem(row, 1, new QStandardItem(QString("10:%1:07").arg(12 + row)));
    auto* sent = new QStandardItem;
    sent->setCheckable(true);
    // Row 0 is checked, row 1 partially checked and the others unchecked, so the column shows all
    // three check box states.
    sent->setCheckState(row == 0 ? Qt::Checked : row == 1 ? Qt::PartiallyChecked : Qt::Unchecked);
    model->setItem(row, 2, sent);
  }
  auto* view = new QTableView(s.Host.get());
  view->setGeometry(s.S(10), s.S(10), s.S(260), s.S(110));
  view->setModel(model);
  view->setAlternatingRowColors(true);
  view->horizontalHeader()->setSortIndicatorShown(true);
  // Only draws the arrow over the second column. Sorting itself is not enabled on the view, so the
  // rows keep the order in which they were added.
  view->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
  ApplyFlatGridLook(view);
}

// Keeps the selection grid's dataset alive as long as the scene; made after
// the grid, so it goes after it.
class TDataSetHolder : public QObject {
public:
  // The parent owns the holder and the holder owns the data, so deleting the host frees both
  // without further code.
  TDataSetHolder(QObject* AParent, std::unique_ptr<TMemDataSet> AData) : QObject(AParent), Data(std::move(AData)) {}
  std::unique_ptr<TMemDataSet> Data;
};

// The selection grid with its filter panel open, a filter applied and the
// bar that names it.
void BuildSelectionGrid(TScene& s) {
  auto data = std::make_unique<TMemDataSet>(nullptr, std::vector<TMemColumn>{
                                                         {"Id", ftInteger}, {"Name", ftString, 20}, {"Zeit", ftInteger}});
  data->Open();
  const char* const names[] = {"Anna", "Bert", "Carl", "Dora", "Emil", "Frida"};
  // The times run from 3000 to 10500 in steps of 1500, which gives the filter on that column a
  // spread of values to choose from.
  for (int i = 0; i < 6; ++i) data->AppendRecord({i + 1, names[i], 3000 + 1500 * i});
  auto* grid = new TGWAuswahlGrid(s.Host.get());
  grid->setGeometry(s.S(10), s.S(10), s.S(380), s.S(300));
  grid->View()->SetDataSet(data.get(), {{"Id", "Nr.", 0, s.S(50), true, ceInteger},
                                        {"Name", "Name", 0, s.S(120)},
                                        {"Zeit", "Zeit", 0, s.S(80), true, ceWKZeit}});
  // Moving the unique_ptr hands over ownership but leaves the dataset at its address, so the
  // pointer given to the grid above stays valid.
  new TDataSetHolder(s.Host.get(), std::move(data));
  grid->ShowFilterPanel(true);
  TGWAuswahlFilterPanel::TLine* line = grid->FilterPanel()->LineFor(2);
  // The operator is chosen first because between needs both fields, From and To. The typed limits
  // are put to use by the Apply call below.
  line->ChooseOperator(foBetween);
  line->From->setText("0:45");
  line->To->setText("1:30");
  grid->FilterPanel()->Apply();
}

// The painter's glyphs on their own, as editors and headers show them.
class TGlyphSheet : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TcxscLookAndFeelPainter painter;
    // Only the cell sizes are scaled; the margins of 5 and gaps of 4 stay the same number of
    // pixels at both scales.
    const int u = ScaleValue(this, 17), h = ScaleValue(this, 15);
    const TcxEditBtnKind kinds[] = {cxbkComboBtn, cxbkEllipsisBtn, cxbkSpinUpBtn, cxbkSpinDownBtn};
    const TcxButtonState states[] = {cxbsNormal, cxbsHot, cxbsPressed, cxbsDisabled};
    // One row for each button kind and one column for each state.
    for (int k = 0; k < 4; ++k)
      for (int st = 0; st < 4; ++st)
        painter.DrawEditorButton(p, QRect(5 + st * (u + 4), 5 + k * (h + 4), u, h), kinds[k], states[st]);
    // Left edge of the second block, 10 pixels past the last button column. At 100 percent u is
    // 17, so cx = 5 + 4 * 21 + 10 = 99.
    const int cx = 5 + 4 * (u + 4) + 10;
    for (int st = 0; st < 3; ++st)
      painter.DrawCheck(p, QRect(cx + st * (u + 4), 5, u, ScaleValue(this, 18)), cxbsNormal, TcxCheckBoxState(st));
    // The fixed y values leave just enough room at 150 percent: the check boxes end at 5 + 27 =
    // 32, and the header runs from 35 to 35 + 30 = 65, where the next row begins. A larger scale
    // would make them overlap.
    painter.DrawHeader(p, QRect(cx, 35, ScaleValue(this, 80), ScaleValue(this, 20)), "Zeit",
                       Qt::AlignLeft | Qt::AlignVCenter, false, cxbsDefault);
    const int row = ScaleValue(this, 18);
    painter.DrawIndicatorImage(p, QRect(cx, 65, row, row), ikArrow);
    painter.DrawIndicatorImage(p, QRect(cx + row + 4, 65, row, row), ikEdit);
    painter.DrawIndicatorImage(p, QRect(cx + 2 * (row + 4), 65, row, row), ikInsert);
    painter.DrawFilterCloseButton(p, QRect(cx + 3 * (row + 4), 65, row, row), cxbsHot);
    painter.DrawExpandButton(p, QRect(cx + 4 * (row + 4), 65, 11, 11), false);
  }
};

void BuildGlyphs(TScene& s) {
  auto* sheet = new TGlyphSheet(s.Host.get());
  // The host's size is already scaled, so it is used without S.
  sheet->setGeometry(0, 0, s.Host->width(), s.Host->height());
}

void BuildEdits(TScene& s) {
  auto* text = new TGWTextEdit(s.Host.get());
  text->setGeometry(s.S(10), s.S(10), s.S(120), s.S(21));
  text->setText("Lauf 3");
  auto* button = new TGWTextEdit(s.Host.get());
  button->setGeometry(s.S(140), s.S(10), s.S(120), s.S(21));
  button->setText("/home/lauf");
  button->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  auto* readOnly = new TGWTextEdit(s.Host.get());
  readOnly->setGeometry(s.S(270), s.S(10), s.S(120), s.S(21));
  readOnly->setText("Nur lesen");
  readOnly->SetReadOnly(true);
  auto* refused = new TGWIntegerEdit(s.Host.get());
  refused->setGeometry(s.S(10), s.S(45), s.S(120), s.S(21));
  // A lone minus sign is not a complete integer, which makes it a fitting text for the error look
  // set on the next line.
  refused->setText("-");
  GWShowFehler(refused, "Ungueltige Eingabe");
  auto* time = new TGWWKZeitEdit(s.Host.get());
  time->setGeometry(s.S(140), s.S(45), s.S(120), s.S(21));
  time->SetWert(372300);
  auto* password = new TGWPasswordEdit(s.Host.get());
  password->setGeometry(s.S(270), s.S(45), s.S(120), s.S(21));
  password->setText("geheim");
  auto* spin = new TGWSpinEdit(s.Host.get());
  spin->setGeometry(s.S(10), s.S(90), s.S(120), s.S(21));
  spin->Prefix = "Nr.";
  spin->SetValue(31);
  auto* upDown = new TGWSpinEdit(s.Host.get());
  upDown->setGeometry(s.S(140), s.S(90), s.S(120), s.S(21));
  upDown->SetButtonLayout(TGWSpinLayout::UpDown);
  // Value type and unit text are set ahead of the value, so they are in place when SetValue is
  // called.
  upDown->ValueType = TGWSpinValueType::Float;
  upDown->Prefix = "EUR";
  upDown->PrefixBehind = true;
  upDown->SetValue(1234.5);
  auto* date = new TGWDateEdit(s.Host.get());
  date->setGeometry(s.S(270), s.S(90), s.S(120), s.S(21));
  // A fixed date keeps the picture the same from one day to the next.
  date->SetDate(QDate(2026, 5, 17));
  auto* disabled = new TGWTextEdit(s.Host.get());
  disabled->setGeometry(s.S(10), s.S(120), s.S(120), s.S(21));
  disabled->setText("Gesperrt");
  disabled->setEnabled(false);
}

void BuildLists(TScene& s) {
  auto* memo = new TGWMemo(s.Host.get());
  memo->setGeometry(s.S(10), s.S(10), s.S(120), s.S(90));
  memo->setPlainText("Stempel 31 fehlt\nStempel 32 doppelt\nZeit korrigiert");
  auto* list = new TGWListbox(s.Host.get());
  list->setGeometry(s.S(140), s.S(10), s.S(110), s.S(90));
  list->addItems({"Damen", "Herren", "Jugend", "Senioren"});
  list->SetItemIndent(s.S(8));
  list->setCurrentRow(1);
  auto* advanced = new TGWAdvancedListbox(s.Host.get());
  advanced->setGeometry(s.S(260), s.S(10), s.S(130), s.S(90));
  advanced->AddItem("Damen", "*", true);
  advanced->AddItem("Herren", "H21", false);
  advanced->AddItem("Jugend", "*", false);
  // The items above are added with details, but this scene shows the list with their display
  // switched off.
  advanced->SetShowItemDetails(false);
  advanced->setCurrentRow(1);
}

void BuildCombos(TScene& s) {
  // The format, time, layout and sort combos get no entries here, so the picture shows what they
  // offer by themselves once constructed.
  auto* format = new TGWWKZeitFormatCombo(s.Host.get());
  format->setGeometry(s.S(10), s.S(10), s.S(101), s.S(21));
  auto* abs = new TGWWKZeitAbsCombo(s.Host.get());
  abs->setGeometry(s.S(120), s.S(10), s.S(140), s.S(21));
  auto* layout = new TGWNAmeLayoutCombo(s.Host.get());
  layout->setGeometry(s.S(270), s.S(10), s.S(125), s.S(21));
  auto* sort = new TGWSortModeCombo(s.Host.get());
  sort->setGeometry(s.S(10), s.S(40), s.S(190), s.S(21));
  sort->setEnabled(false);
  auto* font = new TGWFontCombobox(s.Host.get());
  font->setGeometry(s.S(210), s.S(40), s.S(120), s.S(21));
  auto* size = new TGWFontSizeCombobox(s.Host.get());
  size->setGeometry(s.S(340), s.S(40), s.S(55), s.S(21));
  size->SetFontSize(10);
  auto* check = new TGWCheckCombobox(s.Host.get());
  check->setGeometry(s.S(10), s.S(70), s.S(190), s.S(21));
  check->ClearCheckItems();
  check->AddCheckItem("Damen", false);
  check->AddCheckItemDetail("Herren", "H21", false);
  // Rows 1 and 2 match the two added items only if ClearCheckItems leaves an entry at row 0, so
  // the clearing has to come first. Both items start unchecked and end up checked.
  check->ToggleCheck(1);
  check->ToggleCheck(2);
  auto* plain = new TGWCombobox(s.Host.get());
  plain->setGeometry(s.S(210), s.S(70), s.S(120), s.S(21));
  plain->addItems({"COM3", "COM4"});
  GWShowFehler(plain, "Eingabe fehlt");
}

// The open parts of the list controls, laid into the scene.
void BuildDropDowns(TScene& s) {
  auto* popup = new TGWCalendarPopup(s.Host.get());
  // Rendering the host draws its child widgets but not separate windows, so the popup is turned
  // into an ordinary child.
  popup->setWindowFlags(Qt::Widget);
  popup->Calendar()->setSelectedDate(QDate(2026, 5, 17));
  popup->setGeometry(s.S(5), s.S(5), s.S(250), s.S(190));
  auto* checks = new TGWCheckCombobox(s.Host.get());
  checks->ClearCheckItems();
  checks->AddCheckItem("Damen", false);
  checks->AddCheckItemDetail("Herren", "H21", true);
  checks->AddCheckItem("Jugend", true);
  checks->ToggleCheck(1);
  checks->setGeometry(s.S(265), s.S(5), s.S(130), s.S(21));
  QAbstractItemView* list = checks->view();
  // The list normally sits in the combo box's own popup window. Moving it into the host shows it
  // without opening that popup, and the geometry set afterwards then counts from the host's
  // corner.
  list->setParent(s.Host.get());
  list->setGeometry(s.S(265), s.S(30), s.S(130), s.S(70));
}

void BuildPathBar(TScene& s) {
  for (int row = 0; row < 2; ++row) {
    auto* bar = new TGWPathBar(s.Host.get());
    bar->setGeometry(s.S(10), s.S(10 + 32 * row), s.S(row == 0 ? 380 : 200), s.S(22));
    UseProgramFont(bar);
    bar->SetGlyph(Scaled(s, "imlEditButtons")->Picture(ebFolder));
    bar->SetPath("/home/lauf/ergebnisse/2026");
    // The first bar with its mouse over a name, the second too narrow for
    // every folder.
    if (row == 0) {
      // Needs the geometry and path set above, since the item areas depend on them, and a path
      // with at least three items, because the index is not checked.
      const QPoint at = bar->Items()[2].CaptionArea.center();
      QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      // sendEvent delivers at once, so the event may live on the stack and the bar has reacted
      // before the scene is rendered.
      QApplication::sendEvent(bar, &move);
    }
  }
}

// A dialog's frame (title bar, help and close buttons, bottom bar) when
// active and when inactive.
void BuildDialogFrame(TScene& s) {
  const int ppi = s.Host->property("PixelsPerInch").toInt();
  for (int row = 0; row < 2; ++row) {
    auto dialog = CreateForm<TBaseDlgForm>(nullptr);
    dialog->TitleText()->setText("Ordner auswaehlen");
    // Given in design units on purpose: MonitorDpiChanged then scales the dialog from 96 to the
    // scene's resolution. At 144 it becomes 510 by 135, the size of the label that shows it, so
    // scaling here as well would count twice.
    dialog->resize(340, 90);
    dialog->MonitorDpiChanged(96, ppi);
    dialog->SetTitleActive(row == 0);
    auto* shot = new QLabel(s.Host.get());
    // The dialog is a window of its own and would not appear when the host is rendered, so a
    // picture of it is placed in the scene instead.
    shot->setPixmap(dialog->grab());
    shot->setGeometry(s.S(5), s.S(5 + 100 * row), s.S(340), s.S(90));
  }
}

struct TGalleryEntry {
  // Becomes part of the PNG file name, so it must be unique; a second entry of the same name would
  // overwrite the first one's picture.
  const char* Name;
  // In design units; NewScene scales them.
  int Width, Height;
  std::function<void(TScene&)> Build;
};

const std::vector<TGalleryEntry>& Entries() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order here is also the order on the sheets.
  static const std::vector<TGalleryEntry> entries{
      {"buttons", 400, 80, BuildButtons},       {"lamps_and_images", 560, 80, BuildLampsAndIcons},
      {"menus", 360, 110, BuildMenus},          {"color_picker", 200, 170, BuildColorPicker},
      {"panels", 340, 215, BuildPanels},        {"status_and_choices", 400, 85, BuildStatus},
      {"scroll_box", 260, 140, BuildScrollBox}, {"grid", 280, 130, BuildGrid},
      {"grid_glyphs", 280, 110, BuildGlyphs},
      {"edits", 400, 150, BuildEdits},
      {"lists", 400, 110, BuildLists},
      {"combos", 400, 100, BuildCombos},
      {"drop_downs", 400, 200, BuildDropDowns},
      {"path_bar", 400, 70, BuildPathBar},      {"dialog_frame", 350, 200, BuildDialogFrame},
      {"selection_grid_filter", 400, 320, BuildSelectionGrid},
  };
  return entries;
}

QImage RenderScene(const TGalleryEntry& AEntry, int APixelsPerInch) {
  TScene scene = NewScene(APixelsPerInch, AEntry.Width, AEntry.Height);
  // The controls are built before the host is shown, because children added to a visible widget
  // stay hidden until they are shown themselves.
  AEntry.Build(scene);
  scene.Host->show();
  // Handling events can post new ones, such as layout requests, so several rounds are run to let
  // the scene settle before it is rendered.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QImage image(scene.Host->size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
  image.fill(Qt::white);
  scene.Host->render(&image);
  return image;
}

class Gallery : public ::testing::Test {
protected:
  void SetUp() override { EnsureControlsApp(); }
};

TEST_F(Gallery, RendersEveryControlAtBothScales) {
  const QString dir = QStringLiteral(STELVAR_GALLERY_DIR);
  // Without the folder no picture could be saved, so the test stops here. A folder that already
  // exists counts as success.
  ASSERT_TRUE(QDir().mkpath(dir));
  for (const int ppi : {96, 144}) {
    const QString suffix = ppi == 96 ? "100" : "150";
    std::vector<QImage> shots;
    for (const TGalleryEntry& entry : Entries()) {
      const QImage image = RenderScene(entry, ppi);
      const QString file = QString("%1/%2_%3.png").arg(dir, entry.Name, suffix);
      ASSERT_TRUE(image.save(file)) << file.toStdString();
      // Something was drawn: not every pixel is the white background.
      bool drawn = false;
      // Looks at every second pixel in both directions and stops at the first one that is not
      // white. A failure is reported by EXPECT, so the remaining entries are still rendered.
      for (int y = 0; y < image.height() && !drawn; y += 2)
        for (int x = 0; x < image.width() && !drawn; x += 2) drawn = image.pixel(x, y) != qRgb(255, 255, 255);
      EXPECT_TRUE(drawn) << entry.Name << " " << ppi;
      shots.push_back(image);
    }
    int width = 0, height = 0;
    // The sheet is as wide as the widest shot and as high as all of them together, with 8 pixels
    // added under each. The drawing loop below must advance y by the same amount.
    for (const QImage& shot : shots) width = std::max(width, shot.width()), height += shot.height() + 8;
    QImage sheet(width, height, QImage::Format_ARGB32);
    // Grey makes the gaps and the edges of the white scenes visible.
    sheet.fill(QColor(230, 230, 230));
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& shot : shots) {
      painter.drawImage(0, y, shot);
      y += shot.height() + 8;
    }
    // Finishes the drawing before the sheet is written to its file.
    painter.end();
    ASSERT_TRUE(sheet.save(QString("%1/gallery_%2.png").arg(dir, suffix)));
  }
}

}  // namespace

}  // namespace gallery_test
