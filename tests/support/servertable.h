#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct pg_conn;

// A schema of its own on the test server (libpq's PG* environment), dropped with this object;
// the table fixture's server half. A build without the server engine has no server to reach
// (noservertable.cpp).
class ServerTable {
public:
    static bool serverReachable();
    // Locks the table of `connection` with a session of its own: against readers too
    // (`exclusive`), else against writers only; prints "locked" and holds the lock until
    // `release` returns. Returns the recorder's exit code.
    static int holdLock(const QString &connection, bool exclusive,
                        const std::function<void()> &release);

    ServerTable();
    ~ServerTable();
    ServerTable(const ServerTable &) = delete;
    ServerTable &operator=(const ServerTable &) = delete;

    const QString &schema() const { return m_schema; }
    // What the code under test connects with: the PG* environment, this schema first.
    QString connection() const;

    void exec(const QString &sql) const; // fails the test on an error
    void addReading(const QString &id, qint64 reading, const QString &dat1) const;
    QStringList rows(const QString &sql) const;

private:
    pg_conn *m_conn = nullptr;
    QString m_schema;
};
