// The SQLite file: the program's own engine, and the only one a site without a server uses.
#include "connection.h"
#include "engine.h"

#include <QFile>
#include <QSqlError>
#include <QUrl>

#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// How long a statement waits for another program's lock before it fails.
constexpr int busyTimeoutMs = 5000;

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(QString path) : m_path(std::move(path)) {}

    QSqlDatabase open(const QString &name) override
    {
        m_readOnly = false;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // A file: URI with mode=rw opens an existing file and never creates one.
        QUrl uri = QUrl::fromLocalFile(m_path);
        uri.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open()) {
            const QString text = engineText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw Error(text);
        }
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
        return db;
    }

    bool mustReopen(const QSqlDatabase &) const override { return m_readOnly || fileReplaced(); }

    void failed(const QSqlDatabase &, const QSqlError &error) override
    {
        // The engine opens a file it may not write read-only, and such a connection stays so.
        // Drop it, so that once the file is made writable the next try writes.
        if ((error.nativeErrorCode().toInt() & 0xff) == SQLITE_READONLY)
            m_readOnly = true;
    }

    bool connectionLost(const QSqlDatabase &) const override { return false; }
    QString errorText(const QSqlError &error) const override { return engineText(error); }
    void checkValues(const QVariantList &) const override {}

    QString rowKey() const override { return QStringLiteral("rowid"); }

    void beginWrite(Connection &connection) override { connection.beginImmediate(); }

    Columns readingsColumns(Connection &connection) override
    {
        // Reading no row still asks the engine for the table, so a missing file, a file that is
        // not a database or a missing table fails here with the engine's own text.
        const QString table = quoteIdentifier(readingsTable);
        QSqlQuery probe = connection.run(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(table));
        probe.finish();

        QVector<ColumnInfo> columns;
        QSqlQuery info = connection.run(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (nextRow(info))
            columns.append({info.value(1).toString(), kindOfDeclaredType(info.value(2).toString())});
        return Columns(std::move(columns));
    }

    qint64 insertRow(Connection &connection, const QStringList &names, const QVariantList &values,
                     const Unchanged *unchanged) override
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
            condition = QStringLiteral("(SELECT MAX(%1) FROM %2 WHERE %3 = ?) IS ?")
                            .arg(quoteIdentifier(unchanged->readNumColumn), quoteIdentifier(readingsTable),
                                 quoteIdentifier(unchanged->idColumn));
            bound << unchanged->user << unchanged->greatest;
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE %4")
                                .arg(quoteIdentifier(readingsTable), columns.join(QLatin1String(", ")),
                                     QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")),
                                     condition);
        QSqlQuery insert = connection.run(sql, bound);
        if (insert.numRowsAffected() != 1)
            throw Error(unchanged ? unchanged->refusal : QStringLiteral("The row was not stored"));
        const qint64 key = insert.lastInsertId().toLongLong();
        insert.finish();
        return key;
    }

private:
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

    QString m_path;
    bool m_readOnly = false; // found the file read-only: opened afresh at the next use
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

} // namespace

std::unique_ptr<Engine> sqliteEngine(const QString &path) { return std::make_unique<SqliteEngine>(path); }
