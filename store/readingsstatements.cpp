/*
 * Turns the model's requests into SQL on one owned connection and the answers into cached rows.
 * describe() has to come first: the key name and column list it stores go into the text of the
 * statements built afterwards, and rowFrom() relies on the same column order to unpack results.
 * Reads for display pass through forDisplay(), which shortens the lock wait and turns a lock met
 * into Busy; the others keep the connection's usual wait and throw. Updates and deletes find their
 * row through the condition built by sameAsShown(), so a row that no longer matches is left alone.
 */
#include "readingsstatements.h"

#include "connection.h"
#include "engine.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <functional>

namespace {

// Longer texts are shown cut to this many characters; the whole value is read for editing.
constexpr int shownLength = 256;

// How long a read for display waits for another program's lock before it gives up for now.
constexpr int displayWaitMs = 15;

// Shortens the connection's wait for another program's lock for the reads it lives through.
class ShortWait {
public:
    // The old wait is read before the new one is set, so that the destructor can put it back. A
    // negative value means there is nothing to restore, and both ends then leave the connection
    // alone.
    explicit ShortWait(Connection &connection)
        : m_engine(connection.engine()), m_previous(m_engine.lockWait(connection)),
          m_db(connection.database())
    {
        if (m_previous >= 0)
            m_engine.setLockWait(m_db, displayWaitMs);
    }
    // Leaves the failure the reads met as the connection's last.
    ~ShortWait()
    {
        if (m_previous >= 0)
            m_engine.setLockWait(m_db, m_previous);
    }
    // A copy would restore the wait a second time, possibly in the middle of another read.
    ShortWait(const ShortWait &) = delete;
    ShortWait &operator=(const ShortWait &) = delete;

private:
    Engine &m_engine;
    int m_previous;
    QSqlDatabase m_db;
};

QString table()
{
    return quoteIdentifier(readingsTable);
}

} // namespace

ReadingsStatements::ReadingsStatements(const TableAddress &table)
    : m_connection(std::make_unique<Connection>(table))
{
}

ReadingsStatements::~ReadingsStatements() = default;

const TableAddress &ReadingsStatements::address() const
{
    return m_connection->address();
}

// Works out the key name and the shown columns, or returns those kept from last time while both
// the schema version and the connection's generation are unchanged. An empty schema version proves
// nothing, so the table is then described again.
Columns ReadingsStatements::describe(const QString &queryName)
{
    const QString schema = m_connection->engine().schemaVersion(*m_connection);
    if (!schema.isEmpty() && schema == m_schema && m_connection->generation() == m_generation)
        return m_columns;
    // Cleared first and set again at the very end: if anything below throws, the next call can't
    // take the old description for a current one.
    m_schema.clear();
    ReadingsShape shape;
    const Columns all = m_connection->readingsColumns(&shape);
    // Hidden columns count too when the key's name is chosen, though they are never shown.
    QStringList names = shape.hiddenColumns;
    for (int c = 0; c < all.size(); ++c)
        names << all.at(c).name;
    const QString key = m_connection->engine().rowKeyFor(names, queryName);
    // Refused before anything is stored: a row stored now could not be shown or found again.
    if (!shape.rowKeyProblem.isEmpty())
        throw Error(QStringLiteral("%1: Table '%2': %3")
                        .arg(queryName, readingsTable, shape.rowKeyProblem));
    // The outer loop runs over the table's columns, so they keep the table's order, not that of
    // the list of names. A listed column the table lacks is simply left out.
    QVector<ColumnInfo> shown;
    for (int c = 0; c < all.size(); ++c) {
        for (const QString &name :
             {Column::ID, Column::ReadNum, Column::UseNum, Column::Dat1, Column::Dat2})
            if (all.at(c).name.compare(name, Qt::CaseInsensitive) == 0)
                shown.append(all.at(c));
    }
    Columns described(std::move(shown));
    // Kept statements carry the key and the columns in their text, so they are dropped when either
    // changes.
    if (!described.sameAs(m_columns) || key != m_key)
        m_connection->forgetKept();
    m_key = key;
    m_columns = std::move(described);
    m_schema = schema;
    m_generation = m_connection->generation();
    return m_columns;
}

// The generation is put in front so that equal engine versions seen on two different connections
// don't compare as equal.
QString ReadingsStatements::version()
{
    const QString seen = m_connection->engine().version(*m_connection);
    return QStringLiteral("%1/%2").arg(m_connection->generation()).arg(seen);
}

quint64 ReadingsStatements::generation() const
{
    return m_connection->generation();
}

ReadingsStatements::Extent ReadingsStatements::extent()
{
    return extentAfter(std::nullopt);
}

