// The readings model's reading side: rows read for display block by block, never waiting on
// another program's lock; blocks that met one retried on a timer; a table with holes in its
// rowids counted in the background, a slice at a time.
#include "readingsmodel.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace {

constexpr int retryMs = ReadingsModel::lockRetryMs;
// How long one step of counting a table with holes in its rowids may take before the window
// gets its turn again.
constexpr qint64 splitSliceMs = 15;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A row read again is the one held: the same key, the same values, cut the same way.
bool sameRow(const RowCache::Row &a, const RowCache::Row &b)
{
    return a.rowid == b.rowid && a.cut == b.cut && a.values == b.values;
}

} // namespace

void ReadingsModel::reportFailure(const QString &message)
{
    // Never from inside a paint: the box opens once the view is done.
    QMetaObject::invokeMethod(
        this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
}

bool ReadingsModel::splitAround(qint64 position)
{
    // Near either end of a block of unknown spread, count in from that end now; further in,
    // the background count gets there. A block that must be counted afresh is left to it too:
    // this runs inside a paint, where the rows must not change.
    for (int step = 0; step < 8; ++step) {
        const int index = m_cache.blockAt(position);
        if (index < 0 || m_cache.readable(index) || m_cache.block(index).dense())
            return true;
        const RowCache::Block &b = m_cache.block(index);
        const qint64 offset = position - m_cache.startOf(index);
        bool fromLow = true;
        if (offset < 8 * RowCache::blockRows)
            fromLow = true;
        else if (b.rows - offset <= 8 * RowCache::blockRows)
            fromLow = false;
        else
            return false;
        if (splitBlock(index, fromLow, false) != Split::Done)
            return false;
    }
    return true;
}

ReadingsModel::Split ReadingsModel::splitBlock(int index, bool fromLow, bool mayRecount)
{
    // Split at the 257th row from the low end, or the 256th from the high end.
    const RowCache::Block &b = m_cache.block(index);
    const qint64 low = b.low;
    const qint64 high = b.high;
    const qint64 counted = b.rows;
    std::optional<qint64> boundary;
    if (m_statements->boundary(fromLow ? low : high, fromLow,
                               fromLow ? RowCache::blockRows : RowCache::blockRows - 1,
                               boundary) != ReadingsStatements::Read::Done)
        return Split::Busy;
    if (boundary && *boundary > low && *boundary <= high) {
        m_cache.splitAt(index, *boundary,
                        fromLow ? RowCache::blockRows : counted - RowCache::blockRows);
        return Split::Done;
    }
    // No such row inside the block: another program deleted rows here. Split at a row that is not
    // there, the block would stay as it is and be tried again at once, for ever; it is counted
    // afresh instead (dropped when empty), once no cell editor is open.
    if (!mayRecount)
        return Split::Later;
    if (m_state != State::Browse) {
        m_deferred = true;
        return Split::Later;
    }
    qint64 rows = 0;
    if (m_statements->countBetween(low, high, rows) != ReadingsStatements::Read::Done)
        return Split::Busy;
    recountBlock(index, rows, nullptr);
    return Split::Done;
}

void ReadingsModel::request(qint64 position)
{
    try {
        int index = m_cache.readableBlockAt(position);
        if (index < 0 && m_cache.blockAt(position) >= 0 && splitAround(position))
            index = m_cache.readableBlockAt(position);
        if (index < 0) {
            if (m_cache.blockAt(position) >= 0) {
                m_wantedFirst = m_wantedFirst < 0 ? position : std::min(m_wantedFirst, position);
                m_wantedLast = std::max(m_wantedLast, position);
                if (!m_splitter.isActive())
                    m_splitter.start(m_cache.firstUnsplit() >= 0 ? 0 : retryMs);
            }
            return;
        }
        if (m_cache.block(index).status == RowCache::Status::Unread)
            readBlock(index);
    } catch (const Error &error) {
        reportFailure(error.message());
    }
}

bool ReadingsModel::readKeys(int index, qint64 low, qint64 high, std::vector<Row> &rows)
{
    try {
        if (m_statements->readBlock(low, high, rows) == ReadingsStatements::Read::Busy) {
            m_cache.wait(index, now() + retryMs);
            scheduleRetry();
            return false;
        }
    } catch (const Error &error) {
        m_cache.fail(index);
        reportFailure(error.message());
        return false;
    }
    return true;
}

void ReadingsModel::readBlock(int index)
{
    const RowCache::Block &b = m_cache.block(index);
    std::vector<Row> rows;
    if (!readKeys(index, b.low, b.high, rows))
        return;
    if (qint64(rows.size()) == b.rows) {
        m_cache.hold(index, std::move(rows));
        return;
    }
    // Another program added or deleted rows here since the table was opened: the count changes
    // once the view has finished what it is doing.
    m_cache.wait(index, now() + retryMs);
    QMetaObject::invokeMethod(
        this,
        [this, opening = m_opening, low = b.low, high = b.high, rows = std::move(rows)]() mutable {
            applyRead(opening, low, high, std::move(rows));
        },
        Qt::QueuedConnection);
}

void ReadingsModel::applyRead(quint64 opening, qint64 low, qint64 high, std::vector<Row> rows)
{
    // Read before the model was opened afresh (a recording), the rows belong to a cache that is
    // gone: applied to the new one by their keys alone, they would stand for all its rows.
    if (m_state == State::Inactive || opening != m_opening)
        return;
    int block = -1;
    for (int b = 0; b < m_cache.blockCount(); ++b)
        if (m_cache.block(b).low == low && m_cache.block(b).high == high)
            block = b;
    if (block < 0)
        return;
    if (m_state != State::Browse) {
        // Not under an open cell editor: read again once the row is posted or dropped.
        m_cache.wait(block, now() + retryMs);
        m_deferred = true;
        return;
    }
    recountBlock(block, qint64(rows.size()), &rows);
}

// Gives a block the count, and the rows when they were read, that the table now has there, and
// tells the views which rows came or went.
void ReadingsModel::recountBlock(int block, qint64 found, std::vector<Row> *read)
{
    const qint64 start = m_cache.startOf(block);
    const qint64 counted = m_cache.block(block).rows;
    if (found < counted)
        beginRemoveRows({}, int(start + found), int(start + counted - 1));
    else if (found > counted)
        beginInsertRows({}, int(start + counted), int(start + found - 1));
    if (read)
        m_cache.hold(block, std::move(*read));
    else
        m_cache.recountBlock(block, found);
    if (found < counted)
        endRemoveRows();
    else if (found > counted)
        endInsertRows();
    if (m_current >= start + counted)
        m_current += int(found - counted);
    else if (m_current >= start + found)
        m_current = int(std::max<qint64>(start + found - 1, 0));
    m_current = std::min(m_current, rowCount() - 1);
    emit currentRowChanged(m_current);
    if (read && found > 0)
        emit dataChanged(index(int(start), 0), index(int(start + found - 1), m_columns.size() - 1));
}

// What waited for a row to be posted or dropped: the blocks to read again, the blocks to count.
void ReadingsModel::resumeDeferred()
{
    if (m_state != State::Browse)
        return;
    scheduleRetry();
    if (m_cache.firstUnsplit() >= 0 && !m_splitter.isActive())
        m_splitter.start(0);
}

void ReadingsModel::scheduleRetry()
{
    const qint64 next = m_cache.nextRetry();
    if (next >= 0 && !m_retry.isActive())
        m_retry.start(int(std::clamp<qint64>(next - now(), 0, retryMs)));
}

void ReadingsModel::retryDue()
{
    if (m_state == State::Inactive)
        return;
    for (const int index : m_cache.due(now())) {
        if (m_cache.block(index).status != RowCache::Status::Waiting)
            continue;
        readBlock(index);
        const RowCache::Block &b = m_cache.block(index);
        if (b.status == RowCache::Status::Held && b.rows > 0) {
            const int start = int(m_cache.startOf(index));
            emit dataChanged(this->index(start, 0),
                             this->index(start + int(b.rows) - 1, m_columns.size() - 1));
        }
    }
    scheduleRetry();
}

void ReadingsModel::splitSome()
{
    if (m_state == State::Inactive) {
        m_splitter.stop();
        return;
    }
    const qint64 until = now() + splitSliceMs;
    try {
        while (now() < until) {
            const int index = m_cache.firstUnsplit();
            if (index < 0)
                break;
            const Split split = splitBlock(index, true, true);
            if (split == Split::Busy) {
                m_splitter.start(retryMs);
                return;
            }
            if (split == Split::Later) { // taken up again when the row being edited is done
                m_splitter.stop();
                return;
            }
        }
    } catch (const Error &error) {
        m_splitter.stop();
        reportFailure(error.message());
        return;
    }
    if (m_cache.firstUnsplit() < 0)
        m_splitter.stop();
    else
        m_splitter.setInterval(0);
    announceWanted();
}

void ReadingsModel::announceWanted()
{
    if (m_wantedFirst < 0 || m_columns.size() == 0)
        return;
    const qint64 last = std::min(m_wantedLast, m_cache.rowCount() - 1);
    const qint64 first = m_wantedFirst;
    m_wantedFirst = m_wantedLast = -1;
    if (first <= last)
        emit dataChanged(index(int(first), 0), index(int(last), m_columns.size() - 1));
}

// A block held from before another program wrote is read again as it is shown; the rows that
// changed are painted again once the view is done.
void ReadingsModel::checkStale(int block)
{
    const std::vector<Row> before = m_cache.block(block).held;
    const qint64 start = m_cache.startOf(block);
    readBlock(block); // a lock or a change of the count is taken up as for any read
    const RowCache::Block &now = m_cache.block(block);
    if (now.status != RowCache::Status::Held || now.held.size() != before.size())
        return;
    qint64 first = -1;
    qint64 last = -1;
    for (size_t r = 0; r < before.size(); ++r) {
        if (!sameRow(before[r], now.held[r])) {
            first = first < 0 ? start + qint64(r) : first;
            last = start + qint64(r);
        }
    }
    if (first < 0)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, opening = m_opening, first, last] {
            if (m_state != State::Inactive && opening == m_opening && last < rowCount())
                emit dataChanged(index(int(first), 0), index(int(last), m_columns.size() - 1));
        },
        Qt::QueuedConnection);
}

