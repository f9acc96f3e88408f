#include "readingsmodel.h"

#include <algorithm>
#include <climits>

QString rowChangedMessage()
{
    return Messages::tr(
        "Another user changed or deleted this row meanwhile; it now shows as the table holds it");
}

QString unstoredRecordingMessage()
{
    return Messages::tr(
        "This reading was not stored: record it again, or press Esc to drop the row");
}

ReadingsModel::ReadingsModel(QString name, QObject *parent)
    : QAbstractTableModel(parent), m_name(std::move(name))
{
    // Children, so that what still runs in the background can be seen from outside.
    m_retry.setParent(this);
    m_splitter.setParent(this);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ReadingsModel::retryDue);
    m_splitter.setInterval(0);
    connect(&m_splitter, &QTimer::timeout, this, &ReadingsModel::splitSome);
}

ReadingsModel::~ReadingsModel() = default;

void ReadingsModel::clearStatement()
{
    close();
    m_hasStatement = false;
}

void ReadingsModel::setStatement(const TableAddress &table)
{
    close();
    if (!m_statements || m_statements->address() != table) {
        m_statements = std::make_unique<ReadingsStatements>(table);
        m_cacheKept = false;
    }
    m_hasStatement = true;
}

bool ReadingsModel::reuseKept(const QString &version)
{
    // Only this model wrote since the cache was filled: what it holds is still the table, with
    // the rows it stored following on.
    const bool kept = m_cacheKept && version == m_version;
    m_cacheKept = false;
    return kept && m_cache.reopen();
}

void ReadingsModel::open()
{
    if (!m_hasStatement)
        throw Error(QStringLiteral("%1: No SQL statement available").arg(m_name));
    close();
    Columns columns = m_statements->describe(m_name);
    fill(std::move(columns), m_statements->version());
}

// Opens on `columns`, telling the views that every row may have changed.
void ReadingsModel::fill(Columns columns, const QString &version)
{
    const bool reused = columns.sameAs(m_columns) && reuseKept(version);
    ReadingsStatements::Extent extent;
    if (!reused)
        extent = m_statements->extent();

    beginResetModel();
    ++m_opening;
    m_columns = std::move(columns);
    m_version = version;
    m_generation = m_statements->generation();
    if (!reused && !extent.gaps.empty())
        m_cache.coverAllBut(extent.low, extent.high, extent.gaps);
    else if (!reused)
        m_cache.cover(extent.low, extent.high, extent.rows);
    m_cacheKept = false;
    m_wantedFirst = m_wantedLast = -1;
    m_state = State::Browse;
    m_current = rowCount() > 0 ? 0 : -1;
    endResetModel();
    if (m_cache.firstUnsplit() >= 0)
        m_splitter.start();
    emit stateChanged();
    emit currentRowChanged(m_current);
}

void ReadingsModel::reopen(const TableAddress &table)
{
    if (m_state == State::Inactive || !m_statements || m_statements->address() != table) {
        clearStatement();
        setStatement(table);
        open();
        return;
    }
    // What a close would drop: the pending row, an edit.
    if (m_state == State::Insert)
        dropPending();
    else if (m_state == State::Edit)
        cancel();
    m_retry.stop();
    m_splitter.stop();
    m_deferred = false;
    m_wantedFirst = m_wantedLast = -1;
    ++m_opening; // reads queued before are for the rows as they were
    try {
        Columns columns = m_statements->describe(m_name);
        const QString version = m_statements->version();
        if (!columns.sameAs(m_columns) || !takeUpChanges(version)) {
            close();
            fill(std::move(columns), version);
            return;
        }
    } catch (...) {
        close();
        throw;
    }
    m_cacheKept = false;
    if (m_cache.nextRetry() >= 0)
        scheduleRetry();
    if (m_cache.firstUnsplit() >= 0)
        m_splitter.start();
}

