#include "readingsgrid.h"

#include "dates.h"
#include "guarded.h"
#include "readingsmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>

namespace {

// A header of the grid. Qt's header is an item view of the cells' model too: it lays itself out
// again, and paints itself whole, for every change of a header's data, of the cells' data or of
// the selection. Its sections keep their sizes here and are never highlighted, so those changes
// paint only what they changed.
class GridHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

    void setModel(QAbstractItemModel *model) override
    {
        QHeaderView::setModel(model);
        if (model)
            disconnect(model, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), this,
                       SLOT(_q_headerDataChanged()));
    }

protected:
    void dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &) override {}
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override
    {
        if (highlightSections())
            QHeaderView::selectionChanged(selected, deselected);
    }
};

// The column titles. Qt measures every title in bold for the header's height, which loads a
// bold face of each font the titles fall back to (the Chinese one too) just for that, and again
// at each column added. They are drawn in the header's own font, whose lines are as tall: the
// titles are measured in it.
class Titles : public GridHeader {
public:
    explicit Titles(QWidget *parent) : GridHeader(Qt::Horizontal, parent) {}

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        ensurePolished();
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        option.section = logicalIndex;
        option.text = model()->headerData(logicalIndex, orientation()).toString();
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    }
};

// The row marks at the left: a fixed width, so the view needs no measuring of every row's mark
// as rows come and go. Rows added paint the marks from the first new one down, not all of them;
// a changed mark is painted where it is shown (Qt's own slot paints at the mark's place counted
// from the first row, which misses it once the rows are scrolled).
class RowMarks : public GridHeader {
public:
    explicit RowMarks(QWidget *parent) : GridHeader(Qt::Vertical, parent) {}
    QSize sizeHint() const override { return {minimumWidth(), length()}; }

    void setModel(QAbstractItemModel *model) override
    {
        GridHeader::setModel(model);
        if (!model)
            return;
        disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
                   SLOT(sectionsInserted(QModelIndex, int, int)));
        disconnect(model, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), this,
                   SLOT(headerDataChanged(Qt::Orientation, int, int)));
        connect(model, &QAbstractItemModel::rowsInserted, this, &RowMarks::marksCame);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &RowMarks::marksChanged);
    }

private:
    void marksCame(const QModelIndex &parent, int first, int last)
    {
        viewport()->setAttribute(Qt::WA_UpdatesDisabled);
        sectionsInserted(parent, first, last);
        viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
        repaintFrom(sectionViewportPosition(first), viewport()->height());
    }

    void marksChanged(Qt::Orientation orientation, int first, int last)
    {
        if (orientation != Qt::Vertical || first < 0 || last >= count())
            return;
        repaintFrom(sectionViewportPosition(first),
                    sectionViewportPosition(last) + sectionSize(last));
    }

    void repaintFrom(int top, int bottom)
    {
        const QRect marks = QRect(0, top, viewport()->width(), bottom - top);
        viewport()->update(marks.intersected(viewport()->rect()));
    }
};

// The view's own scroll bar, which spans the grid's window: ours lies over it whole, so it is
// never seen and never painted.
class CoveredBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange) override {}
    void paintEvent(QPaintEvent *) override {}
};

// Ours, over the view's: spans every row of the model. Qt paints a scroll bar again for every
// change of its range, page or value, but in a long table a recording moves nothing it shows: it
// is painted again only when its handle has moved or it has reached or left an end.
class RowsBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    void setRows(int maximum, int page, int value)
    {
        m_quiet = true;
        setRange(0, maximum);
        setPageStep(page);
        setSingleStep(1);
        setValue(value);
        m_quiet = false;
        // Once what moved it has settled: a recording adds its row, then scrolls to it.
        if (!m_checkPending) {
            m_checkPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_checkPending = false;
                    if (look() != m_painted)
                        update();
                },
                Qt::QueuedConnection);
        }
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (!m_quiet)
            QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    // What a change of the range, page or value can change on the screen.
    QList<int> look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, this);
        return {handle.x(),           handle.y(),           handle.width(),        handle.height(),
                value() == minimum(), value() == maximum(), minimum() == maximum()};
    }

    QList<int> m_painted;
    bool m_quiet = false;
    bool m_checkPending = false;
};

} // namespace

GridColumns::GridColumns(QObject *parent) : QAbstractTableModel(parent) {}

