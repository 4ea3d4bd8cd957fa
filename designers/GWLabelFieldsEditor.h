// The millimetre sheet on which labels and report pictures are laid out:
// the sheet owns its text and picture fields, keeps the selection with its
// leading field, draws the rubber band and the guide lines, and the fields
// move and size themselves under the mouse.
//
// Every position and size is held in whole millimetres and only mapped to
// pixels with the designers' zoom (MMToPixel/PixelToMM), so what the user
// drops at any zoom lands on the millimetre grid the layout file stores.
// A stored y position is the field's bottom edge; the sheet works with the
// top edge and converts where fields come and go.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/Font.h"

class QImage;
class QLabel;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class TGWLabelFieldsEditor;

enum TDragStyle { dsNone, dsMove, dsSizeLeft, dsSizeRight };

constexpr int LabelFieldIdText = 0;
constexpr int LabelFieldIdLine = 11;
constexpr int LabelFieldIdGrafik = 250;
// A field this wide spans the whole label, whatever its width.
constexpr int LabelWidthWhole = 1000;
// Sizing never makes a field narrower than this.
constexpr int LabelFieldMinWidthMM = 2;

class TGWLabelField : public QWidget {
  Q_OBJECT
public:
  TGWLabelField(TGWLabelFieldsEditor* AOwner, double AMagniFactor);
  ~TGWLabelField() override;

  virtual bool IsGrafik() const { return false; }
  virtual void ReScale(double AMagniFactor) { FMagniFactor = AMagniFactor; }

  int MMXPos() const { return FMMXPos; }
  int MMYPos() const { return FMMYPos; }
  int MMWidth() const { return FMMWidth; }
  int MMHeight() const { return FMMHeight; }
  void SetMMXPos(int AValue);
  void SetMMYPos(int AValue);
  void SetMMWidth(int AValue);
  void SetMMHeight(int AValue);
  // Pixel geometry from the millimetre values at the current zoom.
  void ApplyMMGeometry();

  // A copy becomes the field's own font; nullptr: the sheet's default font.
  void SetFont(const TFont* AFont);
  // Height from the display font; with ADoSetYPos the bottom edge stays.
  void SetHeightfromFont(bool ADoSetYPos);
  // The display font at the zoom, as the sheet draws it.
  void TakeZoomedFont();
  void DragField(int AX, int AY, bool AIsMyself);
  void EndDragField();
  TDragStyle DragStyle() const { return FDragStyle; }
  void SetDragStyle(TDragStyle AStyle);
  // The text the field shows.
  std::string ShownText() const;
  TGWLabelFieldsEditor* Sheet() const { return FSheet; }

  bool IsDragging = false;
  bool IsSelected = false;
  int StartX = 0;
  int StartY = 0;
  const TFont* DefaultFont = nullptr;
  std::uint8_t Format = 0;
  int FeldId = LabelFieldIdText;
  std::string Feldname;
  std::unique_ptr<TFont> FeldFont;
  TFont Font;
  std::string FixedText;
  bool ReadOnly = false;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void PaintField(QPainter& APainter);
  bool BeingDragged() const;
  // Sizing sideways: a picture keeps its aspect ratio and its bottom edge.
  virtual void AfterSizing() {}
  double MagniFactor() const { return FMagniFactor; }

  int FMMXPos = 0;
  int FMMYPos = 0;
  int FMMWidth = 0;
  int FMMHeight = 0;

private:
  void PaintFrame(QPainter& APainter) const;
  void PaintText(QPainter& APainter) const;
  void PaintHandles(QPainter& APainter) const;
  void LeftPress(QMouseEvent* AEvent);
  void RightPress(QMouseEvent* AEvent);
  void MoveAsLeader(const QPoint& APoint);
  void ShowHoverCursor(int AX);
  const TFont& SourceFont() const;

  TGWLabelFieldsEditor* FSheet;
  TDragStyle FDragStyle = dsNone;
  double FMagniFactor;
  bool FMoveStarted = false;
};

class TGWLabelGrafikField : public TGWLabelField {
  Q_OBJECT
public:
  TGWLabelGrafikField(TGWLabelFieldsEditor* AOwner, double AMagniFactor);
  ~TGWLabelGrafikField() override;

  bool IsGrafik() const override { return true; }
  // Loads ADateiname (empty: Dateiname again); with AUsePicSize the width
  // follows the picture. A missing or unreadable file leaves a 40 x 40 mm
  // placeholder that says why.
  void LoadImage(const std::string& ADateiname, bool AUsePicSize);
  // Height from the width and the picture's aspect ratio.
  void SetHeightfromPicture(bool ADoSetYPos);
  const QImage& Image() const { return *FImage; }

