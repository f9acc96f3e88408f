/*
 * Keeps a schema on a real server for one fixture, over a libpq session that stays open from
 * constructor to destructor. The constructor creates the schema and makes it that session's search
 * path, so unqualified table names in exec(), addReading() and rows() resolve there; connection()
 * gives other sessions the same path. Those three go through run(), which ends the program on a
 * failure, while serverReachable() and holdLock() open sessions of their own and report failure to
 * the caller.
 */
#include "servertable.h"

#include "pqlibrary.h"

#include <QAtomicInteger>
#include <QCoreApplication>

#include <cstdio>

namespace {

PGconn *connect(const QByteArray &connection)
{
    PGconn *conn = pq().PQconnectdb(connection.constData());
    if (pq().PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the message along with the connection.
        const QByteArray message = pq().PQerrorMessage(conn);
        pq().PQfinish(conn);
        qFatal("test server: %s", message.constData());
    }
    return conn;
}

// Runs a statement, with the values bound as text; the result is the caller's to clear.
PGresult *run(PGconn *conn, const QString &sql, const QList<QByteArray> &values = {})
{
    const QByteArray text = sql.toUtf8();
    QVector<const char *> params;
    // The pointers borrow from `values`, which outlives the call; a null QByteArray is bound as
    // SQL NULL, an empty one as empty text.
    for (const QByteArray &value : values)
        params << (value.isNull() ? nullptr : value.constData());
    // PQexec accepts several statements in one string, which the constructor needs; PQexecParams
    // takes just one.
    PGresult *result = values.isEmpty()
                           ? pq().PQexec(conn, text.constData())
                           : pq().PQexecParams(conn, text.constData(), int(params.size()), nullptr,
                                               params.constData(), nullptr, nullptr, 0);
    const ExecStatusType status = pq().PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QByteArray message = pq().PQresultErrorMessage(result);
        pq().PQclear(result);
        qFatal("fixture SQL failed: %s\n%s", message.constData(), text.constData());
    }
    return result;
}

} // namespace

bool ServerTable::serverReachable()
{
    PGconn *conn = pq().PQconnectdb("connect_timeout=5");
    const bool ok = pq().PQstatus(conn) == CONNECTION_OK;
    pq().PQfinish(conn);
    return ok;
}

int ServerTable::holdLock(const QString &connection, bool exclusive,
                          const std::function<void()> &release)
{
    PGconn *conn = pq().PQconnectdb(connection.toUtf8().constData());
    // ACCESS EXCLUSIVE blocks plain SELECTs too, EXCLUSIVE lets them through. Either lock lasts as
    // long as its transaction, hence the BEGIN.
    const QByteArray sql = exclusive ? "BEGIN; LOCK TABLE readings IN ACCESS EXCLUSIVE MODE"
                                     : "BEGIN; LOCK TABLE readings IN EXCLUSIVE MODE";
    PGresult *result = pq().PQexec(conn, sql.constData());
    if (pq().PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "lock: %s\n", pq().PQerrorMessage(conn));
        return 1;
    }
    pq().PQclear(result);
    std::puts("locked");
    // Piped stdout is buffered, so without the flush the line could stay unseen while the lock is
    // held.
    std::fflush(stdout);
    release();
    pq().PQclear(pq().PQexec(conn, "ROLLBACK"));
    pq().PQfinish(conn);
    return 0;
}

ServerTable::ServerTable()
{
    static QAtomicInteger<int> counter;
    // Process id and counter keep concurrent programs and fixtures apart: the first fixture of
    // process 4711 gets test_4711_1.
    m_schema = QStringLiteral("test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_conn = connect("");
    pq().PQclear(
        run(m_conn,
            QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; "
                           "CREATE SCHEMA %1; SET search_path = %1")
                .arg(m_schema)));
}

ServerTable::~ServerTable()
{
    // Bypasses run(), so a failed drop doesn't end the program.
    pq().PQclear(pq().PQexec(
        m_conn, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema).toUtf8().constData()));
    pq().PQfinish(m_conn);
}

QString ServerTable::connection() const
{
    return QStringLiteral("options='-csearch_path=%1'").arg(m_schema);
}

void ServerTable::exec(const QString &sql) const
{
    pq().PQclear(run(m_conn, sql));
}

void ServerTable::addReading(const QString &id, qint64 reading, const QString &dat1) const
{
    pq().PQclear(run(
        m_conn,
        QStringLiteral(
            "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES ($1, $2, 0, $3, $3)"),
        {id.toUtf8(), QByteArray::number(reading), dat1.toUtf8()}));
}

QStringList ServerTable::rows(const QString &sql) const
{
    PGresult *result = run(m_conn, sql);
    QStringList rows;
    for (int r = 0; r < pq().PQntuples(result); ++r) {
        QStringList values;
        for (int c = 0; c < pq().PQnfields(result); ++c)
            values << (pq().PQgetisnull(result, r, c)
                           ? QStringLiteral("NULL")
                           : QString::fromUtf8(pq().PQgetvalue(result, r, c)));
        rows << values.join(QLatin1Char('|'));
    }
    pq().PQclear(result);
    return rows;
}