// The rows of a stale block are checked a few at a time as they are shown, from the row asked
// for on (the grid asks for the rows in view from the top down): read again by their keys and
// compared. Any difference among them (a row changed, deleted or added) reads the whole block
// again, as checkStale does.
void ReadingsModel::checkStaleAround(int block, qint64 position)
{
    constexpr qint64 checkedRows = 32;
    const RowCache::Block &b = m_cache.block(block);
    const qint64 held = qint64(b.held.size());
    const qint64 first = std::clamp(position - m_cache.startOf(block), qint64(0),
                                    std::max(held - checkedRows, qint64(0)));
    const qint64 last = std::min(first + checkedRows, held) - 1;
    if (first > last) {
        checkStale(block);
        return;
    }
    std::vector<Row> rows;
    if (!readKeys(block, b.held[size_t(first)].rowid, b.held[size_t(last)].rowid, rows))
        return;
    bool same = qint64(rows.size()) == last - first + 1;
    for (size_t r = 0; same && r < rows.size(); ++r)
        same = sameRow(b.held[size_t(first) + r], rows[r]);
    if (same)
        m_cache.markChecked(block, first, last);
    else
        checkStale(block);
}

const ReadingsModel::Row *ReadingsModel::storedRow(int row)
{
    if (const int block = m_cache.blockAt(row);
        block >= 0 && m_cache.block(block).stale &&
        !m_cache.checked(block, row - m_cache.startOf(block)))
        checkStaleAround(block, row);
    if (const Row *held = m_cache.row(row))
        return held;
    request(row);
    return m_cache.row(row);
}
