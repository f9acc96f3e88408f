#include "connection.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// How long a statement waits for another program's lock before it fails.
constexpr int busyTimeoutMs = 5000;

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("meter-entry-%1").arg(++counter);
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

Connection::Connection(QString path) : m_path(std::move(path)), m_name(uniqueConnectionName()) {}

Connection::~Connection() { close(); }

void Connection::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // A file: URI with mode=rw opens an existing file and never creates one.
    QUrl uri = QUrl::fromLocalFile(m_path);
    uri.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        const QString text = engineText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(text);
    }
    m_open = true;
    ++m_generation;
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    }
#endif
    // A row reported stored must survive a crash or a power loss: every commit reaches the
    // disk before it returns. The rollback journal (the file's default) is kept; it works on
    // network drives, where WAL does not.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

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
    m_readOnly = false;
}

bool Connection::fileReplaced() const
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return true;
    return quint64(info.st_dev) != m_device || quint64(info.st_ino) != m_inode;
#else
    return false;
#endif
}

QSqlDatabase Connection::database()
{
    if (m_open && (m_readOnly || fileReplaced()))
        close();
    if (!m_open)
        open();
    return QSqlDatabase::database(m_name, false);
}

QSqlQuery Connection::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(engineText(query.lastError()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        // The engine opens a file it may not write read-only, and such a connection stays so.
        // Drop it, so that once the file is made writable the next try writes.
        if ((error.nativeErrorCode().toInt() & 0xff) == SQLITE_READONLY)
            m_readOnly = true;
        throw Error(engineText(error));
    }
    return query;
}

Columns Connection::readingsColumns()
{
    // Reading no row still asks the engine for the table, so a missing file, a file that is not
    // a database or a missing table fails here with the engine's own text.
    QSqlQuery probe = run(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdentifier(readingsTable)));
    probe.finish();

    QVector<ColumnInfo> columns;
    QSqlQuery info = run(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(readingsTable)));
    while (nextRow(info))
        columns.append({info.value(1).toString(), kindOfDeclaredType(info.value(2).toString())});
    return Columns(std::move(columns));
}

void Connection::begin()
{
    QSqlDatabase db = database();
    if (!db.transaction())
        throw Error(engineText(db.lastError()));
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.commit()) {
        const QString text = engineText(db.lastError());
        db.rollback();
        throw Error(text);
    }
}

void Connection::rollback() noexcept
{
    if (m_open)
        QSqlDatabase::database(m_name, false).rollback();
}

QString quoteIdentifier(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}
