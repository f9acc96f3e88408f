#pragma once

#include "columns.h"
#include "connection.h"
#include "tableaddress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class QSqlError;
class QSqlQuery;
class RowAppender;
class RowReader;
class TableReport;

// What must still hold for a recording's row to be stored: the user's greatest reading is still
// the one its consumption was computed from (a null value: the user had no reading).
struct Unchanged {
    QString idColumn; // the table's own spelling
    QString readNumColumn;
    QString user;
    QVariant greatest;
    QString refusal; // thrown when it no longer holds
};

// A row stored by Engine::insertRow: its key, and whether it was stored by an earlier recording
// whose commit went unanswered (found by this one, which stored nothing again).
struct StoredRow {
    qint64 key = 0;
    bool earlier = false;
};

// What differs between the two engines, and nothing else: how a connection is opened and kept
// fresh, the column that keys rows, how the columns are listed, and how a row is stored so
// that two desks recording one user at once never both compute from the same reading.
// The statements themselves run through Connection, which asks the engine for each of these
// and knows no engine's SQL, calls or error codes of its own.
class Engine {
public:
    static std::unique_ptr<Engine> create(const TableAddress &address);
    virtual ~Engine() = default;

    // Opens the connection named `name`, with the engine's session settings and the statement
    // time limit of `deadline` (which it may keep watching); throws the engine's error and
    // leaves no connection of that name behind.
    virtual QSqlDatabase open(const QString &name, Connection::Deadline &deadline) = 0;
    virtual void timeLimitChanged(const QSqlDatabase &db, int limitMs) = 0;
    // Whether the open connection must be dropped and opened afresh before its next use: the
    // file at the path was replaced or was found read-only; the server connection broke.
    virtual bool mustReopen(const QSqlDatabase &db) const = 0;
    // Hears of every failed statement, and says what the operator reads of it.
    virtual QString failed(const QSqlDatabase &db, const QSqlError &error,
                           const Connection::Deadline &deadline) = 0;
    // The line that explains the last failure failed() told, and what to do next (the file's
    // path, and whether it is the file, its folder or the share); empty when there is none.
    virtual QString explanation() const { return {}; }
    // Whether the open connection itself is gone (a server restarted, a network cut), so that
    // a read may be tried again once on a new one.
    virtual bool connectionLost(const QSqlDatabase &db) const = 0;
    // A text as it is bound so that the engine stores (and compares) it exactly; any other value
    // as it is. Connection::run binds every value through it; a statement prepared elsewhere
    // binds its texts through it once.
    virtual QVariant textValue(const QVariant &text) const = 0;
    // Refuses values the engine would change on the way in; throws the engine's text.
    virtual void checkValues(const QVariantList &values) const = 0;

    // The column that keys rows, in the order they were stored, as SQL.
    virtual QString rowKey() const = 0;
    // The row key of a table with these columns (hidden ones too): SQLite's rowid under a name
    // no column shadows; throws the refusal when there is none.
    virtual QString rowKeyFor(const QStringList &allColumns, const QString &queryName) const = 0;
    // A column's value as shown: a text cut to `length` characters (code points, as
    // leftCharacters cuts it), a blob to `length` bytes, anything else whole.
    virtual QString shownValue(const ColumnInfo &column, int length) const = 0;
    // A column as it is selected, around `expression` (the column itself, or shownValue), so
    // that a text reads back exactly; and the value so fetched, as the program holds it.
    virtual QString selected(const ColumnInfo &column, const QString &expression) const = 0;
    virtual QVariant fetched(const ColumnInfo &column, const QVariant &value) const = 0;
    // The comparison that holds when two values are the same, NULL with NULL included.
    virtual QString sameAs() const = 0;
    // How long a statement waits for another program's lock, in ms; -1 when it can't be told.
    virtual int lockWait(Connection &connection) = 0;
    // Sets that wait, leaving the last failure on the connection as it was.
    virtual void setLockWait(const QSqlDatabase &db, int ms) = 0;
    // Whether the last failure on the connection was another program's lock.
    virtual bool lastWasBusy(Connection &connection) = 0;
    // How many rows have keys (the row key `key`, as SQL) from `low` to `high`, both held by a
    // row: exact, or where counting would read many rows, a figure that reading the rows
    // corrects. Ranges of keys found to hold no row on the way (in order) go to `gaps`, already
    // counted out; with any, the rows are taken to fill every other key.
    virtual qint64 rowsBetween(Connection &connection, const QString &key, qint64 low, qint64 high,
                               std::vector<std::pair<qint64, qint64>> &gaps) = 0;
    // Something that changes when another program commits to the table (over-telling is fine).
    virtual QString version(Connection &connection) = 0;
    // Something that changes when the table's columns may have changed; empty when the engine
    // can't tell at little cost, and the columns are then read afresh at every opening.
    virtual QString schemaVersion(Connection &) { return {}; }
    // Begins a transaction that holds the right to write from its start, so that what it checks
    // still holds when it writes (another writer waits).
    virtual void beginWrite(Connection &connection) = 0;
    // What the table's place holds under the readings table's name, the row key among the
    // hidden columns; throws the engine's error when it can't be read.
    virtual ReadingsShape readingsShape(Connection &connection) = 0;
    // The engine's own words for a missing readings table.
    virtual QString noTableText() const = 0;
    // Makes the readings table from `schema` (the engine's shipped one) where there is none:
    // throws Error when the file or the table is there already (it is never touched) or can't
    // be made, and leaves nothing half-made behind.
    virtual void createReadingsTable(Connection &connection, const QString &schema) = 0;
    // Reports what the program relies on in the table (meter-table's check), one finding each;
    // throws the engine's error when the file or the server can't be reached.
    virtual void checkTable(Connection &connection, TableReport &report) = 0;
    // Stores one row (`names` quoted, `values` in the same order) and returns its key; with
    // `unchanged` (a recording), only while that holds, else throws its refusal. A recording
    // whose commit goes unanswered is stored at most once: the same reading of the same user
    // recorded again is the earlier row when that was stored.
    virtual StoredRow insertRow(Connection &connection, const QStringList &names,
                                const QVariantList &values, const Unchanged *unchanged) = 0;
    // Asks after the recordings whose commit went unanswered and that could not be looked for
    // then (kept across restarts), and forgets each found stored or not stored; one line for the
    // operator about each. None on an engine whose commits are always answered.
    virtual QStringList settleUnconfirmed(Connection &) { return {}; }

