#include "tablecommands.h"

#include "columns.h"
#include "connection.h"
#include "readingrows.h"

#include <QFile>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString shippedSchemaText()
{
    QFile file(QStringLiteral(":/meter-table/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("the schema is missing from this build of meter-table"));
    return QString::fromUtf8(file.readAll());
}

namespace {

// Runs the schema on the empty file just made. The file exists, so the connection opens it
// without the right to create one.
void runSchema(const QByteArray &file, const QString &schema)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString failure;
    if (rc == SQLITE_OK) {
        const QByteArray sql = "PRAGMA synchronous = EXTRA; BEGIN; " + schema.toUtf8() + "\n; COMMIT;";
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
        throw Error(failure);
}

} // namespace

void initTable(const QString &path)
{
    const QString schema = shippedSchemaText();
    const QByteArray file = QFile::encodeName(path);
    // O_EXCL: the file is made here or not at all, even when another process races for the path.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            throw Error(QStringLiteral("%1 already exists; init never touches an existing file").arg(path));
        throw Error(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    try {
        runSchema(file, schema);
    } catch (const Error &) {
        QFile::remove(path); // ours, made a moment ago: no half-prepared table is left behind
        throw;
    }
}

void addUser(const QString &path, const QString &id, const QString &reading,
             const QString &readingDate, const QDate &today)
{
    const QString todayText = today.toString(Qt::ISODate);
    ReadingRow row;
    row.id = id;
    row.readNum = readingFromText(reading);
    row.useNum = qint64(0);
    row.dat1 = readingDate.isEmpty() ? QVariant(todayText) : isoDateFromText(readingDate);
    row.dat2 = todayText;

    Connection connection(path);
    ReadingWriter writer(connection);
    if (writer.hasUser(id))
        throw Error(QStringLiteral("user '%1' already has readings; add-user enters only a first "
                                   "reading, later ones are recorded in meter-entry")
                        .arg(id));
    writer.append(row);
    writer.commit();
}

namespace {

struct TableColumn {
    QString name;
    QString declaredType;
};

QVector<TableColumn> tableColumns(Connection &connection)
{
    QVector<TableColumn> columns;
    QSqlQuery info = connection.run(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(readingsTable)));
    while (info.next())
        columns.append({info.value(1).toString(), info.value(2).toString()});
    return columns;
}

const TableColumn *findColumn(const QVector<TableColumn> &columns, const QString &name)
{
    for (const TableColumn &column : columns)
        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
            return &column;
    return nullptr;
}

ColumnKind expectedKind(const QString &column)
{
    if (column == Column::ReadNum || column == Column::UseNum)
        return ColumnKind::Integer;
    if (column == Column::Dat1 || column == Column::Dat2)
        return ColumnKind::Date;
    return ColumnKind::Text;
}

QString kindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("an integer type (INTEGER)");
    case ColumnKind::Date:
        return QStringLiteral("a date type (DATE)");
    case ColumnKind::Text:
        break;
    }
    return QStringLiteral("a text type (TEXT)");
}

// Whether an index leads with (ID, ReadNum), which the previous-reading lookup uses.
bool hasLookupIndex(Connection &connection)
{
    QStringList indexes;
    {
        QSqlQuery list = connection.run(QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(readingsTable)));
        while (list.next())
            if (list.value(4).toInt() == 0) // a partial index doesn't cover every user
                indexes << list.value(1).toString();
    }
    for (const QString &index : indexes) {
        QStringList leading;
        QSqlQuery info = connection.run(QStringLiteral("PRAGMA index_info(%1)").arg(quoteIdentifier(index)));
        while (info.next() && leading.size() < 2)
            leading << info.value(2).toString();
        if (leading.size() == 2 && leading[0].compare(Column::ID, Qt::CaseInsensitive) == 0 &&
            leading[1].compare(Column::ReadNum, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool checkTable(const QString &path, const Say &say)
{
    int problems = 0;
    const auto ok = [&](const QString &what) { say(QStringLiteral("ok: ") + what); };
    const auto problem = [&](const QString &what) {
        ++problems;
        say(QStringLiteral("problem: ") + what);
    };

    Connection connection(path);
    connection.database(); // a missing file or one that is not a database fails here

    QVector<TableColumn> columns;
    try {
        connection.readingsColumns();
        columns = tableColumns(connection);
        ok(QStringLiteral("table %1").arg(readingsTable));
    } catch (const Error &error) {
        problem(QStringLiteral("table %1: %2").arg(readingsTable, error.message()));
    }

    if (!columns.isEmpty()) {
        bool allThere = true;
        for (const QString &name : readingColumnNames()) {
            const TableColumn *column = findColumn(columns, name);
            if (!column) {
                problem(QStringLiteral("column %1 is missing").arg(name));
                allThere = false;
                continue;
            }
            const ColumnKind expected = expectedKind(name);
            if (kindOfDeclaredType(column->declaredType) == expected)
                ok(QStringLiteral("column %1 %2").arg(column->name, column->declaredType));
            else
                problem(QStringLiteral("column %1 is declared '%2'; it must be %3")
                            .arg(column->name, column->declaredType, kindName(expected)));
        }

        if (hasLookupIndex(connection))
            ok(QStringLiteral("index on (ID, ReadNum)"));
        else
            problem(QStringLiteral("no index on (ID, ReadNum): looking up a previous reading reads "
                                   "the whole table (CREATE INDEX readings_by_user ON readings (ID, ReadNum))"));

        if (allThere) {
            const QString readNum = quoteIdentifier(findColumn(columns, Column::ReadNum)->name);
            const QString id = quoteIdentifier(findColumn(columns, Column::ID)->name);
            const QString where = QStringLiteral(" WHERE typeof(%1) <> 'integer' OR %1 NOT BETWEEN "
                                                 "-2147483648 AND 2147483647").arg(readNum);
            QSqlQuery bad = connection.run(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(readingsTable)) + where);
            const qint64 count = bad.next() ? bad.value(0).toLongLong() : 0;
            bad.finish();
            if (count == 0) {
                ok(QStringLiteral("every reading is a 32-bit whole number, so each user's greatest "
                                  "reading is the numerically greatest"));
            } else {
                QSqlQuery first = connection.run(QStringLiteral("SELECT rowid, %1, %2 FROM %3")
                                                     .arg(id, readNum, quoteIdentifier(readingsTable)) +
                                                 where + QStringLiteral(" LIMIT 1"));
                QString example;
                if (first.next())
                    example = QStringLiteral(" (first: rowid %1, user '%2', reading '%3')")
                                  .arg(first.value(0).toString(), first.value(1).toString(),
                                       first.value(2).toString());
                problem(QStringLiteral("%1 rows hold a reading that is not a 32-bit whole number%2; "
                                       "such a reading does not sort with the numbers, so a user's "
                                       "greatest reading may not be the numerically greatest")
                            .arg(count)
                            .arg(example));
            }
        }
    }

    {
        QSqlQuery mode = connection.run(QStringLiteral("PRAGMA journal_mode"));
        const QString journal = mode.next() ? mode.value(0).toString() : QString();
        if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            problem(QStringLiteral("journal mode is WAL, which does not work on a network drive "
                                   "(PRAGMA journal_mode = DELETE)"));
        else
            ok(QStringLiteral("journal mode %1").arg(journal));
    }

    QStringList integrity;
    {
        QSqlQuery check = connection.run(QStringLiteral("PRAGMA integrity_check(20)"));
        while (check.next())
            integrity << check.value(0).toString();
    }
    if (integrity == QStringList{QStringLiteral("ok")})
        ok(QStringLiteral("integrity check"));
    else
        for (const QString &line : integrity)
            problem(QStringLiteral("integrity check: %1").arg(line));

    return problems == 0;
}
