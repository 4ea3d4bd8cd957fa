/*
 * Lets the user edit a view's column filters, one line for each visible column, and shows the
 * filter in force with buttons to edit or clear it. The view holds the filters: Apply turns the
 * lines into conditions and hands them over as one set, and Refill copies the view's filters back
 * into the lines. FilterChanged drives that way back, as well as the text of the bar. FApplying
 * blocks the refill while the panel itself is changing the view. The grid stacks panel, view and
 * bar, and rebuilds the lines whenever the panel is opened.
 */
#include "controls/GWAuswahlFilter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"

namespace {

TGWButton* MakeButton(const char* ACaption, QWidget* AParent) {
  auto* button = new TGWButton(AParent);
  // The caption comes first because the least width is measured from it: a text 80 pixels wide in
  // a font 16 high gives 80 + 2 * 16 = 112.
  button->SetCaption(QString::fromLatin1(ACaption));
  // In a layout the caption decides the least width.
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * button->fontMetrics().height());
  return button;
}

// The value input of a column: the registered filter editor of its kind,
// the helper's own editor when none is registered, a text edit for texts.
QLineEdit* MakeValueInput(TGWColumnEditor AKind, QWidget* AParent) {
  // Reading and filling later tell the inputs apart by a cast to TGWDXCustomEdit: where it fails,
  // the input is handled as plain text.
  if (AKind == ceText) return new TGWTextEdit(AParent);
  // Ownership passes from the unique_ptr to the Qt parent; if both kept it, the editor would be
  // deleted twice.
  if (std::unique_ptr<TGWDXCustomEdit> editor = CreateRegisteredFilterEditor(AKind, AParent)) return editor.release();
  if (AKind == ceWKZeit) return TGWDXFilterWKZeitEditHelper::CreateFilterEditor(AParent).release();
  // Every kind that is neither ceText nor ceWKZeit and has no registered editor ends up here as an
  // integer.
  return TGWFilterIntegerEditHelper::CreateFilterEditor(AParent).release();
}

}  // namespace

// ---- One line ------------------------------------------------------------------------------

std::optional<TGWFilterOperator> TGWAuswahlFilterPanel::TLine::ChosenOperator() const {
  const QVariant data = Operator->currentData();
  // The blank first entry carries no data, so choosing it, or having nothing selected, means that
  // the column is not filtered.
  if (!data.isValid()) return std::nullopt;
  return static_cast<TGWFilterOperator>(data.toInt());
}

void TGWAuswahlFilterPanel::TLine::ChooseOperator(std::optional<TGWFilterOperator> AOperator) {
  // Index 0 is the blank entry. An operator missing from the list gives -1 from findData, which
  // selects nothing and then reads back as no operator.
  Operator->setCurrentIndex(AOperator ? Operator->findData(static_cast<int>(*AOperator)) : 0);
}

// ---- Panel -----------------------------------------------------------------------------------