    // Many rows at once (bulkrows.h), each engine by its fastest way.
    // Appends rows of the columns `names` (quoted) in the open write transaction; `insert` is
    // the same as an INSERT statement with one ? per value.
    virtual std::unique_ptr<RowAppender> appender(Connection &connection, const QStringList &names,
                                                  const QString &insert) = 0;
    // Reads `columns` of every row in key order. The default, short steps of one prepared
    // statement through the driver, suits every engine and any column type.
    virtual std::unique_ptr<RowReader> reader(Connection &connection,
                                              const QVector<ColumnInfo> &columns);
};

// The first `length` characters of a text, counted as the engines' SQL counts them in
// Engine::shownValue: code points, so a character outside the Basic Multilingual Plane counts
// once, not as its two UTF-16 units. The two cuts must agree for every text: an edit or a delete
// names a long value by the part shown. Sets `cut` when the text was longer.
QString leftCharacters(const QString &text, int length, bool *cut = nullptr);

// The message of a statement stopped at its time limit.
QString timeLimitText(int limitMs);

// For an SQLite failure of `code` that comes from the file (it can't be opened, read or
// written), the line that says what is wrong with the file at `path`, its folder or the share
// (opendiagnosis.h); else an empty text.
QString sqliteFileExplanation(int code, const QString &path);

// Key ranges wider than this are not counted row by row when the engine can tell their rows
// otherwise (see Engine::rowsBetween): the server probes `gapProbes` evenly spaced keys for gaps.
constexpr quint64 countedSpan = 200000;
constexpr quint64 gapProbes = 1024;

// What the operator reads of a failed step of `query` (nextRow), whose statement might run for
// `limitMs`: the time-limit text for one stopped there, else the engine's text.
QString stepFailureText(const QSqlQuery &query, const QSqlError &error, int limitMs);

// The two engines (sqliteengine.cpp, postgresengine.cpp). A build without the server engine
// (CMake's METER_SERVER_ENGINE off) has noserverengine.cpp instead, whose postgresEngine()
// refuses with noServerEngineText(), as checkServerConnection() does.
std::unique_ptr<Engine> sqliteEngine(const QString &path);
std::unique_ptr<Engine> postgresEngine(const QString &connection);
bool hasServerEngine();
QString noServerEngineText();

// The SQLite engine's answers outside its class: a failed step's text (for stepFailureText),
// and meter-table's check of the file (sqlitecheck.cpp).
QString sqliteStepFailure(const QSqlError &error, int limitMs);
void checkSqliteTable(Connection &connection, TableReport &report);

// Why a table is refused when Qt's SQLite driver reports this SQLite library (its
// sqlite_source_id() and sqlite_version()) and it is not the program's own; empty when it is.
QString sqliteLibraryProblem(const QString &driverSource, const QString &driverVersion);
