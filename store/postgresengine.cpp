// A PostgreSQL server, for a site whose several desks share one readings table.
#include "connection.h"
#include "engine.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>

#include <libpq-fe.h>

#include <optional>

namespace {

// Bounds that keep a desk from hanging on an unreachable server or a cut network, in front of
// the site's own string so that the site can set them otherwise.
const QString connectionBounds = QStringLiteral(
    "connect_timeout=10 keepalives_idle=30 keepalives_interval=10 keepalives_count=3 "
    "tcp_user_timeout=30000 ");

// The session: a commit returns once the server has the row on disk; a lock is waited for as
// long as a recording waits for the SQLite file's lock. The statement time limit is the
// connection's (statement_timeout).
const QStringList sessionSettings = {
    QStringLiteral("SET synchronous_commit = on"),
    QStringLiteral("SET lock_timeout = '5s'"),
};

QString statementTimeout(int limitMs)
{
    return QStringLiteral("SET statement_timeout = %1").arg(qMax(limitMs, 0));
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

// The connection string in libpq's keyword form, the bounds first: a URI
// (postgresql://...) can't have keywords put in front of it.
QString withBounds(const QString &connection)
{
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &message);
    if (!options) {
        PQfreemem(message);
        return connectionBounds + connection; // libpq tells what is wrong when it connects
    }
    QString text = connectionBounds;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        QString value = QString::fromUtf8(option->val);
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\''), QLatin1String("\\'"));
        text += QStringLiteral(" %1='%2'").arg(QString::fromUtf8(option->keyword), value);
    }
    PQconninfoFree(options);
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

// A recording whose commit was sent but not answered, and that could not be looked for yet.
struct Unconfirmed {
    qint64 key = 0;
    QString user;
    QVariant reading;
};

class PostgresEngine : public Engine {
public:
    explicit PostgresEngine(QString connection) : m_connection(std::move(connection)) {}

    QSqlDatabase open(const QString &name, Connection::Deadline &deadline) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // The whole connection string goes to libpq as it stands; the database name, host and
        // user fields stay empty so that libpq takes them from it or from its environment.
        db.setConnectOptions(withBounds(m_connection));
        bool opened = db.open();
        QSqlError error = db.lastError();
        for (const QString &setting :
             sessionSettings + QStringList{statementTimeout(deadline.limitMs)}) {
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
        m_lastState = error.nativeErrorCode();
        return serverText(engineText(error));
    }

