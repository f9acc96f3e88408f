/*
 * Makes a readings table on either engine and lets a test fill and query it through the same
 * calls. The constructor settles the engine: for PostgreSQL it creates m_server, and exec(),
 * addReading() and rows() hand their work to it; otherwise m_server stays null and each of these
 * calls opens the SQLite file anew and closes it again. SQL given to exec() and rows() passes
 * through translated() on its way to the server. Failing SQL ends the program through qFatal, so
 * callers have no error result to check.
 */
#include "tablefixture.h"

#include "servertable.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Closes the handle at the end of the scope, so the fixture holds no SQLite connection, and hence
// no lock, between calls.
struct Db {
    explicit Db(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &handle) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~Db() { sqlite3_close(handle); }
    sqlite3 *handle = nullptr;
};

QString readFile(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Any value but exactly "postgresql", an unset variable included, selects SQLite.
TableFixture::EngineKind TableFixture::testEngine()
{
    return qEnvironmentVariable("METER_TEST_ENGINE") == QLatin1String("postgresql")
               ? EngineKind::PostgreSQL
               : EngineKind::SQLite;
}

QString TableFixture::shippedSchema()
{
    return readFile(METER_SCHEMA_FILE);
}

QString TableFixture::shippedServerSchema()
{
    return readFile(METER_SERVER_SCHEMA_FILE);
}

QString TableFixture::schema(EngineKind engine)
{
    return engine == EngineKind::PostgreSQL ? shippedServerSchema() : shippedSchema();
}

// Both texts are pasted into SQL string literals, so the caller must double any quote in them.
// With `onlyId` "A1" the SQLite trigger gets WHEN NEW.ID = 'A1'; with an empty one the clause is
// left out and every insert is refused.
QString TableFixture::refusingTrigger(const QString &message, const QString &onlyId,
                                      EngineKind engine)
{
    // PostgreSQL triggers call a function. dropRefusingTrigger() leaves that function behind, so
    // OR REPLACE is what lets a test set the trigger again, with another message.
    if (engine == EngineKind::PostgreSQL)
        return QStringLiteral(
                   "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$BEGIN RAISE EXCEPTION '%1'; END$$; "
                   "CREATE TRIGGER refuse BEFORE INSERT ON readings FOR EACH ROW %2 "
                   "EXECUTE FUNCTION refuse();")
            .arg(message,
                 onlyId.isEmpty() ? QString() : QStringLiteral("WHEN (NEW.ID = '%1')").arg(onlyId));
    // RAISE(ABORT) undoes the failing statement but leaves an enclosing transaction open.
    return QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON readings %2 "
                          "BEGIN SELECT RAISE(ABORT, '%1'); END;")
        .arg(message,
             onlyId.isEmpty() ? QString() : QStringLiteral("WHEN NEW.ID = '%1'").arg(onlyId));
}

QString TableFixture::dropRefusingTrigger(EngineKind engine)
{
    // PostgreSQL trigger names belong to their table, so the table must be named; SQLite's stand
    // alone in the database.
    return engine == EngineKind::PostgreSQL ? QStringLiteral("DROP TRIGGER refuse ON readings;")
                                            : QStringLiteral("DROP TRIGGER refuse;");
}

TableFixture::TableFixture(EngineKind engine)
    : TableFixture(engine == EngineKind::PostgreSQL ? shippedServerSchema() : shippedSchema(),
                   engine)
{
}

TableFixture::TableFixture(const QString &sql, EngineKind engine) : m_engine(engine)
{
    if (m_engine == EngineKind::PostgreSQL) {
        // Asked before the ServerTable is made, because its constructor ends the program when it
        // can't connect, leaving no chance to skip.
        if (!ServerTable::serverReachable()) {
            if (qEnvironmentVariableIsSet("METER_REQUIRE_SERVER"))
                qFatal("no PostgreSQL server reachable through the PG* environment");
            // Run outside the test command, without a server: the suite is skipped (CTest's
            // SKIP_RETURN_CODE), never passed.
            std::fputs("SKIP: no PostgreSQL server reachable through the PG* environment\n",
                       stderr);
            std::exit(77);
        }
        m_server = std::make_unique<ServerTable>();
    }
    // Empty SQL gives a test a database without a readings table; on SQLite not even the file
    // exists yet.
    if (!sql.isEmpty())
        exec(sql);
}

// Defined here, where ServerTable is a complete type, as unique_ptr needs to delete it; the header
// just declares the class.
TableFixture::~TableFixture() = default;

TableAddress TableFixture::address() const
{
    return isServer() ? TableAddress::server(connection()) : TableAddress(path());
}

