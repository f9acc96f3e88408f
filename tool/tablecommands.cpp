/*
 * Creates a readings table, enters a user's first reading, and checks a table for what the program
 * relies on. Init and check branch on the address: a server goes to its own functions, a file is
 * handled here. Init makes the file exclusively before running the schema in it, and removes it
 * when the schema fails. A first reading is converted before a connection is opened, then checked
 * and appended under one writer. The check is a series of guarded steps on one connection, where
 * the shape found first decides which later steps run.
 */
#include "tablecommands.h"

#include "columns.h"
#include "connection.h"
#include "engine.h"
#include "readingrows.h"
#include "servercommands.h"

#include <QFile>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {

// Makes the file at `path`, which must not exist yet: made here or not at all, even when another
// process races for the path (O_EXCL). Returns false with errno set.
bool createNewFile(const QString &path)
{
#ifdef Q_OS_WIN
    // The C runtime sets errno here as open() does, so initTable() can tell an existing file from
    // other failures on either platform.
    const int fd =
        ::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                 _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    ::_close(fd);
#else
    // The mode 0666 is narrowed by the process's umask, and O_CLOEXEC keeps the descriptor from
    // programs started meanwhile. The file stays empty, which SQLite opens as a database with
    // nothing in it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
#endif
    return true;
}

} // namespace