// Measures the rows whose key is greater than the given one, or the whole table without a key. The
// key itself is excluded: with keys 3, 5 and 9, extentAfter(5) has both ends at 9. With no such
// row, low is 0 and the rest keeps its defaults.
ReadingsStatements::Extent ReadingsStatements::extentAfter(std::optional<qint64> key)
{
    // Both ends are b-tree seeks; the engine counts what lies between as cheaply as it can.
    Extent extent;
    QSqlQuery &first =
        key ? m_connection->runKept(
                  QStringLiteral("SELECT %1 FROM %2 WHERE %1 > ? ORDER BY %1 LIMIT 1")
                      .arg(m_key, table()),
                  {*key})
            : m_connection->runKept(
                  QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 LIMIT 1").arg(m_key, table()));
    const bool any = nextRow(first);
    extent.low = any ? first.value(0).toLongLong() : 0;
    first.finish();
    if (!any)
        return extent;
    // The two ends come from separate statements, so the last row may be gone by now; low then
    // serves as both ends.
    extent.high = lastKey().value_or(extent.low);
    extent.rows = m_connection->engine().rowsBetween(*m_connection, m_key, extent.low, extent.high,
                                                     extent.gaps);
    return extent;
}

std::optional<qint64> ReadingsStatements::lastKey()
{
    QSqlQuery &last = m_connection->runKept(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 DESC LIMIT 1").arg(m_key, table()));
    std::optional<qint64> key;
    if (nextRow(last))
        key = last.value(0).toLongLong();
    last.finish();
    return key;
}

QString ReadingsStatements::cutColumn(int c, int length) const
{
    return m_connection->engine().shownValue(m_columns.at(c), length);
}

// The key comes first, which is why rowFrom() finds column c at position c + 1.
QString ReadingsStatements::shownColumns() const
{
    QStringList names{m_key};
    for (int c = 0; c < m_columns.size(); ++c) // one more: a cut value is known to be one
        names << m_connection->engine().selected(m_columns.at(c), cutColumn(c, shownLength + 1));
    return names.join(QLatin1String(", "));
}

// Bit c of row.cut marks column c as shortened. A text of 300 characters arrives as 257, is shown
// as 256 and sets its bit; one of exactly 256 arrives whole and sets none. With cut false the
// values stay as fetched and no bit is set.
RowCache::Row ReadingsStatements::rowFrom(QSqlQuery &query, bool cut) const
{
    RowCache::Row row;
    row.rowid = query.value(0).toLongLong();
    row.values.reserve(m_columns.size());
    for (int c = 0; c < m_columns.size(); ++c) {
        QVariant value = m_connection->engine().fetched(m_columns.at(c), query.value(c + 1));
        bool longer = false;
        if (cut && value.typeId() == QMetaType::QString) {
            const QString shown = leftCharacters(value.toString(), shownLength, &longer);
            if (longer) {
                value = shown;
                row.cut |= 1u << c;
            }
        } else if (cut && value.typeId() == QMetaType::QByteArray &&
                   value.toByteArray().size() > shownLength) {
            value = value.toByteArray().left(shownLength);
            row.cut |= 1u << c;
        }
        row.values.append(value);
    }
    return row;
}

// The handler runs after ShortWait has been destroyed, so the usual wait is back before
// lastWasBusy() looks at the failure. Errors other than a lock go on to the caller.
ReadingsStatements::Read ReadingsStatements::forDisplay(const std::function<void()> &reads)
{
    try {
        ShortWait brief(*m_connection);
        reads();
    } catch (const Error &) {
        if (lastWasBusy())
            return Read::Busy;
        throw;
    }
    return Read::Done;
}

// Both ends are inclusive. After Busy or an error, rows may hold just part of the block and must
// not be used.
ReadingsStatements::Read ReadingsStatements::readBlock(qint64 low, qint64 high,
                                                       std::vector<RowCache::Row> &rows)
{
    rows.clear();
    return forDisplay([&] {
        QSqlQuery &query = m_connection->runKept(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? AND %3 <= ? ORDER BY %3")
                .arg(shownColumns(), table(), m_key),
            {low, high});
        while (nextRow(query))
            rows.push_back(rowFrom(query, true));
        query.finish();
    });
}

// Finds the key lying skip rows from the start, the row at from counting as number 0. With keys 1,
// 2, 4 and 7, from 1 forwards with skip 2 gives 4; from 7 backwards with skip 2 gives 2. When too
// few rows are left, rowid stays empty.
ReadingsStatements::Read ReadingsStatements::boundary(qint64 from, bool forwards, qint64 skip,
                                                      std::optional<qint64> &rowid)
{
    rowid.reset();
    return forDisplay([&] {
        QSqlQuery &query = m_connection->runKept(
            QStringLiteral("SELECT %1 FROM %2 WHERE %1 %3 ? ORDER BY %1 %4 LIMIT 1 OFFSET ?")
                .arg(m_key, table(), forwards ? QStringLiteral(">=") : QStringLiteral("<="),
                     forwards ? QStringLiteral("ASC") : QStringLiteral("DESC")),
            {from, skip});
        if (nextRow(query))
            rowid = query.value(0).toLongLong();
        query.finish();
    });
}

ReadingsStatements::Read ReadingsStatements::countBetween(qint64 low, qint64 high, qint64 &rows)
{
    rows = 0;
    return forDisplay([&] {
        QSqlQuery &query = m_connection->runKept(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2 >= ? AND %2 <= ?").arg(table(), m_key),
            {low, high});
        rows = nextRow(query) ? query.value(0).toLongLong() : 0;
        query.finish();
    });
}

// Returns nothing when no row has this key. With whole set, values come uncut, as editing needs
// them.
std::optional<RowCache::Row> ReadingsStatements::readRow(qint64 rowid, bool whole)
{
    QStringList names{m_key};
    for (int c = 0; c < m_columns.size(); ++c)
        names << m_connection->engine().selected(m_columns.at(c),
                                                 whole ? quoteIdentifier(m_columns.at(c).name)
                                                       : cutColumn(c, shownLength + 1));
    QSqlQuery &query =
        m_connection->runKept(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                  .arg(names.join(QLatin1String(", ")), table(), m_key),
                              {rowid});
    std::optional<RowCache::Row> row;
    if (nextRow(query))
        row = rowFrom(query, !whole);
    query.finish();
    return row;
}

// Appends its values in the order of its placeholders, so values bound to earlier parts of the
// statement must already be in the list.
QString ReadingsStatements::sameAsShown(const RowCache::Row &shown, QVariantList &values) const
{
    QStringList conditions{QStringLiteral("%1 = ?").arg(m_key)};
    values << shown.rowid;
    for (int c = 0; c < m_columns.size(); ++c) {
        // A long value is compared by the part shown.
        conditions << QStringLiteral("(%1) %2 ?")
                          .arg(cutColumn(c, shownLength), m_connection->engine().sameAs());
        // Cut to shownLength, without the extra character the reads ask for, because the shown
        // value has already lost it.
        values << shown.values.value(c);
    }
    return conditions.join(QLatin1String(" AND "));
}

// Writes just the assigned columns. Check and write are one statement, so no other program can
// change the row between them; false means that no row matched any more.
bool ReadingsStatements::update(const RowCache::Row &shown, const RowCache::Row &values,
                                const std::vector<bool> &assigned)
{
    QStringList settings;
    QVariantList bound;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (assigned[size_t(c)]) {
            settings << QStringLiteral("%1 = ?").arg(quoteIdentifier(m_columns.at(c).name));
            bound << values.values.value(c);
        }
    }
    // Without an assigned column the SET list would be empty, which is not valid SQL.
    if (settings.isEmpty())
        return true;
    const QString where = sameAsShown(shown, bound);
    QSqlQuery query =
        m_connection->run(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                              .arg(table(), settings.join(QLatin1String(", ")), where),
                          bound);
    return query.numRowsAffected() > 0;
}

bool ReadingsStatements::remove(const RowCache::Row &shown)
{
    QVariantList bound;
    const QString where = sameAsShown(shown, bound);
    QSqlQuery query =
        m_connection->run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table(), where), bound);
    return query.numRowsAffected() > 0;
}

// Unassigned columns are left out of the statement rather than stored as null, so the table's own
// defaults apply to them.
StoredRow ReadingsStatements::insert(const RowCache::Row &values, const std::vector<bool> &assigned,
                                     const Unchanged *condition)
{
    QStringList names;
    QVariantList bound;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (assigned[size_t(c)]) {
            names << quoteIdentifier(m_columns.at(c).name);
            bound << values.values.value(c);
        }
    }
    return m_connection->insertRow(names, bound, condition);
}

// The given row is not counted: with keys 1, 2 and 5, rowsAfter(2) is 1, and the last row gives 0.
qint64 ReadingsStatements::rowsAfter(qint64 rowid)
{
    QSqlQuery count = m_connection->run(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2 > ?").arg(table(), m_key), {rowid});
    return nextRow(count) ? count.value(0).toLongLong() : 0;
}

// Speaks of the connection's latest failure, so ask before running another statement on it.
bool ReadingsStatements::lastWasBusy() const
{
    return m_connection->engine().lastWasBusy(*m_connection);
}
