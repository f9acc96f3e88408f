// meter-table's check of the SQLite file: what the program relies on in it, with the engine's
// own pragmas and the file's journal mode and integrity.
#include "connection.h"
#include "engine.h"
#include "tablereport.h"

#include <QSqlQuery>

namespace {

ColumnKind expectedKind(const QString &column)
{
    // Names not listed here, ID among them, are expected to be text.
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

// One run of meter-table's check on the file: each check reports its own "ok" or "problem"
// lines.
class TableCheck {
public:
    TableCheck(Connection &connection, TableReport &report)
        : m_connection(connection), m_report(report)
    {
    }

    // The shape comes first because the checks of columns, triggers, index and readings work from
    // what it finds. Journal mode and integrity concern the whole file, so they do not depend on
    // the table's shape.
    void run()
    {
        m_connection.database(); // a missing file or one that is not a database fails here
        guarded(QStringLiteral("table %1").arg(readingsTable), [this] { checkShape(); });
        if (m_plain) {
            guarded(QStringLiteral("columns"), [this] { checkColumns(); });
            guarded(QStringLiteral("triggers"), [this] { checkTriggers(); });
            guarded(QStringLiteral("index"), [this] { checkIndex(); });
            // The readings check looks up ID and ReadNum without testing for a missing column, so
            // it may run only when checkColumns() found them all.
            if (m_allColumns)
                guarded(QStringLiteral("readings"), [this] { checkReadings(); });
        }
        guarded(QStringLiteral("journal mode"), [this] { checkJournalMode(); });
        guarded(QStringLiteral("integrity check"), [this] { checkIntegrity(); });
    }

private:
    void ok(const QString &what) { m_report.ok(what); }
    void problem(const QString &what) { m_report.problem(what); }
    void guarded(const QString &what, const std::function<void()> &check)
    {
        m_report.guarded(what, check);
    }

    // A plain table with row numbers: the program neither reads nor writes anything else.
    void checkShape()
    {
        m_shape = m_connection.readingsShape();
        // Called only for the error it may throw; the columns used later come from m_shape.
        // m_plain is set after it, so a refused table leaves the flag false.
        m_connection.readingsColumns(); // refuses what the program refuses
        m_plain = true;
        ok(QStringLiteral("table %1").arg(readingsTable));
    }

    // The five columns with their types, and no column that hides the row number or is never
    // written by the program.
    void checkColumns()
    {
        const Columns &columns = m_shape.columns;
        m_allColumns = true;
        for (const QString &name : readingColumnNames()) {
            // Generated and hidden columns are kept apart in m_shape.hiddenColumns, so a generated
            // ReadNum is reported here as missing and again below as generated.
            const int index = columns.indexOf(name);
            if (index < 0) {
                problem(QStringLiteral("column %1 is missing").arg(name));
                m_allColumns = false;
                continue;
            }
            const ColumnInfo &column = columns.at(index);
            const ColumnKind expected = expectedKind(name);
            // A wrong declared type leaves m_allColumns true: the readings check tests the stored
            // values themselves and can still run.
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
        // SQLite gives a declared column precedence over its built-in row number names and ignores
        // case in names, so a column called RowID counts too.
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
        // The name appears twice: plain for the reader, and quoted so that the DROP statement can
        // be run as it stands.
        for (const QString &trigger : m_shape.triggers)
            problem(QStringLiteral("trigger %1 runs with every recording and may change or remove "
                                   "what is stored (DROP TRIGGER %2)")
                        .arg(trigger, quoteIdentifier(trigger)));
    }

    // An index leading with (ID, ReadNum), which the previous-reading lookup uses.
    void checkIndex()
    {
        // The names are gathered first, so that the list query is closed before a query is run for
        // each index.
        QStringList indexes;
        {
            QSqlQuery list = m_connection.run(
                QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE partial = 0"),
                {readingsTable});
            while (nextRow(list)) // a partial index doesn't cover every user
                indexes << list.value(0).toString();
        }
        for (const QString &index : indexes) {
            QStringList leading;
            // Only the first two columns matter, and their order does: (ID, ReadNum, Dat1) passes,
            // while (ReadNum, ID) or ID alone does not. An indexed expression has no name and so
            // matches neither.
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
        // The name is taken from the table's own declaration and quoted, so the query uses the
        // spelling found in the file.
        const QString readNum = quoteIdentifier(columns.at(columns.indexOf(Column::ReadNum)).name);
        const QString id = quoteIdentifier(columns.at(columns.indexOf(Column::ID)).name);
        // SQLite may keep a text or a real in an INTEGER column, so the type of each value is
        // tested as well as its range. 2147483647 passes; 2147483648, 3.5, 'abc' and NULL are
        // counted.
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
        QString example;
        {
            // The same condition finds one example row. With no ORDER BY, "first" means the first
            // row the engine comes upon.
            QSqlQuery first = m_connection.run(
                QStringLiteral("SELECT rowid AS rowNumber, %1 AS user, %2 AS reading FROM %3")
                    .arg(id, readNum, quoteIdentifier(readingsTable)) +
                where + QStringLiteral(" LIMIT 1"));
            // Another program may change the rows between the two queries; if none is found now,
            // the message goes out without an example.
            if (nextRow(first))
                example = QStringLiteral(" (first: rowid %1, user '%2', reading '%3')")
                              .arg(first.value(QStringLiteral("rowNumber")).toString(),
                                   first.value(QStringLiteral("user")).toString(),
                                   first.value(QStringLiteral("reading")).toString());
        }
        // The example is filled in last, so a percent sign in a stored value is not taken for a
        // placeholder.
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
        // Zero switches the limit off: the progress handler lets a statement run on when the limit
        // is not positive. The old limit is put back on both ways out, or later statements on this
        // connection would run without one.
        m_connection.setTimeLimit(0);
        QStringList integrity;
        try {
            // The engine stops after 20 problems, which bounds the report on a badly damaged file.
            // A sound file gives the single row "ok".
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

    Connection &m_connection;
    TableReport &m_report;
    // Filled by checkShape() and read by the checks of columns, triggers and readings.
    ReadingsShape m_shape;
    bool m_plain = false;
    // Set true at the start of checkColumns() and cleared by a missing column; it says nothing of
    // the columns' types.
    bool m_allColumns = false;
};

} // namespace

// The check's state lives for this one run, so a second call reads the table's shape afresh.
void checkSqliteTable(Connection &connection, TableReport &report)
{
    TableCheck(connection, report).run();
}