void GridColumns::setSource(ReadingsModel *source)
{
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_offset = 0;
    if (source) {
        // Rows stored or deleted inside the window or at its end (a recording, a new or deleted
        // row) are the window's own, so the view moves only what they move; rows before the
        // window move it; anything else lays the window out again.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { beginChange(Change::Reset, 0, 0); });
        connect(source, &QAbstractItemModel::modelReset, this, &GridColumns::endChange);
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    const int rows = last - first + 1;
                    if (first < m_offset)
                        beginChange(Change::Shift, rows, 0);
                    else if (first <= m_offset + m_rows &&
                             m_rows + rows <= windowRows + windowSlack)
                        beginChange(Change::Insert, rows, first - m_offset);
                    else if (first > m_offset + m_rows)
                        beginChange(Change::None, 0, 0);
                    else
                        beginChange(Change::Reset, 0, 0);
                });
        connect(source, &QAbstractItemModel::rowsInserted, this, &GridColumns::endChange);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    const int rows = last - first + 1;
                    if (last < m_offset)
                        beginChange(Change::Shift, -rows, 0);
                    else if (first >= m_offset + m_rows)
                        beginChange(Change::None, 0, 0);
                    else if (first >= m_offset && last < m_offset + m_rows)
                        beginChange(Change::Remove, rows, first - m_offset);
                    else
                        beginChange(Change::Reset, 0, 0);
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this, &GridColumns::endChange);
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    const int first = std::max(topLeft.row() - m_offset, 0);
                    const int last = std::min(bottomRight.row() - m_offset, rowCount() - 1);
                    if (first <= last && columnCount() > 0)
                        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation orientation, int first, int last) {
                    first = std::max(first - m_offset, 0);
                    last = std::min(last - m_offset, rowCount() - 1);
                    if (orientation == Qt::Vertical && first <= last)
                        emit headerDataChanged(orientation, first, last);
                });
    }
    m_rows = windowedRows();
    endResetModel();
}

void GridColumns::beginChange(Change change, int rows, int at)
{
    m_change = change;
    m_changeRows = rows;
    switch (change) {
    case Change::Reset:
        beginResetModel();
        break;
    case Change::Insert:
        beginInsertRows({}, at, at + rows - 1);
        break;
    case Change::Remove:
        beginRemoveRows({}, at, at + rows - 1);
        break;
    case Change::Shift:
    case Change::None:
        break;
    }
}

void GridColumns::endChange()
{
    switch (m_change) {
    case Change::Reset:
        m_offset = clampedOffset(m_offset);
        m_rows = windowedRows();
        endResetModel();
        break;
    case Change::Insert:
        m_rows += m_changeRows;
        endInsertRows();
        break;
    case Change::Remove:
        m_rows -= m_changeRows;
        endRemoveRows();
        break;
    case Change::Shift:
        m_offset += m_changeRows;
        break;
    case Change::None:
        break;
    }
    m_change = Change::None;
}

int GridColumns::windowedRows() const
{
    return std::clamp(sourceRows() - m_offset, 0, windowRows);
}

void GridColumns::add(const QString &field, const QString &title)
{
    beginInsertColumns({}, columnCount(), columnCount());
    m_columns.append({field, title});
    endInsertColumns();
}

int GridColumns::sourceColumn(int column) const
{
    return m_source ? m_source->columns().indexOf(m_columns[column].field) : -1;
}

int GridColumns::clampedOffset(int offset) const
{
    return std::max(0, std::min(offset, sourceRows() - windowRows));
}

void GridColumns::setOffset(int offset)
{
    offset = clampedOffset(offset);
    if (offset == m_offset && m_rows == windowedRows())
        return;
    beginResetModel();
    m_offset = offset;
    m_rows = windowedRows();
    endResetModel();
}

int GridColumns::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridColumns::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridColumns::data(const QModelIndex &index, int role) const
{
    const int column = index.isValid() ? sourceColumn(index.column()) : -1;
    if (column < 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // Cells are edited as the text they show; the column converts it when it is assigned. A
    // date whose century the short format can't carry is edited with a four-digit year.
    const QModelIndex cell = m_source->index(m_offset + index.row(), column);
    if (role == Qt::EditRole) {
        const QVariant date = m_source->data(cell, Qt::EditRole);
        if (date.metaType() == QMetaType::fromType<QDate>())
            return toEditableDate(date.toDate());
    }
    return m_source->data(cell, Qt::DisplayRole);
}

bool GridColumns::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int column = index.isValid() ? sourceColumn(index.column()) : -1;
    if (column < 0 || role != Qt::EditRole)
        return false;
    return m_source->setData(m_source->index(m_offset + index.row(), column), value.toString(),
                             role);
}