// The rows stay where they are: only this model wrote since they were counted, or another
// program did and the rows past the greatest key known are counted, the others read again
// when next shown. False when the cache must be filled afresh (another file, rows stored
// out of key order).
bool ReadingsModel::takeUpChanges(const QString &version)
{
    if (m_statements->generation() != m_generation)
        return false;
    if (version == m_version)
        return m_cache.reopen();
    const std::optional<qint64> highest = m_cache.highestKey();
    if (!highest)
        return false;
    const ReadingsStatements::Extent after = m_statements->extentAfter(*highest);
    // The last rows deleted (all of them, maybe): the keys they leave are handed out again,
    // inside the blocks.
    if (after.rows == 0) {
        const std::optional<qint64> last = m_statements->lastKey();
        if (!last || *last < *highest)
            return false;
    }
    if (!m_cache.reopen())
        return false;
    m_cache.markStale();
    m_version = version;
    const qint64 before = m_cache.rowCount();
    const qint64 added = std::min<qint64>(after.rows, INT_MAX - before);
    if (added > 0)
        beginInsertRows({}, int(before), int(before + added - 1));
    if (after.rows > 0)
        m_cache.extend(after.low, after.high, after.rows, after.gaps);
    if (added > 0)
        endInsertRows();
    return true;
}

void ReadingsModel::close()
{
    if (m_state == State::Inactive)
        return;
    beginResetModel();
    ++m_opening;
    m_state = State::Inactive;
    m_current = -1;
    m_retry.stop();
    m_splitter.stop();
    m_deferred = false;
    m_cacheKept = true;
    m_buffer = Row();
    m_shown = Row();
    m_assigned.clear();
    m_modified = false;
    m_recording = false;
    endResetModel();
    emit stateChanged();
    emit currentRowChanged(-1);
}

int ReadingsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_state == State::Inactive)
        return 0;
    return int(std::min<qint64>(m_cache.rowCount() + (m_state == State::Insert ? 1 : 0), INT_MAX));
}

int ReadingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

const ReadingsModel::Row *ReadingsModel::rowAt(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (m_state == State::Insert && row == rowCount() - 1)
        return &m_buffer;
    if (m_state == State::Edit && row == m_current)
        return &m_buffer;
    return storedRow(row);
}

qint64 ReadingsModel::rowidAt(int row) const
{
    const Row *r = const_cast<ReadingsModel *>(this)->rowAt(row);
    return r ? r->rowid : 0;
}

void ReadingsModel::setState(State state)
{
    m_state = state;
    emit stateChanged();
    if (m_current >= 0)
        emit headerDataChanged(Qt::Vertical, m_current, m_current);
    if (state == State::Browse && m_deferred) {
        m_deferred = false;
        QMetaObject::invokeMethod(this, &ReadingsModel::resumeDeferred, Qt::QueuedConnection);
    }
}

void ReadingsModel::setCurrentRow(int row)
{
    if (m_state == State::Inactive || row == m_current)
        return;
    if (m_state == State::Insert && !m_modified)
        cancel();
    else if (m_modified)
        post();
    else if (m_state == State::Edit)
        setState(State::Browse);
    const int previous = m_current;
    m_current = std::clamp(row, 0, rowCount() - 1);
    if (previous >= 0 && previous < rowCount())
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (m_current != previous) {
        emit headerDataChanged(Qt::Vertical, m_current, m_current);
        emit currentRowChanged(m_current);
    }
}

void ReadingsModel::append()
{
    appendRow(false);
}

void ReadingsModel::appendRecording()
{
    appendRow(true);
}

void ReadingsModel::appendRow(bool recording)
{
    if (m_state == State::Inactive)
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
    if (m_modified)
        post();
    else if (m_state != State::Browse)
        cancel();

    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_buffer = Row();
    m_buffer.values = QVector<QVariant>(m_columns.size());
    m_assigned.assign(size_t(m_columns.size()), false);
    m_modified = false;
    m_recording = recording;
    m_state = State::Insert;
    endInsertRows();
    const int previous = m_current;
    m_current = row;
    setState(State::Insert);
    if (previous >= 0)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    emit currentRowChanged(m_current);
}

