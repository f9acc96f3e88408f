// The SQLite file: the program's own engine, and the only one a site without a server uses.
#include "connection.h"
#include "engine.h"
#include "opendiagnosis.h"
#include "sqlitebulk.h"
#include "sqliteguard.h"
#include "tablereport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <algorithm>
#include <limits>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// How long a statement waits for another program's lock before it fails.
constexpr int busyTimeoutMs = 5000;

// How many evenly spaced keys must hold a row for a large table to be taken to hold every key.
constexpr qint64 denseProbes = 64;

// How many virtual machine steps run between two looks at the clock.
constexpr int stepsPerLook = 1000;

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
    takeGuardRefusal(); // a refusal names the statement it failed, never a later one
    return 0;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// A file name as SQLite's own open takes it: the system's bytes for the path on POSIX, UTF-8 on
// Windows (whose layer beneath SQLite converts it to the wide name).
QByteArray sqliteFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Makes the file at `path`, which must not exist yet: made here or not at all, even when another
// process races for the path (O_EXCL). Returns false with errno set.
bool createNewFile(const QString &path)
{
#ifdef Q_OS_WIN
    const int fd =
        ::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                 _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    ::_close(fd);
#else
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
#endif
    return true;
}

// Why the table must not be opened when Qt's SQLite driver runs another SQLite library than the
// program's own; empty when both are one. The program drives the driver's handle with its own
// SQLite calls (the time limit, the guarding layer, the durability checks), which is sound only
// then: two copies of the engine would also keep two sets of locks on one file. Asked once per
// process, on a connection in memory, before any table is opened.
QString otherSqliteLibrary()
{
    static const QString problem = [] {
        const QString name = QStringLiteral("meter-entry-sqlite-library");
        QString driverSource;
        QString driverVersion;
        QString failure;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (db.open()) {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                if (query.exec(QStringLiteral("SELECT sqlite_source_id(), sqlite_version()")) &&
                    query.next()) {
                    driverSource = query.value(0).toString();
                    driverVersion = query.value(1).toString();
                } else {
                    failure = engineText(query.lastError());
                }
            } else {
                failure = engineText(db.lastError());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty())
            return failure;
        return sqliteLibraryProblem(driverSource, driverVersion);
    }();
    return problem;
}

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(QString path) : m_path(std::move(path)) {}

    // Opens the file in steps, each of which may refuse it: the file itself (never created),
    // the driver's handle to it, the statement clock, durable writes.
    QSqlDatabase open(const QString &name, Connection::Deadline &deadline) override
    {
        m_readOnly = false;
        m_reopen = false;
        takeGuardRefusal(); // what an earlier connection met is not this one's
        if (const QString other = otherSqliteLibrary(); !other.isEmpty())
            throw Error(other);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        const auto fail = [&](const QString &text) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw Error(text, m_explanation);
        };
        m_explanation.clear();
        if (!openFile(db))
            fail(told(db.lastError()));
        noteWhichFile();
        sqlite3 *handle = handleOf(db);
        if (!handle)
            fail(Messages::tr("the SQLite driver gives no handle to its connection"));
        watchStatements(handle, deadline);
        // A file the engine may not write is opened read-only, and such a connection stays so:
        // it is replaced once the file can be written.
        m_readOnly = sqlite3_db_readonly(handle, "main") == 1;
        if (const QString failure = makeWritesDurable(db); !failure.isEmpty())
            fail(refusalOr(failure));
        return db;
    }

    void timeLimitChanged(const QSqlDatabase &, int) override {} // the progress handler reads it

    bool mustReopen(const QSqlDatabase &) const override
    {
        return m_reopen || (m_readOnly && fileWritable()) || fileReplaced();
    }

    QString failed(const QSqlDatabase &, const QSqlError &error,
                   const Connection::Deadline &deadline) override
    {
        const int code = error.nativeErrorCode().toInt() & 0xff;
        // A connection that found the file read-only stays so: drop it, so that once the file
        // is made writable the next try writes.
        if (code == SQLITE_READONLY)
            m_reopen = true;
        m_explanation.clear();
        if (code == SQLITE_INTERRUPT && deadline.expired)
            return timeLimitText(deadline.limitMs);
        return told(error);
    }

    QString explanation() const override { return m_explanation; }

    bool connectionLost(const QSqlDatabase &) const override { return false; }
    void checkValues(const QVariantList &) const override {}

    // The engine takes a U+FEFF that starts a text handed to it as UTF-16 (as the driver hands
    // every text) for a byte order mark and drops it, once; in an ID that character is the
    // ID's own. So one is put in front for the engine to drop, and the text arrives whole.
    QVariant textValue(const QVariant &text) const override
    {
        if (text.isNull() || text.metaType() != QMetaType::fromType<QString>())
            return text;
        return QVariant(QChar(0xFEFF) + text.toString());
    }

    QString rowKey() const override { return QStringLiteral("rowid"); }

    QString rowKeyFor(const QStringList &allColumns, const QString &queryName) const override
    {
        for (const QString &alias :
             {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")})
            if (!allColumns.contains(alias, Qt::CaseInsensitive))
                return alias;
        throw Error(
            Messages::tr("%1: Table '%2' has columns named rowid, _rowid_ and oid, so its rows "
                         "can't be told apart")
                .arg(queryName, readingsTable));
    }

    QString shownValue(const ColumnInfo &column, int length) const override
    {
        // Any column may hold a text: its value's type decides.
        return QStringLiteral("CASE typeof(%1) WHEN 'text' THEN substr(%1, 1, %2) WHEN 'blob' THEN "
                              "substr(%1, 1, %2) ELSE %1 END")
            .arg(quoteIdentifier(column.name))
            .arg(length);
    }

    // The driver reads a text as UTF-16 from the engine, whole.
    QString selected(const ColumnInfo &, const QString &expression) const override
    {
        return expression;
    }
    QVariant fetched(const ColumnInfo &, const QVariant &value) const override { return value; }

    QString sameAs() const override { return QStringLiteral("IS"); }

    int lockWait(Connection &connection) override
    {
        if (!handleOf(connection.database()))
            return -1;
        QSqlQuery current = connection.run(QStringLiteral("PRAGMA busy_timeout"));
        return nextRow(current) ? current.value(0).toInt() : 0;
    }

    void setLockWait(const QSqlDatabase &db, int ms) override
    {
        if (sqlite3 *handle = handleOf(db))
            sqlite3_busy_timeout(handle, ms);
    }

    bool lastWasBusy(Connection &connection) override
    {
        try {
            sqlite3 *handle = handleOf(connection.database());
            if (!handle)
                return false;
            const int code = sqlite3_errcode(handle) & 0xff;
            return code == SQLITE_BUSY || code == SQLITE_LOCKED;
        } catch (const Error &) {
            return false;
        }
    }

    qint64 rowsBetween(Connection &connection, const QString &key, qint64 low, qint64 high,
                       std::vector<std::pair<qint64, qint64>> &) override
    {
        const QString table = quoteIdentifier(readingsTable);
        const quint64 span = quint64(high) - quint64(low) + 1;
        if (span > countedSpan && span <= quint64(std::numeric_limits<qint64>::max())) {
            // Counting a large range reads all its pages. A rowid is handed out above the
            // greatest, so a table only ever appended to holds every key: when evenly spaced
            // keys all hold a row, the span stands in (two b-tree seeks each), and the few rows
            // a delete left out are counted out as the rows are read.
            const qint64 spacing = qint64(span / (denseProbes + 1));
            QSqlQuery &probed = connection.runKept(
                QStringLiteral("WITH RECURSIVE p(probe, n) AS (SELECT ? + ?, 1 UNION ALL SELECT "
                               "probe + ?, n + 1 FROM p WHERE n < ?) SELECT count(*) FROM %1 "
                               "WHERE %2 IN (SELECT probe FROM p)")
                    .arg(table, key),
                {low, spacing, spacing, denseProbes});
            const qint64 found = nextRow(probed) ? probed.value(0).toLongLong() : 0;
            probed.finish();
            if (found == denseProbes)
                return qint64(span);
        }
        QSqlQuery &count = connection.runKept(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2 >= ? AND %2 <= ?").arg(table, key),
            {low, high});
        const qint64 rows = nextRow(count) ? count.value(0).toLongLong() : 0;
        count.finish();
        return rows;
    }

    QString version(Connection &connection) override
    {
        QSqlQuery &query = connection.runKept(QStringLiteral("PRAGMA data_version"));
        const QString version = nextRow(query) ? query.value(0).toString() : QString();
        query.finish();
        return version;
    }

    QString schemaVersion(Connection &connection) override
    {
        QSqlQuery &query = connection.runKept(QStringLiteral("PRAGMA schema_version"));
        const QString version = nextRow(query) ? query.value(0).toString() : QString();
        query.finish();
        return version;
    }

    void beginWrite(Connection &connection) override
    {
        // The write lock at once, not at the first write.
        connection.beginWith(QStringLiteral("BEGIN IMMEDIATE"));
    }

    QString noTableText() const override
    {
        return QStringLiteral("no such table: %1").arg(readingsTable);
    }

    void createReadingsTable(Connection &, const QString &schema) override
    {
        const QString &path = m_path;
        if (!createNewFile(path)) {
            const int error = errno;
            if (error == EEXIST)
                throw Error(Messages::tr("%1 already exists; init never touches an existing file")
                                .arg(path));
            // The system's reason names the file; what is missing is most often its folder.
            throw Error(Messages::tr("cannot create %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))),
                        tableFolderProblem(path));
        }
        try {
            runSchema(schema);
        } catch (const Error &) {
            QFile::remove(path); // ours, made a moment ago: no half-prepared table is left behind
            throw;
        }
    }

    void checkTable(Connection &connection, TableReport &report) override
    {
        checkSqliteTable(connection, report);
    }

    ReadingsShape readingsShape(Connection &connection) override
    {
        // Reading nothing still opens the file, so a missing file or one that is not a database
        // fails here with the engine's own text.
        connection.run(QStringLiteral("SELECT 1 FROM sqlite_schema LIMIT 0")).finish();

        ReadingsShape shape;
        {
            QSqlQuery list = connection.run(
                QStringLiteral("SELECT type, wr FROM pragma_table_list(?) WHERE schema = 'main'"),
                {readingsTable});
            if (nextRow(list)) {
                shape.type = list.value(0).toString();
                shape.withoutRowid = list.value(1).toInt() != 0;
            }
        }
        if (shape.type.isEmpty())
            return shape;

        // table_xinfo names every column; `hidden` is 1 for a virtual table's hidden column and
        // 2 or 3 for a generated one. Only the others are stored columns a statement may name.
        QVector<ColumnInfo> columns;
        QSqlQuery info = connection.run(
            QStringLiteral("SELECT name, type, hidden FROM pragma_table_xinfo(?, 'main')"),
            {readingsTable});
        while (nextRow(info)) {
            const QString name = info.value(0).toString();
            const QString type = info.value(1).toString();
            if (info.value(2).toInt() != 0)
                shape.hiddenColumns << name;
            else
                columns.append({name, kindOfDeclaredType(type), type});
        }
        shape.columns = Columns(std::move(columns));

        QSqlQuery triggers =
            connection.run(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                                          "AND tbl_name = ? COLLATE NOCASE ORDER BY name"),
                           {readingsTable});
        while (nextRow(triggers))
            shape.triggers << triggers.value(0).toString();
        return shape;
    }

    StoredRow insertRow(Connection &connection, const QStringList &names,
                        const QVariantList &values, const Unchanged *unchanged) override
    {
        QStringList columns = names;
        QVariantList bound = values;
        if (columns.isEmpty()) { // nothing assigned: every column takes its default
            columns << QStringLiteral("rowid");
            bound << QVariant();
        }
        QString condition = QStringLiteral("1");
        if (unchanged) {
            // One statement checks and stores, so no other program's write can come between.
            condition =
                QStringLiteral("(SELECT MAX(%1) FROM %2 WHERE %3 = ?) IS ?")
                    .arg(quoteIdentifier(unchanged->readNumColumn), quoteIdentifier(readingsTable),
                         quoteIdentifier(unchanged->idColumn));
            bound << unchanged->user << unchanged->greatest;
        }
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE %4")
                .arg(quoteIdentifier(readingsTable), columns.join(QLatin1String(", ")),
                     QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")),
                     condition);
        QSqlQuery &insert = connection.runKept(sql, bound);
        const int stored = insert.numRowsAffected();
        const qint64 key = insert.lastInsertId().toLongLong();
        insert.finish();
        if (stored != 1)
            throw Error(unchanged ? unchanged->refusal : Messages::tr("The row was not stored"));
        return {key, false};
    }

    // What the operator reads of an engine's failure: the guarding layer's refusal when it
    // caused it, else the engine's text. Where the file can't be opened, read or written, the
    // explanation names the path and what is wrong with the file, its folder or the share.
    QString told(const QSqlError &error)
    {
        const QString engine = engineText(error);
        const QString text = refusalOr(engine);
        if (text == engine)
            m_explanation = sqliteFileExplanation(error.nativeErrorCode().toInt(), m_path);
        return text;
    }

    // The guarding layer's refusal, when it caused the failure, else `text`.
    QString refusalOr(const QString &text) const
    {
        const GuardRefusal refusal = takeGuardRefusal();
        const QString journal = QDir::toNativeSeparators(m_path + QStringLiteral("-journal"));
        const QString file = QDir::toNativeSeparators(refusal.file);
        switch (refusal.kind) {
        case GuardRefusal::Kind::None:
            break;
        case GuardRefusal::Kind::ForeignFile:
            return Messages::tr(
                       "The journal %1 beside the table names another file, %2, as part of its "
                       "transaction; this program never writes such a journal, so it is not the "
                       "table's own. Nothing was rolled back or deleted. An administrator should "
                       "check the journal and remove it; until then the table can't be read")
                .arg(journal, file);
        case GuardRefusal::Kind::Delete:
            return Messages::tr(
                       "SQLite was to delete %1, which is not one of the table's own journal "
                       "files; it was left alone. An administrator should check the files beside "
                       "the table (%2)")
                .arg(file, journal);
        }
        return text;
    }

    // SQLite's own calls instead of the driver's value for each (sqlitebulk.cpp).
    std::unique_ptr<RowAppender> appender(Connection &connection, const QStringList &,
                                          const QString &insert) override
    {
        return sqliteAppender(connection, handleOf(connection.database()), insert);
    }
    std::unique_ptr<RowReader> reader(Connection &connection,
                                      const QVector<ColumnInfo> &columns) override
    {
        return sqliteReader(connection, handleOf(connection.database()), columns);
    }

    // Runs a schema, in one durable transaction, on the file (which exists; it is opened
    // without the right to create one); throws the engine's error.
    void runSchema(const QString &schema) const
    {
        takeGuardRefusal();
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(sqliteFileName(m_path).constData(), &db, SQLITE_OPEN_READWRITE,
                                 guardedVfsName());
        QString failure;
        if (rc == SQLITE_OK) {
            const QByteArray sql =
                "PRAGMA synchronous = EXTRA; BEGIN; " + schema.toUtf8() + "\n; COMMIT;";
            char *message = nullptr;
            rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
            if (rc != SQLITE_OK) {
                failure = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
                sqlite3_free(message);
            }
        } else {
            failure = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        }
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw Error(refusalOr(failure));
    }

private:
    // A file: URI with mode=rw opens an existing file and never creates one; the guarding layer
    // keeps a planted journal from reaching any other file (sqliteguard.h).
    bool openFile(QSqlDatabase &db) const
    {
        QUrl uri = QUrl::fromLocalFile(m_path);
        uri.setQuery(QStringLiteral("mode=rw&vfs=%1").arg(QLatin1String(guardedVfsName())));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        return db.open();
    }

    // Which file the connection is to, so that one put in its place is noticed (fileReplaced).
    void noteWhichFile()
    {
#ifdef Q_OS_UNIX
        struct stat info {};
        if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
            m_device = quint64(info.st_dev);
            m_inode = quint64(info.st_ino);
        }
#endif
    }

    // Each statement's clock, started at its first step and read every few steps.
    static void watchStatements(sqlite3 *handle, Connection::Deadline &deadline)
    {
        sqlite3_progress_handler(handle, stepsPerLook, &onProgress, &deadline);
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &onTrace, &deadline);
    }

    // A row reported stored must survive a crash or a power loss: every commit reaches the disk
    // before it returns, and so does the removal of the rollback journal (EXTRA: without it a
    // power cut can bring the journal back and roll the stored row out). The rollback journal
    // (the file's default) is kept; it works on network drives, where WAL does not. Returns
    // why not, or nothing.
    QString makeWritesDurable(const QSqlDatabase &db)
    {
        const bool hasExtra = sqlite3_libversion_number() >= 3012000;
        const int wanted = hasExtra ? 3 : 2;
        QSqlQuery pragma(db);
        pragma.setForwardOnly(true);
        if (!pragma.exec(hasExtra ? QStringLiteral("PRAGMA synchronous = EXTRA")
                                  : QStringLiteral("PRAGMA synchronous = FULL")) ||
            !pragma.exec(QStringLiteral("PRAGMA synchronous")))
            return told(pragma.lastError()); // the first read of the file
        if (!pragma.next() || pragma.value(0).toInt() != wanted)
            return Messages::tr("the engine would not make the table's writes durable (PRAGMA "
                                "synchronous is %1)")
                .arg(pragma.value(0).toString());
        return {};
    }

    bool fileReplaced() const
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

    bool fileWritable() const
    {
#ifdef Q_OS_UNIX
        return ::access(QFile::encodeName(m_path).constData(), W_OK) == 0;
#else
        return QFileInfo(m_path).isWritable();
#endif
    }

    QString m_path;
    QString m_explanation;   // of the last failure told
    bool m_readOnly = false; // opened read-only: opened afresh once the file is writable
    bool m_reopen = false;   // a write was refused as read-only: opened afresh at the next use
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

} // namespace

QString sqliteFileExplanation(int code, const QString &path)
{
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_IOERR:
        return tableFileDiagnosis(path);
    default:
        return {};
    }
}

QString sqliteStepFailure(const QSqlError &error, int limitMs)
{
    // The progress handler stops a statement past its limit with SQLITE_INTERRUPT.
    if ((error.nativeErrorCode().toInt() & 0xff) == SQLITE_INTERRUPT)
        return timeLimitText(limitMs);
    return engineText(error);
}

QString sqliteLibraryProblem(const QString &driverSource, const QString &driverVersion)
{
    if (driverSource == QLatin1String(sqlite3_sourceid()))
        return {};
    return Messages::tr("Qt's SQLite driver uses another SQLite library (%1, %2) than the program "
                        "(%3, %4); with two SQLite libraries in one program the table is not "
                        "opened")
        .arg(driverVersion, driverSource, QLatin1String(sqlite3_libversion()),
             QLatin1String(sqlite3_sourceid()));
}

std::unique_ptr<Engine> sqliteEngine(const QString &path)
{
    return std::make_unique<SqliteEngine>(path);
}
