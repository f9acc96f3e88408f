/*
 * Maps a row's position in the view to a rowid range and, where the rows have been read, to the
 * row itself. Blocks lie in key order, and running totals of their counts give each one's first
 * position; rows stored through the view come after the last block until reopen() moves them into
 * the blocks. A block starts out Unread, and the model's reads then move it to Held, Waiting or
 * Failed through hold(), wait() and fail(). Block indexes do not survive a call that splits, drops
 * or joins blocks, so callers must look them up again.
 */
#include "rowcache.h"

#include <algorithm>

void RowCache::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_total = 0;
    m_appended.clear();
}

void RowCache::cover(qint64 low, qint64 high, qint64 rows)
{
    clear();
    extend(low, high, rows);
}

void RowCache::coverAllBut(qint64 low, qint64 high,
                           const std::vector<std::pair<qint64, qint64>> &gaps)
{
    clear();
    // The unsigned subtraction keeps the width right where the signed one would overflow, as with
    // a very negative low and a large high. Keys 1..10 give 10.
    extend(low, high, qint64(quint64(high) - quint64(low) + 1), gaps);
}

void RowCache::extend(qint64 low, qint64 high, qint64 rows,
                      const std::vector<std::pair<qint64, qint64>> &gaps)
{
    const auto addRun = [this](qint64 first, qint64 last, qint64 count) {
        if (!m_blocks.empty()) {
            // Example: an unread block 1..100 with 100 rows, followed by a run 101..150 with 50,
            // becomes 1..150 with 150 rows. A run of 200 would pass blockRows and get a block of
            // its own.
            Block &end = m_blocks.back();
            const bool dense = quint64(last) - quint64(first) + 1 == quint64(count);
            if (dense && end.dense() && end.high == first - 1 && end.rows + count <= blockRows &&
                end.status != Status::Held) {
                // Rows stored at the next keys join the last block, read again when shown. A
                // held one keeps its rows: the new ones are read alone, and the two join once
                // both are held (see joinSmallBlocks).
                end.high = last;
                end.rows += count;
                end.status = Status::Unread;
                end.held = {};
                end.stale = false;
                return;
            }
        }
        m_blocks.push_back({first, last, count, Status::Unread, 0, 0, {}});
    };
    // Without gaps the caller's count is taken as it is, so the block may be sparse. With gaps
    // `rows` is not used: each run's width is its count.
    if (gaps.empty()) {
        if (rows > 0)
            addRun(low, high, rows);
        recount();
        return;
    }
    const auto dense = [](qint64 first, qint64 last) {
        return qint64(quint64(last) - quint64(first) + 1);
    };
    qint64 next = low; // the first rowid not yet covered or left out
    bool done = false; // the last gap reached `high`
    // Example: low 1, high 10 and gaps 3..4 and 10..10 give the runs 1..2 and 5..9; the second gap
    // reaches high, so nothing is added after the loop.
    for (const auto &[first, last] : gaps) {
        if (first > next)
            addRun(next, first - 1, dense(next, first - 1));
        // Leaving here also avoids computing last + 1, which would overflow for a gap that ends at
        // the greatest possible key.
        if (last >= high) {
            done = true;
            break;
        }
        next = std::max(next, last + 1);
    }
    if (!done)
        addRun(next, high, dense(next, high));
    recount();
}

// Must follow any change to the number, order or row counts of the blocks, since blockAt() and
// startOf() rely on these sums. Blocks of 256, 10 and 300 rows start at 0, 256 and 266, with a
// total of 566.
void RowCache::recount()
{
    m_starts.resize(m_blocks.size());
    qint64 total = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        m_starts[b] = total;
        total += m_blocks[b].rows;
    }
    m_total = total;
}

qint64 RowCache::rowCount() const
{
    return m_total + qint64(m_appended.size());
}

int RowCache::blockAt(qint64 position) const
{
    if (position < 0 || position >= m_total)
        return -1;
    // The last block starting at or before the position holds it: with starts 0, 256 and 266,
    // position 256 gives block 1. A block left with no rows shares its start with the next one and
    // is passed over.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return int(after - m_starts.begin()) - 1;
}

