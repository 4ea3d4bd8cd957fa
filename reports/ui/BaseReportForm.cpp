// The components of the base report window: title bar, report menu bar,
// layout tool bar, the work panel with the report grid and the selection
// panel, the settings panel, the status line and the sub-menus. A derived
// window adds its own after these (BuildForm calls the base first).
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>

#include "controls/BaseDlg.h"
#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWControlsDX.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtText.h"
#include "reports/GWLabels.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/ui/LabelOutput.h"
#include "reports/ui/LabelDesignerHook.h"

namespace {

using formparts::Item;
using formparts::OnClick;
using formparts::Named;

// Every box starts checked. Nothing reacts to that, because ConnectHandlers runs after the
// sub-menus are built. The callers space the rows 24 apart (10, 34, 58 and so on), which leaves 2
// pixels between boxes 22 high.
TGWCheckbox* ViewCheck(QWidget* AParent, const char* AName, const char* ACaption, int ATop) {
  auto* check = Named<TGWCheckbox>(AParent, AName);
  check->setText(QString::fromLatin1(ACaption));
  check->setChecked(true);
  check->setGeometry(10, ATop, 200, 22);
  return check;
}

// The children of a panel follow its size through their alignment.
class TAlignFilter : public QObject {
public:
  using QObject::QObject;
  // Places the children again when the panel is resized and when a layout request reaches it, so a
  // change among the children is followed even if the panel keeps its size.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::LayoutRequest) {
      // The cast relies on AlignInside being the one place that installs this filter, and it takes
      // nothing but widgets.
      auto* panel = static_cast<QWidget*>(AWatched);
      AlignChildren(panel, panel->rect());
    }
    // The event is passed on, since the panel still has to handle its own resize and other filters
    // on it want to see it too.
    return false;
  }
};

// The stage changes only by its spin buttons: typed characters, Delete and
// Backspace are swallowed. Entering it in a window that is not the main
// window closes the main window's sub-menus.
class TStageFieldFilter : public QObject {
public:
  // The form is both the QObject parent and the object asked for IsMainForm, so the filter cannot
  // outlive the window it points to.
  explicit TStageFieldFilter(TBaseReportForm* AForm) : QObject(AForm), FForm(AForm) {}
  bool eventFilter(QObject* /*AWatched*/, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::KeyPress) {
      // Returning true ends the handling of the key. A typed 5 gives true and does not reach the
      // field, while Up gives false and steps the value. Tab and Backtab pass as well, otherwise
      // the keyboard could not leave the field.
      const int key = static_cast<QKeyEvent*>(AEvent)->key();
      return key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    if (AEvent->type() == QEvent::FocusIn && !FForm->IsMainForm)
      RunGuarded([] {
        // The first visible top-level window without a parent is taken for the main window. The
        // message is posted, not sent, so the sub-menus close after this focus change is through.
        // The return leaves only the guarded lambda, and the field still gets its focus event.
        for (QWidget* window : QApplication::topLevelWidgets())
          if (!window->parentWidget() && window->isVisible()) {
            PostMessage(window, WM_HIDESUBMENUS, 0);
            return;
          }
      });
    return false;
  }

private:
  TBaseReportForm* FForm;
};

// The panel owns its filter, so both go away together. Call this once for a panel: each further
// call would add another filter and repeat the alignment.
void AlignInside(QWidget* APanel) { APanel->installEventFilter(new TAlignFilter(APanel)); }

// The settings groups stand one below the other. The panel they lie on is
// as high as they are together, so a window too low for all of them
// scrolls the panel instead of cutting off its lower groups.
class TSettingsHeightFilter : public QObject {
public:
  using QObject::QObject;
  // Setting the minimum height can itself cause a resize of the panel and bring control back here.
  // That ends by itself, because Qt does nothing when the minimum is set to the value it already
  // has.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Resize)
      FitHeight(static_cast<QWidget*>(AWatched));
    return false;
  }

private:
  static void FitHeight(QWidget* APanel) {
    int height = 0;
    // Only direct children aligned to the top or bottom add to the height. The test is isHidden,
    // not isVisible, so groups also count while the window is not on screen yet. Two such children
    // of 4 and 90 give a minimum of 94, and with every group hidden it drops to 0.
    for (QWidget* child : APanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isHidden() && (GWAlignOf(child) == TGWAlign::Top || GWAlignOf(child) == TGWAlign::Bottom))
        height += child->height();
    APanel->setMinimumHeight(height);
  }
};

