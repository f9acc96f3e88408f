#include "connection.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// How long a statement waits for another program's lock before it fails.
constexpr int busyTimeoutMs = 5000;

// How many virtual machine steps run between two looks at the clock.
constexpr int stepsPerLook = 1000;

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("meter-entry-%1").arg(++counter);
}

int onProgress(void *data)
{
    auto *deadline = static_cast<Connection::Deadline *>(data);
    if (deadline->limitMs <= 0 || !deadline->timer.isValid() ||
        deadline->timer.elapsed() <= deadline->limitMs)
        return 0;
    deadline->expired = true;
    return 1; // the engine stops the statement with SQLITE_INTERRUPT
}

// Each statement's clock starts at its first step. A trigger's own program starts with a
// comment line and is part of the statement that fired it, so it restarts nothing.
int onTrace(unsigned, void *data, void *, void *x)
{
    const char *sql = static_cast<const char *>(x);
    if (sql && sql[0] == '-' && sql[1] == '-')
        return 0;
    auto *deadline = static_cast<Connection::Deadline *>(data);
    deadline->timer.start();
    deadline->expired = false;
    return 0;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QString timeLimitText(int limitMs)
{
    return QStringLiteral("a statement on the table did not finish within %1 seconds and was stopped")
        .arg(limitMs / 1000.0);
}

// How long the last statement may have run, for the message of one stopped at its limit.
thread_local int lastTimeLimitMs = Connection::defaultTimeLimitMs;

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
        if ((error.nativeErrorCode().toInt() & 0xff) == SQLITE_INTERRUPT)
            throw Error(timeLimitText(lastTimeLimitMs));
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
    const auto fail = [&](const QString &text) {
        db = QSqlDatabase();
        close();
        throw Error(text);
    };
    sqlite3 *handle = handleOf(db);
    if (!handle)
        fail(QStringLiteral("the SQLite driver gives no handle to its connection"));
    sqlite3_progress_handler(handle, stepsPerLook, &onProgress, &m_deadline);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &onTrace, &m_deadline);
    // A file the engine may not write is opened read-only, and such a connection stays so:
    // it is replaced once the file can be written.
    m_readOnly = sqlite3_db_readonly(handle, "main") == 1;

    // A row reported stored must survive a crash or a power loss: every commit reaches the
    // disk before it returns, and so does the removal of the rollback journal (EXTRA: without
    // it a power cut can bring the journal back and roll the stored row out). The rollback
    // journal (the file's default) is kept; it works on network drives, where WAL does not.
    const bool hasExtra = sqlite3_libversion_number() >= 3012000;
    const int wanted = hasExtra ? 3 : 2;
    QSqlQuery pragma(db);
    pragma.setForwardOnly(true);
    QString failure;
    if (!pragma.exec(hasExtra ? QStringLiteral("PRAGMA synchronous = EXTRA")
                              : QStringLiteral("PRAGMA synchronous = FULL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous")))
        failure = engineText(pragma.lastError());
    else if (!pragma.next() || pragma.value(0).toInt() != wanted)
        failure = QStringLiteral("the engine would not make the table's writes durable (PRAGMA "
                                 "synchronous is %1)").arg(pragma.value(0).toString());
    pragma = QSqlQuery();
    if (!failure.isEmpty())
        fail(failure);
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
    m_reopen = false;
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

bool Connection::fileWritable() const
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(m_path).constData(), W_OK) == 0;
#else
    return QFileInfo(m_path).isWritable();
#endif
}

QSqlDatabase Connection::database()
{
    if (m_open && (m_reopen || (m_readOnly && fileWritable()) || fileReplaced()))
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
    lastTimeLimitMs = m_deadline.limitMs;
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        const int code = error.nativeErrorCode().toInt() & 0xff;
        // A connection that found the file read-only stays so: drop it, so that once the file
        // is made writable the next try writes.
        if (code == SQLITE_READONLY)
            m_reopen = true;
        if (code == SQLITE_INTERRUPT && m_deadline.expired)
            throw Error(timeLimitText(m_deadline.limitMs));
        throw Error(engineText(error));
    }
    return query;
}

ReadingsShape Connection::readingsShape()
{
    // Reading nothing still opens the file, so a missing file or one that is not a database
    // fails here with the engine's own text.
    run(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 0")).finish();

    ReadingsShape shape;
    {
        QSqlQuery list = run(QStringLiteral("SELECT type, wr FROM pragma_table_list(?) WHERE schema = 'main'"), {readingsTable});
        if (nextRow(list)) {
            shape.type = list.value(0).toString();
            shape.withoutRowid = list.value(1).toInt() != 0;
        }
    }
    if (shape.type.isEmpty())
        return shape;

    // table_xinfo names every column; `hidden` is 1 for a virtual table's hidden column and 2
    // or 3 for a generated one. Only the others are stored columns a statement may name.
    QVector<ColumnInfo> columns;
    QSqlQuery info = run(QStringLiteral("SELECT name, type, hidden FROM pragma_table_xinfo(?, 'main')"), {readingsTable});
    while (nextRow(info)) {
        const QString name = info.value(0).toString();
        const QString type = info.value(1).toString();
        if (info.value(2).toInt() != 0)
            shape.hiddenColumns << name;
        else
            columns.append({name, kindOfDeclaredType(type), type});
    }
    shape.columns = Columns(std::move(columns));

    QSqlQuery triggers = run(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                                            "AND tbl_name = ? COLLATE NOCASE ORDER BY name"),
                             {readingsTable});
    while (nextRow(triggers))
        shape.triggers << triggers.value(0).toString();
    return shape;
}

Columns Connection::readingsColumns()
{
    ReadingsShape shape = readingsShape();
    if (shape.type.isEmpty())
        throw Error(QStringLiteral("no such table: %1").arg(readingsTable));
    if (shape.type != QLatin1String("table") || shape.withoutRowid)
        throw Error(QStringLiteral("%1 is a %2, not a plain table: readings are stored only in a "
                                   "plain table")
                        .arg(readingsTable, shape.withoutRowid ? QStringLiteral("table without row numbers")
                                            : shape.type == QLatin1String("virtual") ? QStringLiteral("virtual table")
                                                                                     : shape.type));
    return shape.columns;
}

void Connection::begin()
{
    QSqlDatabase db = database();
    lastTimeLimitMs = m_deadline.limitMs;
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