QVariant GridColumns::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return m_source ? m_source->headerData(m_offset + section, orientation, role) : QVariant();
    if (section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].title;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags GridColumns::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (sourceColumn(index.column()) >= 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

ReadingsGrid::ReadingsGrid(QWidget *parent) : QTableView(parent)
{
    setModel(&m_columns);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(true);
    setWordWrap(false);
    auto *titles = new Titles(this);
    titles->setSectionsClickable(true);
    setHorizontalHeader(titles);
    setVerticalHeader(new RowMarks(this));
    QHeaderView *indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setMinimumSectionSize(indicator->defaultSectionSize());
    // One width for every mark, so that the columns don't shift as the row's state changes.
    int markWidth = 0;
    for (const QString &mark : {QStringLiteral("\u25B6"), QStringLiteral("I"), QStringLiteral("*")})
        markWidth = std::max(markWidth, indicator->fontMetrics().horizontalAdvance(mark));
    indicator->setFixedWidth(
        std::max(12, markWidth + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin)));
    indicator->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);

    // The view's own scroll bar spans the window; ours lies over it and spans every row.
    setVerticalScrollBar(new CoveredBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows = new RowsBar(Qt::Vertical, verticalScrollBar());
    verticalScrollBar()->installEventFilter(this);
    connect(m_rows, &QScrollBar::valueChanged, this, [this](int top) {
        if (!m_moving)
            showFrom(top);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ReadingsGrid::windowScrolled);
    connect(&m_columns, &QAbstractItemModel::modelReset, this, [this] {
        m_firstAppended = -2;
        restoreCurrent();
        updateRowsBar();
    });
    // Rows added after the last (a recording's) move nothing shown: the view lays itself out
    // again without painting every cell (see doItemsLayout).
    connect(&m_columns, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                if (last == m_columns.rowCount() - 1 && m_firstAppended != -2)
                    m_firstAppended =
                        m_firstAppended < 0 ? first : std::min(m_firstAppended, first);
                else
                    m_firstAppended = -2;
            });
    connect(&m_columns, &QAbstractItemModel::rowsRemoved, this, [this] { m_firstAppended = -2; });

    connect(qApp, &QApplication::focusChanged, this, &ReadingsGrid::focusLeft);
}

void ReadingsGrid::setReadings(ReadingsModel *readings)
{
    if (ReadingsModel *old = m_columns.source())
        disconnect(old, nullptr, this, nullptr);
    m_columns.setSource(readings);
    if (!readings)
        return;
    connect(readings, &ReadingsModel::currentRowChanged, this, &ReadingsGrid::followCurrentRow);
    // A cell edit the column refused: the box opens once the editor's handing over is done,
    // not in the middle of it. The same refusal met again while its box is on the way (the
    // editor losing focus to the box hands its text over once more) shows one box.
    connect(readings, &ReadingsModel::failed, this, [this](const QString &message) {
        m_refused = true;
        if (m_pendingBoxes.contains(message))
            return;
        m_pendingBoxes.append(message);
        QTimer::singleShot(0, this, [this, message] {
            if (m_onError)
                m_onError(withFullStop(message));
            m_pendingBoxes.removeOne(message);
        });
    });
    // Only the grid edits a stored row; a new row is the grid's when the grid started it or
    // has typed into it (a failed recording's row is not, and the next recording drops it).
    connect(readings, &ReadingsModel::stateChanged, this, [this, readings] {
        const ReadingsModel::State state = readings->state();
        m_ownsPending = state == ReadingsModel::State::Edit ||
                        (state == ReadingsModel::State::Insert && m_ownsPending);
    });
    followCurrentRow(readings->currentRow());
}

void ReadingsGrid::addColumn(const QString &field, const QString &title, int width)
{
    m_columns.add(field, title);
    setColumnWidth(m_columns.columnCount() - 1, width);
}

