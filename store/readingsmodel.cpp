#include "readingsmodel.h"

#include "connection.h"

#include <QSqlRecord>

#include <algorithm>

// The row key and the table's columns by name, so the values come in the model's column order
// whatever else the table holds.
QString ReadingsModel::selectRowsWhere(const QString &condition) const
{
    QStringList names{m_connection->rowKey()};
    for (int c = 0; c < m_columns.size(); ++c)
        names << quoteIdentifier(m_columns.at(c).name);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3")
        .arg(names.join(QLatin1String(", ")), quoteIdentifier(readingsTable),
             condition.arg(m_connection->rowKey()));
}

ReadingsModel::ReadingsModel(QString name, QObject *parent)
    : QAbstractTableModel(parent), m_name(std::move(name))
{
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
    if (!m_connection || m_connection->address() != table)
        m_connection = std::make_unique<Connection>(table);
    m_hasStatement = true;
}

void ReadingsModel::open()
{
    if (!m_hasStatement)
        throw Error(QStringLiteral("%1: No SQL statement available").arg(m_name));
    close();

    Columns columns = m_connection->readingsColumns();
    // Both ends of the rowid range are b-tree seeks; the rows in between are not read.
    const QString table = quoteIdentifier(readingsTable);
    const QString key = m_connection->rowKey();
    QSqlQuery first = m_connection->run(
        QStringLiteral("SELECT %2 FROM %1 ORDER BY %2 LIMIT 1").arg(table, key));
    const bool empty = !first.next();
    const qint64 base = empty ? 1 : first.value(0).toLongLong();
    first.finish();
    QSqlQuery last = m_connection->run(
        QStringLiteral("SELECT %2 FROM %1 ORDER BY %2 DESC LIMIT 1").arg(table, key));
    const qint64 top = last.next() ? last.value(0).toLongLong() : 0;
    last.finish();

    beginResetModel();
    m_columns = std::move(columns);
    m_base = base;
    m_top = empty ? base - 1 : top;
    const qint64 chunks = empty ? 0 : (m_top - m_base) / chunkSize + 1;
    m_counts.assign(size_t(chunks), 0);
    m_counted.assign(size_t(chunks), false);
    for (qint64 k = 0; k < chunks; ++k)
        m_counts[size_t(k)] = int(std::min(chunkSize, m_top - (m_base + k * chunkSize) + 1));
    recomputeStarts();
    m_state = State::Browse;
    m_current = rowCount() > 0 ? 0 : -1;
    endResetModel();
    emit stateChanged();
    emit currentRowChanged(m_current);
}

void ReadingsModel::close()
{
    if (m_state == State::Inactive)
        return;
    beginResetModel();
    m_state = State::Inactive;
    m_current = -1;
    m_counts.clear();
    m_counted.clear();
    m_starts.clear();
    m_cache.clear();
    m_recent.clear();
    m_appended.clear();
    m_buffer = Row();
    m_assigned.clear();
    m_modified = false;
    endResetModel();
    emit stateChanged();
    emit currentRowChanged(-1);
}

void ReadingsModel::recomputeStarts() const
{
    m_starts.resize(m_counts.size() + 1);
    qint64 total = 0;
    for (size_t k = 0; k < m_counts.size(); ++k) {
        m_starts[k] = total;
        total += m_counts[k];
    }
    m_starts.back() = total;
}

int ReadingsModel::snapshotRows() const { return m_starts.empty() ? 0 : int(m_starts.back()); }

int ReadingsModel::storedRows() const { return snapshotRows() + int(m_appended.size()); }

int ReadingsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_state == State::Inactive)
        return 0;
    return storedRows() + (m_state == State::Insert ? 1 : 0);
}

int ReadingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

qint64 ReadingsModel::chunkOf(int row) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), qint64(row));
    return qint64(it - m_starts.begin()) - 1;
}