bool RowCache::readable(int index) const
{
    // Twice the page size, so that splitting off 256 rows from a larger block leaves at least 257
    // and no tiny remainder.
    return block(index).rows <= 2 * blockRows;
}

int RowCache::firstUnsplit() const
{
    // Large dense blocks are passed over because readableBlockAt() cuts them by arithmetic,
    // without a query.
    for (size_t b = 0; b < m_blocks.size(); ++b)
        if (!readable(int(b)) && !m_blocks[b].dense())
            return int(b);
    return -1;
}

// Rows keep their positions, so views need not be told, but the indexes of later blocks go up by
// one. A boundary or count that would leave either part empty changes nothing.
void RowCache::splitAt(int index, qint64 boundary, qint64 rowsBelow)
{
    Block &whole = m_blocks[size_t(index)];
    if (rowsBelow <= 0 || rowsBelow >= whole.rows || boundary <= whole.low || boundary > whole.high)
        return;
    Block upper{boundary, whole.high, whole.rows - rowsBelow, Status::Unread, 0, 0, {}};
    whole.high = boundary - 1;
    whole.rows = rowsBelow;
    whole.status = Status::Unread;
    whole.held.clear();
    // The lower part is finished before this insert, which may move the blocks in memory and leave
    // `whole` dangling.
    m_blocks.insert(m_blocks.begin() + index + 1, std::move(upper));
    recount();
}

void RowCache::recountBlock(int index, qint64 rows)
{
    if (rows <= 0) {
        // The indexes of the blocks after this one go down by one.
        m_blocks.erase(m_blocks.begin() + index);
    } else {
        Block &b = m_blocks[size_t(index)];
        b.rows = rows;
        b.status = Status::Unread;
        b.held = {};
        b.stale = false;
    }
    recount();
}

int RowCache::readableBlockAt(qint64 position)
{
    int index = blockAt(position);
    if (index < 0 || readable(index))
        return index;
    const Block &whole = block(index);
    if (!whole.dense())
        return -1;
    // A page of rows aligned within the block, cut out of it by arithmetic.
    const qint64 offset = position - startOf(index);
    // Example: in a dense block 1..1000, position 600 gives first 512 and 256 rows. The first cut
    // leaves 1..512 below, the second leaves 769..1000 above, and the block returned is 513..768.
    const qint64 first = offset - offset % blockRows;
    const qint64 rows = std::min(blockRows, whole.rows - first);
    if (first > 0) {
        splitAt(index, whole.low + first, first);
        // The page now begins the upper part, which sits one index further on.
        ++index;
    }
    if (block(index).rows > rows)
        splitAt(index, block(index).low + rows, rows);
    return index;
}

qint64 RowCache::hold(int index, std::vector<Row> rows)
{
    Block &b = m_blocks[size_t(index)];
    b.stale = false;
    const qint64 change = qint64(rows.size()) - b.rows;
    b.held = std::move(rows);
    b.status = Status::Held;
    // Stamped before evict() runs, so the block just read is the newest and is not the one
    // dropped.
    b.lastUse = ++m_clock;
    if (change != 0) {
        b.rows += change;
        recount();
    }
    evict();
    return change;
}

void RowCache::evict()
{
    size_t held = 0;
    for (const Block &b : m_blocks)
        held += b.status == Status::Held ? 1 : 0;
    // The least recently used block goes first: with 16 allowed, holding a seventeenth drops the
    // one with the smallest lastUse. Its range and count stay, so positions do not move, but
    // pointers to its rows become invalid.
    while (held > heldBlocks) {
        Block *oldest = nullptr;
        for (Block &b : m_blocks)
            if (b.status == Status::Held && (!oldest || b.lastUse < oldest->lastUse))
                oldest = &b;
        oldest->status = Status::Unread;
        oldest->held = {};
        oldest->stale = false;
        --held;
    }
}