bool ReadingsGrid::guarded(const std::function<void()> &action)
{
    // What the grid does through the model may post a row, and wait for another program's lock.
    const BusyCursor busy;
    return guardedBy(action, [this](const QString &message) {
        if (m_onError)
            m_onError(message);
    });
}

int ReadingsGrid::pageRows() const
{
    return std::max(1, verticalScrollBar()->pageStep()); // the rows the view shows whole
}

int ReadingsGrid::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? m_columns.offset() + index.row() : -1;
}

void ReadingsGrid::moveWindowTo(int row)
{
    m_moving = true;
    m_columns.setOffset(row - GridColumns::windowRows / 2);
    m_moving = false;
}

QModelIndex ReadingsGrid::cell(int row, int column)
{
    if (row < m_columns.offset() || row >= m_columns.offset() + m_columns.rowCount())
        moveWindowTo(row);
    return m_columns.index(row - m_columns.offset(), column);
}

bool ReadingsGrid::nearWindowEdge(int top) const
{
    const int margin = GridColumns::windowRows / 4;
    const int offset = m_columns.offset();
    const int end = offset + m_columns.rowCount();
    return (offset > 0 && top - offset < margin) ||
           (end < m_columns.sourceRows() && end - (top + pageRows()) < margin);
}

void ReadingsGrid::showFrom(int top)
{
    if (nearWindowEdge(top) || top < m_columns.offset() ||
        top + pageRows() > m_columns.offset() + m_columns.rowCount())
        moveWindowTo(top);
    m_moving = true;
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(top - m_columns.offset());
    m_moving = false;
    updateRowsBar();
}

void ReadingsGrid::windowScrolled()
{
    if (m_moving)
        return;
    updateRowsBar();
    // The view is still in the middle of what scrolled it (a key, a new current cell): move the
    // window once that is done.
    if (m_movePending)
        return;
    m_movePending = true;
    QTimer::singleShot(0, this, [this] {
        m_movePending = false;
        const int top = m_columns.offset() + verticalScrollBar()->value();
        if (state() != QAbstractItemView::EditingState && nearWindowEdge(top))
            showFrom(top);
    });
}

void ReadingsGrid::updateRowsBar()
{
    const QSignalBlocker quiet(m_rows);
    const int page = pageRows();
    static_cast<RowsBar *>(m_rows)->setRows(std::max(0, m_columns.sourceRows() - page), page,
                                            m_columns.offset() + verticalScrollBar()->value());
}

void ReadingsGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles)
{
    // Qt's view paints every cell for a change of more than one; only the changed ones are.
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid() ||
        state() == QAbstractItemView::EditingState) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect changed = visualRect(topLeft).united(visualRect(bottomRight));
    viewport()->update(changed.intersected(viewport()->rect()));
}

void ReadingsGrid::doItemsLayout()
{
    const bool same = m_firstAppended == -1 && m_laidOutRows == m_columns.rowCount() &&
                      m_laidOutColumns == m_columns.columnCount();
    m_laidOutRows = m_columns.rowCount();
    m_laidOutColumns = m_columns.columnCount();
    if (m_firstAppended < 0 && !same) {
        m_firstAppended = -1;
        QTableView::doItemsLayout();
        return;
    }
    // Only rows after the last came (or nothing came or went): the rows shown stay where they
    // are, and only new ones are painted (a scroll to them moves the rest by Qt's scrolling).
    const int first = m_firstAppended;
    m_firstAppended = -1;
    updateGeometries();
    const int top = first >= 0 ? rowViewportPosition(first) : viewport()->height();
    if (top < viewport()->height())
        viewport()->update(QRect(0, std::max(top, 0), viewport()->width(), viewport()->height()));
}

void ReadingsGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    m_cellsAt = verticalHeader()->offset();
}

// Where the grid's parts lie: the cells, the two headers and the two scroll bars.
QList<QRect> ReadingsGrid::partsPlaces() const
{
    QList<QRect> places;
    for (const QWidget *part :
         {viewport(), static_cast<QWidget *>(horizontalHeader()),
          static_cast<QWidget *>(verticalHeader()), horizontalScrollBar()->parentWidget(),
          verticalScrollBar()->parentWidget()})
        places << (part->isVisible() ? part->geometry() : QRect());
    return places;
}