QString TableFixture::connection() const
{
    // Empty on SQLite, where address() uses the file's path instead.
    return m_server ? m_server->connection() : QString();
}

QString TableFixture::translated(const QString &sql) const
{
    if (!isServer())
        return sql;
    // The word boundaries leave longer names such as `rowids` alone.
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression integer(QStringLiteral("\\bINTEGER\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression typeOf(QStringLiteral("\\btypeof\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = sql;
    // SQL that mentions RowKey is taken to define the column itself. Otherwise "CREATE TABLE
    // readings (ReadNum INTEGER)" becomes "CREATE TABLE readings (RowKey bigint GENERATED ALWAYS
    // AS IDENTITY, ReadNum bigint)". The match needs that exact spacing, though not the case.
    if (!text.contains(QLatin1String("RowKey"), Qt::CaseInsensitive) &&
        text.contains(QLatin1String("CREATE TABLE readings ("), Qt::CaseInsensitive)) {
        // SQLite's INTEGER holds 64 bits, the server's bigint does.
        text.replace(integer, QStringLiteral("bigint"));
        text.replace(
            QStringLiteral("CREATE TABLE readings ("),
            QStringLiteral("CREATE TABLE readings (RowKey bigint GENERATED ALWAYS AS IDENTITY, "),
            Qt::CaseInsensitive);
    }
    // Turns "SELECT rowid, typeof(ID)" into "SELECT rowkey, pg_typeof(ID)". An existing pg_typeof(
    // stays as it is, since an underscore is a word character and leaves no boundary before
    // "typeof".
    return text.replace(rowid, QStringLiteral("rowkey"))
        .replace(typeOf, QStringLiteral("pg_typeof("));
}

void TableFixture::exec(const QString &sql) const
{
    if (m_server) {
        m_server->exec(translated(sql));
        return;
    }
    Db db(path());
    char *message = nullptr;
    if (sqlite3_exec(db.handle, sql.toUtf8().constData(), nullptr, nullptr, &message) !=
        SQLITE_OK) {
        // SQLite allocated the message, so it is copied and then released with sqlite3_free.
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        qFatal("fixture SQL failed: %s", qPrintable(text));
    }
}

void TableFixture::addReading(const QString &id, qint64 reading, const QString &dat1) const
{
    if (m_server) {
        m_server->addReading(id, reading, dat1);
        return;
    }
    // Bound, so that any user text (quotes, NUL characters) goes in as it is.
    Db db(path());
    sqlite3_stmt *statement = nullptr;
    // The consumption is a constant 0, and `dat1` is bound twice, to fill both date columns.
    const char *sql =
        "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES (?, ?, 0, ?, ?)";
    if (sqlite3_prepare_v2(db.handle, sql, -1, &statement, nullptr) != SQLITE_OK)
        qFatal("fixture insert failed: %s", sqlite3_errmsg(db.handle));
    const QByteArray idUtf8 = id.toUtf8();
    const QByteArray dateUtf8 = dat1.toUtf8();
    sqlite3_bind_text(statement, 1, idUtf8.constData(), int(idUtf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, reading);
    sqlite3_bind_text(statement, 3, dateUtf8.constData(), int(dateUtf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 4, dateUtf8.constData(), int(dateUtf8.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE)
        qFatal("fixture insert failed: %s", sqlite3_errmsg(db.handle));
    // Must come before `db` goes out of scope, as sqlite3_close refuses to close a connection with
    // an unfinalized statement.
    sqlite3_finalize(statement);
}

QStringList TableFixture::rows(const QString &sql) const
{
    if (m_server)
        return m_server->rows(translated(sql));
    Db db(path());
    sqlite3_stmt *statement = nullptr;
    // Compiles the first statement of `sql`; anything after it is not run on this engine.
    if (sqlite3_prepare_v2(db.handle, sql.toUtf8().constData(), -1, &statement, nullptr) !=
        SQLITE_OK)
        qFatal("fixture query failed: %s", sqlite3_errmsg(db.handle));
    QStringList result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // Tested first because sqlite3_column_text gives a null pointer for NULL, which would
            // end up looking like an empty text in the joined row.
            if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                values << QStringLiteral("NULL");
            else
                values << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
        }
        result << values.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    return result;
}

int TableFixture::count(const QString &where) const
{
    // With `where` "ReadNum > 5" this reads "SELECT count(*) FROM readings WHERE ReadNum > 5"; the
    // answer is one row holding one number as text.
    const QString sql = QStringLiteral("SELECT count(*) FROM readings") +
                        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    return rows(sql).value(0).toInt();
}
