#pragma once

#include "connection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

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

// The five columns, in the order of the CSV header that export writes.
const QStringList &readingColumnNames();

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
// then both append.
class ReadingWriter {
public:
    explicit ReadingWriter(Connection &connection); // throws the engine's error
    ~ReadingWriter();                               // rolls back when commit() wasn't reached
    ReadingWriter(const ReadingWriter &) = delete;
    ReadingWriter &operator=(const ReadingWriter &) = delete;

    // Whether the table already holds a row of this user.
    bool hasUser(const QString &id);
    void append(const ReadingRow &row); // throws the engine's error
    void commit();

private:
    Connection &m_connection;
    QSqlQuery m_insert;
    QString m_idColumn;
    bool m_open = false;
};

// An import: rows checked one by one and appended in one transaction. Once a row is refused,
// nothing more is appended and the rest are only checked, so every bad row is reported and
// nothing at all is stored.
class ImportBatch {
public:
    // `problem` gets one line for each refused row.
    ImportBatch(Connection &connection, std::function<void(const QString &)> problem);

    // `where` names the row for the person ("line 7", "record 3"); `errors` is what its columns
    // refused, empty when it is good.
    void add(const QString &where, const ReadingRow &row, const QStringList &errors);
    void refuse(const QString &where, const QString &why);

    // Commits and returns the number of rows stored; throws Error, with nothing stored, when any
    // row was refused. With `commit` false (a dry run) the rows are rolled back all the same.
    qint64 finish(bool commit = true);

private:
    ReadingWriter m_writer;
    std::function<void(const QString &)> m_problem;
    qint64 m_stored = 0;
    qint64 m_refused = 0;
};
