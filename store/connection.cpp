/*
 * Runs SQL for the readings table over one Qt connection that is opened at first use, and leaves
 * to the engine whatever differs between SQLite and PostgreSQL. Statements get their handle from
 * database(), which may drop the connection and open another, so kept queries last only as long as
 * the connection under them. A statement that can't be prepared or run ends in fail(), which
 * throws the engine's text. While m_inTransaction is set, database() doesn't replace an open
 * connection and no read is retried, since a new connection would lack the transaction's earlier
 * work.
 */
#include "connection.h"

#include "engine.h"

#include <QAtomicInteger>
#include <QSqlError>

namespace {

QString uniqueConnectionName()
{
    // Qt keeps connections in one registry for the whole process, where a second one of the same
    // name would replace the first. The atomic counter keeps names apart across threads too.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("meter-entry-%1").arg(++counter);
}

// Only a lost server connection is tried again, and a server's reads all begin so.
bool isRead(const QString &sql)
{
    // Goes by the first six characters alone, so a query that starts with WITH or a space counts
    // as no read and isn't retried.
    return sql.left(6).toUpper() == QLatin1String("SELECT");
}

} // namespace

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

QString timeLimitText(int limitMs)
{
    return Messages::tr("a statement on the table did not finish within %1 seconds and was stopped")
        .arg(limitMs / 1000.0);
}

// How long the last statement may have run, for the message of one stopped at its limit.
thread_local int lastTimeLimitMs = Connection::defaultTimeLimitMs;

bool nextRow(QSqlQuery &query)
{
    if (query.next())
        return true;
    // next() gives false both at the end and on a failure; only the error tells them apart.
    const QSqlError error = query.lastError();
    if (error.isValid()) {
        query.finish();
        throw Error(stepFailureText(query, error, lastTimeLimitMs));
    }
    return false;
}

Connection::Connection(TableAddress address)
    : m_address(std::move(address)), m_engine(Engine::create(m_address)),
      m_name(uniqueConnectionName())
{
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (!m_open)
        return;
    m_kept.clear(); // before the connection they were prepared on
    {
        // This handle must be gone before removeDatabase(), which would otherwise find the
        // connection still in use; hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_open = false;
    m_inTransaction = false;
}

QSqlDatabase Connection::database()
{
    if (m_open && !m_inTransaction && m_engine->mustReopen(QSqlDatabase::database(m_name, false)))
        close();
    if (!m_open) {
        // When open() throws, m_open stays false and the generation unchanged, so the next use
        // tries again.
        m_engine->open(m_name, m_deadline);
        m_open = true;
        ++m_generation;
    }
    return QSqlDatabase::database(m_name, false);
}

void Connection::setTimeLimit(int ms)
{
    m_deadline.limitMs = ms;
    if (m_open)
        m_engine->timeLimitChanged(QSqlDatabase::database(m_name, false), ms);
}

// Hands a statement's failure back in `error` instead of throwing, so that run() can still decide
// on a second try. Opening the connection may throw.
QSqlQuery Connection::tryRun(const QString &sql, const QVariantList &values, QSqlError &error)
{
    m_lastFailure = QSqlError();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    lastTimeLimitMs = m_deadline.limitMs;
    // Without values the statement runs as it is: the server prepares only queries and data
    // changes, not a CREATE, LOCK or SHOW.
    if (values.isEmpty()) {
        if (!query.exec(sql)) {
            error = query.lastError();
            query.finish();
        }
        return query;
    }
    if (!query.prepare(sql)) {
        error = query.lastError();
        return query;
    }
    // Every text by the engine's rule, so that each text is stored and compared exactly.
    for (const QVariant &value : values)
        query.addBindValue(m_engine->textValue(value));
    if (!query.exec()) {
        error = query.lastError();
        query.finish();
    }
    return query;
}

void Connection::fail(const QSqlDatabase &db, const QSqlError &error)
{
    m_lastFailure = error;
    // failed() goes first: explanation() speaks of the failure it was last told.
    const QString text = m_engine->failed(db, error, m_deadline);
    throw Error(text, m_engine->explanation());
}

QSqlQuery Connection::run(const QString &sql, const QVariantList &values)
{
    m_engine->checkValues(values);
    QSqlError error;
    QSqlQuery query = tryRun(sql, values, error);
    if (error.isValid() && !m_inTransaction && isRead(sql) &&
        m_engine->connectionLost(QSqlDatabase::database(m_name, false))) {
        // The server went away since the last use (a restart, a network cut): a read changes
        // nothing, so it is tried once on a new connection.
        query = QSqlQuery();
        // The failed query was let go above, so that it no longer uses the connection being
        // removed.
        close();
        error = QSqlError();
        query = tryRun(sql, values, error);
    }
    if (error.isValid())
        fail(QSqlDatabase::database(m_name, false), error);
    return query;
}

QSqlQuery &Connection::runKept(const QString &sql, const QVariantList &values)
{
    m_engine->checkValues(values);
    for (bool retried = false;; retried = true) {
        m_lastFailure = QSqlError();
        const QSqlDatabase db = database(); // may open afresh, dropping what was kept
        lastTimeLimitMs = m_deadline.limitMs;
        auto kept = m_kept.find(sql);
        QSqlError error;
        if (kept == m_kept.end()) {
            auto query = std::make_unique<QSqlQuery>(db);
            query->setForwardOnly(true);
            if (query->prepare(sql))
                kept = m_kept.emplace(sql, std::move(query)).first;
            else
                error = query->lastError();
        }
        if (!error.isValid()) {
            QSqlQuery &query = *kept->second;
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, m_engine->textValue(values[i]));
            if (query.exec())
                return query;
            error = query.lastError();
            // The failed statement stays in the map for the next run; finish() makes it give up
            // its locks.
            query.finish();
        }
        // As in run(): a read that finds the server gone is tried once on a new connection.
        if (!retried && !m_inTransaction && isRead(sql) &&
            m_engine->connectionLost(QSqlDatabase::database(m_name, false))) {
            close();
            // The second pass finds the map empty and prepares the statement anew; with `retried`
            // now set, another failure goes to fail(), which never returns.
            continue;
        }
        fail(QSqlDatabase::database(m_name, false), error);
    }
}

