#pragma once

#include "columns.h"
#include "tableaddress.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class Engine;
struct StoredRow;
struct Unchanged;

// What the table's place holds under the readings table's name. The program reads and writes
// only a plain table with row numbers; anything else (a view, a virtual table) is refused.
struct ReadingsShape {
    QString type;              // "table", "view", "virtual", ...; empty when there is none
    bool withoutRowid = false; // a table without row numbers
    Columns columns;           // the columns a statement names, in table order
    QStringList hiddenColumns; // generated or hidden columns (and the server's row key): never
                               // read or written as columns
    QStringList triggers;      // triggers on the table, by name
    // Why a stored row could not be found again by its key (the server's RowKey neither an
    // identity column nor numbered by a sequence); empty when it can.
    QString rowKeyProblem;
};

// One connection to the readings table: the SQLite file at a path, or the PostgreSQL server the
// site names (what differs between the two lives in Engine). It never creates the file, waits a
// few seconds for another writer's lock, and opens afresh when the file at the path has been
// replaced or the server connection broke, so a write always lands in the table that is there
// now. No statement runs longer than its time limit: a view or trigger that never ends is
// stopped with an error. To be used from one thread only.
class Connection {
public:
    explicit Connection(TableAddress address);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const TableAddress &address() const { return m_address; }
    const QString &path() const { return m_address.path(); }
    bool isServer() const { return m_address.isServer(); }

    // The open connection to the table now at the address; throws the engine's error.
    QSqlDatabase database();

    // Prepares and runs a statement with its values bound in order, each text through
    // textValue(); throws the engine's error.
    // A read that finds the server connection gone is tried once more on a new connection.
    // The caller reads the rows and lets the query go (or calls finish()) before returning to
    // the event loop: a statement still stepping holds a lock on the file.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // The same as run(), but the statement stays prepared for the next run of the same text on
    // this connection, until it closes (which ends the reference). The caller must finish() the
    // query before returning to the event loop, even when it read every row: a kept statement
    // is never finalized, so one left stepping would hold the file's lock.
    QSqlQuery &runKept(const QString &sql, const QVariantList &values = {});
    // Drops the kept statements, for a table whose columns changed: a statement prepared on the
    // server before then may no longer match them.
    void forgetKept() { m_kept.clear(); }
    // A statement prepared once and run many times with exec(); throws the engine's error.
    QSqlQuery prepare(const QString &sql);
    // Runs a statement from prepare() with its values bound in order; throws the engine's error.
    void exec(QSqlQuery &query, const QVariantList &values);

    // The failure of the last statement the connection ran (a transaction's begin and commit
    // included); invalid when it went through.
    const QSqlError &lastFailure() const { return m_lastFailure; }

    // Refuses values the engine would change on the way in (the server's text has no NUL);
    // throws the engine's text. run() checks its own values.
    void checkValues(const QVariantList &values) const;
    // A text as it is bound so that the engine stores it exactly, for a statement prepared
    // outside run(); run() binds through it already.
    QVariant textValue(const QVariant &text) const;

    // The readings table's columns and their kinds, hidden and generated columns (and the
    // server's row key) left out; throws the engine's error when the file, the server or the
    // table can't be read, and refuses a readings that is not a plain table.
    Columns readingsColumns(ReadingsShape *shape = nullptr);
    // What the table's place holds under the readings table's name, without refusing anything;
    // throws the engine's error when it can't be read.
    ReadingsShape readingsShape();

    // The column that keys rows in the order they were stored (SQLite's rowid, the server
    // table's identity column), as SQL.
    QString rowKey() const;

    // What differs between the engines in the model's statements (see Engine).
    Engine &engine() { return *m_engine; }
    // Counts the times the table was opened: a new value means a new connection, maybe to
    // another file at the same path.
    quint64 generation() const { return m_generation; }

    // Stores one row and returns its key; with `unchanged`, only while it still holds (see
    // Engine::insertRow).
    StoredRow insertRow(const QStringList &names, const QVariantList &values,
                        const Unchanged *unchanged = nullptr);
    // What the table holds of the recordings whose commit went unanswered (see
    // Engine::settleUnconfirmed).
    QStringList settleUnconfirmed();

    // How long one statement may run, from its first step to its last; 0 for no limit.
    static constexpr int defaultTimeLimitMs = 10000;
    void setTimeLimit(int ms);
    int timeLimit() const { return m_deadline.limitMs; }

    // Writes go through this so that a failed statement leaves nothing behind.
    void begin();
    // A transaction that takes the right to write at once: what it checks before writing can't
    // be changed by another writer meanwhile.
    void beginWrite();
    // A transaction begun by the engine's own statement, for Engine::beginWrite.
    void beginWith(const QString &statement);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // Drops the connection; the next use opens a new one.
    void close();

    // The running statement's clock, read by the engine's progress handler.
    struct Deadline {
        QElapsedTimer timer;
        int limitMs = defaultTimeLimitMs;
        bool expired = false;
    };

private:
    QSqlQuery tryRun(const QString &sql, const QVariantList &values, QSqlError &error);
    [[noreturn]] void fail(const QSqlDatabase &db, const QSqlError &error);

    TableAddress m_address;
    std::unique_ptr<Engine> m_engine;
    QString m_name;
    bool m_open = false;
    bool m_inTransaction = false;
    quint64 m_generation = 0;
    Deadline m_deadline;
    QSqlError m_lastFailure;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_kept; // runKept's statements, by their text
};

// The engine's own text for a failed operation.
QString engineText(const class QSqlError &error);

// Steps to the next row of a result: true on a row, false at the end. A failed step (a damaged
// page, an I/O error, a statement stopped at its time limit) throws the engine's error, so an
// error is never taken for the end.
bool nextRow(QSqlQuery &query);

// A column or table name as an SQL identifier.
QString quoteIdentifier(QString name);
