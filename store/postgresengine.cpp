// A PostgreSQL server, for a site whose several desks share one readings table.
#include "connection.h"
#include "engine.h"
#include "postgrescopy.h"
#include "pqlibrary.h"
#include "sitesetting.h"
#include "tablereport.h"
#include "unconfirmed.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Bounds that keep a desk from hanging on an unreachable server or a cut network, in front of
// the site's own string so that the site can set them otherwise.
const QString connectionBounds =
    QStringLiteral("connect_timeout=10 keepalives_idle=5 keepalives_interval=2 keepalives_count=3 "
                   "tcp_user_timeout=10000 ");

// How long the operator's statements wait for another program's lock, as long as a recording
// waits for the SQLite file's lock; reads for display wait less (ShortWait).
constexpr int lockWaitMs = 5000;

// A session that stops talking in the middle of a transaction (its desk's network lost without
// a word) is ended by the server this soon, so the locks it holds (its user's, above all) are
// never kept for long. No statement of this program leaves a transaction idle that long.
constexpr int idleInTransactionMs = 10000;

// How long settling a recording whose commit went unanswered waits for the server to finish
// its transaction: longer than a lost session may stay idle in it.
constexpr int settleWaitMs = idleInTransactionMs + 5000;

// The session: a commit returns once the server has the row on disk. The statement time limit
// is the connection's (statement_timeout), the lock wait the engine's (lock_timeout).
const QStringList sessionSettings = {
    QStringLiteral("SET synchronous_commit = on"),
    QStringLiteral("SET idle_in_transaction_session_timeout = %1").arg(idleInTransactionMs),
    // The server's side of a silent network loss, as the connection's bounds are the desk's.
    QStringLiteral("SET tcp_keepalives_idle = 5"),
    QStringLiteral("SET tcp_keepalives_interval = 2"),
    QStringLiteral("SET tcp_keepalives_count = 3"),
    QStringLiteral("SET tcp_user_timeout = 10000"),
};

QString statementTimeout(int limitMs)
{
    return QStringLiteral("SET statement_timeout = %1").arg(qMax(limitMs, 0));
}

QString lockTimeout(int waitMs)
{
    return QStringLiteral("SET lock_timeout = %1").arg(qMax(waitMs, 1));
}

const QString rowKeyColumn = QStringLiteral("rowkey"); // RowKey, unquoted in the schema

PGconn *handleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// The server's message without the driver's wrapping: the first line, without its severity
// ("ERROR:  ") and the SQLSTATE the driver appends in brackets.
QString serverText(const QString &text)
{
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    for (const QLatin1String severity : {QLatin1String("ERROR:"), QLatin1String("FATAL:")}) {
        const int at = line.indexOf(severity);
        if (at >= 0 && line.left(at).trimmed().isEmpty())
            line = line.mid(at + severity.size()).trimmed();
    }
    static const QRegularExpression state(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)$"));
    return line.remove(state);
}

// The connection string as libpq reads it: each keyword that has a value, with that value;
// throws Error with libpq's reason when it does not parse.
QList<QPair<QString, QString>> connectionOptions(const QString &connection)
{
    const QByteArray text = connection.toUtf8();
    char *message = nullptr;
    PQconninfoOption *options = pq().PQconninfoParse(text.constData(), &message);
    if (!options) {
        const QString reason =
            message ? QString::fromUtf8(message).trimmed() : Messages::tr("out of memory");
        pq().PQfreemem(message);
        throw Error(Messages::tr("The server connection string can't be read: %1").arg(reason));
    }
    QList<QPair<QString, QString>> values;
    for (PQconninfoOption *option = options; option->keyword; ++option)
        if (option->val)
            values.append({QString::fromUtf8(option->keyword), QString::fromUtf8(option->val)});
    pq().PQconninfoFree(options);
    return values;
}

// The connection string in libpq's keyword form, the bounds first: a URI
// (postgresql://...) can't have keywords put in front of it.
QString withBounds(const QString &connection)
{
    QList<QPair<QString, QString>> options;
    try {
        options = connectionOptions(connection);
    } catch (const Error &) {
        return connectionBounds + connection; // libpq tells what is wrong when it connects
    }
    QString text = connectionBounds;
    for (auto [keyword, value] : options) {
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\''), QLatin1String("\\'"));
        text += QStringLiteral(" %1='%2'").arg(keyword, value);
    }
    return text;
}

