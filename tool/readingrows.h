#pragma once

#include "bulkrows.h"
#include "columns.h"
#include "connection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One row of the readings table as meter-table stores it: each value already converted by its
// column's rule (text, a 32-bit reading, a 64-bit consumption, ISO dates; a null QVariant for
// an empty column).
struct ReadingRow {
    QVariant id;
    QVariant readNum;
    QVariant useNum;
    QVariant dat1;
    QVariant dat2;
};

// The rules a text goes in by. Each throws Error with the text it refused.
// A reading converts by the program's integer rule (toInt32) and is stored as its value.
QVariant readingFromText(const QString &text);
// A consumption converts by the same rule with the decimal range of 64 bits (toInt64), as the
// grid converts it; empty is none.
QVariant consumptionFromText(const QString &text);
// A date is ISO (YYYY-MM-DD); empty is none.
QVariant isoDateFromText(const QString &text);

// Appends rows to the readings table in one transaction: nothing is stored unless commit() is
// reached. The transaction takes the write lock at once, so two writers never both check and
// then both append. The rows go in as fast as the engine takes them (bulkrows.h): the engine
// may check a row late, and tells a row it refused by flush() at the latest.
class ReadingWriter {
public:
    explicit ReadingWriter(Connection &connection); // throws the engine's error
    ~ReadingWriter();                               // rolls back when commit() wasn't reached
    ReadingWriter(const ReadingWriter &) = delete;
    ReadingWriter &operator=(const ReadingWriter &) = delete;

    // Whether the table already holds a row of this user; asked before the first append().
    bool hasUser(const QString &id);
    // Throws the engine's text for a value it would change on the way in.
    void append(const ReadingRow &row);
    // The first row the engine refused, by its number among the rows appended (from 0).
    std::optional<AppendRefusal> flush();
    void commit(); // throws the engine's text for a refused row, storing nothing

private:
    Connection &m_connection;
    std::unique_ptr<RowAppender> m_rows;
    QString m_idColumn;
    bool m_open = false;
};

// An import: rows checked one by one and appended in one transaction. Once a row is refused,
// nothing more is appended and the rest are only checked, so every bad row is reported and
// nothing at all is stored. A row the engine refuses is reported where it stands among the
// others, as if each row were stored before the next is checked.
class ImportBatch {
public:
    // `problem` gets one line for each refused row; `unit` names the rows for the person
    // ("line" gives "line 7", "record" gives "record 3").
    ImportBatch(Connection &connection, std::function<void(const QString &)> problem, QString unit);

    // `number` is the row's place for the person (a line of the file, a record); `errors` is
    // what its columns refused, empty when it is good.
    void add(qint64 number, const ReadingRow &row, const QStringList &errors);
    void refuse(qint64 number, const QString &why);
    void refuse(const QString &where, const QString &why); // rows named otherwise

    // Commits and returns the number of rows stored; throws Error, with nothing stored, when any
    // row was refused. With `commit` false (a dry run) the rows are rolled back all the same.
    qint64 finish(bool commit = true);

private:
    QString nameOf(qint64 number) const;
    void report(const QString &where, const QString &why);
    // Reports the first row the engine refused so far; whether there was one.
    bool engineRefused();

    ReadingWriter m_writer;
    std::function<void(const QString &)> m_problem;
    QString m_unit;
    qint64 m_stored = 0;
    qint64 m_refused = 0;
    // The rows appended since the engine last said it took them, to name one it refuses.
    std::vector<qint64> m_unconfirmed;
    qint64 m_confirmed = 0;
};