const std::vector<ReadingsModel::Row> &ReadingsModel::loadChunk(qint64 chunk) const
{
    const auto cached = m_cache.find(chunk);
    if (cached != m_cache.end()) {
        m_recent.remove(chunk);
        m_recent.push_front(chunk);
        return cached->second;
    }

    const qint64 from = m_base + chunk * chunkSize;
    const qint64 to = std::min(from + chunkSize, m_top + 1);
    std::vector<Row> rows;
    rows.reserve(size_t(to - from));
    {
        QSqlQuery query = m_connection->run(
            selectRowsWhere(QStringLiteral("%1 >= ? AND %1 < ? ORDER BY %1")), {from, to});
        while (query.next()) {
            Row row;
            row.rowid = query.value(0).toLongLong();
            row.values.reserve(m_columns.size());
            for (int c = 0; c < m_columns.size(); ++c)
                row.values.append(query.value(c + 1));
            rows.push_back(std::move(row));
        }
    }

    while (m_cache.size() >= cachedChunks) {
        m_cache.erase(m_recent.back());
        m_recent.pop_back();
    }
    m_recent.push_front(chunk);
    const auto &stored = m_cache.emplace(chunk, std::move(rows)).first->second;
    m_counted[size_t(chunk)] = true;
    if (int(stored.size()) != m_counts[size_t(chunk)]) {
        // Holes in the rowids: fix the row count once the view has finished what it is doing.
        auto *self = const_cast<ReadingsModel *>(this);
        QMetaObject::invokeMethod(
            self, [self, chunk] { self->correctChunkCount(chunk); }, Qt::QueuedConnection);
    }
    return stored;
}

void ReadingsModel::correctChunkCount(qint64 chunk)
{
    const auto cached = m_cache.find(chunk);
    if (m_state == State::Inactive || cached == m_cache.end())
        return;
    const int found = int(cached->second.size());
    const int assumed = m_counts[size_t(chunk)];
    if (found == assumed)
        return;
    const int start = int(m_starts[size_t(chunk)]);
    if (found < assumed)
        beginRemoveRows({}, start + found, start + assumed - 1);
    else
        beginInsertRows({}, start + assumed, start + found - 1);
    m_counts[size_t(chunk)] = found;
    recomputeStarts();
    const int shift = found - assumed;
    if (m_current >= start + assumed)
        m_current += shift;
    else if (m_current >= start + found)
        m_current = std::max(start + found - 1, 0);
    if (found < assumed)
        endRemoveRows();
    else
        endInsertRows();
    emit currentRowChanged(m_current);
}

const ReadingsModel::Row *ReadingsModel::rowAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (m_state == State::Insert && row == rowCount() - 1)
        return &m_buffer;
    if (m_state == State::Edit && row == m_current)
        return &m_buffer;
    if (row >= snapshotRows())
        return &m_appended[size_t(row - snapshotRows())];
    const qint64 chunk = chunkOf(row);
    const std::vector<Row> &rows = loadChunk(chunk);
    const size_t offset = size_t(row - m_starts[size_t(chunk)]);
    return offset < rows.size() ? &rows[offset] : nullptr;
}

ReadingsModel::Row ReadingsModel::readRow(qint64 rowid)
{
    QSqlQuery query = m_connection->run(selectRowsWhere(QStringLiteral("%1 = ?")), {rowid});
    if (!query.next())
        throw Error(QStringLiteral("Record not found or changed by another user"));
    Row row;
    row.rowid = rowid;
    for (int c = 0; c < m_columns.size(); ++c)
        row.values.append(query.value(c + 1));
    return row;
}

ReadingsModel::Row ReadingsModel::readBack(qint64 rowid)
{
    // The write is done: a failure to read it back (another program holding the lock) must not
    // report a stored row as failed, so the values just written stand in for it.
    try {
        return readRow(rowid);
    } catch (const Error &) {
        Row written = m_buffer;
        written.rowid = rowid;
        return written;
    }
}

