#pragma once

#include "columns.h"
#include "engine.h"

#include <QAbstractTableModel>

#include <list>
#include <map>
#include <memory>
#include <vector>

class Connection;


// The live view of the whole readings table, as an editable item model for the grid and as the
// query through which the recording appends its row.
//
// It never loads the table. Rows are read in chunks of consecutive rowids with short keyset
// statements, and only a few chunks are kept. Opening reads the smallest and greatest rowid and
// nothing else, so it costs the same for a thousand rows and for ten million. A chunk is taken to
// be full until it is read; when reading shows rows missing (deleted rows leave holes in the
// rowids), the row count is corrected right after, outside any paint.
//
// Rows appended by this model come after the rows that were there when it was opened. A row
// being inserted shows as the last row until it is posted or cancelled.
//
// All member functions are to be called from the thread that owns the model.
class ReadingsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit ReadingsModel(QString name = QStringLiteral("Query1"), QObject *parent = nullptr);
    ~ReadingsModel() override;

    const QString &name() const { return m_name; }

    // The statement: "select every row of the readings table at this path". Replacing it closes
    // the model and drops a row that was appended but not posted.
    void clearStatement();
    void setStatement(const TableAddress &table);
    void open(); // throws the engine's error
    void close();
    bool isOpen() const { return m_state != State::Inactive; }

    State state() const { return m_state; }
    bool isModified() const { return m_modified; }
    const Columns &columns() const { return m_columns; }

    // The current row: -1 when there is none.
    int currentRow() const { return m_current; }
    // Moving off a modified row posts it (and throws when that fails); an untouched new row is
    // cancelled.
    void setCurrentRow(int row);

    void append();     // a new empty row at the end, current, in Insert state
    void edit();       // the current row, in Edit state
    // Writes the current row; throws the engine's error and stays as it was. A new row is stored
    // only while `condition` holds, else its refusal is thrown.
    void post(const Unchanged *condition = nullptr);
    void cancel();     // drops the current row's changes, or the new row
    void deleteCurrentRow();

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

signals:
    void currentRowChanged(int row);
    void stateChanged();
    void failed(const QString &message);

private:
    struct Row {
        qint64 rowid = 0;
        QVector<QVariant> values;
    };

    static constexpr qint64 chunkSize = 1024;
    static constexpr size_t cachedChunks = 16;

    int snapshotRows() const;
    int storedRows() const;
    const Row *rowAt(int row) const;
    Row *mutableRowAt(int row);
    const std::vector<Row> &loadChunk(qint64 chunk) const;
    void correctChunkCount(qint64 chunk);
    void recomputeStarts() const;
    qint64 chunkOf(int row) const;
    QString selectRowsWhere(const QString &condition) const;
    Row readRow(qint64 rowid);
    Row readBack(qint64 rowid);
    void replaceStoredRow(int row, Row fresh);
    void setState(State state);
    void dropPending();
    int requireColumn(const QString &column) const;

    QString m_name;
    bool m_hasStatement = false;
    std::unique_ptr<Connection> m_connection;
    Columns m_columns;
    State m_state = State::Inactive;
    int m_current = -1;

    // Rows present at opening: rowids m_base..m_top in chunks of chunkSize rowids.
    qint64 m_base = 1;
    qint64 m_top = 0;
    mutable std::vector<int> m_counts;    // rows in each chunk, assumed full until read
    mutable std::vector<bool> m_counted;  // whether m_counts holds what reading found
    mutable std::vector<qint64> m_starts; // first row of each chunk, and the total at the end
    mutable std::map<qint64, std::vector<Row>> m_cache;
    mutable std::list<qint64> m_recent; // cached chunks, most recently used first

    std::vector<Row> m_appended; // rows this model stored after opening
    Row m_buffer;                // the current row while in Edit or Insert state
    std::vector<bool> m_assigned;
    bool m_modified = false;
};
