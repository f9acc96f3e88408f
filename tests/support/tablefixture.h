#pragma once

#include "tableaddress.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class ServerTable;

// A readings table for one test, made with a connection of its own so that tests prepare and
// inspect it independently of the code under test. On the SQLite engine it is a file in a
// temporary folder; on the server (METER_TEST_ENGINE=postgresql, reached through libpq's PG*
// environment) a schema of its own in the server's database, dropped after.
//
// A suite runs on both engines by being run twice (see meter_test's BOTH_ENGINES). SQL handed
// to the fixture may say `rowid` for the row key and `typeof` for a value's type on either
// engine, and a `CREATE TABLE readings` of a test's own gets the server's row key column added
// (and its INTEGER columns the server's 64-bit type, as in SQLite).
class TableFixture {
public:
    enum class EngineKind { SQLite, PostgreSQL };

    // The engine this run of the suite tests: METER_TEST_ENGINE, else SQLite. A run on the
    // server without one fails when METER_REQUIRE_SERVER is set and is skipped otherwise.
    static EngineKind testEngine();

    // The table as the shipped schema makes it.
    explicit TableFixture(EngineKind engine = testEngine());
    // A table prepared by the given SQL instead (one or more statements, in the engine's SQL).
    explicit TableFixture(const QString &sql, EngineKind engine = testEngine());
    ~TableFixture();

    static QString shippedSchema();       // SQLite
    static QString shippedServerSchema(); // PostgreSQL
    // The shipped schema of the engine this run tests.
    static QString schema(EngineKind engine = testEngine());

    // A trigger named `refuse` that aborts every insert (those whose ID is `onlyId`, when
    // given) with `message`, and the SQL that drops it again, in the engine's SQL.
    static QString refusingTrigger(const QString &message, const QString &onlyId = QString(),
                                   EngineKind engine = testEngine());
    static QString dropRefusingTrigger(EngineKind engine = testEngine());

    EngineKind engine() const { return m_engine; }
    bool isServer() const { return m_engine == EngineKind::PostgreSQL; }
    TableAddress address() const;

    // The SQLite file and its folder (SQLite only).
    QString path() const { return m_dir.filePath(QStringLiteral("test.db")); }
    QString folder() const { return m_dir.path(); }

    // The server table's connection string (its schema first on the search path).
    QString connection() const;

    // Runs statements on the table; fails the test on an error.
    void exec(const QString &sql) const;
    void addReading(const QString &id, qint64 reading,
                    const QString &dat1 = QStringLiteral("2004-04-01")) const;

    // The rows a query returns, each as its values' text joined by "|" (NULL as "NULL").
    QStringList rows(const QString &sql) const;
    int count(const QString &where = QString()) const;

private:
    QString translated(const QString &sql) const;

    EngineKind m_engine;
    QTemporaryDir m_dir;
    std::unique_ptr<ServerTable> m_server;
};