// A column of one of the server's character types, whose values the driver decodes as text.
bool holdsCharacters(const ColumnInfo &column)
{
    const QString type = column.declaredType.toLower();
    return column.kind == ColumnKind::Text &&
           (type == QLatin1String("text") || type.startsWith(QLatin1String("character")));
}

bool sameReading(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toLongLong() == b.toLongLong();
}

// A column as the server's catalogue lists it.
struct Attribute {
    QString name;
    QString type;           // format_type's spelling
    bool generated = false; // never written
    bool numbered = false;  // an identity column, or one a sequence numbers
};

// The readings table's columns, in table order; none when there is no such table.
QVector<Attribute> attributesOf(Connection &connection)
{
    QVector<Attribute> attributes;
    QSqlQuery info = connection.run(
        QStringLiteral("SELECT attname, format_type(atttypid, atttypmod), attgenerated <> '', "
                       "attidentity <> '' OR coalesce(pg_get_expr(adbin, adrelid) ~ "
                       "'^nextval\\(', false) FROM pg_attribute LEFT JOIN pg_attrdef ON "
                       "adrelid = attrelid AND adnum = attnum "
                       "WHERE attrelid = to_regclass(?) AND attnum > 0 AND NOT "
                       "attisdropped ORDER BY attnum"),
        {quoteIdentifier(readingsTable)});
    while (nextRow(info))
        attributes.append({info.value(0).toString(), info.value(1).toString(),
                           info.value(2).toBool(), info.value(3).toBool()});
    return attributes;
}

class PostgresEngine : public Engine {
public:
    explicit PostgresEngine(QString connection) : m_connection(std::move(connection)) {}

