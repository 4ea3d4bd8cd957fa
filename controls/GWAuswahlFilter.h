// The filter of the selection grid as the user sees it: a panel with one
// line per column (an operator and its values, typed into the column's own
// filter editor), a bar under the grid that says which filter is active,
// and the grid widget that holds both around the view.
//
// The panel changes the view's filter only when every line reads; a line
// that does not read shows its error at the faulty input and the filter
// in force stays as it was.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "controls/GWControlsDX.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class TGWButton;

class TGWAuswahlFilterPanel : public QWidget {
  Q_OBJECT
public:
  explicit TGWAuswahlFilterPanel(TGWAuswahlView* AView, QWidget* AParent = nullptr);

  struct TLine {
    int Column = -1;
    TGWColumnEditor Kind = ceText;
    QLabel* Caption = nullptr;
    // The first entry stands for "no condition on this column".
    QComboBox* Operator = nullptr;
    // The value, the upper end of a range, and a list separated by ";".
    QLineEdit* From = nullptr;
    QLineEdit* To = nullptr;
    QLineEdit* List = nullptr;
    std::optional<TGWFilterOperator> ChosenOperator() const;
    void ChooseOperator(std::optional<TGWFilterOperator> AOperator);
  };

  // One line per visible column of the view, filled from its filter.
  void Rebuild();
  // Fills the lines again from the view's filter.
  void Refill();
  TLine* LineFor(int AColumn);
  std::size_t LineCount() const { return FLines.size(); }
  // Reads every line and hands the conditions to the view; false (the
  // first faulty input showing its error and holding the focus) when a
  // line does not read.
  bool Apply();
  // Empties every line and removes the view's filter.
  void Clear();

  TGWButton* ApplyButton() const { return FApply; }
  TGWButton* ClearButton() const { return FClear; }
  TGWButton* CloseButton() const { return FClose; }

signals:
  void CloseRequested();

private:
  void AddLine(int AColumn);
  void ShowOperands(TLine& ALine);
  bool ReadLine(TLine& ALine, std::optional<TGWFilterCondition>& ACondition);
  bool ReadValue(TLine& ALine, QLineEdit* AInput, TGWFilterCondition& ACondition);
  bool ReadList(TLine& ALine, TGWFilterCondition& ACondition);
  bool ReadPiece(TLine& ALine, const QString& APiece, TGWFilterCondition& ACondition);
  void FillLine(TLine& ALine, const TGWFilterCondition* ACondition);
  QString ValueText(const TLine& ALine, int AIndex, const TGWFilterCondition& ACondition) const;
  bool Refuse(QLineEdit* AInput, const std::string& AText);

  TGWAuswahlView* FView;
  QGridLayout* FGrid;
  std::vector<TLine> FLines;
  TGWButton* FApply;
  TGWButton* FClear;
  TGWButton* FClose;
  bool FApplying = false;
};

// Shows the active filter under the grid; hidden while there is none.
class TGWAuswahlFilterBar : public QWidget {
  Q_OBJECT
public:
  explicit TGWAuswahlFilterBar(TGWAuswahlView* AView, QWidget* AParent = nullptr);
  QLabel* Text() const { return FText; }
  TGWButton* EditButton() const { return FEdit; }
  TGWButton* ClearButton() const { return FClear; }
  void Update();

signals:
  void EditRequested();

private:
  TGWAuswahlView* FView;
  QLabel* FText;
  TGWButton* FEdit;
  TGWButton* FClear;
};

// The selection grid: the view, the filter panel above it (opened from
// the column headers' menu or from the filter bar) and the filter bar.
class TGWAuswahlGrid : public QWidget {
  Q_OBJECT
public:
  explicit TGWAuswahlGrid(QWidget* AParent = nullptr);
  TGWAuswahlView* View() const { return FView; }
  TGWAuswahlFilterPanel* FilterPanel() const { return FPanel; }
  TGWAuswahlFilterBar* FilterBar() const { return FBar; }
  // The menu of the column headers: edit the filter, remove it.
  QMenu* HeaderMenu() const { return FHeaderMenu; }
  void ShowFilterPanel(bool AShow);

private:
  TGWAuswahlView* FView;
  TGWAuswahlFilterPanel* FPanel;
  TGWAuswahlFilterBar* FBar;
  QMenu* FHeaderMenu;
};