  bool ImageOK = false;
  std::string Dateiname;
  bool IsEmitLabel = false;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void AfterSizing() override;

private:
  double AspectRatio() const;

  std::unique_ptr<QImage> FImage;
};

class TGWLabelFieldsEditor : public QWidget {
  Q_OBJECT
public:
  TGWLabelFieldsEditor(QWidget* AOwner, double AMagniFactor);
  ~TGWLabelFieldsEditor() override;

  std::function<void()> FOnGeaendert;
  std::function<void()> FOnUpdateMenu;
  std::function<void(TGWLabelField*)> FOnShowLayoutMenu;
  // A press on the sheet or a field (the designer hides its sub-menus).
  std::function<void()> FOnClick;

  int MMWidth() const { return FMMWidth; }
  int MMHeight() const { return FMMHeight; }
  void SetMMWidth(int AValue);
  void SetMMHeight(int AValue);
  const TFont& GetDefaultFont() const { return DefaultFont; }
  void SetDefaultFont(const TFont& AFont);
  double MagniFactor() const { return FMagniFactor; }

  void Skaliere();
  void ReScale(double AMagniFactor);

  // AYPos is the bottom edge.
  TGWLabelField* CreateField(int AFeldId, const std::string& AFeldname, std::uint8_t AFormat, const TFont* AFont,
                             int AXPos, int AYPos, int ABreite, const std::string& AFixedText);
  TGWLabelGrafikField* CreateGrafikField(const std::string& ADateiname, bool AIsEmitLabel, int AXPos, int AYPos,
                                         int ABreite);
  void RemoveFields();
  void ClearSelectedFields();
  TGWLabelField* InsertNewField(int AVertRulerPos, int AHorzRulerPos);
  TGWLabelGrafikField* InsertNewGrafikField(int AVertRulerPos, int AHorzRulerPos, double AHorzFaktor,
                                            double AVertFaktor, bool AIsEmitLabel);
  void DuplicateFields();
  void DeleteSelectedFields();
  void SelectField(TGWLabelField* AField, Qt::KeyboardModifiers AShift);

  void SetFormatToSelectedFields(std::uint8_t AFormat);
  void SetFontToSelectedFields(const TFont& AFont);
  void SetDefaultFontToSelectedFields();
  void SetTextToSelectedFields(const std::string& AText);
  void SetFeldIdToSelectedFields(int AFeldId, const std::string& AFeldName);
  void SetXAllToSelectedFields(bool ADoXAll);
  void AlignSelectedFieldsToLeft();
  void AlignSelectedFieldsToRight();
  void AlignSelectedFieldsToBottom();
  void AdjustSelectedFieldsWidth();
  const TFont& GetLAstClickedFieldFont() const;
  void GetLastClickedFieldTexte(std::string& ADesc, std::string& AFixedText) const;
  int RecallFields();
  void CheckSelectedFieldsMenu(TGWLabelField* AActiveField);
  void RefreshSelectedFields();
  void DragSelectedFields();

  // Fields in the order they were made.
  const std::vector<TGWLabelField*>& Fields() const { return FFields; }
  const std::vector<TGWLabelField*>& SelectedFields() const { return FSelected; }
  TGWLabelField* MAsterDragField() const { return FMaster; }
  void SetMAsterDragField(TGWLabelField* AField) { FMaster = AField; }
  QWidget* HorzLine() const { return FHorzLine; }
  QWidget* VertLine() const { return FVertLine; }
  // Places the guide lines at the leading field.
  void PlaceGuideLines(const TGWLabelField& ALeader);
  void HideGuideLines();
  QRect SelectBand() const;
  // Lets a sheet of the label's pixel width hold whole-width fields.
  int ClientWidth() const { return width(); }
  void FieldPressed();
  void FireGeaendert();
  void FireUpdateMenu();
  void ForgetField(TGWLabelField* AField);

  TFont DefaultFont;
  std::string DefaultEmitLabelDateiname;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
  void Unselect(TGWLabelField* AField);
  void PlaceNew(TGWLabelField* AField, int AVertRulerPos, int AHorzRulerPos);
  void AddField(TGWLabelField* AField);
  TGWLabelField* CopyOf(const TGWLabelField& AField);
  void SelectInBand(Qt::KeyboardModifiers AShift);

  int FMMWidth = 0;
  int FMMHeight = 0;
  double FMagniFactor;
  QWidget* FHorzLine;
  QWidget* FVertLine;
  QPoint MouseSelectStart{-1, -1};
  QPoint MouseSelectEnd{-1, -1};
  bool MouseSelecting = false;
  TGWLabelField* FMaster = nullptr;
  std::vector<TGWLabelField*> FFields;
  std::vector<TGWLabelField*> FSelected;
};