    bool connectionLost(const QSqlDatabase &db) const override
    {
        PGconn *handle = handleOf(db);
        return !handle || PQstatus(handle) != CONNECTION_OK;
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
            throw Error(QStringLiteral(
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

    int lockWait(Connection &) override { return -1; }
    void setLockWait(const QSqlDatabase &, int) override {}

    // lock_not_available: a lock_timeout ran out
    bool lastWasBusy(Connection &) override { return m_lastState == QLatin1String("55P03"); }

    qint64 rowsBetween(Connection &connection, qint64 low, qint64 high) override
    {
        // The server counts by reading every row: on a large table the keys' span stands in. The
        // row key is handed out in order and a gap is left only by a row deleted or a store
        // rolled back; the model corrects its count as it reads the rows.
        constexpr qint64 countedUpTo = 200000;
        if (high - low + 1 > countedUpTo)
            return high - low + 1;
        QSqlQuery count = connection.run(
            QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(readingsTable)));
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
                     : relkind == QLatin1String("m") ? QStringLiteral("materialized view")
                     : relkind == QLatin1String("f") ? QStringLiteral("foreign table")
                                                     : QStringLiteral("relation");

        // Generated columns are never written; the row key is never shown.
        QVector<ColumnInfo> columns;
        QSqlQuery info =
            connection.run(QStringLiteral("SELECT attname, format_type(atttypid, atttypmod), "
                                          "attgenerated <> '' FROM pg_attribute "
                                          "WHERE attrelid = to_regclass(?) AND attnum > 0 AND NOT "
                                          "attisdropped ORDER BY attnum"),
                           {table});
        while (nextRow(info)) {
            const QString name = info.value(0).toString();
            const QString type = info.value(1).toString();
            if (info.value(2).toBool() || name.compare(rowKeyColumn, Qt::CaseInsensitive) == 0)
                shape.hiddenColumns << name;
            else
                columns.append({name, kindOfDeclaredType(type), type});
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

    qint64 insertRow(Connection &connection, const QStringList &names, const QVariantList &values,
                     const Unchanged *unchanged) override
    {
        if (unchanged && m_unconfirmed) {
            const std::optional<qint64> earlier =
                resolveUnconfirmed(connection, *unchanged, names, values);
            if (earlier)
                return *earlier;
        }
        connection.begin();
        qint64 key = 0;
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
            const QString sql =
                names.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                          .arg(quoteIdentifier(readingsTable), rowKey())
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                          .arg(quoteIdentifier(readingsTable), names.join(QLatin1String(", ")),
                               QStringList(names.size(), QStringLiteral("?"))
                                   .join(QLatin1String(", ")),
                               rowKey());
            QSqlQuery insert = connection.run(sql, values);
            if (!nextRow(insert))
                throw Error(QStringLiteral("The row was not stored"));
            key = insert.value(0).toLongLong();
            insert.finish();
        } catch (...) {
            connection.rollback();
            throw;
        }
        commitKnowingTheOutcome(connection, key, unchanged, values, names);
        return key;
    }

private:
    // The key was handed out before the commit and is never handed out again, so after a
    // commit whose answer was lost, the row with that key is there exactly when the commit
    // went through. The user's lock is taken before looking: the lost transaction holds it
    // until the server has finished it either way.
    void commitKnowingTheOutcome(Connection &connection, qint64 key, const Unchanged *unchanged,
                                 const QVariantList &values, const QStringList &names)
    {
        try {
            connection.commit();
            return;
        } catch (const Error &error) {
            if (!m_lostOnFailure)
                throw;
            connection.close();
            const QString user = unchanged ? unchanged->user : QString();
            std::optional<bool> stored;
            try {
                stored = rowStored(connection, key, user);
            } catch (const Error &) {
            }
            if (stored && *stored)
                return;
            if (stored)
                throw Error(QStringLiteral("%1\nThe recording was not stored; record again.")
                                .arg(error.message()));
            if (!stored && unchanged) {
                m_unconfirmed =
                    Unconfirmed{key, user, valueOf(names, values, unchanged->readNumColumn)};
                throw Error(
                    QStringLiteral("%1\nThe server did not confirm the recording. Recording "
                                   "it again stores it only if it was not stored.")
                        .arg(error.message()));
            }
            throw;
        }
    }

    bool rowStored(Connection &connection, qint64 key, const QString &user)
    {
        connection.begin();
        try {
            if (!user.isNull())
                connection
                    .run(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"),
                         {user})
                    .finish();
            QSqlQuery found = connection.run(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                                 .arg(quoteIdentifier(readingsTable), rowKey()),
                                             {key});
            const bool exists = nextRow(found);
            found.finish();
            connection.commit();
            return exists;
        } catch (...) {
            connection.rollback();
            throw;
        }
    }

    // Before the next recording: when the unanswered one was stored after all and this is the
    // same reading of the same user again, it is that row, not a second one.
    std::optional<qint64> resolveUnconfirmed(Connection &connection, const Unchanged &unchanged,
                                             const QStringList &names, const QVariantList &values)
    {
        const Unconfirmed earlier = *m_unconfirmed;
        const bool stored =
            rowStored(connection, earlier.key, earlier.user); // throws while the server is away
        m_unconfirmed.reset();
        if (stored && earlier.user == unchanged.user &&
            sameReading(earlier.reading, valueOf(names, values, unchanged.readNumColumn)))
            return earlier.key;
        return std::nullopt;
    }

    static QVariant valueOf(const QStringList &names, const QVariantList &values,
                            const QString &column)
    {
        const int index = names.indexOf(quoteIdentifier(column));
        return index < 0 ? QVariant() : values.value(index);
    }

    QString m_connection;
    bool m_lostOnFailure = false; // the last failed statement found the connection gone
    QString m_lastState;          // the SQLSTATE of the last failed statement
    std::optional<Unconfirmed> m_unconfirmed;
};

} // namespace

std::unique_ptr<Engine> postgresEngine(const QString &connection)
{
    return std::make_unique<PostgresEngine>(connection);
}