// Puts a scroll area into the client area of the settings panel and returns the widget inside it.
// Settings groups belong on that inner widget; a group placed on AClient itself would not scroll.
QWidget* ScrolledSettings(QWidget* AClient) {
  auto* scroller = Named<QScrollArea>(AClient, "sbReportLeft");
  SetGWAlign(scroller, TGWAlign::Client);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The inner widget takes the size of the viewport but does not go below its own minimum height.
  // With a minimum of 400, a viewport of 300 scrolls by 100, while one of 500 stretches the widget
  // to 500 and needs no scroll bar.
  scroller->setWidgetResizable(true);
  scroller->viewport()->setAutoFillBackground(false);
  auto* settings = new QWidget;
  settings->setObjectName("tbReportLeft");
  // The scroll area becomes the owner of the widget here. Qt also switches on the widget's
  // background filling in this call, so switching it off has to come afterwards.
  scroller->setWidget(settings);
  // The panel's own colour shows through, as before it scrolled.
  settings->setAutoFillBackground(false);
  settings->installEventFilter(new TSettingsHeightFilter(settings));
  return settings;
}

// The items of a bar side by side from the left, in the order they were
// made; captioned menu items as wide as their caption.
void LineUpBar(QWidget* ABar) {
  int left = 0;
  // Qt lists children in the order they were created, so the order of the calls in BuildMenuBar
  // and BuildLayoutBar is the order on the screen. Moving a creation line moves the item.
  for (QObject* child : ABar->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Event filters and other plain objects, separate windows and widgets without an object name
    // take no place in the bar. An item made without a name would therefore be left where it is.
    if (!widget || widget->isWindow() || widget->objectName().isEmpty()) continue;
    // The caption width has to be settled before the item is placed, because the next item starts
    // at its right edge. Widths of 80 and 60 give the left edges 0 and 80, and the third item
    // starts at 140.
    if (auto* item = qobject_cast<TGWMenuItem*>(widget); item && !item->text().isEmpty()) {
      item->SetAutoSize(true);
      item->AdjustBounds();
    }
    // Hidden items are placed and counted like the others, so they already have their position in
    // the row should they be shown later.
    widget->move(left, 0);
    widget->resize(widget->width(), ABar->height());
    SetGWAlign(widget, TGWAlign::Left);
    left += widget->width();
  }
}

}  // namespace

// The order matters. The sub-menus attach to items of the title bar, and the handlers need all the
// components. Connecting after the start values are set keeps those values from running the
// handlers. The bars are lined up once, at the end, so an item that a derived window adds to them
// later is not placed by this pass.
void TBaseReportForm::BuildForm() {
  setObjectName("BaseReportForm");
  setWindowTitle("BaseReport V12");
  resize(900, 600);
  BuildTitleBar();
  BuildMenuBar();
  BuildLayoutBar();
  BuildWorkPanel();
  BuildSettingsPanel();
  BuildStatusLine();
  BuildSubMenus();
  SetUnbuiltItemsUnavailable();
  ConnectHandlers();
  LineUpBar(mnReportMenue);
  LineUpBar(mnReportLayoutMenue);
  AlignInside(this);
}

