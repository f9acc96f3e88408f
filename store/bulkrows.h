#pragma once

#include "columns.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <optional>

// Many rows into or out of the readings table at once, as fast as the engine moves them: what
// meter-table's import and export go through. Made by the connection's engine (Engine::appender,
// Engine::reader); the SQLite file uses one prepared statement, the server its COPY protocol.

// A row the engine refused while appending: its number among the rows appended (from 0) and
// the engine's text.
struct AppendRefusal {
    qint64 row = 0;
    QString text;
    QString explanation; // what is wrong with the file, when the file refused (Error's)
};

// Appends rows inside the connection's open write transaction. An engine may take the rows in
// batches and check them late (the server's COPY): a refused row is told by flush(), at the
// latest. Once a row was refused the transaction can't commit, and the rows after it are
// dropped. No other statement may run on the connection between the first append() and the
// following flush().
class RowAppender {
public:
    virtual ~RowAppender() = default;
    // Throws Error only when the transfer itself fails (the connection broke).
    virtual void append(const QVariantList &values) = 0;
    // Every row appended so far has reached the table, checked by it; returns the first row it
    // refused, if any.
    virtual std::optional<AppendRefusal> flush() = 0;
};

// One value of a row read out: none, a text, or a blob's bytes as they are. A text comes as the
// driver's string where the engine's driver gives one, else as UTF-8 bytes.
struct RowValue {
    enum class Kind { Null, Text, Bytes };
    Kind kind = Kind::Null;
    QByteArrayView bytes;          // valid until the reader's next step
    const QString *text = nullptr; // the same
};

// Reads columns of every row of the readings table in the order of the row key, without
// holding the table for the whole read where that would keep writers out (the file's reads run
// in short steps). The texts are those the engine's driver gives for the values: integers in
// decimal, dates in ISO form.
class RowReader {
public:
    virtual ~RowReader() = default;
    // Steps to the next row; false at the end. Throws the engine's error.
    virtual bool next() = 0;
    virtual qint64 key() const = 0;               // the current row's key
    virtual RowValue value(int column) const = 0; // in the order the columns were named
};