// Qt lays the grid's parts out again at every change of the rows, and raises both scroll bars'
// containers there, one over the other, which paints both bars whole each time. That paint is
// left out; should a part have moved, the grid is painted whole instead.
void ReadingsGrid::layOutQuietly(const std::function<void()> &layOut)
{
    QWidget *const containers[] = {horizontalScrollBar()->parentWidget(),
                                   verticalScrollBar()->parentWidget()};
    // Within another such layout, that one leaves the paint out and looks at the parts.
    if (containers[0]->testAttribute(Qt::WA_UpdatesDisabled)) {
        layOut();
        return;
    }
    const QList<QRect> before = partsPlaces();
    for (QWidget *container : containers)
        container->setAttribute(Qt::WA_UpdatesDisabled);
    layOut();
    for (QWidget *container : containers)
        container->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (partsPlaces() != before)
        update();
}

bool ReadingsGrid::event(QEvent *event)
{
    // A layout request, or a queued call: Qt's own, after a scroll bar's range changed.
    if (event->type() != QEvent::LayoutRequest && event->type() != QEvent::MetaCall)
        return QTableView::event(event);
    bool handled = false;
    layOutQuietly([&] { handled = QTableView::event(event); });
    return handled;
}

void ReadingsGrid::updateGeometries()
{
    layOutQuietly([this] { QTableView::updateGeometries(); });
    // Qt moves the row marks to the scroll bar's new place without the cells when the rows'
    // length changes under an unchanged value (a row stored while the last is shown whole): the
    // cells follow here, so each stays beside its mark.
    const int marksAt = verticalHeader()->offset();
    if (marksAt != m_cellsAt) {
        viewport()->scroll(0, m_cellsAt - marksAt);
        m_cellsAt = marksAt;
    }
    if (m_rows) // not yet while the view is being built
        updateRowsBar();
}

bool ReadingsGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab in a cell editor leave the grid, as they do from a cell.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        viewport()->isAncestorOf(static_cast<QWidget *>(watched))) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    if (watched == verticalScrollBar() && event->type() == QEvent::Resize) {
        m_rows->setGeometry(verticalScrollBar()->rect());
        m_rows->raise();
    }
    return QTableView::eventFilter(watched, event);
}