    QSqlDatabase open(const QString &name, Connection::Deadline &deadline) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // The whole connection string goes to libpq as it stands; the database name, host and
        // user fields stay empty so that libpq takes them from it or from its environment.
        db.setConnectOptions(withBounds(m_connection));
        m_name = name;
        bool opened = db.open();
        QSqlError error = db.lastError();
        for (const QString &setting :
             sessionSettings +
                 QStringList{statementTimeout(deadline.limitMs), lockTimeout(m_lockWaitMs)}) {
            if (!opened)
                break;
            QSqlQuery query(db);
            if (!query.exec(setting)) {
                error = query.lastError();
                opened = false;
            }
        }
        if (!opened) {
            const QString text = serverText(engineText(error));
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw Error(text.trimmed());
        }
        return db;
    }

    bool mustReopen(const QSqlDatabase &db) const override { return connectionLost(db); }
    void timeLimitChanged(const QSqlDatabase &db, int limitMs) override
    {
        QSqlQuery query(db);
        query.exec(statementTimeout(limitMs));
    }

    QString failed(const QSqlDatabase &db, const QSqlError &error,
                   const Connection::Deadline &) override
    {
        m_lostOnFailure = connectionLost(db);
        return serverText(engineText(error));
    }

    bool connectionLost(const QSqlDatabase &db) const override
    {
        PGconn *handle = handleOf(db);
        return !handle || pq().PQstatus(handle) != CONNECTION_OK;
    }

    QVariant textValue(const QVariant &text) const override { return text; }

    void checkValues(const QVariantList &values) const override
    {
        // The server's text can't hold NUL, and the driver would cut the text there: a user
        // "A\0B" must never be taken for user "A".
        for (const QVariant &value : values)
            if (value.metaType() == QMetaType::fromType<QString>() &&
                value.toString().contains(QChar(0)))
                throw Error(QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"));
    }

    QString rowKey() const override { return quoteIdentifier(rowKeyColumn); }

    QString rowKeyFor(const QStringList &allColumns, const QString &queryName) const override
    {
        if (!allColumns.contains(rowKeyColumn, Qt::CaseInsensitive))
            throw Error(Messages::tr(
                            "%1: Table '%2' has no column RowKey, by which its rows are told apart "
                            "(see the shipped server schema)")
                            .arg(queryName, readingsTable));
        return rowKey();
    }

    QString shownValue(const ColumnInfo &column, int length) const override
    {
        // A column holds values of its own type only.
        if (column.kind != ColumnKind::Text)
            return quoteIdentifier(column.name);
        return QStringLiteral("substr(%1::text, 1, %2)")
            .arg(quoteIdentifier(column.name))
            .arg(length);
    }

    // The driver decodes each text the server sends and drops a U+FEFF that starts it, which in
    // an ID is the ID's own: texts are fetched as their UTF-8 bytes and decoded here, whole.
    QString selected(const ColumnInfo &column, const QString &expression) const override
    {
        return holdsCharacters(column) ? QStringLiteral("convert_to(%1, 'UTF8')").arg(expression)
                                       : expression;
    }
    QVariant fetched(const ColumnInfo &column, const QVariant &value) const override
    {
        if (!holdsCharacters(column) || value.metaType() != QMetaType::fromType<QByteArray>())
            return value;
        if (value.isNull())
            return QVariant(QMetaType::fromType<QString>());
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QVariant(QString(decode(value.toByteArray())));
    }

    QString sameAs() const override { return QStringLiteral("IS NOT DISTINCT FROM"); }

    int lockWait(Connection &) override { return m_lockWaitMs; }

    void setLockWait(const QSqlDatabase &, int ms) override
    {
        // On the connection open now, which may be a new one since the wait was shortened (a
        // read tried again after the server went away); a connection opened later takes it too.
        m_lockWaitMs = ms;
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!connectionLost(db)) {
            QSqlQuery query(db);
            query.exec(lockTimeout(ms));
        }
    }

    // lock_not_available: a lock_timeout ran out. Only the last statement's own failure counts:
    // a later one that never reached the server (no connection) is never taken for a lock.
    bool lastWasBusy(Connection &connection) override
    {
        return connection.lastFailure().nativeErrorCode() == QLatin1String("55P03");
    }

    qint64 rowsBetween(Connection &connection, const QString &, qint64 low, qint64 high,
                       std::vector<std::pair<qint64, qint64>> &gaps) override
    {
        // The server counts by reading every row: on a large table the keys' span stands in,
        // less the gaps found at evenly spaced keys. The row key is handed out in order, and a
        // gap is left only by rows deleted or a store rolled back (a large import rolled back
        // leaves one as wide as the import): every gap wider than the probes' spacing is found
        // and counted out before the rows are shown; the model corrects its count for the
        // narrower ones as it reads the rows.
        const quint64 span = quint64(high) - quint64(low) + 1;
        if (span > countedSpan && span <= quint64(std::numeric_limits<qint64>::max()) &&
            rowKeyIndexed(connection)) {
            const qint64 spacing = qint64(std::max<quint64>(span / gapProbes, 256));
            QSqlQuery around = connection.run(
                QStringLiteral("SELECT (SELECT max(%1) FROM %2 WHERE %1 < probe), "
                               "(SELECT min(%1) FROM %2 WHERE %1 >= probe) "
                               "FROM generate_series(?::bigint, ?::bigint, ?::bigint) AS p(probe)")
                    .arg(rowKey(), quoteIdentifier(readingsTable)),
                {low + spacing, high - 1, spacing});
            quint64 missing = 0;
            while (nextRow(around)) {
                if (around.value(0).isNull() || around.value(1).isNull())
                    continue;
                const qint64 before = around.value(0).toLongLong();
                const qint64 after = around.value(1).toLongLong();
                if (after - before <= 1 || (!gaps.empty() && gaps.back().second >= before + 1))
                    continue; // a key there, or the gap the last probe found
                gaps.emplace_back(before + 1, after - 1);
                missing += quint64(after - before - 1);
            }
            return qint64(span - missing);
        }
        if (span > countedSpan && span <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(span);
        QSqlQuery count = connection.run(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 >= ? "
                                                        "AND %2 <= ?")
                                             .arg(quoteIdentifier(readingsTable), rowKey()),
                                         {low, high});
        return nextRow(count) ? count.value(0).toLongLong() : 0;
    }

    QString version(Connection &connection) override
    {
        // Moves on whenever any transaction on the server ends.
        QSqlQuery query = connection.run(QStringLiteral("SELECT pg_current_snapshot()::text"));
        return nextRow(query) ? query.value(0).toString() : QString();
    }

    void beginWrite(Connection &connection) override
    {
        connection.begin();
        try {
            // Other writers wait until this transaction ends; readers go on.
            connection
                .run(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                         .arg(quoteIdentifier(readingsTable)))
                .finish();
        } catch (...) {
            connection.rollback();
            throw;
        }
    }

    QString noTableText() const override
    {
        return QStringLiteral("relation \"%1\" does not exist").arg(readingsTable);
    }

    // In the server's database, or the schema first on its search path.
    void createReadingsTable(Connection &connection, const QString &schemaText) override
    {
        connection.begin();
        try {
            QSqlQuery existing = connection.run(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"),
                                                {quoteIdentifier(readingsTable)});
            if (nextRow(existing) && existing.value(0).toBool())
                throw Error(QStringLiteral(
                    "a readings table exists already; init never touches an existing table"));
            existing.finish();
            // The schema's statements one by one, without its comments: the driver prepares
            // each statement it runs.
            QString schema;
            for (const QString &line : schemaText.split(QLatin1Char('\n')))
                if (!line.trimmed().startsWith(QLatin1String("--")))
                    schema += line + QLatin1Char('\n');
            for (const QString &statement : schema.split(QLatin1Char(';')))
                if (!statement.trimmed().isEmpty())
                    connection.run(statement.trimmed()).finish();
            connection.commit();
        } catch (...) {
            connection.rollback();
            throw;
        }
    }

    // The five columns and their types, the row key, the index on (ID, ReadNum).
    void checkTable(Connection &connection, TableReport &report) override
    {
        connection.database(); // an unreachable server or a refused login fails here
        {
            QSqlQuery version = connection.run(QStringLiteral("SHOW server_version"));
            report.ok(QStringLiteral("server %1")
                          .arg(nextRow(version) ? version.value(0).toString() : QString()));
        }

        QVector<Attribute> columns;
        ReadingsShape shape;
        try {
            connection.readingsColumns(&shape);
            columns = attributesOf(connection);
            report.ok(QStringLiteral("table %1").arg(readingsTable));
        } catch (const Error &error) {
            report.problem(QStringLiteral("table %1: %2").arg(readingsTable, error.message()));
            return;
        }

        // The types hold the rules the SQLite schema checks: integer is 32 bits, dates are dates.
        const QList<QPair<QString, QStringList>> expected{
            {Column::ID, {QStringLiteral("text")}},
            {Column::ReadNum, {QStringLiteral("integer")}},
            {Column::UseNum, {QStringLiteral("bigint")}},
            {Column::Dat1, {QStringLiteral("date")}},
            {Column::Dat2, {QStringLiteral("date")}},
            {QStringLiteral("RowKey"), {QStringLiteral("bigint")}},
        };
        for (const auto &want : expected) {
            const auto found = std::find_if(columns.cbegin(), columns.cend(), [&](const auto &c) {
                return c.name.compare(want.first, Qt::CaseInsensitive) == 0;
            });
            if (found == columns.cend())
                report.problem(QStringLiteral("column %1 is missing").arg(want.first));
            else if (!want.second.contains(found->type))
                report.problem(
                    QStringLiteral("column %1 is of type '%2'; it must be %3")
                        .arg(found->name, found->type, want.second.join(QLatin1String(" or "))));
            else if (want.first == QLatin1String("RowKey") && !shape.rowKeyProblem.isEmpty())
                report.problem(shape.rowKeyProblem +
                               QStringLiteral("; meter-entry refuses the table"));
            else
                report.ok(QStringLiteral("column %1 %2").arg(found->name, found->type));
        }

        QSqlQuery index = connection.run(
            QStringLiteral("SELECT count(*) FROM pg_index i WHERE i.indrelid = "
                           "to_regclass(?) AND i.indpred IS NULL "
                           "AND array_length(i.indkey, 1) >= 2 "
                           "AND (SELECT lower(attname) FROM pg_attribute WHERE attrelid "
                           "= i.indrelid AND attnum = i.indkey[0]) = 'id' "
                           "AND (SELECT lower(attname) FROM pg_attribute WHERE attrelid "
                           "= i.indrelid AND attnum = i.indkey[1]) = 'readnum'"),
            {quoteIdentifier(readingsTable)});
        if (nextRow(index) && index.value(0).toLongLong() > 0)
            report.ok(QStringLiteral("index on (ID, ReadNum)"));
        else
            report.problem(QStringLiteral(
                "no index on (ID, ReadNum): looking up a previous reading reads the whole "
                "table (CREATE INDEX readings_by_user ON readings (ID, ReadNum))"));
    }

    ReadingsShape readingsShape(Connection &connection) override
    {
        const QString table = quoteIdentifier(readingsTable);
        ReadingsShape shape;
        QSqlQuery kind = connection.run(
            QStringLiteral("SELECT relkind FROM pg_class WHERE oid = to_regclass(?)"), {table});
        if (!nextRow(kind))
            return shape;
        const QString relkind = kind.value(0).toString();
        kind.finish();
        shape.type = relkind == QLatin1String("r") || relkind == QLatin1String("p")
                         ? QStringLiteral("table")
                     : relkind == QLatin1String("v") ? QStringLiteral("view")
                     : relkind == QLatin1String("m") ? Messages::tr("materialized view")
                     : relkind == QLatin1String("f") ? Messages::tr("foreign table")
                                                     : QStringLiteral("relation");

        // Generated columns are never written; the row key is never shown. A new row's key
        // must be one no other row has: an identity column's or a sequence's next number.
        QVector<ColumnInfo> columns;
        for (const Attribute &column : attributesOf(connection)) {
            const bool rowKey = column.name.compare(rowKeyColumn, Qt::CaseInsensitive) == 0;
            if (rowKey && !column.numbered)
                shape.rowKeyProblem =
                    Messages::tr("column %1 is neither an identity column nor numbered by a "
                                 "sequence, so a new row gets no key of its own and could not "
                                 "be found again once stored (see the shipped server schema)")
                        .arg(column.name);
            if (column.generated || rowKey)
                shape.hiddenColumns << column.name;
            else
                columns.append({column.name, kindOfDeclaredType(column.type), column.type});
        }
        shape.columns = Columns(std::move(columns));

        QSqlQuery triggers = connection.run(
            QStringLiteral(
                "SELECT tgname FROM pg_trigger WHERE tgrelid = to_regclass(?) AND NOT tgisinternal "
                "ORDER BY tgname"),
            {table});
        while (nextRow(triggers))
            shape.triggers << triggers.value(0).toString();
        return shape;
    }

    StoredRow insertRow(Connection &connection, const QStringList &names,
                        const QVariantList &values, const Unchanged *unchanged) override
    {
        if (unchanged) {
            // An earlier recording of this user whose commit went unanswered is settled first:
            // the same reading again is that row, never a second one. Other users' recordings
            // never wait for it.
            const QVariant reading = valueOf(names, values, unchanged->readNumColumn);
            UnconfirmedRecordings kept(m_connection);
            for (const UnconfirmedRecording &earlier : kept.ofUser(unchanged->user)) {
                const Outcome outcome = outcomeOf(connection, earlier); // throws while away
                if (outcome == Outcome::Unknown)
                    throw Error(notConfirmedText(earlier, notFinishedText()));
                kept.remove(earlier);
                if (outcome == Outcome::Stored && sameReading(earlier.reading, reading))
                    return {earlier.key, true};
            }
        }
        connection.begin();
        UnconfirmedRecording attempt;
        try {
            if (unchanged) {
                // Under READ COMMITTED two desks could both see the same greatest reading: one
                // lock per user, held to the end of the transaction, puts them one after the
                // other, and the check below then sees the other desk's committed row.
                connection
                    .run(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"),
                         {unchanged->user})
                    .finish();
                QSqlQuery greatest = connection.run(
                    QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3 = ?")
                        .arg(quoteIdentifier(unchanged->readNumColumn),
                             quoteIdentifier(readingsTable), quoteIdentifier(unchanged->idColumn)),
                    {unchanged->user});
                const QVariant now = nextRow(greatest) ? greatest.value(0) : QVariant();
                greatest.finish();
                if (!sameReading(now, unchanged->greatest))
                    throw Error(unchanged->refusal);
            }
            // The key and the transaction's id are the server's, handed out before the commit
            // and never again: by them the outcome of a commit whose answer is lost is found.
            const QString returning =
                QStringLiteral("RETURNING %1, pg_current_xact_id()::text").arg(rowKey());
            const QString sql =
                names.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES %2")
                          .arg(quoteIdentifier(readingsTable), returning)
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) %4")
                          .arg(quoteIdentifier(readingsTable), names.join(QLatin1String(", ")),
                               QStringList(names.size(), QStringLiteral("?"))
                                   .join(QLatin1String(", ")),
                               returning);
            QSqlQuery insert = connection.run(sql, values);
            if (!nextRow(insert))
                throw Error(Messages::tr("The row was not stored"));
            attempt.key = insert.value(0).toLongLong();
            attempt.transaction = insert.value(1).toLongLong();
            insert.finish();
        } catch (...) {
            connection.rollback();
            throw;
        }
        if (unchanged) {
            attempt.user = unchanged->user;
            attempt.reading = valueOf(names, values, unchanged->readNumColumn);
        }
        commitKnowingTheOutcome(connection, attempt, unchanged != nullptr);
        return {attempt.key, false};
    }

    QStringList settleUnconfirmed(Connection &connection) override
    {
        UnconfirmedRecordings kept(m_connection);
        QStringList lines;
        QString unreachable; // once the server can't be asked, the others aren't asked either
        for (const UnconfirmedRecording &earlier : kept.all()) {
            Outcome outcome = Outcome::Unknown;
            QString why = unreachable;
            if (unreachable.isEmpty()) {
                try {
                    outcome = outcomeOf(connection, earlier);
                    why = notFinishedText();
                } catch (const Error &error) {
                    unreachable = why = error.message();
                }
            }
            if (outcome == Outcome::Unknown) {
                lines << notConfirmedText(earlier, why);
                continue;
            }
            kept.remove(earlier);
            lines << (outcome == Outcome::Stored
                          ? Messages::tr("The recording of %2 for user '%1' is stored on the "
                                         "server.")
                          : Messages::tr("The recording of %2 for user '%1' is not stored on "
                                         "the server; record it again."))
                         .arg(earlier.user, earlier.reading.toString());
        }
        return lines;
    }

    // COPY instead of a statement per row (postgrescopy.cpp).
    std::unique_ptr<RowAppender> appender(Connection &connection, const QStringList &names,
                                          const QString &) override
    {
        return copyAppender(connection, handleOf(connection.database()), names);
    }
    std::unique_ptr<RowReader> reader(Connection &connection,
                                      const QVector<ColumnInfo> &columns) override
    {
        std::unique_ptr<RowReader> copy =
            copyReader(connection, handleOf(connection.database()), columns);
        return copy ? std::move(copy) : Engine::reader(connection, columns);
    }