void ReadingsModel::replaceStoredRow(int row, Row fresh)
{
    if (row >= snapshotRows()) {
        m_appended[size_t(row - snapshotRows())] = std::move(fresh);
        return;
    }
    const qint64 chunk = chunkOf(row);
    const auto cached = m_cache.find(chunk);
    if (cached == m_cache.end())
        return; // read afresh when it is next shown
    const size_t offset = size_t(row - m_starts[size_t(chunk)]);
    if (offset < cached->second.size())
        cached->second[offset] = std::move(fresh);
}

qint64 ReadingsModel::rowidAt(int row) const
{
    const Row *r = rowAt(row);
    return r ? r->rowid : 0;
}

void ReadingsModel::setState(State state)
{
    m_state = state;
    emit stateChanged();
    if (m_current >= 0)
        emit headerDataChanged(Qt::Vertical, m_current, m_current);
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
    if (m_state == State::Inactive)
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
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
    const Row *row = rowAt(m_current);
    if (m_state != State::Browse || !row)
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(m_name));
    m_buffer = *row;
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
    const Row *row = rowAt(m_current);
    return row ? displayText(m_columns.at(c), row->values.value(c)) : QString();
}

void ReadingsModel::post(const Unchanged *condition)
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    if (m_state == State::Edit && !m_modified) {
        setState(State::Browse);
        return;
    }

    QStringList names;
    QVariantList values;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_assigned[size_t(c)]) {
            names << quoteIdentifier(m_columns.at(c).name);
            values << m_buffer.values[c];
        }
    }
    const QString table = quoteIdentifier(readingsTable);

    if (m_state == State::Edit) {
        values << m_buffer.rowid;
        QSqlQuery update = m_connection->run(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(table, names.join(QLatin1String(" = ?, ")), m_connection->rowKey()),
            values);
        if (update.numRowsAffected() == 0)
            throw Error(QStringLiteral("Record not found or changed by another user"));
        Row fresh = readBack(m_buffer.rowid);
        m_modified = false;
        m_state = State::Browse; // before replacing, so rowAt no longer answers with the buffer
        replaceStoredRow(m_current, std::move(fresh));
    } else {
        // The engine checks the condition and stores the row so that no other program's write
        // can come between the two.
        const qint64 rowid = m_connection->insertRow(names, values, condition);
        // The stored row is read back, so what shows is what the table holds.
        Row fresh = readBack(rowid);
        m_appended.push_back(std::move(fresh)); // takes the new row's place: the count stays
        m_modified = false;
        m_state = State::Browse;
    }
    setState(State::Browse);
    emit dataChanged(index(m_current, 0), index(m_current, m_columns.size() - 1));
}

void ReadingsModel::dropPending()
{
    const int row = rowCount() - 1;
    beginRemoveRows({}, row, row);
    m_state = State::Browse;
    m_buffer = Row();
    m_modified = false;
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
        m_state = State::Browse;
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
    if (m_state == State::Edit)
        cancel();
    const int row = m_current;
    const Row *current = rowAt(row);
    if (!current)
        return;
    m_connection->run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                          .arg(quoteIdentifier(readingsTable), m_connection->rowKey()),
                      {current->rowid});

    beginRemoveRows({}, row, row);
    if (row >= snapshotRows()) {
        m_appended.erase(m_appended.begin() + (row - snapshotRows()));
    } else {
        const qint64 chunk = chunkOf(row);
        std::vector<Row> &rows = m_cache.at(chunk); // read by rowAt above
        rows.erase(rows.begin() + (row - m_starts[size_t(chunk)]));
        --m_counts[size_t(chunk)];
        recomputeStarts();
    }
    endRemoveRows();
    m_current = std::min(row, rowCount() - 1);
    emit currentRowChanged(m_current);
}

QVariant ReadingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row *row = nullptr;
    try {
        row = rowAt(index.row());
    } catch (const Error &) {
        return {}; // an unreadable file shows empty cells; the next recording says why
    }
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
