#include "readingsgrid.h"

#include <QApplication>
#include <QLineEdit>

// How the grid's cell editors hand their text over, and how the keyboard and the selection
// behave around them.

// The open editor still holds the text that was refused last: the operator has been told.
bool ReadingsGrid::holdsRefusedText() const
{
    const QWidget *editor =
        state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
    const auto *line = qobject_cast<const QLineEdit *>(editor);
    return line && line == m_refusedEditor && line->text() == m_refusedText;
}

void ReadingsGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // A refused text stays in its open editor, to be corrected or dropped with Esc.
    const bool refused = m_refused && hint != QAbstractItemDelegate::RevertModelCache;
    m_refused = false;
    if (refused)
        return;
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    if ((next || hint == QAbstractItemDelegate::EditPreviousItem) && atEdge(next)) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNeighbour(next);
        return;
    }
    QTableView::closeEditor(editor, hint);
    ReadingsModel *model = readings();
    // Esc on a row that was opened for typing but not changed leaves it as it was.
    if (hint == QAbstractItemDelegate::RevertModelCache && model &&
        model->state() == ReadingsModel::State::Edit && !model->isModified())
        guarded([&] { model->cancel(); });
}

bool ReadingsGrid::commitEditor()
{
    QWidget *editor =
        state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
        return true;
    commitData(editor);
    if (m_refused)
        return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool ReadingsGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!QTableView::edit(index, trigger, event))
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(indexWidget(index))) {
        line->installEventFilter(this); // before the delegate's own filter: Ctrl+Tab leaves
        connect(line, &QLineEdit::textEdited, this, &ReadingsGrid::startTyping,
                Qt::UniqueConnection);
        if (line->isModified()) // the key that opened the editor is typed already
            startTyping();
    }
    return true;
}

// The row shows that it is being edited from the first key typed into it.
void ReadingsGrid::startTyping()
{
    ReadingsModel *model = readings();
    if (model && model->state() == ReadingsModel::State::Browse)
        guarded([&] { model->edit(); });
}

// True when the current cell is the last of the grid (next) or its first: Tab goes on to the
// window's next control from there, instead of wrapping round.
bool ReadingsGrid::atEdge(bool next) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    if (next)
        return current.column() == m_columns.columnCount() - 1 &&
               currentRow() == m_columns.sourceRows() - 1;
    return current.column() == 0 && currentRow() == 0;
}

// Focus to the window's next or previous control, as the tab order has it.
void ReadingsGrid::focusNeighbour(bool next)
{
    QWidget *widget = this;
    for (;;) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (!widget || widget == this)
            return;
        if (isAncestorOf(widget) || widget->window() != window() || !widget->isEnabled() ||
            !widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

// The current cell is shown selected only while the grid has the focus.
void ReadingsGrid::showSelection(bool shown)
{
    if (!selectionModel())
        return;
    if (!shown)
        selectionModel()->clearSelection();
    else if (currentIndex().isValid())
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
}

void ReadingsGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    showSelection(true);
}

void ReadingsGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Not for the cell editor, a box or a popup: only for another control of the window.
    QWidget *to = QApplication::focusWidget();
    if (to && to != this && !isAncestorOf(to) && to->window() == window())
        showSelection(false);
}