private:
    // Whether an index leads with the row key, so that finding the key next to another is one
    // seek (a table made by hand may have none).
    bool rowKeyIndexed(Connection &connection)
    {
        QSqlQuery index = connection.run(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_index JOIN pg_attribute ON attrelid = "
                           "indrelid AND attnum = indkey[0] WHERE indrelid = to_regclass(?) AND "
                           "indpred IS NULL AND lower(attname) = ?)"),
            {quoteIdentifier(readingsTable), rowKeyColumn});
        return nextRow(index) && index.value(0).toBool();
    }

    enum class Outcome { Stored, NotStored, Unknown };

    // A commit whose answer was lost: the server is asked, on a new connection, whether the
    // transaction went through. When it can't be asked, a recording is kept unconfirmed, and
    // the next recording of the same user asks again before storing anything.
    void commitKnowingTheOutcome(Connection &connection, const UnconfirmedRecording &attempt,
                                 bool recording)
    {
        try {
            connection.commit();
            return;
        } catch (const Error &error) {
            if (!m_lostOnFailure)
                throw;
            connection.close();
            Outcome outcome = Outcome::Unknown;
            try {
                outcome = outcomeOf(connection, attempt);
            } catch (const Error &) {
            }
            if (outcome == Outcome::Stored)
                return;
            // The server's text first, as the engine's own; what it means for the recording on
            // a line of its own.
            if (outcome == Outcome::NotStored)
                throw Error(error.message(),
                            Messages::tr("The recording was not stored; record again."));
            if (!recording)
                throw;
            try {
                UnconfirmedRecordings(m_connection).add(attempt);
            } catch (const Error &unkept) {
                throw Error(error.message(),
                            Messages::tr("The server did not confirm the recording, and it could "
                                         "not be noted (%1): look in the grid whether it was "
                                         "stored before recording it again.")
                                .arg(unkept.message()));
            }
            throw Error(error.message(),
                        Messages::tr("The server did not confirm the recording. Recording it "
                                     "again stores it only if it was not stored."));
        }
    }

    // Whether the transaction that stored `attempt` went through. One that the server is still
    // running (its session lost without a word, until the server ends it) is waited for, up to
    // a bound; throws the server's error when it can't be asked.
    Outcome outcomeOf(Connection &connection, const UnconfirmedRecording &attempt)
    {
        QDeadlineTimer deadline(settleWaitMs);
        for (;;) {
            // A transaction id the server has not handed out yet (a server restored from an
            // older backup) has no status here.
            QSqlQuery status = connection.run(
                QStringLiteral("SELECT CASE WHEN x < pg_snapshot_xmax(pg_current_snapshot()) "
                               "THEN pg_xact_status(x) END FROM (SELECT ?::text::xid8 AS x) t"),
                {QString::number(attempt.transaction)});
            const QString state = nextRow(status) ? status.value(0).toString() : QString();
            status.finish();
            if (state == QLatin1String("committed"))
                return Outcome::Stored;
            if (state == QLatin1String("aborted"))
                return Outcome::NotStored;
            if (state != QLatin1String("in progress"))
                return rowThere(connection, attempt) ? Outcome::Stored : Outcome::NotStored;
            if (deadline.hasExpired())
                return Outcome::Unknown;
            QThread::msleep(100);
        }
    }

    // For a transaction too old for the server to know: the row is there with its key, and
    // holds the recording's user and reading.
    bool rowThere(Connection &connection, const UnconfirmedRecording &attempt)
    {
        const Columns columns = connection.readingsColumns();
        QSqlQuery found = connection.run(
            QStringLiteral("SELECT %3, %4 FROM %1 WHERE %2 = ?")
                .arg(quoteIdentifier(readingsTable), rowKey(),
                     quoteIdentifier(columns.at(columns.require(readingsTable, Column::ID)).name),
                     quoteIdentifier(
                         columns.at(columns.require(readingsTable, Column::ReadNum)).name)),
            {attempt.key});
        const bool there = nextRow(found) && (attempt.user.isNull() ||
                                              (found.value(0).toString() == attempt.user &&
                                               sameReading(found.value(1), attempt.reading)));
        found.finish();
        return there;
    }

    static QString notFinishedText() { return Messages::tr("the server has not finished it yet"); }

    static QString notConfirmedText(const UnconfirmedRecording &earlier, const QString &why)
    {
        return Messages::tr("The server has not confirmed the recording of %2 for user '%1' "
                            "(%3). Recording it again stores it only if it was not stored.")
            .arg(earlier.user, earlier.reading.toString(), why);
    }

    static QVariant valueOf(const QStringList &names, const QVariantList &values,
                            const QString &column)
    {
        const int index = names.indexOf(quoteIdentifier(column));
        return index < 0 ? QVariant() : values.value(index);
    }

    QString m_connection;
    QString m_name; // the open connection's, in QSqlDatabase's list
    int m_lockWaitMs = lockWaitMs;
    bool m_lostOnFailure = false; // the last failed statement found the connection gone
};

} // namespace

std::unique_ptr<Engine> postgresEngine(const QString &connection)
{
    // Before Qt's driver is asked for: without libpq it would only say it is not loaded.
    pq();
    return std::make_unique<PostgresEngine>(connection);
}

bool hasServerEngine()
{
    return true;
}

void checkServerConnection(const QString &connection)
{
    bool password = false;
    for (const auto &[keyword, value] : connectionOptions(connection))
        if (keyword == QLatin1String("password") && !value.isEmpty())
            password = true;
    // A password written here would sit in clear in a file every desk can read.
    if (password)
        throw Error(Messages::tr("The server connection string must not hold a password: keep it "
                                 "in the .pgpass file or the service file"));
    // Qt's driver hands the string on with ';' turned into blanks.
    if (connection.contains(QLatin1Char(';')))
        throw Error(Messages::tr("The server connection string must not hold a ';'"));
}