void RowCache::wait(int index, qint64 retryAt)
{
    Block &b = m_blocks[size_t(index)];
    b.status = Status::Waiting;
    b.retryAt = retryAt;
    // If it stayed stale, storedRow() would read the block again each time a row of it is shown,
    // without waiting for the retry time.
    b.stale = false;
}

void RowCache::fail(int index)
{
    m_blocks[size_t(index)].status = Status::Failed;
    // The model's request() reads a block only while it is Unread, so a failed one is not tried
    // again at each paint; reopen() sets it back to Unread.
    m_blocks[size_t(index)].stale = false;
}

std::vector<int> RowCache::due(qint64 now) const
{
    std::vector<int> indexes;
    for (size_t b = 0; b < m_blocks.size(); ++b)
        if (m_blocks[b].status == Status::Waiting && m_blocks[b].retryAt <= now)
            indexes.push_back(int(b));
    return indexes;
}

qint64 RowCache::nextRetry() const
{
    qint64 next = -1;
    for (const Block &b : m_blocks)
        if (b.status == Status::Waiting && (next < 0 || b.retryAt < next))
            next = b.retryAt;
    return next;
}

const RowCache::Row *RowCache::row(qint64 position) const
{
    // Looking a row up counts as a use even through a const cache: it renews lastUse, which keeps
    // blocks on display from being evicted.
    return const_cast<RowCache *>(this)->mutableRow(position);
}

RowCache::Row *RowCache::mutableRow(qint64 position)
{
    if (position >= m_total && position < rowCount())
        return &m_appended[size_t(position - m_total)];
    const int index = blockAt(position);
    if (index < 0)
        return nullptr;
    Block &b = m_blocks[size_t(index)];
    const size_t offset = size_t(position - m_starts[size_t(index)]);
    // Waiting and Failed blocks give null as Unread ones do, even if rows read earlier are still
    // in `held`.
    if (b.status != Status::Held || offset >= b.held.size())
        return nullptr;
    b.lastUse = ++m_clock;
    return &b.held[offset];
}

void RowCache::removeRow(qint64 position)
{
    if (position >= m_total && position < rowCount()) {
        m_appended.erase(m_appended.begin() + (position - m_total));
        return;
    }
    const int index = blockAt(position);
    if (index < 0)
        return;
    Block &b = m_blocks[size_t(index)];
    const qint64 offset = position - m_starts[size_t(index)];
    if (b.status == Status::Held && offset < qint64(b.held.size()))
        b.held.erase(b.held.begin() + offset);
    else {
        b.status = Status::Unread; // its rows are read again when shown
        b.stale = false;
    }
    // low and high stay as they were, so a dense block stops being dense: 1..256 with 255 rows can
    // no longer be cut by arithmetic.
    --b.rows;
    recount();
}

qint64 RowCache::positionOf(qint64 rowid) const
{
    const auto byKey = [](const Row &row, qint64 key) { return row.rowid < key; };
    // Searched one by one, because these rows are in the order stored, which need not be key
    // order.
    for (size_t r = 0; r < m_appended.size(); ++r)
        if (m_appended[r].rowid == rowid)
            return m_total + qint64(r);
    // The blocks follow each other in key order.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), rowid,
                                        [](qint64 key, const Block &b) { return key < b.low; });
    if (after == m_blocks.begin())
        return -1;
    const size_t index = size_t(after - m_blocks.begin()) - 1;
    const Block &b = m_blocks[index];
    // The key falls in a gap between two blocks, or after the last one.
    if (rowid > b.high)
        return -1;
    if (b.status != Status::Held)
        return m_starts[index];
    const auto found = std::lower_bound(b.held.begin(), b.held.end(), rowid, byKey);
    if (found == b.held.end() || found->rowid != rowid)
        return -1;
    return m_starts[index] + qint64(found - b.held.begin());
}

void RowCache::append(Row row)
{
    m_appended.push_back(std::move(row));
}

