#include "connection.h"

#include "engine.h"

#include <QAtomicInteger>
#include <QSqlError>

namespace {

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("meter-entry-%1").arg(++counter);
}

bool isRead(const QString &sql)
{
    const QString start = sql.left(7).toUpper();
    return start.startsWith(QLatin1String("SELECT")) || start.startsWith(QLatin1String("PRAGMA"));
}

} // namespace

QString engineText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

bool nextRow(QSqlQuery &query)
{
    if (query.next())
        return true;
    const QSqlError error = query.lastError();
    if (error.isValid()) {
        query.finish();
        throw Error(engineText(error));
    }
    return false;
}

Connection::Connection(TableAddress address)
    : m_address(std::move(address)), m_engine(Engine::create(m_address)), m_name(uniqueConnectionName())
{
}

Connection::~Connection() { close(); }

void Connection::close()
{
    if (!m_open)
        return;
    {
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
        m_engine->open(m_name);
        m_open = true;
    }
    return QSqlDatabase::database(m_name, false);
}

QSqlQuery Connection::tryRun(const QString &sql, const QVariantList &values, QSqlError &error)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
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
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError();
        query.finish();
    }
    return query;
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
        close();
        error = QSqlError();
        query = tryRun(sql, values, error);
    }
    if (error.isValid()) {
        m_engine->failed(QSqlDatabase::database(m_name, false), error);
        throw Error(m_engine->errorText(error));
    }
    return query;
}

void Connection::checkValues(const QVariantList &values) const { m_engine->checkValues(values); }

Columns Connection::readingsColumns() { return m_engine->readingsColumns(*this); }

QString Connection::rowKey() const { return m_engine->rowKey(); }

qint64 Connection::insertRow(const QStringList &names, const QVariantList &values,
                             const Unchanged *unchanged)
{
    return m_engine->insertRow(*this, names, values, unchanged);
}

void Connection::begin()
{
    QSqlDatabase db = database();
    if (!db.transaction()) {
        const QSqlError error = db.lastError();
        m_engine->failed(db, error);
        throw Error(m_engine->errorText(error));
    }
    m_inTransaction = true;
}

void Connection::beginWrite() { m_engine->beginWrite(*this); }

void Connection::beginImmediate()
{
    run(QStringLiteral("BEGIN IMMEDIATE")).finish();
    m_inTransaction = true;
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    m_inTransaction = false;
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        if (db.isOpen())
            db.rollback();
        m_engine->failed(db, error);
        throw Error(m_engine->errorText(error));
    }
}

void Connection::rollback() noexcept
{
    m_inTransaction = false;
    if (!m_open)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.rollback();
}

QString quoteIdentifier(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}
