#pragma once

#include "columns.h"
#include "engine.h"
#include "rowcache.h"

#include <functional>
#include <memory>
#include <optional>

class Connection;

// Every statement of the readings model, and nothing else: the rows are always asked for by
// their key with the five shown columns named, never by position in the table.
//
// Reads for display wait only briefly for another program's lock and report that they met one
// (Busy), so the window never waits on them; the operator's own reads and writes wait the
// connection's full busy timeout and throw.
class ReadingsStatements {
public:
    explicit ReadingsStatements(const TableAddress &table);
    ~ReadingsStatements();

    const TableAddress &address() const;

    // The shown columns the table has, in table order, and the row key. Throws the engine's
    // error, or a refusal when no rowid alias is left free by the table's columns. Read again
    // only when the table's definition or the connection may have changed; the statements stay
    // prepared until then.
    Columns describe(const QString &queryName);
    const Columns &columns() const { return m_columns; }

    // Something that identifies what the connection has seen: it changes when another program
    // commits to the file or the file at the path is replaced.
    QString version();
    // Counts the connections opened: a new value may be another file at the same path.
    quint64 generation() const;

    struct Extent {
        qint64 low = 0;
        qint64 high = 0;
        qint64 rows = 0;
        // Keys found to hold no row, counted out of `rows`: with any, every other key holds one.
        std::vector<std::pair<qint64, qint64>> gaps;
    };
    Extent extent();
    // The same for the rows with keys greater than `key` (every row without one): what another
    // program can have stored after the rows a cache knows (none: `rows` is 0).
    Extent extentAfter(std::optional<qint64> key);
    // The greatest key; none when the table is empty.
    std::optional<qint64> lastKey();

    enum class Read { Done, Busy };
    // The rows with rowids low..high for display, long values cut. Busy when the file is locked;
    // throws any other error.
    Read readBlock(qint64 low, qint64 high, std::vector<RowCache::Row> &rows);
    // The rowid `skip` rows after `from` (forwards) or before it (backwards), `from` itself
    // counting as the first; none when the table holds no such row. Busy as above.
    Read boundary(qint64 from, bool forwards, qint64 skip, std::optional<qint64> &rowid);
    // How many rows have rowids low..high; Busy as above.
    Read countBetween(qint64 low, qint64 high, qint64 &rows);

    // One row as shown (cut) or whole; none when the key names no row.
    std::optional<RowCache::Row> readRow(qint64 rowid, bool whole);

    // Writes naming the row by its key and every value shown of it; false when the row no longer
    // holds them (nothing written). `assigned[c]` marks the columns to set.
    bool update(const RowCache::Row &shown, const RowCache::Row &values,
                const std::vector<bool> &assigned);
    bool remove(const RowCache::Row &shown);
    // Stores a new row while `condition` (if any) holds, and returns its key; throws the
    // condition's refusal when it no longer holds. The engine checks and stores so that no
    // other program's write comes between the two.
    StoredRow insert(const RowCache::Row &values, const std::vector<bool> &assigned,
                     const Unchanged *condition);
    // How many rows have a key greater than `rowid`.
    qint64 rowsAfter(qint64 rowid);

    // Whether the last failure was another program's lock.
    bool lastWasBusy() const;

    // Finding a user's rows (userrows.cpp): the least key (or, with `last`, the greatest) of the
    // rows of `user` with keys low..high, none when there is none; found through the index on
    // (ID, ReadNum) and waiting only briefly for another program's lock, as the reads for
    // display do (Busy). Throws "Field 'ID' not found" for a table without the column.
    Read userKey(const QString &queryName, const QString &user, qint64 low, qint64 high, bool last,
                 std::optional<qint64> &key);

private:
    Read forDisplay(const std::function<void()> &reads);
    QString cutColumn(int c, int length) const;
    QString shownColumns() const;
    QString sameAsShown(const RowCache::Row &shown, QVariantList &values) const;
    RowCache::Row rowFrom(class QSqlQuery &query, bool cut) const;

    std::unique_ptr<Connection> m_connection;
    Columns m_columns;
    QString m_key;    // a rowid alias no column shadows
    QString m_schema; // what the engine told of the definition when it was read; empty: unknown
    quint64 m_generation = 0; // the connection it was read on
};
