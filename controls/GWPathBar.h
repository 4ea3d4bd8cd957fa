// The path bar of the choosers: the shown folder as a row of items, one per
// folder from the root down. Clicking an item's name goes to that folder;
// the arrow beside a name opens nothing. The bar paints itself in the flat
// look; items that do not fit drop out at the left, the current folder
// always stays.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <string>
#include <vector>

// The state of one item, which decides its fill.
enum class TPathItemState { Normal, Hot, Down, Active, Hidden };

struct TPathBarItem {
  QString Caption;
  std::string Path;  // the folder, with a trailing delimiter
  QRect Area;        // the whole item; empty while it does not fit
  QRect CaptionArea;
  QRect ArrowArea;
  TPathItemState CaptionState = TPathItemState::Normal;
  TPathItemState ArrowState = TPathItemState::Normal;
};

// The folders of a path from the root down: "/home/x/" gives "/",
// "/home/", "/home/x/".
std::vector<std::string> PathBarFolders(const std::string& APath);

class TGWPathBar : public QWidget {
  Q_OBJECT
public:
  explicit TGWPathBar(QWidget* AParent = nullptr);
  // The folder shown, with a trailing delimiter.
  const std::string& Path() const { return FPath; }
  // Shows the folder; PathChanged follows when it differs from the last.
  void SetPath(const std::string& APath);
  const std::vector<TPathBarItem>& Items() const { return FItems; }
  void SetGlyph(const QPixmap& AGlyph);
  // Every item back to its normal state.
  void ResetState();
  // Where the items begin: after the glyph and its margin.
  int ItemsLeft() const;

signals:
  void PathChanged();
  // Any press on the bar (the choosers close their context menu on it).
  void Pressed();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

private:
  struct THit {
    int Item = -1;
    bool Arrow = false;
  };
  THit HitAt(const QPoint& APoint) const;
  void SetZoneState(const THit& AHit, TPathItemState AState);
  void LayoutItems();
  int ItemWidth(const TPathBarItem& AItem) const;
  int ArrowWidth() const;
  void PaintItem(QPainter& APainter, const TPathBarItem& AItem) const;

  std::string FPath;
  std::vector<TPathBarItem> FItems;
  QPixmap FGlyph;
  THit FPressed;
};