void ReadingsGrid::restoreCurrent()
{
    const ReadingsModel *model = readings();
    const int row = model ? model->currentRow() - m_columns.offset() : -1;
    if (row < 0 || row >= m_columns.rowCount())
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(m_columns.index(row, m_currentColumn),
                                      QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void ReadingsGrid::followCurrentRow(int row)
{
    if (row < 0 || row >= m_columns.sourceRows())
        return;
    const QModelIndex index = cell(row, m_currentColumn);
    executeDelayedItemsLayout(); // so the view scrolls within the rows it has now
    m_syncing = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    m_syncing = false;
    updateRowsBar();
    // Rows shown that another program may have changed since they were read are asked for now:
    // the model reads them again and repaints only those that changed.
    const int top = std::max(rowAt(0), 0);
    const int bottom = rowAt(viewport()->height() - 1);
    for (int shown = top; shown <= (bottom < 0 ? m_columns.rowCount() - 1 : bottom); ++shown)
        m_columns.data(m_columns.index(shown, 0));
    // Again once the view has settled its size (a scroll bar appearing takes a row away).
    QTimer::singleShot(0, this, [this] {
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
}

void ReadingsGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Rows removed under the current cell move it: the model says where its current row is.
    if (m_columns.changing()) {
        QTableView::currentChanged(current, previous);
        return;
    }
    // The cell editor hands its text over before its cell is left; a refused text keeps the
    // operator on that cell, with the text in the editor.
    if (QWidget *editor = previous.isValid() && !m_syncing ? indexWidget(previous) : nullptr) {
        commitData(editor);
        if (m_refused) {
            m_syncing = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
            m_syncing = false;
            return;
        }
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        m_currentColumn = current.column(); // kept when the window moves
    ReadingsModel *model = readings();
    const int row = m_columns.offset() + current.row();
    if (m_syncing || !model || !current.isValid() || row == model->currentRow())
        return;
    if (!guarded([&] { model->setCurrentRow(row); })) {
        // The row left could not be posted: stay on it.
        QTimer::singleShot(0, this, [this, model] { followCurrentRow(model->currentRow()); });
    }
}

void ReadingsGrid::commitData(QWidget *editor)
{
    m_refused = false;
    // An editor whose text was not changed writes nothing: handing back the text it showed would
    // still pass it through the column's conversion.
    const auto *line = qobject_cast<QLineEdit *>(editor);
    if (line && !line->isModified())
        return;
    m_ownsPending = true;
    QTableView::commitData(editor);
    if (m_refused) {
        m_refusedEditor = editor;
        m_refusedText = line ? line->text() : QString();
    }
}

bool ReadingsGrid::settle()
{
    if (!commitEditor())
        return false;
    ReadingsModel *model = readings();
    // A failed recording's row is the recording's even when typed into: only recording it
    // again stores it (which drops this row), so it never holds up a recording or the closing.
    if (!model || !m_ownsPending || model->holdsRecording())
        return true;
    if (model->state() == ReadingsModel::State::Insert && !model->isModified())
        return guarded([&] { model->cancel(); });
    if (model->isModified() || model->state() == ReadingsModel::State::Edit)
        return guarded([&] { model->post(); });
    return true;
}

void ReadingsGrid::focusLeft(QWidget *from, QWidget *to)
{
    // Only a move to another control of the same window leaves the grid; a message box or a
    // popup of the grid's own does not.
    const auto inGrid = [this](QWidget *widget) {
        return widget && (widget == this || isAncestorOf(widget));
    };
    if (!inGrid(from) || !to || inGrid(to) || to->window() != window())
        return;
    // After the cell editor has handed over its text; a refusal it met on the way out is
    // already being shown.
    QTimer::singleShot(0, this, [this] {
        if (!holdsRefusedText())
            settle();
    });
}

// Ctrl+Home, Ctrl+End, PageUp and PageDown move over the whole table, not only over the rows
// the grid's window holds; the window follows the current row.
bool ReadingsGrid::navigate(QKeyEvent *event)
{
    ReadingsModel *model = readings();
    const int current = model->currentRow();
    int target = -1;
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Home)
        target = 0;
    else if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_End)
        target = model->rowCount() - 1;
    else if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_PageUp)
        target = std::max(current - pageRows(), 0);
    else if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_PageDown)
        target = std::min(current + pageRows(), model->rowCount() - 1);
    else
        return false;
    if (target < 0 || target == current)
        return true;
    // What is being typed goes to the row first, as for any other move off it.
    if (!commitEditor())
        return true;
    const int top = m_columns.offset() + verticalScrollBar()->value();
    if (guarded([&] { model->setCurrentRow(target); }) && event->key() != Qt::Key_Home &&
        event->key() != Qt::Key_End) {
        // A page moves the rows shown by as much as the current row moved.
        showFrom(std::clamp(top + (model->currentRow() - current), 0,
                            std::max(0, m_columns.sourceRows() - pageRows())));
    }
    return true;
}

void ReadingsGrid::keyPressEvent(QKeyEvent *event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        if (commitEditor())
            focusNeighbour(forward);
        return;
    }
    if (tab && atEdge(forward)) {
        event->ignore(); // the window's tab order takes it on from here
        return;
    }
    ReadingsModel *model = readings();
    if (!model || !model->isOpen()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (navigate(event))
        return;
    const auto startNewRow = [&] {
        if (guarded([&] { model->append(); }))
            m_ownsPending = true;
    };

    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        model->currentRow() == model->rowCount() - 1) {
        // What is being typed goes to the row first; the row is posted as the new one starts.
        if (!commitEditor())
            return;
        if (!(model->state() == ReadingsModel::State::Insert && !model->isModified()))
            startNewRow();
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        if (commitEditor())
            startNewRow();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        if (model->state() == ReadingsModel::State::Insert) {
            guarded([&] { model->cancel(); });
        } else if (model->currentRow() >= 0) {
            // The row deleted is the row shown when the box opened, whatever shows at its place
            // once the box is closed.
            RowCache::Row shown;
            if (guarded([&] { shown = model->rowToDelete(); }) &&
                (!m_confirm || m_confirm(QStringLiteral("Delete record?"))))
                guarded([&] { model->deleteRow(shown); });
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && model->state() != ReadingsModel::State::Browse) {
        guarded([&] { model->cancel(); });
        return;
    }
    QTableView::keyPressEvent(event);
}