void TBaseReportForm::BuildTitleBar() {
  FormTitle = Named<TGWWorkPanel>(this, "FormTitle");
  FormTitle->resize(900, 31);
  SetGWAlign(FormTitle, TGWAlign::Top);
  FormIcon = Named<TGWFormIcon>(FormTitle, "FormIcon");
  FormIcon->setGeometry(4, 2, 27, 27);
  FormTitleText = Named<QLabel>(FormTitle, "FormTitleText");
  FormTitleText->setText("BaseReport V12");
  FormTitleText->setGeometry(36, 0, 400, 31);
  btn_CloseForm = Named<TGWButton>(FormTitle, "btn_CloseForm");
  btn_MinForm = Named<TGWButton>(FormTitle, "btn_MinForm");
  miHilfe = Item(FormTitle, "miHilfe", "", "Hilfe");
  miAnsicht = Item(FormTitle, "miAnsicht", "", "Menues und Panels verbergen/anzeigen");
  miFormate = Item(FormTitle, "miFormate", "", "Anzeige-Formate");
  miAuswahlGridColumns = Item(FormTitle, "miAuswahlGridColumns", "", "Spalten der Auswahltabelle einstellen");
  // Hidden and disabled in the base window, yet its sub-menu and click handler are connected like
  // those of the other items.
  miAuswahlGridColumns->hide();
  miAuswahlGridColumns->setEnabled(false);
  miAuswahlGridLayout = Item(FormTitle, "miAuswahlGridLayout", "", "Auswahl-Layout\\\\nOptimieren, Zuruecksetzen");
  // The element type is the base class shared by the buttons and the menu items, so one loop can
  // give both kinds their pictures from the same image list.
  const std::pair<TGWFlatButton*, int> glyphs[] = {{btn_CloseForm, ncClose}, {btn_MinForm, ncMinimize},
                                                   {miHilfe, ncHelp},        {miAnsicht, ncView},
                                                   {miFormate, ncSettings},  {miAuswahlGridLayout, ncSettings}};
  for (const auto& [button, picture] : glyphs) {
    button->SetImages(GWImageModul().List("imlNCButtons"));
    button->SetImageIndex(picture);
  }
  // Right-aligned items keep their left-to-right order.
  int left = 500;
  // The left edges run 500, 531, 562 up to 686. They only fix the order, with the close button
  // outermost; the right alignment then decides where the items really stand.
  for (QWidget* w : std::initializer_list<QWidget*>{miAuswahlGridLayout, miAuswahlGridColumns, miFormate, miAnsicht,
                                                    miHilfe, btn_MinForm, btn_CloseForm}) {
    w->setGeometry(left, 0, 31, 31);
    left += 31;
    SetGWAlign(w, TGWAlign::Right);
  }
  AlignInside(FormTitle);
}

void TBaseReportForm::BuildMenuBar() {
  mnReportMenue = Named<TGWMenuBar>(this, "mnReportMenue");
  mnReportMenue->resize(900, 29);
  SetGWAlign(mnReportMenue, TGWAlign::Top);
  miRefresh = Item(mnReportMenue, "miRefresh", "Aktualisieren");
  miRefresh->SetShortCutText("F5");
  miDrucker = Item(mnReportMenue, "miDrucker", "Drucken");
  miPdf = Item(mnReportMenue, "miPdf", "PDF");
  miLabel = Item(mnReportMenue, "miLabel", "Etiketten");
  miLabelPdf = Item(mnReportMenue, "miLabelPdf", "Etiketten PDF");
  miPublish = Item(mnReportMenue, "miPublish", "Publizieren");
  miExport = Item(mnReportMenue, "miExport", "Exportieren");
  miSendEMails = Item(mnReportMenue, "miSendEMails", "EMails");
  // Hidden and disabled in the base window. LineUpBar still keeps its place between the export
  // item and the stage panel.
  miSendEMails->hide();
  miSendEMails->setEnabled(false);
  fld_MT = Named<TGWMenuPanel>(mnReportMenue, "fld_MT");
  fld_MT->resize(120, 29);
  fld_MT->hide();
  fld_Etappe = Named<TGWSpinEdit>(fld_MT, "fld_Etappe");
  fld_Etappe->setToolTip("Aktuelle Etappe");
  fld_Etappe->MinValue = 1;
  fld_Etappe->MaxValue = 99;
  // The value comes after the range, so it is set with both limits in force, and before
  // ConnectHandlers, so EtappeChange does not run during construction. It matches the start value
  // of FormEtappe.
  fld_Etappe->SetValue(1);
  fld_Etappe->setGeometry(2, 3, 110, 23);
  fld_Etappe->installEventFilter(new TStageFieldFilter(this));
}

