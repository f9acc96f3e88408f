#pragma once

#include "columns.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// What the file holds under the readings table's name. The program reads and writes only a
// plain table with row numbers; anything else (a view, a virtual table) is refused.
struct ReadingsShape {
    QString type;              // "table", "view", "virtual", ...; empty when there is none
    bool withoutRowid = false; // a table without row numbers
    Columns columns;           // the columns a statement names, in table order
    QStringList hiddenColumns; // generated or hidden columns: never read or written
    QStringList triggers;      // triggers on the table, by name
};

// One SQLite connection to the table file at a path. It never creates the file, waits a few
// seconds for another writer's lock, and reconnects when the file at the path has been
// replaced, so a write always lands in the file that is there now. No statement runs longer
// than its time limit: a view or trigger that never ends is stopped with an error.
// To be used from one thread only.
class Connection {
public:
    explicit Connection(QString path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &path() const { return m_path; }
    // Counts the times the file was opened: a new value means a new connection, maybe to
    // another file at the same path.
    quint64 generation() const { return m_generation; }

    // The open connection to the file now at the path; throws the engine's error.
    QSqlDatabase database();

    // Prepares and runs a statement with its values bound in order; throws the engine's error.
    // The caller reads the rows and lets the query go (or calls finish()) before returning to
    // the event loop: a statement still stepping holds a lock on the file.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});

    // The readings table's columns and their kinds, hidden and generated columns left out;
    // throws the engine's error when the file or the table can't be read, and refuses a
    // readings that is not a plain table.
    Columns readingsColumns();
    // What the file holds under the readings table's name, without refusing anything; throws
    // the engine's error when the file can't be read.
    ReadingsShape readingsShape();

    // How long one statement may run, from its first step to its last; 0 for no limit.
    static constexpr int defaultTimeLimitMs = 10000;
    void setTimeLimit(int ms) { m_deadline.limitMs = ms; }
    int timeLimit() const { return m_deadline.limitMs; }

    // Writes go through this so that a failed statement leaves nothing behind.
    void begin();
    void commit();
    void rollback() noexcept;

private:
    void open();
    void close();
    bool fileReplaced() const;
    bool fileWritable() const;

    QString m_path;
    QString m_name;
    quint64 m_generation = 0;
    bool m_open = false;
    bool m_readOnly = false; // opened read-only: opened afresh once the file is writable
    bool m_reopen = false;   // a write was refused as read-only: opened afresh at the next use
    quint64 m_device = 0;
    quint64 m_inode = 0;

public:
    // The running statement's clock, read by the engine's progress handler.
    struct Deadline {
        QElapsedTimer timer;
        int limitMs = defaultTimeLimitMs;
        bool expired = false;
    };

private:
    Deadline m_deadline;
};

// The engine's own text for a failed operation.
QString engineText(const class QSqlError &error);

// Steps to the next row of a result: true on a row, false at the end. A failed step (a damaged
// page, an I/O error, a statement stopped at its time limit) throws the engine's error, so an
// error is never taken for the end.
bool nextRow(QSqlQuery &query);

// A column or table name as an SQL identifier.
QString quoteIdentifier(QString name);
