#pragma once

#include "columns.h"
#include "tableaddress.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

class Engine;
struct Unchanged;

// One connection to the readings table: the SQLite file at a path, or the PostgreSQL server the
// site names (what differs between the two lives in Engine). It never creates the file, waits a
// few seconds for another writer's lock, and opens afresh when the file at the path has been
// replaced or the server connection broke, so a write always lands in the table that is there
// now. To be used from one thread only.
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

    // Prepares and runs a statement with its values bound in order; throws the engine's error.
    // A read that finds the server connection gone is tried once more on a new connection.
    // The caller reads the rows and lets the query go (or calls finish()) before returning to
    // the event loop: a statement still stepping holds a lock on the file.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});

    // The readings table's columns and their kinds; throws the engine's error when the file or
    // the table can't be read.
    Columns readingsColumns();

    // The column that keys rows in the order they were stored (SQLite's rowid, the server
    // table's identity column), as SQL.
    QString rowKey() const;

    // Refuses values the engine would change on the way in (the server's text has no NUL);
    // throws the engine's text. run() checks its own values.
    void checkValues(const QVariantList &values) const;

    // Stores one row and returns its key; with `unchanged`, only while it still holds.
    qint64 insertRow(const QStringList &names, const QVariantList &values,
                     const Unchanged *unchanged = nullptr);

    // Writes go through this so that a failed statement leaves nothing behind.
    void begin();
    // A transaction that takes the right to write at once: what it checks before writing can't
    // be changed by another writer meanwhile.
    void beginWrite();
    void beginImmediate(); // SQLite's way of it, for the engine
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // Drops the connection; the next use opens a new one.
    void close();

private:
    QSqlQuery tryRun(const QString &sql, const QVariantList &values, QSqlError &error);

    TableAddress m_address;
    std::unique_ptr<Engine> m_engine;
    QString m_name;
    bool m_open = false;
    bool m_inTransaction = false;
};

// The engine's own text for a failed operation.
QString engineText(const class QSqlError &error);

// Steps to the next row of a result: true on a row, false at the end. A failed step (a damaged
// page, an I/O error) throws the engine's error, so an error is never taken for the end.
bool nextRow(QSqlQuery &query);

// A column or table name as an SQL identifier.
QString quoteIdentifier(QString name);