QSqlQuery Connection::prepare(const QString &sql)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(QSqlDatabase::database(m_name, false), query.lastError());
    return query;
}

void Connection::exec(QSqlQuery &query, const QVariantList &values)
{
    m_engine->checkValues(values);
    lastTimeLimitMs = m_deadline.limitMs;
    // Unlike run(), this binds the values as they stand; texts that need the engine's rule must
    // have gone through textValue() already.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(QSqlDatabase::database(m_name, false), error);
    }
}

void Connection::checkValues(const QVariantList &values) const
{
    m_engine->checkValues(values);
}

QVariant Connection::textValue(const QVariant &text) const
{
    return m_engine->textValue(text);
}

ReadingsShape Connection::readingsShape()
{
    return m_engine->readingsShape(*this);
}

Columns Connection::readingsColumns(ReadingsShape *shapeOut)
{
    ReadingsShape shape = readingsShape();
    // Filled before the checks below, so the caller has the shape even when this throws.
    if (shapeOut)
        *shapeOut = shape;
    if (shape.type.isEmpty())
        throw Error(m_engine->noTableText());
    if (shape.type != QLatin1String("table") || shape.withoutRowid)
        throw Error(
            Messages::tr("%1 is a %2, not a plain table: readings are stored only in a "
                         "plain table")
                .arg(readingsTable, shape.withoutRowid ? Messages::tr("table without row numbers")
                                    : shape.type == QLatin1String("virtual")
                                        ? Messages::tr("virtual table")
                                    : shape.type == QLatin1String("view") ? Messages::tr("view")
                                                                          : shape.type));
    return shape.columns;
}

QString Connection::rowKey() const
{
    return m_engine->rowKey();
}

StoredRow Connection::insertRow(const QStringList &names, const QVariantList &values,
                                const Unchanged *unchanged)
{
    return m_engine->insertRow(*this, names, values, unchanged);
}

QStringList Connection::settleUnconfirmed()
{
    return m_engine->settleUnconfirmed(*this);
}

void Connection::begin()
{
    m_lastFailure = QSqlError();
    QSqlDatabase db = database();
    lastTimeLimitMs = m_deadline.limitMs;
    if (!db.transaction())
        fail(db, db.lastError());
    m_inTransaction = true;
}

void Connection::beginWrite()
{
    m_engine->beginWrite(*this);
}

void Connection::beginWith(const QString &statement)
{
    // run() throws when the statement fails, so the flag is set only for a transaction that did
    // begin.
    run(statement).finish();
    m_inTransaction = true;
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Cleared before the attempt, so that even after a failed commit the next use may reopen the
    // connection.
    m_inTransaction = false;
    m_lastFailure = QSqlError();
    if (!db.commit()) {
        // Copied before the rollback, which could replace it. The rollback is needed because
        // SQLite can refuse a commit over a lock and leave the transaction open.
        const QSqlError error = db.lastError();
        if (db.isOpen())
            db.rollback();
        fail(db, error);
    }
}

void Connection::rollback() noexcept
{
    m_inTransaction = false;
    // With the connection closed there is nothing to undo, and opening one here could throw out of
    // a noexcept method.
    if (!m_open)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.rollback();
}

QString quoteIdentifier(QString name)
{
    // A quote inside a name is doubled: a"b becomes "a""b".
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}
