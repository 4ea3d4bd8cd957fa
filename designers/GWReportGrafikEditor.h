// Where a club's logo or a sponsor's banner sits on each printed page of a
// report: the sheet is the whole sheet of paper, and purple lines mark
// where the report's text may go. The window is the label designer with
// the label-only commands taken away. Its changes go back to the writer
// when it closes; the writer's file follows when the report designer saves.
#pragma once

#include <memory>

#include "designers/GWLabelEditor.h"

class TGrafikFeldListe;
class TGWReportWriter;

constexpr int ReportGrafikEditorHelpContext = 10180;

// The page and its margins as the sheet shows them, worked out from the
// printer's page (device pixels) and the writer's margins (1/10 mm).
struct TReportPageGeometry {
  double HOrzFaktor = 0, VertFaktor = 0;  // printer pixels per mm
  int MMORAnd = 0, MMURAnd = 0, MMLRand = 0, MMRRand = 0;
  int PageWidthMM = 0, PageHeightMM = 0;
};
struct TPrinterPageMetrics;
TReportPageGeometry CalcReportPageGeometry(const TPrinterPageMetrics& APage, int ALRand, int ARRand, int AORand,
                                           int AURand);

class TGWReportGrafikEditorForm : public TGWLabelEditorForm {
  Q_OBJECT
public:
  static TFormPtr<TGWReportGrafikEditorForm> Create(QWidget* AOwner, TGWReportWriter& AOrgReportWriter);

  TGWReportGrafikEditorForm(QWidget* AOwner, TGWReportWriter& AOrgReportWriter);
  ~TGWReportGrafikEditorForm() override;

  void InitEditor() override;
  void FillDefListe() override;
  void ShowLabelFields() override;
  void miCancelClick() override;
  void miInsertGrafikClick() override;
  void miZoomInClick() override;
  void miZoomOutClick() override;
  bool FormCloseQuery() override;
  // Puts the sheet's pictures into the writer's picture list.
  void StorePictures();
  void PlaceMarginLines();

  TGWReportWriter& OrgReportWriter;
  std::unique_ptr<TGrafikFeldListe> GrafikListe;
  QWidget* ORandLine = nullptr;
  QWidget* URandLine = nullptr;
  QWidget* LRandLine = nullptr;
  QWidget* RRandLine = nullptr;
  TReportPageGeometry Page;

private:
  void HideLabelCommands();
  void ReadPrinterPage();
};

// Opens the picture editor of AWriter over AOwner with AIconSource's icon;
// true when the user changed the pictures.
bool OpenReportPictureEditor(QWidget* AOwner, TGWReportWriter& AWriter, QAbstractButton* AIconSource);