// The two halves mirror each other: the report side runs from its layout list to the save button,
// and the label side runs back from its save button to its list. LineUpBar takes over this
// creation order, so both lists end up at the outer ends.
void TBaseReportForm::BuildLayoutBar() {
  mnReportLayoutMenue = Named<TGWToolBar>(this, "mnReportLayoutMenue");
  mnReportLayoutMenue->resize(900, 29);
  SetGWAlign(mnReportLayoutMenue, TGWAlign::Top);
  mpReportLayout = Named<TGWMenuPanel>(mnReportLayoutMenue, "mpReportLayout");
  mpReportLayout->resize(290, 29);
  fld_LayoutNamen = Named<TGWCombobox>(mpReportLayout, "fld_LayoutNamen");
  fld_LayoutNamen->setToolTip("Ausgewaehltes Berichtslayout");
  // The list ends at 202, the zoom field begins at 206 and ends at 286, which fits the panel width
  // of 290. Widening one of them means moving the other and the panel edge as well.
  fld_LayoutNamen->setGeometry(2, 3, 200, 23);
  fld_ZoomFaktor = Named<TGWSpinEdit>(mpReportLayout, "fld_ZoomFaktor");
  fld_ZoomFaktor->setToolTip("Zoom in %");
  fld_ZoomFaktor->setGeometry(206, 3, 80, 23);
  fld_ZoomFaktor->MaxValue = 400;
  miLayout = Item(mnReportLayoutMenue, "miLayout", "Bearbeiten", "Berichtslayout anpassen");
  miAddLayout = Item(mnReportLayoutMenue, "miAddLayout", "Neu", "Berichtslayout hinzufuegen");
  miDeleteLayout = Item(mnReportLayoutMenue, "miDeleteLayout", "Loeschen", "Berichtslayout loeschen");
  miDeleteLayout->SetShortCutText("Del");
  miResetToDefault = Item(mnReportLayoutMenue, "miResetToDefault", "Zuruecksetzen auf die Vorgabe");
  btn_SaveLayoutToDefault = Named<TGWButton>(mnReportLayoutMenue, "btn_SaveLayoutToDefault");
  btn_SaveLayoutToDefault->SetCaption("GW Rpt");
  btn_SaveLayoutToDefault->setToolTip("GW: Berichtslayout in Default");
  // No field refers to the separator, but it needs its name: LineUpBar leaves out widgets without
  // one, and the two halves would then run into each other.
  Named<TGWMenuSeparator>(mnReportLayoutMenue, "sepReportLayout");
  btn_SaveLabelLayoutToDefault = Named<TGWButton>(mnReportLayoutMenue, "btn_SaveLabelLayoutToDefault");
  btn_SaveLabelLayoutToDefault->SetCaption("GW Lbl");
  btn_SaveLabelLayoutToDefault->setToolTip("GW: Etikettenlayout in Default");
  miResetLabelToDefault = Item(mnReportLayoutMenue, "miResetLabelToDefault", "Zuruecksetzen auf die Vorgabe");
  miDeleteLabelLayout = Item(mnReportLayoutMenue, "miDeleteLabelLayout", "Loeschen", "Etikettenlayout loeschen");
  miDeleteLabelLayout->SetShortCutText("Del");
  miAddLabelLayout = Item(mnReportLayoutMenue, "miAddLabelLayout", "Neu", "Etikettenlayout hinzufuegen");
  miLabelLayout = Item(mnReportLayoutMenue, "miLabelLayout", "Bearbeiten", "Etikettenlayout anpassen");
  mpLabelLayout = Named<TGWMenuPanel>(mnReportLayoutMenue, "mpLabelLayout");
  mpLabelLayout->resize(210, 29);
  fld_LabelLayoutNamen = Named<TGWCombobox>(mpLabelLayout, "fld_LabelLayoutNamen");
  fld_LabelLayoutNamen->setToolTip("Ausgewaehltes Etikettenlayout");
  fld_LabelLayoutNamen->setGeometry(2, 3, 200, 23);
}

