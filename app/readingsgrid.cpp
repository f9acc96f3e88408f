#include "readingsgrid.h"

#include "readingsmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

GridColumns::GridColumns(QObject *parent) : QAbstractTableModel(parent) {}

void GridColumns::setSource(ReadingsModel *source)
{
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    if (!m_columns.isEmpty())
                        emit dataChanged(index(topLeft.row(), 0),
                                         index(bottomRight.row(), columnCount() - 1));
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation orientation, int first, int last) {
                    if (orientation == Qt::Vertical)
                        emit headerDataChanged(orientation, first, last);
                });
    }
    endResetModel();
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

int GridColumns::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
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
    // Cells are edited as the text they show; the column converts it when it is assigned.
    return m_source->data(m_source->index(index.row(), column), Qt::DisplayRole);
}

bool GridColumns::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int column = index.isValid() ? sourceColumn(index.column()) : -1;
    if (column < 0 || role != Qt::EditRole)
        return false;
    return m_source->setData(m_source->index(index.row(), column), value.toString(), role);
}

QVariant GridColumns::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return m_source ? m_source->headerData(section, orientation, role) : QVariant();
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
    // Fixed row heights keep the view's cost independent of the number of rows.
    QHeaderView *indicator = verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    indicator->setMinimumWidth(12);
    indicator->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);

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
    connect(readings, &ReadingsModel::failed, this, [this](const QString &message) {
        if (m_onError)
            m_onError(message);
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
    try {
        action();
        return true;
    } catch (const std::exception &error) {
        if (m_onError)
            m_onError(QString::fromUtf8(error.what()));
    }
    return false;
}

void ReadingsGrid::followCurrentRow(int row)
{
    if (row < 0 || row >= m_columns.rowCount())
        return;
    m_syncing = true;
    const QModelIndex index = m_columns.index(row, std::max(currentIndex().column(), 0));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    m_syncing = false;
}

void ReadingsGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    ReadingsModel *model = readings();
    if (m_syncing || !model || !current.isValid() || current.row() == model->currentRow())
        return;
    if (!guarded([&] { model->setCurrentRow(current.row()); })) {
        // The row left could not be posted: stay on it.
        QTimer::singleShot(0, this, [this, model] { followCurrentRow(model->currentRow()); });
    }
}

void ReadingsGrid::commitData(QWidget *editor)
{
    m_ownsPending = true;
    QTableView::commitData(editor);
}

bool ReadingsGrid::settle()
{
    ReadingsModel *model = readings();
    if (!model || !m_ownsPending)
        return true;
    if (model->state() == ReadingsModel::State::Insert && !model->isModified())
        return guarded([&] { model->cancel(); });
    if (model->isModified())
        return guarded([&] { model->post(); });
    return true;
}

void ReadingsGrid::focusLeft(QWidget *from, QWidget *to)
{
    // Only a move to another control of the same window leaves the grid; a message box or a
    // popup of the grid's own does not.
    const auto inGrid = [this](QWidget *widget) { return widget && (widget == this || isAncestorOf(widget)); };
    if (!inGrid(from) || !to || inGrid(to) || to->window() != window())
        return;
    // After the cell editor has handed over its text.
    QTimer::singleShot(0, this, [this] { settle(); });
}

void ReadingsGrid::keyPressEvent(QKeyEvent *event)
{
    ReadingsModel *model = readings();
    if (!model || !model->isOpen()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool insertState = model->state() == ReadingsModel::State::Insert;
    const auto startNewRow = [&] {
        if (guarded([&] { model->append(); }))
            m_ownsPending = true;
    };

    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier &&
        model->currentRow() == model->rowCount() - 1) {
        if (!(insertState && !model->isModified()))
            startNewRow();
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        startNewRow();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        if (insertState)
            guarded([&] { model->cancel(); });
        else if (model->currentRow() >= 0 && (!m_confirm || m_confirm(QStringLiteral("Delete record?"))))
            guarded([&] { model->deleteCurrentRow(); });
        return;
    }
    if (event->key() == Qt::Key_Escape && model->state() != ReadingsModel::State::Browse) {
        guarded([&] { model->cancel(); });
        return;
    }
    QTableView::keyPressEvent(event);
}
