#pragma once

#include <QString>

// Where the readings table is: an SQLite file at a path (the program's own case), or a
// PostgreSQL server named by a libpq connection string, when the site setting asks for one.
class TableAddress {
public:
    TableAddress() = default;
    // A path is an address: the file is what every caller had before a server could be named.
    TableAddress(QString path) : m_path(std::move(path)) {} // NOLINT(google-explicit-constructor)

    static TableAddress server(QString connection)
    {
        TableAddress address;
        address.m_connection = std::move(connection);
        address.m_server = true;
        return address;
    }

    bool isServer() const { return m_server; }
    const QString &path() const { return m_path; }             // the file; empty on a server
    const QString &connection() const { return m_connection; } // the server; empty for a file

    // The address as a person reads it: the path, or the connection string (it never holds a
    // password).
    QString text() const { return m_server ? m_connection : m_path; }

    bool operator==(const TableAddress &other) const
    {
        return m_server == other.m_server && m_path == other.m_path &&
               m_connection == other.m_connection;
    }
    bool operator!=(const TableAddress &other) const { return !(*this == other); }

private:
    QString m_path;
    QString m_connection;
    bool m_server = false;
};
