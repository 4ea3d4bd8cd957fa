// Parts of the dialog framework that only its own sources share.
#pragma once

#include <QWidget>

class TBaseDlgForm;

// A thin grip over one edge or corner of a frameless dialog; dragging it
// resizes the dialog as far as the dialog's resize rule lets that edge go.
class TGWResizeGrip : public QWidget {
public:
  TGWResizeGrip(TBaseDlgForm* ADialog, int AHit);
  int Hit() const { return FHit; }
  // The edge this grip moves under the dialog's current rule (0: none).
  int EffectiveHit() const;
  void UpdateCursor();

protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void enterEvent(QEnterEvent* AEvent) override;

private:
  TBaseDlgForm* FDialog;
  int FHit;
  int FDragHit = 0;
  QPoint FStart;
  QRect FStartGeometry;
};

TGWResizeGrip* NewResizeGrip(TBaseDlgForm* ADialog, int AHit);
