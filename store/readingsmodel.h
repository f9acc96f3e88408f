#pragma once

#include "columns.h"
#include "readingsstatements.h"
#include "rowcache.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// The refusal of an edit or a delete of a row that another user changed or deleted meanwhile.
QString rowChangedMessage();

// The refusal of storing a failed recording's row by any other way than recording it again.
QString unstoredRecordingMessage();

// The live view of the whole readings table, as an editable item model for the grid and as the
// query through which the recording appends its row.
//
// It never loads the table: it shows the five columns of the rows in rowid order, reading a block
// of rows when one is first shown (RowCache keeps which are where). A read for display that meets
// another program's lock shows empty cells at once and is retried on a timer; the rows are
// painted (dataChanged) when they arrive. A read that fails otherwise (a damaged file) is
// reported through failed(), never taken for fewer rows.
//
// An edit or a delete names the row by its key and every value shown of it: when another user
// changed or deleted the row meanwhile, nothing is written, the refusal is thrown and the row
// shows as the table now holds it.
//
// Rows appended by this model come after the rows that were there when it was opened. A row
// being inserted shows as the last row until it is posted or cancelled.
//
// All member functions are to be called from the thread that owns the model.
class ReadingsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    // How soon a read for display that met another program's lock is tried again.
    static constexpr int lockRetryMs = 200;

    explicit ReadingsModel(QString name = QStringLiteral("Query1"), QObject *parent = nullptr);
    ~ReadingsModel() override;

    const QString &name() const { return m_name; }

    // The statement: "select every row of the readings table at this path". Replacing it closes
    // the model and drops a row that was appended but not posted.
    void clearStatement();
    void setStatement(const TableAddress &table);
    void open(); // throws the engine's error
    void close();
    // The same as clearStatement(), setStatement(table) and open(), for a recording. A model
    // open on that table already keeps its rows: the views hear only of what changed (a pending
    // row dropped, rows another program stored at the end), and the rows another program may
    // have changed are read again as they are next shown. Throws as open() does, closed.
    void reopen(const TableAddress &table);
    bool isOpen() const { return m_state != State::Inactive; }

    State state() const { return m_state; }
    bool isModified() const { return m_modified; }
    const Columns &columns() const { return m_columns; }

    // The current row: -1 when there is none.
    int currentRow() const { return m_current; }
    // Moving off a modified row posts it (and throws when that fails); an untouched new row is
    // cancelled.
    void setCurrentRow(int row);

    void append(); // a new empty row at the end, current, in Insert state
    // The same for a recording. That row is stored only by the recording's own post, which
    // checks the reading: posted any other way (the grid moving off it) it is refused, and it
    // stays pending and current until it is recorded again or cancelled.
    void appendRecording();
    bool holdsRecording() const { return m_state == State::Insert && m_recording; }
    void edit(); // the current row, in Edit state
    // Writes the current row; throws the engine's error and stays as it was. A new row is stored
    // only while `condition` holds, else its refusal is thrown.
    void post(const Unchanged *condition = nullptr);
    void cancel(); // drops the current row's changes, or the new row
    // The current row as shown, to be deleted once the operator has confirmed it; throws when it
    // can't be read now.
    RowCache::Row rowToDelete();
    // Deletes exactly that row, by its key and every value shown of it, wherever it shows by
    // now; throws the refusal when another user changed or deleted it meanwhile. A row being
    // edited or inserted is dropped first.
    void deleteRow(const RowCache::Row &shown);
    void deleteCurrentRow(); // a new row is dropped; a stored row is deleted

    // Assigns a column of the current row; the column converts the text or value and throws its
    // conversion error, or "Query1: Field 'X' not found".
    void setFieldText(const QString &column, const QString &text);
    void setFieldValue(const QString &column, const QVariant &value);
    QString fieldText(const QString &column) const;

    // The stored value behind a cell (the rowid of a row is in rowidAt).
    qint64 rowidAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An edit from the grid: moves to the row (posting the one left) and assigns the column.
    // Failures are reported through failed(), never thrown through the view.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Finding a user's rows in the grid's order (userrows.cpp). The user's row nearest to the
    // row keyed `from`, after it (forwards) or before it; without `from`, the user's first or
    // last row. Found: `row` is its grid row and `key` its key; it is not made current. None
    // when the grid shows no such row; Busy when another program's lock kept it from being
    // placed now (try again in a moment). Throws any other failure.
    enum class Found { Row, None, Busy };
    Found findUserRow(const QString &user, std::optional<qint64> from, bool forwards, int &row,
                      qint64 &key);

signals:
    void currentRowChanged(int row);
    void stateChanged();
    void failed(const QString &message);

private:
    using Row = RowCache::Row;

    enum class Split { Done, Busy, Later };

    const Row *rowAt(int row);
    const Row *storedRow(int row);
    void request(qint64 position);
    bool splitAround(qint64 position);
    Split splitBlock(int index, bool fromLow, bool mayRecount);
    void readBlock(int index);
    void applyRead(quint64 opening, qint64 low, qint64 high, std::vector<Row> rows);
    void recountBlock(int block, qint64 rows, std::vector<Row> *read);
    void resumeDeferred();
    void retryDue();
    void splitSome();
    void scheduleRetry();
    void announceWanted();
    void reportFailure(const QString &message);
    void postEdit();
    void postInsert(const Unchanged *condition);
    void showAsStored(int row);
    void showStoredEarlier(qint64 rowid);
    void removeShownRow(int row);
    void appendRow(bool recording);
    void setState(State state);
    void dropPending();
    int requireColumn(const QString &column) const;
    bool reuseKept(const QString &version);
    Found placeKey(qint64 key, int &row);
    Found appendedUserRow(const QString &user, std::optional<qint64> from, bool forwards, int &row,
                          qint64 &key);
    void fill(Columns columns, const QString &version);
    bool takeUpChanges(const QString &version);
    void checkStale(int block);
    void checkStaleAround(int block, qint64 position);
    // Reads the rows with keys low..high for the block; false when the lock kept them (the block
    // waits for a retry) or the read failed (the block fails, and says why).
    bool readKeys(int index, qint64 low, qint64 high, std::vector<Row> &rows);

    QString m_name;
    std::unique_ptr<ReadingsStatements> m_statements;
    bool m_hasStatement = false;
    Columns m_columns;
    State m_state = State::Inactive;
    int m_current = -1;

    RowCache m_cache;
    quint64 m_opening = 0;     // counts the openings: a read queued before one is dropped
    QString m_version;         // what the connection had seen when the cache was filled
    quint64 m_generation = 0;  // the connection it was filled on
    bool m_cacheKept = false;  // the cache outlived close(), to be taken up again if still true
    QTimer m_retry;            // blocks that met a lock
    QTimer m_splitter;         // counting the rows of a table with holes in its rowids
    qint64 m_wantedFirst = -1; // rows asked for that could not be placed yet
    qint64 m_wantedLast = -1;
    bool m_deferred = false; // a change of the counts waits for the row being edited to be done

    Row m_shown;  // the current row as shown when its edit began
    Row m_buffer; // the current row while in Edit or Insert state
    std::vector<bool> m_assigned;
    bool m_modified = false;
    bool m_recording = false; // the row in Insert state is a recording's
};