void TBaseReportForm::BuildWorkPanel() {
  WorkPanel = Named<QWidget>(this, "WorkPanel");
  SetGWAlign(WorkPanel, TGWAlign::Client);
  TopPanel = Named<QWidget>(WorkPanel, "TopPanel");
  TopPanel->resize(100, 30);
  // The strips above and below the report are empty and hidden here, so the grid has the whole
  // work panel apart from the selection panel.
  TopPanel->hide();
  SetGWAlign(TopPanel, TGWAlign::Top);
  BottomPanel = Named<QWidget>(WorkPanel, "BottomPanel");
  BottomPanel->resize(100, 30);
  BottomPanel->hide();
  SetGWAlign(BottomPanel, TGWAlign::Bottom);
  spAuswahl = Named<TGWSlidePanel>(WorkPanel, "spAuswahl");
  spAuswahl->SetPlacement(TSlidePlacement::Bottom);
  spAuswahl->SetCaption("Auswahl");
  SetGWAlign(spAuswahl, TGWAlign::Bottom);
  ReportGrid = Named<TGWReportGrid>(WorkPanel, "ReportGrid");
  // Needs the grid made in the line before. It shows the busy form of the placeholder, as no
  // report has been written while the window is being built.
  ShowReportGridText(true);
  SetGWAlign(ReportGrid, TGWAlign::Client);
  // Contents of a slide panel go on its client area, not on the panel itself. The alignment filter
  // for them is therefore installed on that client area further down.
  AuswahlMenu = Named<TGWMenuPanel>(spAuswahl->Client(), "AuswahlMenu");
  AuswahlMenu->resize(200, 29);
  SetGWAlign(AuswahlMenu, TGWAlign::Top);
  btn_RefreshAuswahl = Named<TGWButton>(AuswahlMenu, "btn_RefreshAuswahl");
  btn_RefreshAuswahl->SetCaption("Refresh");
  btn_RefreshAuswahl->setToolTip("Tabelle aktualisieren");
  btn_RefreshAuswahl->setGeometry(0, 0, 40, 29);
  btn_Alles = Named<TGWButton>(AuswahlMenu, "btn_Alles");
  btn_Alles->SetCaption("Alles markieren/loeschen");
  // The items of this menu have fixed places with a gap of 4: this button ends at 214, the count
  // starts at 218 and ends at 308, and the category panel starts at 312. A wider item means moving
  // those to its right.
  btn_Alles->setGeometry(44, 0, 170, 29);
  fld_Anz = Named<TGWTextPanel>(AuswahlMenu, "fld_Anz");
  fld_Anz->setGeometry(218, 3, 90, 23);
  mp_KatTyp = Named<TGWMenuPanel>(AuswahlMenu, "mp_KatTyp");
  mp_KatTyp->setToolTip("Schnellauswahl");
  mp_KatTyp->setGeometry(312, 0, 180, 29);
  mp_KatTyp->hide();
  fld_KatTyp = Named<TGWCheckCombobox>(mp_KatTyp, "fld_KatTyp");
  fld_KatTyp->setToolTip("Schnellauswahl mit Kategorientypen");
  fld_KatTyp->setGeometry(2, 3, 170, 23);
  ReportAuswahlGrid = Named<TGWAuswahlView>(spAuswahl->Client(), "ReportAuswahlGrid");
  // This name is a field of the view and differs from its Qt object name ReportAuswahlGrid.
  // Changing one does not change the other.
  ReportAuswahlGrid->Name = "tvReportAuswahl";
  SetGWAlign(ReportAuswahlGrid, TGWAlign::Client);
  AlignInside(spAuswahl->Client());
  AlignInside(WorkPanel);
}

void TBaseReportForm::BuildSettingsPanel() {
  spReportLeft = Named<TGWSlidePanel>(this, "spReportLeft");
  spReportLeft->SetPlacement(TSlidePlacement::Left);
  spReportLeft->SetCaption("Einstellungen");
  SetGWAlign(spReportLeft, TGWAlign::Left);
  tbReportLeft = ScrolledSettings(spReportLeft->Client());
  pnSettingsTop = Named<QWidget>(tbReportLeft, "pnSettingsTop");
  // A strip 4 pixels high that keeps the first group off the upper edge. It is aligned to the top,
  // so it counts towards the height the scrolled panel asks for.
  pnSettingsTop->resize(190, 4);
  SetGWAlign(pnSettingsTop, TGWAlign::Top);
  gb_Settings = formparts::SettingsGroup(tbReportLeft, "gb_Settings", "Bericht", 90);
  gb_RptSubIndex = Named<TGWGroupbox>(gb_Settings, "gb_RptSubIndex");
  gb_RptSubIndex->SetCaption("Teilnehmer sortiert nach");
  // The inner group ends at 84 within an outer group made with the size 90. Further settings
  // placed below it need a higher outer group.
  gb_RptSubIndex->setGeometry(4, 28, 180, 56);
  fld_RptSubIndex = Named<TGWCombobox>(gb_RptSubIndex, "fld_RptSubIndex");
  fld_RptSubIndex->setGeometry(4, 28, 170, 23);
  AlignInside(spReportLeft->Client());
  // This panel now has two filters. Qt runs the one installed last first, so the children are
  // aligned before the height filter adds them up.
  AlignInside(tbReportLeft);
}

