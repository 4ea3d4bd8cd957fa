// The trace window of the station driver's debug mode: a narrow window
// beside its owner that lists every frame sent and received and the
// driver's error lines, for finding out why a station misbehaves.
#pragma once

#include <QWidget>

#include "punch/ChipBase.h"

class QLabel;
class TGWButton;
class TGWMemo;

class TOLChipDebugForm : public QWidget, public TChipTraceWindow {
  Q_OBJECT
public:
  static constexpr int ClientWidth = 320;
  static constexpr int ClientHeight = 574;

  // Placed at the owner's left: its top, its height, and left of it as far
  // as the screen allows.
  explicit TOLChipDebugForm(QWidget* AOwner);

  void AddTraceLine(const std::string& ALine) override;
  void btn_CloseClick() { close(); }

  QLabel* OwnerFormTitle = nullptr;
  QLabel* FormTitleText = nullptr;
  TGWButton* btn_Close = nullptr;
  TGWMemo* fld_Trace = nullptr;

private:
  void PlaceBesideOwner(const QWidget* AOwner);
};