TGWAuswahlFilterPanel::TGWAuswahlFilterPanel(TGWAuswahlView* AView, QWidget* AParent)
    : QWidget(AParent), FView(AView), FGrid(new QGridLayout) {
  auto* buttons = new QHBoxLayout;
  FApply = MakeButton("Filter anwenden", this);
  FClear = MakeButton("Filter loeschen", this);
  FClose = MakeButton("Schliessen", this);
  buttons->addStretch();
  for (TGWButton* button : {FApply, FClear, FClose}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  // FGrid was made without a parent; adding it here gives it an owner and makes the panel the
  // parent of the widgets placed in it later.
  layout->addLayout(FGrid);
  layout->addLayout(buttons);
  connect(FApply, &QAbstractButton::clicked, this, Guarded([this] { Apply(); }));
  connect(FClear, &QAbstractButton::clicked, this, Guarded([this] { Clear(); }));
  connect(FClose, &QAbstractButton::clicked, this, [this] { emit CloseRequested(); });
  // Catches changes made elsewhere, such as the clear button of the bar or the header menu, so
  // that an open panel does not go on showing filters that are gone.
  connect(FView, &TGWAuswahlView::FilterChanged, this, Guarded([this] {
            if (!FApplying) Refill();
          }));
  Rebuild();
}

// Throws away all lines, with any entries not yet applied, and builds them anew from the view's
// columns and filters.
void TGWAuswahlFilterPanel::Rebuild() {
  for (TLine& line : FLines)
    for (QWidget* widget : {static_cast<QWidget*>(line.Caption), static_cast<QWidget*>(line.Operator),
                            static_cast<QWidget*>(line.From), static_cast<QWidget*>(line.To),
                            static_cast<QWidget*>(line.List)}) {
      FGrid->removeWidget(widget);
      // The deletion waits for the event loop, so the old widgets are hidden at once; otherwise
      // they could still show among the new ones.
      widget->hide();
      widget->deleteLater();
    }
  // Dropped before new lines are added, so LineFor cannot hand out pointers to widgets that are
  // waiting to be deleted.
  FLines.clear();
  // A line keeps the column's index, not its row: with columns 0, 1 and 2 and column 1 hidden,
  // rows 0 and 1 stand for columns 0 and 2.
  for (std::size_t i = 0; i < FView->Columns().size(); ++i)
    if (FView->Columns()[i].Visible) AddLine(static_cast<int>(i));
  Refill();
}

void TGWAuswahlFilterPanel::AddLine(int AColumn) {
  const TGWAuswahlColumn& column = FView->Columns()[static_cast<std::size_t>(AColumn)];
  TLine line;
  line.Column = AColumn;
  line.Kind = column.Editor;
  line.Caption = new QLabel(column.Caption, this);
  line.Operator = new QComboBox(this);
  line.Operator->addItem(QString());
  for (TGWFilterOperator op : FilterOperators(true)) line.Operator->addItem(FilterOperatorText(op), static_cast<int>(op));
  line.From = MakeValueInput(line.Kind, this);
  line.To = MakeValueInput(line.Kind, this);
  line.List = new TGWTextEdit(this);
  line.List->setPlaceholderText(QStringLiteral("Werte mit ; getrennt"));
  // The line is not in FLines yet, so the count before adding is its row: the first line gets row
  // 0.
  const int row = static_cast<int>(FLines.size());
  FGrid->addWidget(line.Caption, row, 0);
  FGrid->addWidget(line.Operator, row, 1);
  FGrid->addWidget(line.From, row, 2);
  FGrid->addWidget(line.To, row, 3);
  // Shares the cells of From and To and spans both. This works because ShowOperands never shows
  // the list together with either of them.
  FGrid->addWidget(line.List, row, 2, 1, 2);
  for (QLineEdit* input : {line.From, line.To, line.List})
    connect(input, &QLineEdit::returnPressed, this, Guarded([this] { Apply(); }));
  // Captures the column number and not the line's address, because FLines is a vector and moves
  // its elements as it grows. Connecting after the entries are added also keeps their insertion
  // from firing the handler.
  connect(line.Operator, &QComboBox::currentIndexChanged, this, Guarded([this, AColumn] {
            if (TLine* changed = LineFor(AColumn)) ShowOperands(*changed);
          }));
  FLines.push_back(line);
  // Sets the first visibility explicitly, since no index change has been signalled for the new
  // line.
  ShowOperands(FLines.back());
}

// The pointer holds only until FLines is next changed; null means that the column has no line, for
// instance because it is hidden.
TGWAuswahlFilterPanel::TLine* TGWAuswahlFilterPanel::LineFor(int AColumn) {
  for (TLine& line : FLines)
    if (line.Column == AColumn) return &line;
  return nullptr;
}

void TGWAuswahlFilterPanel::ShowOperands(TLine& ALine) {
  const std::optional<TGWFilterOperator> op = ALine.ChosenOperator();
  // A negative count stands for a list of any length. Thus 0 shows no input, 1 shows From, 2 shows
  // From and To, and -1 shows the list alone.
  const int count = op ? FilterOperandCount(*op) : 0;
  ALine.From->setVisible(count >= 1);
  ALine.To->setVisible(count == 2);
  ALine.List->setVisible(count < 0);
}

// ---- Reading the lines ---------------------------------------------------------------------

bool TGWAuswahlFilterPanel::Apply() {
  std::vector<TGWFilterCondition> conditions;
  for (TLine& line : FLines) {
    std::optional<TGWFilterCondition> condition;
    // All or nothing: the first refused line ends the reading before the view is touched, so the
    // view keeps its former filters.
    if (!ReadLine(line, condition)) return false;
    // Lines without an operator add nothing. If no line has one, an empty set goes to the view and
    // replaces whatever filters it had.
    if (condition) conditions.push_back(std::move(*condition));
  }
  // Without this flag the FilterChanged that the view sends would refill the lines from which
  // these conditions were just read.
  FApplying = true;
  FView->SetFilters(std::move(conditions));
  FApplying = false;
  return true;
}

bool TGWAuswahlFilterPanel::Refuse(QLineEdit* AInput, const std::string& AText) {
  GWShowFehler(AInput, AText);
  AInput->setFocus();
  // The result is constantly false, so a reading method can report the error and fail in one
  // return statement.
  return false;
}

bool TGWAuswahlFilterPanel::ReadLine(TLine& ALine, std::optional<TGWFilterCondition>& ACondition) {
  // Done for all three inputs and before the early return, so that a message does not linger on an
  // input the present operator no longer uses.
  for (QLineEdit* input : {ALine.From, ALine.To, ALine.List}) GWHideFehler(input);
  const std::optional<TGWFilterOperator> op = ALine.ChosenOperator();
  // True with ACondition left empty means "not filtered"; false is kept for input that was
  // refused.
  if (!op) return true;
  TGWFilterCondition condition{ALine.Column, *op, {}, {}};
  const int count = FilterOperandCount(*op);
  if (count < 0 && !ReadList(ALine, condition)) return false;
  // From is read before To, so Values[0] is the first operand and Values[1] the second; FillLine
  // puts them back by the same positions.
  if (count >= 1 && !ReadValue(ALine, ALine.From, condition)) return false;
  if (count == 2 && !ReadValue(ALine, ALine.To, condition)) return false;
  // Assigned only once every operand has been read, so the caller never gets a half-filled
  // condition.
  ACondition = std::move(condition);
  return true;
}

bool TGWAuswahlFilterPanel::ReadValue(TLine& ALine, QLineEdit* AInput, TGWFilterCondition& ACondition) {
  auto* editor = qobject_cast<TGWDXCustomEdit*>(AInput);
  if (!editor) {
    const QString text = AInput->text().trimmed();
    // Blank text is refused instead of being taken as a search for an empty value.
    if (text.isEmpty()) return Refuse(AInput, "Bitte einen Wert eingeben");
    ACondition.Texts.push_back(text);
    return true;
  }
  if (!editor->ValidateEdit()) {
    AInput->setFocus();
    return false;
  }
  const Variant value = editor->EditValue();
  // A ceWKZeit editor can give WKZeitNull, a value that is not null but still counts as no entry.
  // IsNull is tested first, so AsInteger is not asked of a null value.
  if (value.IsNull() || (ALine.Kind == ceWKZeit && value.AsInteger() == WKZeitNull))
    return Refuse(AInput, "Bitte einen Wert eingeben");
  ACondition.Values.push_back(value.AsInteger());
  return true;
}

bool TGWAuswahlFilterPanel::ReadList(TLine& ALine, TGWFilterCondition& ACondition) {
  // Empty pieces are dropped here and blank ones in the loop: "3; ;5" splits into "3", " " and "5"
  // and yields the values 3 and 5.
  const QStringList pieces = ALine.List->text().split(';', Qt::SkipEmptyParts);
  for (const QString& piece : pieces)
    if (!piece.trimmed().isEmpty() && !ReadPiece(ALine, piece.trimmed(), ACondition))
      return Refuse(ALine.List, "Ungueltiger Wert: " + FromQString(piece.trimmed()));
  // Reached with nothing collected when the text is empty or holds only separators and blanks.
  if (ACondition.Values.empty() && ACondition.Texts.empty()) return Refuse(ALine.List, "Bitte einen Wert eingeben");
  return true;
}

// One value of a list, read as the line's filter editor reads its text.
bool TGWAuswahlFilterPanel::ReadPiece(TLine& ALine, const QString& APiece, TGWFilterCondition& ACondition) {
  // From is hidden for list operators but still serves as the converter, so a piece is read by the
  // same rules as a single value.
  auto* editor = qobject_cast<TGWDXCustomEdit*>(ALine.From);
  if (!editor) {
    ACondition.Texts.push_back(APiece);
    return true;
  }
  try {
    const Variant value = editor->EditValueOf(APiece);
    if (value.IsNull() || (ALine.Kind == ceWKZeit && value.AsInteger() == WKZeitNull)) return false;
    ACondition.Values.push_back(value.AsInteger());
    return true;
  } catch (const Exception&) {
    // A piece that does not read as the editor's value is refused by the caller.
    return false;
  }
}

// ---- Filling the lines -----------------------------------------------------------------------

void TGWAuswahlFilterPanel::Refill() {
  // A column without a filter gives a null pointer, which makes FillLine blank the line.
  for (TLine& line : FLines) FillLine(line, FView->ColumnFilter(line.Column));
}

QString TGWAuswahlFilterPanel::ValueText(const TLine& ALine, int AIndex, const TGWFilterCondition& ACondition) const {
  const auto index = static_cast<std::size_t>(AIndex);
  // Texts and numbers live in separate vectors, chosen by the kind of the line; an index past the
  // end gives an empty string.
  if (ALine.Kind == ceText) return index < ACondition.Texts.size() ? ACondition.Texts[index] : QString();
  if (index >= ACondition.Values.size()) return {};
  const auto* editor = qobject_cast<const TGWDXCustomEdit*>(ALine.From);
  // The cast is not checked, so a line of any kind but ceText must have a TGWDXCustomEdit in From,
  // as MakeValueInput sets it up.
  return editor->DisplayTextFor(Variant(ACondition.Values[index]), false);
}

void TGWAuswahlFilterPanel::FillLine(TLine& ALine, const TGWFilterCondition* ACondition) {
  // A changed choice also runs ShowOperands through the combo's signal; if the index stays the
  // same, the visible inputs already fit.
  ALine.ChooseOperator(ACondition ? std::optional(ACondition->Operator) : std::nullopt);
  // Takes the place of a null condition. Both its vectors are empty, so the code below blanks all
  // inputs without a branch of its own.
  const TGWFilterCondition none;
  const TGWFilterCondition& c = ACondition ? *ACondition : none;
  const bool list = FilterOperandCount(c.Operator) < 0;
  for (auto [input, index] : {std::pair{ALine.From, 0}, std::pair{ALine.To, 1}}) {
    // With values 3 and 5, a list operator gives -1 for both inputs, which empties them and leaves
    // "3; 5" to the list; a two-operand one puts 3 in From and 5 in To.
    const int value = list ? -1 : index;
    if (auto* editor = qobject_cast<TGWDXCustomEdit*>(input)) {
      // An operator with one operand has no second value, so To is set to null rather than keeping
      // an old entry.
      const bool has = value >= 0 && static_cast<std::size_t>(value) < c.Values.size();
      editor->SetEditValue(has ? Variant(c.Values[static_cast<std::size_t>(value)]) : Variant::Null());
    } else {
      input->setText(value >= 0 ? ValueText(ALine, value, c) : QString());
    }
  }
  QStringList values;
  const std::size_t count = ALine.Kind == ceText ? c.Texts.size() : c.Values.size();
  // For other operators the loop does not run, so the list is set to empty text. The joined form
  // can be read again by ReadList, which trims the blank after each semicolon.
  for (std::size_t i = 0; list && i < count; ++i) values << ValueText(ALine, static_cast<int>(i), c);
  ALine.List->setText(values.join(QStringLiteral("; ")));
}

void TGWAuswahlFilterPanel::Clear() {
  for (TLine& line : FLines) FillLine(line, nullptr);
  // The lines are already blank at this point, so the refill on FilterChanged would be wasted
  // work.
  FApplying = true;
  FView->ClearFilter();
  FApplying = false;
}

// ---- Filter bar ------------------------------------------------------------------------------

TGWAuswahlFilterBar::TGWAuswahlFilterBar(TGWAuswahlView* AView, QWidget* AParent)
    : QWidget(AParent), FView(AView), FText(new QLabel(this)) {
  FEdit = MakeButton("Bearbeiten", this);
  FClear = MakeButton("Filter loeschen", this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  // The stretch gives the text all spare width and keeps both buttons at the right edge.
  layout->addWidget(FText, 1);
  layout->addWidget(FEdit);
  layout->addWidget(FClear);
  connect(FEdit, &QAbstractButton::clicked, this, [this] { emit EditRequested(); });
  connect(FClear, &QAbstractButton::clicked, this, Guarded([this] { FView->ClearFilter(); }));
  connect(FView, &TGWAuswahlView::FilterChanged, this, [this] { Update(); });
  // The view may already have a filter and no signal has come yet, so the first state is fetched
  // here.
  Update();
}

void TGWAuswahlFilterBar::Update() {
  const QString filter = FView->FilterText();
  FText->setText(filter.isEmpty() ? QString() : QStringLiteral("Filter: ") + filter);
  // Without a filter the bar disappears and its height goes to the view.
  setVisible(!filter.isEmpty());
}

// ---- Grid --------------------------------------------------------------------------------------

TGWAuswahlGrid::TGWAuswahlGrid(QWidget* AParent)
    : QWidget(AParent), FView(new TGWAuswahlView(this)), FPanel(new TGWAuswahlFilterPanel(FView, this)),
      FBar(new TGWAuswahlFilterBar(FView, this)), FHeaderMenu(new QMenu(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FPanel);
  // Only the view stretches; panel and bar take the height they need.
  layout->addWidget(FView, 1);
  layout->addWidget(FBar);
  FPanel->hide();
  FHeaderMenu->addAction(QStringLiteral("Filter bearbeiten"), this, Guarded([this] { ShowFilterPanel(true); }));
  // Goes straight to the view and not through the panel, so FApplying is not set and the panel's
  // lines are refilled from the cleared view.
  FHeaderMenu->addAction(QStringLiteral("Filter loeschen"), this, Guarded([this] { FView->ClearFilter(); }));
  QHeaderView* header = FView->horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu needs a screen position while the signal gives a local one, hence the mapping. popup
  // returns at once and does not wait for a choice.
  connect(header, &QWidget::customContextMenuRequested, this,
          [this, header](const QPoint& AAt) { FHeaderMenu->popup(header->mapToGlobal(AAt)); });
  connect(FBar, &TGWAuswahlFilterBar::EditRequested, this, Guarded([this] { ShowFilterPanel(true); }));
  connect(FPanel, &TGWAuswahlFilterPanel::CloseRequested, this, [this] { ShowFilterPanel(false); });
}

void TGWAuswahlGrid::ShowFilterPanel(bool AShow) {
  // Columns may have been shown or hidden since the last time. Asking for the panel while it is
  // already open also rebuilds it and drops entries not yet applied.
  if (AShow) FPanel->Rebuild();
  FPanel->setVisible(AShow);
}