void ReadingsModel::edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_state != State::Browse)
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(m_name));
    const Row *row = storedRow(m_current);
    if (!row)
        throw Error(
            Messages::tr("%1: The row can't be read now; try again in a moment").arg(m_name));
    m_shown = *row;
    m_buffer = *row;
    if (row->cut != 0) {
        // A long value shows cut; the editor gets it whole.
        std::optional<Row> whole = m_statements->readRow(row->rowid, true);
        if (!whole) {
            showAsStored(m_current);
            throw Error(rowChangedMessage());
        }
        m_buffer = std::move(*whole);
    }
    m_assigned.assign(size_t(m_columns.size()), false);
    m_modified = false;
    setState(State::Edit);
}

int ReadingsModel::requireColumn(const QString &column) const
{
    return m_columns.require(m_name, column);
}

void ReadingsModel::setFieldText(const QString &column, const QString &text)
{
    setFieldValue(column, text);
}

void ReadingsModel::setFieldValue(const QString &column, const QVariant &value)
{
    const int c = requireColumn(column);
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
    m_buffer.values[c] = convertValue(m_columns.at(c), value);
    m_assigned[size_t(c)] = true;
    m_modified = true;
    emit dataChanged(index(m_current, c), index(m_current, c));
}

QString ReadingsModel::fieldText(const QString &column) const
{
    const int c = requireColumn(column);
    const Row *row = const_cast<ReadingsModel *>(this)->rowAt(m_current);
    return row ? displayText(m_columns.at(c), row->values.value(c)) : QString();
}

void ReadingsModel::post(const Unchanged *condition)
{
    // Stored without the recording's check, a failed recording's row could go in with a
    // consumption counted from a reading that is no longer the previous one, or twice.
    if (holdsRecording() && !condition)
        throw Error(unstoredRecordingMessage());
    if (m_state == State::Edit && !m_modified)
        setState(State::Browse);
    else if (m_state == State::Edit)
        postEdit();
    else if (m_state == State::Insert)
        postInsert(condition);
}

void ReadingsModel::postEdit()
{
    if (!m_statements->update(m_shown, m_buffer, m_assigned)) {
        m_modified = false;
        setState(State::Browse);
        showAsStored(m_current);
        throw Error(rowChangedMessage());
    }
    m_modified = false;
    setState(State::Browse); // before replacing, so rowAt no longer answers with the buffer
    showAsStored(m_current);
}

void ReadingsModel::postInsert(const Unchanged *condition)
{
    const StoredRow stored = m_statements->insert(m_buffer, m_assigned, condition);
    if (stored.earlier && m_cache.blockCount() > 0 &&
        stored.key <= m_cache.block(m_cache.blockCount() - 1).high) {
        showStoredEarlier(stored.key);
        return;
    }
    const std::optional<qint64> rowid = stored.key;
    // The stored row is read back, so what shows is what the table holds. When another program's
    // lock keeps it from being read, the values written stand in: the write is done, and a
    // failure now would have the operator store it twice.
    std::optional<Row> found;
    try {
        found = m_statements->readRow(*rowid, false);
    } catch (const Error &) {
        found = m_buffer;
        found->rowid = *rowid;
    }
    if (!found) {
        // Something in the table (a trigger) removed or moved the row at once.
        dropPending();
        throw Error(Messages::tr("The row was stored, but the table no longer holds it"));
    }
    m_cache.append(std::move(*found)); // takes the new row's place: the count stays
    m_modified = false;
    m_recording = false;
    m_state = State::Browse;
    setState(State::Browse);
    emit dataChanged(index(m_current, 0), index(m_current, m_columns.size() - 1));
}