void TBaseReportForm::BuildStatusLine() {
  ReportStatusLine = Named<TGWStatusLine>(this, "ReportStatusLine");
  ReportStatusLine->resize(900, 22);
  SetGWAlign(ReportStatusLine, TGWAlign::Bottom);
  // The line starts hidden, and so does the check box for it in the view sub-menu.
  ReportStatusLine->hide();
  stf_Hint = Named<QLabel>(ReportStatusLine, "stf_Hint");
  sep_Geaendert = Named<QWidget>(ReportStatusLine, "sep_Geaendert");
  stf_Geaendert = Named<QLabel>(ReportStatusLine, "stf_Geaendert");
}

void TBaseReportForm::BuildSubMenus() {
  smAnsicht = Named<TGWSubMenu>(this, "smAnsicht");
  smAnsicht->resize(230, 190);
  miAnsicht->SetSubMenu(smAnsicht);
  fld_ShowReportMenue = ViewCheck(smAnsicht, "fld_ShowReportMenue", "Menueleiste", 10);
  // The box stays checked and cannot be clicked, so the operator cannot use it to take away the
  // menu bar with the report commands.
  fld_ShowReportMenue->setEnabled(false);
  fld_ShowLeftSlider = ViewCheck(smAnsicht, "fld_ShowLeftSlider", "Einstellungen links", 34);
  fld_ShowStatusbar = ViewCheck(smAnsicht, "fld_ShowStatusbar", "Statuszeile", 58);
  // Only the box is hidden; the boxes below keep their fixed rows, so its row at 58 stays free for
  // it.
  fld_ShowStatusbar->hide();
  fld_ShowBottomSlider = ViewCheck(smAnsicht, "fld_ShowBottomSlider", "Auswahl unten", 82);
  fld_ShowReportMenueCaptions = ViewCheck(smAnsicht, "fld_ShowReportMenueCaptions", "Text in Menueleiste", 106);
  fld_ShowLayoutMenue = ViewCheck(smAnsicht, "fld_ShowLayoutMenue", "Layout-Menue", 130);
  fld_ShowLayoutMenueCaptions = ViewCheck(smAnsicht, "fld_ShowLayoutMenueCaptions", "Text in Layout-Menue", 154);

  smFormate = Named<TGWSubMenu>(this, "smFormate");
  smFormate->resize(230, 150);
  miFormate->SetSubMenu(smFormate);
  gb_NameLayout = Named<TGWGroupbox>(smFormate, "gb_NameLayout");
  gb_NameLayout->SetCaption("Namen");
  gb_NameLayout->setGeometry(4, 4, 220, 56);
  fld_NameLayout = Named<TGWNAmeLayoutCombo>(gb_NameLayout, "fld_NameLayout");
  fld_NameLayout->setGeometry(4, 28, 210, 23);
  gb_ZeitFormat = Named<TGWGroupbox>(smFormate, "gb_ZeitFormat");
  gb_ZeitFormat->SetCaption("Zeitformat");
  // Starts 4 below the names group, which ends at 60, and reaches down to 148 in a menu 150 high.
  // The two lists inside end at 51 and 79, so both fit into the height of 84.
  gb_ZeitFormat->setGeometry(4, 64, 220, 84);
  gb_ZeitFormat->hide();
  fld_ZeitFormat = Named<TGWWKZeitFormatCombo>(gb_ZeitFormat, "fld_ZeitFormat");
  fld_ZeitFormat->setGeometry(4, 28, 210, 23);
  fld_ZeitAbs = Named<TGWWKZeitAbsCombo>(gb_ZeitFormat, "fld_ZeitAbs");
  fld_ZeitAbs->setGeometry(4, 56, 210, 23);

  smAuswahlGridColumns = Named<TGWSubMenu>(this, "smAuswahlGridColumns");
  smAuswahlGridColumns->resize(230, 200);
  miAuswahlGridColumns->SetSubMenu(smAuswahlGridColumns);
  fld_AuswahlGridColumns = Named<TGWListbox>(smAuswahlGridColumns, "fld_AuswahlGridColumns");
  fld_AuswahlGridColumns->setGeometry(4, 28, 220, 160);

  smAuswahlGridLayout = Named<TGWSubMenu>(this, "smAuswahlGridLayout");
  smAuswahlGridLayout->resize(230, 80);
  miAuswahlGridLayout->SetSubMenu(smAuswahlGridLayout);
  miOptimizeAuswahlGrid = Item(smAuswahlGridLayout, "miOptimizeAuswahlGrid", "Optimieren", "Spaltenbreiten optimieren");
  miOptimizeAuswahlGrid->move(4, 8);
  miRestoreAuswahlGrid =
      Item(smAuswahlGridLayout, "miRestoreAuswahlGrid", "Zuruecksetzen", "Auswahl-Layout zuruecksetzen");
  miRestoreAuswahlGrid->move(4, 40);

  smSendEMails = Named<TGWSubMenu>(this, "smSendEMails");
  smSendEMails->resize(230, 40);
  // Runs after the base entries are in place. The explicit hide is needed because Qt shows child
  // widgets together with their window unless they were hidden beforehand.
  for (TGWSubMenu* menu : {smAnsicht, smFormate, smAuswahlGridColumns, smAuswahlGridLayout, smSendEMails}) {
    menu->Loaded();
    menu->hide();
  }
}