bool RowCache::reopen()
{
    qint64 previous = m_blocks.empty() ? 0 : m_blocks.back().high;
    // All keys are checked before anything is changed, so a false return leaves the cache as it
    // was.
    for (const Row &row : m_appended) {
        if ((!m_blocks.empty() || &row != &m_appended.front()) && row.rowid <= previous)
            return false;
        previous = row.rowid;
    }
    for (Block &b : m_blocks)
        if (b.status != Status::Held)
            b.status = Status::Unread;
    for (Row &row : m_appended) {
        // Example: after a dense last block 1..255, the stored keys 256 and 257 are taken in turn:
        // 256 fills that block, and 257 starts a new one that later keys can join.
        if (!m_blocks.empty() && m_blocks.back().dense() && m_blocks.back().high == row.rowid - 1 &&
            m_blocks.back().rows < blockRows) {
            Block &last = m_blocks.back();
            if (last.status == Status::Held)
                last.held.push_back(std::move(row));
            ++last.high;
            ++last.rows;
        } else {
            const qint64 rowid = row.rowid;
            std::vector<Row> held;
            held.push_back(std::move(row));
            m_blocks.push_back({rowid, rowid, 1, Status::Held, 0, ++m_clock, std::move(held)});
        }
    }
    m_appended.clear();
    // Joining changes the number of blocks, so the sums are made after it; evict() comes last
    // because the new one-row blocks are held and may exceed the limit.
    joinSmallBlocks();
    recount();
    evict();
    return true;
}

void RowCache::joinSmallBlocks()
{
    // Neighbours that hold every key, both held and fresh or both unread: rows stored by other
    // programs, a few between recordings, would otherwise leave a block for each.
    const auto joinable = [](const Block &a, const Block &b) {
        const bool held =
            a.status == Status::Held && b.status == Status::Held && !a.stale && !b.stale;
        const bool unread = a.status == Status::Unread && b.status == Status::Unread;
        return (held || unread) && a.dense() && b.dense() && a.high + 1 == b.low &&
               a.rows + b.rows <= blockRows;
    };
    std::vector<Block> joined;
    joined.reserve(m_blocks.size());
    for (Block &b : m_blocks) {
        // Each block is tried against the result so far: of three neighbours with 100 rows each,
        // the first two become one of 200 and the third stays alone, as 300 would exceed 256.
        if (!joined.empty() && joinable(joined.back(), b)) {
            Block &a = joined.back();
            a.high = b.high;
            a.rows += b.rows;
            a.lastUse = std::max(a.lastUse, b.lastUse);
            for (Row &row : b.held)
                a.held.push_back(std::move(row));
            continue;
        }
        joined.push_back(std::move(b));
    }
    m_blocks = std::move(joined);
}

void RowCache::markStale()
{
    for (Block &b : m_blocks) {
        b.stale = b.status == Status::Held;
        b.checkedFirst = 0;
        // An empty range, so rows checked after an earlier write do not count as checked after
        // this one.
        b.checkedLast = -1;
    }
}

bool RowCache::checked(int index, qint64 offset) const
{
    const Block &b = m_blocks[size_t(index)];
    return offset >= b.checkedFirst && offset <= b.checkedLast;
}

void RowCache::markChecked(int index, qint64 first, qint64 last)
{
    Block &b = m_blocks[size_t(index)];
    // One range is kept: the grid checks the rows in view, so ranges mostly touch or overlap.
    if (b.checkedFirst > b.checkedLast || last + 1 < b.checkedFirst || first > b.checkedLast + 1) {
        b.checkedFirst = first;
        b.checkedLast = last;
    } else {
        b.checkedFirst = std::min(b.checkedFirst, first);
        b.checkedLast = std::max(b.checkedLast, last);
    }
    if (b.checkedFirst <= 0 && b.checkedLast >= qint64(b.held.size()) - 1)
        b.stale = false;
}

std::optional<qint64> RowCache::highestKey() const
{
    std::optional<qint64> highest;
    if (!m_blocks.empty())
        highest = m_blocks.back().high;
    for (const Row &row : m_appended)
        highest = std::max(highest.value_or(row.rowid), row.rowid);
    return highest;
}