QString shippedSchemaText()
{
    // A path starting with a colon is looked up among the Qt resources built into the program, not
    // on disk.
    QFile file(QStringLiteral(":/meter-table/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("the schema is missing from this build of meter-table"));
    return QString::fromUtf8(file.readAll());
}

void initTable(const TableAddress &table)
{
    if (table.isServer()) {
        initServerTable(table);
        return;
    }
    const QString &path = table.path();
    // Read before the file is made, so a missing schema throws without leaving an empty file
    // behind.
    const QString schema = shippedSchemaText();
    if (!createNewFile(path)) {
        if (errno == EEXIST)
            throw Error(
                QStringLiteral("%1 already exists; init never touches an existing file").arg(path));
        throw Error(QStringLiteral("cannot create %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    try {
        runSqliteSchema(path, schema);
    } catch (const Error &) {
        QFile::remove(path); // ours, made a moment ago: no half-prepared table is left behind
        throw;
    }
}

void addUser(const TableAddress &table, const QString &id, const QString &reading,
             const QString &readingDate, const QDate &today)
{
    const QString todayText = today.toString(Qt::ISODate);
    ReadingRow row;
    row.id = id;
    // Conversions come first: a refused reading or date throws before the table is opened or
    // locked.
    row.readNum = readingFromText(reading);
    row.useNum = qint64(0);
    // An empty date must be caught here, since isoDateFromText() would turn it into a null instead
    // of today.
    row.dat1 = readingDate.isEmpty() ? QVariant(todayText) : isoDateFromText(readingDate);
    row.dat2 = todayText;

    Connection connection(table);
    // The writer holds the write lock from here on, so no second add-user can slip in between
    // hasUser() and commit(). A throw below destroys the writer, which rolls back.
    ReadingWriter writer(connection);
    if (writer.hasUser(id))
        throw Error(QStringLiteral("user '%1' already has readings; add-user enters only a first "
                                   "reading, later ones are recorded in meter-entry")
                        .arg(id));
    writer.append(row);
    writer.commit();
}

namespace {

// Expects the names as readingColumnNames() spells them, not as the table does, so exact
// comparison is enough. ID, like any other name, falls through to text.
ColumnKind expectedKind(const QString &column)
{
    if (column == Column::ReadNum || column == Column::UseNum)
        return ColumnKind::Integer;
    if (column == Column::Dat1 || column == Column::Dat2)
        return ColumnKind::Date;
    return ColumnKind::Text;
}

// The wording ends up after "it must be" in a problem line, and the tests compare its beginning.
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

// One run of `check`: each check reports its own "ok" or "problem" lines. A check that fails
// in the engine (a damaged page) is a problem of that check; the others still run.
class TableCheck {
public:
    TableCheck(const QString &path, const Say &say) : m_connection(path), m_say(say) {}

    // The steps share state. checkShape() fills m_shape and sets m_plain, without which the
    // column, trigger, index and reading checks are skipped; checkColumns() sets m_allColumns,
    // without which checkReadings() would look up a missing column at index -1. A view thus gives
    // one problem line for its shape, while journal mode and integrity are still checked.
    bool run()
    {
        // Outside guarded(), so this failure leaves run() as an Error instead of becoming a
        // problem line.
        m_connection.database(); // a missing file or one that is not a database fails here
        guarded(QStringLiteral("table %1").arg(readingsTable), [this] { checkShape(); });
        if (m_plain) {
            guarded(QStringLiteral("columns"), [this] { checkColumns(); });
            guarded(QStringLiteral("triggers"), [this] { checkTriggers(); });
            guarded(QStringLiteral("index"), [this] { checkIndex(); });
            if (m_allColumns)
                guarded(QStringLiteral("readings"), [this] { checkReadings(); });
        }
        guarded(QStringLiteral("journal mode"), [this] { checkJournalMode(); });
        guarded(QStringLiteral("integrity check"), [this] { checkIntegrity(); });
        return m_problems == 0;
    }

private:
    void ok(const QString &what) { m_say(QStringLiteral("ok: ") + what); }
    void problem(const QString &what)
    {
        ++m_problems;
        m_say(QStringLiteral("problem: ") + what);
    }
    // Catches Error only; anything else ends the run. Lines a check reported before it threw stay
    // reported, and the throw adds one problem.
    void guarded(const QString &what, const std::function<void()> &check)
    {
        try {
            check();
        } catch (const Error &error) {
            problem(QStringLiteral("%1: %2").arg(what, error.message()));
        }
    }

    // A plain table with row numbers: the program neither reads nor writes anything else.
    void checkShape()
    {
        // m_plain is set only after both calls have returned, so a throw from either keeps the
        // later checks away from a shape that was refused.
        m_shape = m_connection.readingsShape();
        m_connection.readingsColumns(); // refuses what the program refuses
        m_plain = true;
        ok(QStringLiteral("table %1").arg(readingsTable));
    }

    // The five columns with their types, and no column that hides the row number or is never
    // written by the program.
    void checkColumns()
    {
        const Columns &columns = m_shape.columns;
        // Set before the loop and withdrawn by a missing column. A wrong type doesn't withdraw it,
        // as checkReadings() can still query the column and tests the type of each stored value.
        m_allColumns = true;
        for (const QString &name : readingColumnNames()) {
            const int index = columns.indexOf(name);
            if (index < 0) {
                problem(QStringLiteral("column %1 is missing").arg(name));
                m_allColumns = false;
                continue;
            }
            const ColumnInfo &column = columns.at(index);
            const ColumnKind expected = expectedKind(name);
            if (column.kind == expected)
                ok(QStringLiteral("column %1 %2").arg(column.name, column.declaredType));
            else
                problem(QStringLiteral("column %1 is declared '%2'; it must be %3")
                            .arg(column.name, column.declaredType, kindName(expected)));
        }
        for (const QString &hidden : m_shape.hiddenColumns)
            problem(QStringLiteral(
                        "column %1 is generated or hidden: the program never reads or writes it")
                        .arg(hidden));
        // SQLite takes names without regard to case, so a column called ROWID takes over that name
        // just as rowid does.
        for (int c = 0; c < columns.size(); ++c)
            for (const char *rowNumber : {"rowid", "oid", "_rowid_"})
                if (columns.at(c).name.compare(QLatin1String(rowNumber), Qt::CaseInsensitive) == 0)
                    problem(QStringLiteral("a column is named %1, which hides the row number the "
                                           "grid reads rows by; rename it")
                                .arg(columns.at(c).name));
    }

    // A trigger runs inside every recording: it may refuse, change or remove the stored row.
    void checkTriggers()
    {
        if (m_shape.triggers.isEmpty()) {
            ok(QStringLiteral("no triggers"));
            return;
        }
        for (const QString &trigger : m_shape.triggers)
            problem(QStringLiteral("trigger %1 runs with every recording and may change or remove "
                                   "what is stored (DROP TRIGGER %2)")
                        .arg(trigger, quoteIdentifier(trigger)));
    }

    // An index leading with (ID, ReadNum), which the previous-reading lookup uses.
    void checkIndex()
    {
        QStringList indexes;
        {
            QSqlQuery list = m_connection.run(
                QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE partial = 0"),
                {readingsTable});
            while (nextRow(list)) // a partial index doesn't cover every user
                indexes << list.value(0).toString();
        }
        // Only the first two columns count: an index on (ID, ReadNum, Dat1) passes, while
        // (ReadNum, ID) or ID alone does not. An indexed expression has a null name, which reads
        // as empty text and matches neither.
        for (const QString &index : indexes) {
            QStringList leading;
            QSqlQuery info = m_connection.run(
                QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno LIMIT 2"),
                {index});
            while (nextRow(info))
                leading << info.value(0).toString();
            if (leading.size() == 2 && leading[0].compare(Column::ID, Qt::CaseInsensitive) == 0 &&
                leading[1].compare(Column::ReadNum, Qt::CaseInsensitive) == 0) {
                ok(QStringLiteral("index on (ID, ReadNum)"));
                return;
            }
        }
        problem(QStringLiteral(
            "no index on (ID, ReadNum): looking up a previous reading reads "
            "the whole table (CREATE INDEX readings_by_user ON readings (ID, ReadNum))"));
    }

    // Readings stored as 32-bit whole numbers, so a user's greatest is the numerically greatest.
    void checkReadings()
    {
        const Columns &columns = m_shape.columns;
        const QString readNum = quoteIdentifier(columns.at(columns.indexOf(Column::ReadNum)).name);
        const QString id = quoteIdentifier(columns.at(columns.indexOf(Column::ID)).name);
        // SQLite keeps a type with each value, so a column declared INTEGER can still hold text,
        // which sorts after every number. The typeof() test also catches NULL and fractions; the
        // range catches whole numbers such as 2147483648.
        const QString where = QStringLiteral(" WHERE typeof(%1) <> 'integer' OR %1 NOT BETWEEN "
                                             "-2147483648 AND 2147483647")
                                  .arg(readNum);
        qint64 count = 0;
        {
            QSqlQuery bad = m_connection.run(
                QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(readingsTable)) +
                where);
            if (nextRow(bad))
                count = bad.value(0).toLongLong();
        }
        if (count == 0) {
            ok(QStringLiteral("every reading is a 32-bit whole number, so each user's greatest "
                              "reading is the numerically greatest"));
            return;
        }
        // One row is enough to start looking from. The aliases give its values fixed names,
        // whatever the table calls its columns.
        QString example;
        {
            QSqlQuery first = m_connection.run(
                QStringLiteral("SELECT rowid AS rowNumber, %1 AS user, %2 AS reading FROM %3")
                    .arg(id, readNum, quoteIdentifier(readingsTable)) +
                where + QStringLiteral(" LIMIT 1"));
            if (nextRow(first))
                example = QStringLiteral(" (first: rowid %1, user '%2', reading '%3')")
                              .arg(first.value(QStringLiteral("rowNumber")).toString(),
                                   first.value(QStringLiteral("user")).toString(),
                                   first.value(QStringLiteral("reading")).toString());
        }
        problem(QStringLiteral("%1 rows hold a reading that is not a 32-bit whole number%2; "
                               "such a reading does not sort with the numbers, so a user's "
                               "greatest reading may not be the numerically greatest")
                    .arg(count)
                    .arg(example));
    }

    void checkJournalMode()
    {
        QSqlQuery mode = m_connection.run(QStringLiteral("PRAGMA journal_mode"));
        const QString journal = nextRow(mode) ? mode.value(0).toString() : QString();
        mode.finish();
        if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            problem(QStringLiteral("journal mode is WAL, which does not work on a network drive "
                                   "(PRAGMA journal_mode = DELETE)"));
        else
            ok(QStringLiteral("journal mode %1").arg(journal));
    }

    void checkIntegrity()
    {
        // The whole file is read: on a large table this takes longer than any statement the
        // window runs, so it has no time limit.
        const int limit = m_connection.timeLimit();
        // Lifted for this query only: the old limit comes back on both ways out, and a failure is
        // then rethrown for guarded() to report.
        m_connection.setTimeLimit(0);
        QStringList integrity;
        try {
            // An intact database gives the single row "ok"; otherwise SQLite stops after 20
            // findings, and each row becomes a problem line.
            QSqlQuery check = m_connection.run(QStringLiteral("PRAGMA integrity_check(20)"));
            while (nextRow(check))
                integrity << check.value(0).toString();
        } catch (...) {
            m_connection.setTimeLimit(limit);
            throw;
        }
        m_connection.setTimeLimit(limit);
        if (integrity == QStringList{QStringLiteral("ok")})
            ok(QStringLiteral("integrity check"));
        else
            for (const QString &line : integrity)
                problem(QStringLiteral("integrity check: %1").arg(line));
    }

    Connection m_connection;
    // A reference: the caller's function must outlive this object, as it does in checkTable(),
    // where the object lasts for one expression.
    const Say &m_say;
    int m_problems = 0;
    ReadingsShape m_shape;
    bool m_plain = false;
    bool m_allColumns = false;
};

} // namespace

bool checkTable(const TableAddress &table, const Say &say)
{
    if (table.isServer())
        return checkServerTable(table, say);
    return TableCheck(table.path(), say).run();
}