// A designer that is not part of this program (yet, or in this build)
// keeps its item in the bar, greyed, saying why.
void TBaseReportForm::miHilfeClick() { ShowHelpTopic(this, property("HelpContext").toInt()); }

// The check is made once, while the window is built. Designers and the label output have to be
// installed before that, since installing them later does not enable the items of this window
// through this method.
void TBaseReportForm::SetUnbuiltItemsUnavailable() {
  const auto unavailable = [](std::initializer_list<TGWMenuItem*> AItems, const char* AHint) {
    for (TGWMenuItem* item : AItems) {
      item->setEnabled(false);
      item->setToolTip(QString::fromLatin1(AHint));
    }
  };
  if (!ReportDesignerInstalled()) unavailable({miLayout}, DesignerMissingHint);
  if (!LabelDesignerOpener()) unavailable({miLabelLayout}, DesignerMissingHint);
  // Printing labels and writing them to PDF depend on the same factory, so the two items are
  // greyed together.
  if (LabelOutputFactory() == nullptr) unavailable({miLabel, miLabelPdf}, OutputMissingHint);
}

void TBaseReportForm::ConnectHandlers() {
  // close sends a close event, so the window can still refuse, which hiding or deleting it here
  // would bypass.
  OnClick(btn_CloseForm, this, [this] { close(); });
  OnClick(btn_MinForm, this, [this] {
    // The main window goes to the task bar. Any other report window is only hidden, not closed, so
    // it keeps its report and its settings for the next time it is shown.
    if (IsMainForm) showMinimized();
    else hide();
  });
  OnClick(miRefresh, this, &TBaseReportForm::RefreshCommand);
  ConnectOutputItems();
  OnClick(miLabelLayout, this, [this] {
    // The opener is looked up at the click, not when the handler is connected. Without one the
    // click does nothing, which also covers a click that arrives although the item is greyed.
    const TLabelDesignerOpener& opener = LabelDesignerOpener();
    if (!opener) return;
    opener(this, *LabelLayout, miLabelLayout);
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // The designer wrote its changes, if any, to the file; the window takes
    // the layout from there, as it would after any other layout change.
    LabelLayout->ReadFromFile("", LabelLayout->aktLAyoutId, false);
    // The designer may have changed the layout's name, so the list entry gets its text anew.
    // Creating is set for the rest of this handler, so that handlers which test it do not take the
    // new text for a choice by the operator.
    formparts::TFlagGuard creating(Creating, true);
    fld_LabelLayoutNamen->setItemText(fld_LabelLayoutNamen->currentIndex(), ToQString(LabelLayout->aktLayoutName));
  });
  OnClick(miHilfe, this, &TBaseReportForm::miHilfeClick);
  OnClick(miAddLayout, this, &TBaseReportForm::AddLayoutClick);
  OnClick(miLayout, this, &TBaseReportForm::LayoutClick);
  OnClick(miAddLabelLayout, this, &TBaseReportForm::AddLabelLayoutClick);
  OnClick(miDeleteLayout, this, &TBaseReportForm::DeleteLayoutClick);
  OnClick(miDeleteLabelLayout, this, &TBaseReportForm::DeleteLabelLayoutClick);
  OnClick(miResetToDefault, this, &TBaseReportForm::ResetToDefaultClick);
  OnClick(miResetLabelToDefault, this, &TBaseReportForm::ResetLabelToDefaultClick);
  OnClick(btn_SaveLayoutToDefault, this, &TBaseReportForm::SaveLayoutToDefaultClick);
  OnClick(btn_SaveLabelLayoutToDefault, this, &TBaseReportForm::SaveLabelLayoutToDefaultClick);
  OnClick(btn_Alles, this, &TBaseReportForm::AllesClick);
  OnClick(btn_RefreshAuswahl, this, &TBaseReportForm::RefreshAuswahlClick);
  OnClick(miOptimizeAuswahlGrid, this, &TBaseReportForm::OptimizeAuswahlGridClick);
  OnClick(miRestoreAuswahlGrid, this, &TBaseReportForm::RestoreAuswahlGridClick);
  // The list is filled at the click and not while building, so it can follow the columns the
  // selection view has at that moment.
  OnClick(miAuswahlGridColumns, this, &TBaseReportForm::FillColumnList);
  // The seven boxes share one handler that is not told which of them was clicked, so it has to
  // work from the state of the boxes. A new box belongs in this list.
  for (TGWCheckbox* check : {fld_ShowReportMenue, fld_ShowLeftSlider, fld_ShowStatusbar, fld_ShowBottomSlider,
                             fld_ShowReportMenueCaptions, fld_ShowLayoutMenue, fld_ShowLayoutMenueCaptions})
    OnClick(check, this, &TBaseReportForm::ApplyViewChecks);
  // Unlike a click, this signal also comes when code changes the current entry, for example while
  // filling the list. The guard keeps an exception from passing through Qt's signal delivery,
  // which Qt does not support.
  connect(fld_LayoutNamen, &QComboBox::currentIndexChanged, this,
          Guarded([this] { LayoutNamenChange(); }));
  connect(fld_LabelLayoutNamen, &QComboBox::currentIndexChanged, this,
          Guarded([this] { LabelLayoutNamenChange(); }));
  connect(fld_ZoomFaktor, &TGWSpinEdit::ValueChanged, this, Guarded([this] { ZoomFaktorChange(); }));
  connect(fld_Etappe, &TGWSpinEdit::ValueChanged, this, Guarded([this] { EtappeChange(); }));
  // Both time lists lead to the same handler, since the format and the other choice together
  // decide how times are shown.
  connect(fld_ZeitFormat, &QComboBox::currentIndexChanged, this, Guarded([this] { ZeitFormatChange(); }));
  connect(fld_ZeitAbs, &QComboBox::currentIndexChanged, this, Guarded([this] { ZeitFormatChange(); }));
  // The signal carries only the column, so the modifier keys are read separately when it arrives.
  connect(ReportAuswahlGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          Guarded([this](int ASection) { AuswahlHeaderReleased(ASection, QApplication::keyboardModifiers()); }));
  // This connects to the selection model the view has now. Qt gives a view a new selection model
  // when another data model is set, so the count follows the selection only as long as the view
  // keeps its present model.
  connect(ReportAuswahlGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded([this] {
            // Selection changes made while Creating is set are not counted one by one, for
            // instance those made while the window is being set up.
            if (!Creating) UpdateAuswahlCount(false);
          }));
  // Watches the popup window of the list, not the list field. The categories are thus taken over
  // once, when the popup closes, and not at each tick while several are being chosen.
  formparts::WatchEvent(fld_KatTyp->view()->window(), QEvent::Hide, [this] { KatTypCloseUp(); });
}
