#pragma once

#include "columns.h"
#include "readingsmodel.h"

#include <QSqlRecord>
#include <QVector>

#include <memory>

class Connection;

// The previous-reading lookup: all columns of a user's rows whose reading is that user's
// greatest (several when readings tie). Its result stays in memory until the next lookup; no
// statement is left open.
class PreviousReadingQuery {
public:
    explicit PreviousReadingQuery(QString name = QStringLiteral("Query2"));
    ~PreviousReadingQuery();

    const QString &name() const { return m_name; }

    void close();
    // Replaces the statement: the lookup of `user` in the readings table at `table`.
    void setLookup(const TableAddress &table, const QString &user);
    // Runs the lookup; throws the engine's error or "Query2: Field 'ReadNum' not found".
    void open();
    bool isOpen() const { return m_open; }

    int rowCount() const { return int(m_rows.size()); }
    // The current row is the first row of the result. Without a row every field reads as "".
    QString fieldText(const QString &column) const;

    // The condition that the user's greatest reading is still the one found, for storing a row
    // whose consumption was computed from it.
    Unchanged unchanged() const;

private:
    QString m_name;
    QString m_user;
    std::unique_ptr<Connection> m_connection;
    Columns m_columns;
    QString m_id; // the table's own spelling of the columns looked at
    QString m_readNum;
    QVector<QSqlRecord> m_rows;
    bool m_open = false;
    QString m_schema; // the definition the columns were read from (see Engine::schemaVersion)
    quint64 m_generation = 0;
};
