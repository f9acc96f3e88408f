#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>
#include <utility>
#include <vector>

// Where the rows of a table are, for a view that shows them by position, without SQL.
//
// The rows, in rowid order, are covered by blocks: each a range of rowids with the number of
// rows it holds. A block whose count equals its width holds every rowid in it (dense), so a
// position inside it maps to a rowid by arithmetic and the block can be cut anywhere. Any other
// block must be small enough to read whole before its positions are known; a large one is split
// by whoever can count (splitAt). The rows of a few recently read blocks are held; the others
// are read again when they are next shown.
//
// A block that could not be read waits for a retry (the file was locked) or is failed for good
// (the file is damaged), with the reason.
//
// Rows stored through the view since it was opened follow the blocks, in the order stored.
//
// All member functions are to be called from one thread.
class RowCache {
public:
    struct Row {
        qint64 rowid = 0;
        QVector<QVariant> values;
        quint32 cut = 0; // bit c: the value of column c is the beginning of a longer one
    };

    enum class Status { Unread, Held, Waiting, Failed };

    struct Block {
        qint64 low = 0; // rowids low..high, both included
        qint64 high = 0;
        qint64 rows = 0;
        Status status = Status::Unread;
        qint64 retryAt = 0; // while Waiting
        quint64 lastUse = 0;
        std::vector<Row> held; // while Held: the rows, in rowid order
        // Held from before another program wrote: shown as they are, and read again (and
        // compared) when next shown.
        bool stale = false;
        // Of a stale block: the held rows (by their place in the block) read again and found
        // unchanged; none when first > last.
        qint64 checkedFirst = 0;
        qint64 checkedLast = -1;
        bool dense() const { return quint64(high) - quint64(low) + 1 == quint64(rows); }
    };

    static constexpr qint64 blockRows = 256; // the rows read in one go
    static constexpr size_t heldBlocks = 16;

    void clear();
    // `rows` rows with rowids in low..high; none when rows is 0.
    void cover(qint64 low, qint64 high, qint64 rows);
    // Rows at every rowid from low to high but those in `gaps` (rowid ranges holding no row,
    // both ends included, in order, within low..high): a dense block for each run between them.
    void coverAllBut(qint64 low, qint64 high, const std::vector<std::pair<qint64, qint64>> &gaps);
    // The same for rows past the last block (low above its keys), which stay as they are; a few
    // rows at the next keys join a small last block that holds every key.
    void extend(qint64 low, qint64 high, qint64 rows,
                const std::vector<std::pair<qint64, qint64>> &gaps = {});

    qint64 rowCount() const;
    qint64 storedRows() const { return m_total; } // the rows of the blocks

    // The block to read for the row at `position`: small, or carved out of a dense block around
    // the position. -1 when the position lies in a large block that must be split first, or is
    // not a block's (a row stored through the view).
    int readableBlockAt(qint64 position);
    // The block holding `position`, -1 when none.
    int blockAt(qint64 position) const;
    const Block &block(int index) const { return m_blocks[size_t(index)]; }
    int blockCount() const { return int(m_blocks.size()); }
    qint64 startOf(int index) const { return m_starts[size_t(index)]; }
    bool readable(int index) const;
    // The first block that must be split before its rows can be shown, -1 when none.
    int firstUnsplit() const;

    // Splits a block at `boundary`: `rowsBelow` of its rows have smaller rowids.
    void splitAt(int index, qint64 boundary, qint64 rowsBelow);
    // A block counted afresh: it holds `rows` rows, read again when next shown; a block left with
    // none is dropped.
    void recountBlock(int index, qint64 rows);

    // The rows read for a block, in rowid order. Returns how many more (or fewer, if negative)
    // rows it holds than it was counted with; the caller announces the change.
    qint64 hold(int index, std::vector<Row> rows);
    void wait(int index, qint64 retryAt);
    void fail(int index);
    // Blocks waiting whose retry time has come.
    std::vector<int> due(qint64 now) const;
    qint64 nextRetry() const; // -1 when nothing waits

    // The row at `position` when it is held (or stored through the view), else null.
    const Row *row(qint64 position) const;
    Row *mutableRow(qint64 position);
    void removeRow(qint64 position); // the row must be held
    // Where the row with this key shows: its position when it is held (or stored through the
    // view), else the first position of the unread block whose keys take it in; -1 when it shows
    // nowhere.
    qint64 positionOf(qint64 rowid) const;
    void append(Row row); // a row stored through the view
    const std::vector<Row> &appended() const { return m_appended; }

    // For the next opening on an unchanged table: the rows stored through the view join the
    // blocks, and blocks that failed are read again. False when those rows do not follow the
    // blocks in rowid order; the cache must then be filled afresh.
    bool reopen();
    // For an opening after another program wrote: every held block turns stale (shown as held,
    // read again when next shown). Call reopen() first.
    void markStale();
    // Whether the held row at `offset` in a stale block was found unchanged since.
    bool checked(int index, qint64 offset) const;
    // Held rows first..last (places in the block) were read again and found unchanged; a block
    // found unchanged whole is stale no more.
    void markChecked(int index, qint64 first, qint64 last);
    // The greatest key the blocks and the rows stored through the view know; none when empty.
    std::optional<qint64> highestKey() const;

private:
    void recount();
    void evict();
    void joinSmallBlocks();

    std::vector<Block> m_blocks;
    std::vector<qint64> m_starts; // the position of each block's first row
    qint64 m_total = 0;
    std::vector<Row> m_appended;
    quint64 m_clock = 0;
};