void ReadingsModel::showStoredEarlier(qint64 rowid)
{
    // The grid counts the row already (it was committed before the grid was opened): it is made
    // current where it is, not shown a second time.
    dropPending();
    if (rowCount() == 0)
        return;
    const qint64 position = m_cache.storedRows() - 1 - m_statements->rowsAfter(rowid);
    int row = int(std::clamp<qint64>(position, 0, rowCount() - 1));
    storedRow(row);
    if (const RowCache::Row *shown = m_cache.row(row); shown && shown->rowid != rowid) {
        // Counted from the end, the place is off by the rows not counted yet: the held rows
        // around it tell.
        for (int near = std::max(0, row - int(RowCache::blockRows));
             near < std::min(rowCount(), row + int(RowCache::blockRows)); ++near)
            if (const RowCache::Row *held = m_cache.row(near); held && held->rowid == rowid)
                row = near;
    }
    const int previous = m_current;
    m_current = row;
    if (previous >= 0 && previous < rowCount())
        emit headerDataChanged(Qt::Vertical, previous, previous);
    emit headerDataChanged(Qt::Vertical, m_current, m_current);
    emit currentRowChanged(m_current);
}

void ReadingsModel::showAsStored(int row)
{
    const Row *shown = m_cache.row(row);
    if (!shown)
        return;
    const std::optional<Row> fresh = m_statements->readRow(shown->rowid, false);
    if (!fresh) {
        removeShownRow(row);
        return;
    }
    *m_cache.mutableRow(row) = *fresh;
    emit dataChanged(index(row, 0), index(row, m_columns.size() - 1));
}

void ReadingsModel::removeShownRow(int row)
{
    beginRemoveRows({}, row, row);
    m_cache.removeRow(row);
    endRemoveRows();
    // The current row stays the current row; when it was the one removed, the next one is.
    if (m_current > row)
        --m_current;
    m_current = std::min(m_current, rowCount() - 1);
    emit currentRowChanged(m_current);
}

void ReadingsModel::dropPending()
{
    const int row = rowCount() - 1;
    beginRemoveRows({}, row, row);
    m_state = State::Browse;
    m_buffer = Row();
    m_modified = false;
    m_recording = false;
    endRemoveRows();
    m_current = std::min(m_current, rowCount() - 1);
    setState(State::Browse);
    emit currentRowChanged(m_current);
}

void ReadingsModel::cancel()
{
    if (m_state == State::Insert) {
        dropPending();
    } else if (m_state == State::Edit) {
        m_modified = false;
        setState(State::Browse);
        emit dataChanged(index(m_current, 0), index(m_current, m_columns.size() - 1));
    }
}

void ReadingsModel::deleteCurrentRow()
{
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    deleteRow(rowToDelete());
}

RowCache::Row ReadingsModel::rowToDelete()
{
    if (m_state == State::Inactive || m_current < 0)
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
    const Row *row = storedRow(m_current);
    if (!row)
        throw Error(
            Messages::tr("%1: The row can't be read now; try again in a moment").arg(m_name));
    return *row;
}

void ReadingsModel::deleteRow(const Row &shown)
{
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (!m_statements->remove(shown)) {
        const qint64 at = m_cache.positionOf(shown.rowid);
        if (at >= 0)
            showAsStored(int(at));
        throw Error(rowChangedMessage());
    }
    const qint64 at = m_cache.positionOf(shown.rowid);
    if (at >= 0)
        removeShownRow(int(at));
}

QVariant ReadingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // A row not yet read (or waiting for another program's lock) shows empty cells.
    const Row *row = const_cast<ReadingsModel *>(this)->rowAt(index.row());
    if (!row || index.column() >= row->values.size())
        return {};
    const ColumnInfo &column = m_columns.at(index.column());
    const QVariant &value = row->values[index.column()];
    if (role == Qt::EditRole && storedDate(column, value).isValid())
        return storedDate(column, value);
    return displayText(column, value);
}

QVariant ReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? m_columns.at(section).name : QVariant();
    if (section != m_current)
        return QString();
    switch (m_state) {
    case State::Browse:
        return QStringLiteral("\u25B6"); // the current row
    case State::Edit:
        return QStringLiteral("I");
    case State::Insert:
        return QStringLiteral("*");
    case State::Inactive:
        break;
    }
    return QString();
}

Qt::ItemFlags ReadingsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool ReadingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    try {
        setCurrentRow(index.row());
        edit();
        setFieldValue(m_columns.at(index.column()).name, value);
        return true;
    } catch (const Error &error) {
        emit failed(error.message());
        return false;
    }
}
