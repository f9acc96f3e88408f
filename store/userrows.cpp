// Finding a user's rows in the readings model: the user's keys come from the table through the
// index on (ID, ReadNum), and each key is placed in the grid by the row cache, by arithmetic in a
// block that holds every key, or by a count inside the block that takes it in. Nothing here waits
// on another program's lock: a step that meets one answers Busy, to be tried again.
#include "readingsmodel.h"

#include "connection.h"

#include <QSqlQuery>

#include <algorithm>
#include <climits>

ReadingsStatements::Read ReadingsStatements::userKey(const QString &queryName, const QString &user,
                                                     qint64 low, qint64 high, bool last,
                                                     std::optional<qint64> &key)
{
    key.reset();
    const QString id = quoteIdentifier(m_columns.at(m_columns.require(queryName, Column::ID)).name);
    return forDisplay([&] {
        // "+ 0" keeps the key out of the plan, on either engine: the rows are found by the user,
        // through the index, never by walking the keys from one end of the table, which for a
        // user with few rows would read most of it.
        QSqlQuery query = m_connection->run(
            QStringLiteral("SELECT %1(%2 + 0) FROM %3 WHERE %4 = ? AND %2 + 0 >= ? AND %2 + 0 <= ?")
                .arg(last ? QStringLiteral("max") : QStringLiteral("min"), m_key,
                     quoteIdentifier(readingsTable), id),
            {user, low, high});
        if (nextRow(query) && !query.value(0).isNull())
            key = query.value(0).toLongLong();
    });
}

ReadingsModel::Found ReadingsModel::findUserRow(const QString &user, std::optional<qint64> from,
                                                bool forwards, int &row, qint64 &key)
{
    row = -1;
    key = 0;
    if (m_state == State::Inactive)
        return Found::None;
    // In the grid's order the blocks come first, in key order, then the rows stored through the
    // view, in the order stored (which is key order too).
    if (!forwards) {
        const Found appended = appendedUserRow(user, from, false, row, key);
        if (appended != Found::None)
            return appended;
    }
    if (const int blocks = m_cache.blockCount(); blocks > 0) {
        qint64 low = m_cache.block(0).low;
        qint64 high = m_cache.block(blocks - 1).high;
        if (from && forwards)
            low = *from == LLONG_MAX ? high + 1 : std::max(low, *from + 1);
        else if (from)
            high = *from == LLONG_MIN ? low - 1 : std::min(high, *from - 1);
        // A key the grid does not show (a row another program stored at the key of a row deleted
        // before the grid was opened) is passed over; a few are, and no more.
        for (int attempt = 0; low <= high && attempt < 8; ++attempt) {
            std::optional<qint64> found;
            if (m_statements->userKey(m_name, user, low, high, !forwards, found) ==
                ReadingsStatements::Read::Busy)
                return Found::Busy;
            if (!found)
                break;
            const Found placed = placeKey(*found, row);
            if (placed != Found::None) {
                key = *found;
                return placed;
            }
            if (forwards)
                low = *found + 1;
            else
                high = *found - 1;
        }
    }
    if (forwards)
        return appendedUserRow(user, from, true, row, key);
    return Found::None;
}

// The rows stored through the view are held, so they are compared here; a long ID that shows cut
// is asked of the table.
ReadingsModel::Found ReadingsModel::appendedUserRow(const QString &user, std::optional<qint64> from,
                                                    bool forwards, int &row, qint64 &key)
{
    const int id = m_columns.indexOf(Column::ID);
    const std::vector<Row> &appended = m_cache.appended();
    if (id < 0 || appended.empty())
        return Found::None;
    const int count = int(appended.size());
    for (int step = 0; step < count; ++step) {
        const int r = forwards ? step : count - 1 - step;
        const Row &candidate = appended[size_t(r)];
        if (from && (forwards ? candidate.rowid <= *from : candidate.rowid >= *from))
            continue;
        const QVariant &value = candidate.values.value(id);
        if (value.typeId() != QMetaType::QString)
            continue;
        bool matches = value.toString() == user;
        if (!matches && (candidate.cut & (1u << id)) && user.startsWith(value.toString())) {
            std::optional<qint64> same;
            if (m_statements->userKey(m_name, user, candidate.rowid, candidate.rowid, false,
                                      same) == ReadingsStatements::Read::Busy)
                return Found::Busy;
            matches = same.has_value();
        }
        if (matches) {
            row = int(m_cache.storedRows() + r);
            key = candidate.rowid;
            return Found::Row;
        }
    }
    return Found::None;
}

// The grid row of a key: held rows know their place; a block that holds every key in its range
// places it by arithmetic; in any other block the rows below it are counted from the nearer end,
// and a large block is split there, so that the grid reads the rows around it at once.
ReadingsModel::Found ReadingsModel::placeKey(qint64 key, int &row)
{
    int first = 0;
    int last = m_cache.blockCount();
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (m_cache.block(middle).low <= key)
            first = middle + 1;
        else
            last = middle;
    }
    const int index = first - 1;
    if (index < 0 || key > m_cache.block(index).high ||
        m_cache.block(index).status == RowCache::Status::Held) {
        const qint64 at = m_cache.positionOf(key);
        row = int(at);
        return at >= 0 && at < rowCount() ? Found::Row : Found::None;
    }
    const RowCache::Block &b = m_cache.block(index);
    const qint64 start = m_cache.startOf(index);
    if (b.dense()) {
        row = int(start + (key - b.low));
        return Found::Row;
    }
    const qint64 low = b.low;
    const qint64 high = b.high;
    const qint64 rows = b.rows;
    qint64 below = 0;
    if (key > low) {
        const bool fromLow = quint64(key) - quint64(low) <= quint64(high) - quint64(key);
        qint64 counted = 0;
        if (m_statements->countBetween(fromLow ? low : key, fromLow ? key - 1 : high, counted) !=
            ReadingsStatements::Read::Done)
            return Found::Busy;
        below = fromLow ? counted : rows - counted;
    }
    // The block's count is from its last reading: rows another program deleted meanwhile keep
    // the place within it until the grid reads it again.
    below = std::clamp<qint64>(below, 0, rows - 1);
    if (below > 0 && !m_cache.readable(index))
        m_cache.splitAt(index, key, below);
    row = int(start + below);
    return Found::Row;
}
