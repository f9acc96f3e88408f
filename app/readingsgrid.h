#pragma once

#include "readingsmodel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <functional>

class QScrollBar;

// The grid's own columns over the live readings model: each shows one field, found by name,
// whatever other columns the table has and in whatever order. It shows a window of at most
// windowRows rows of the model, starting at offset(): a view's headers keep a record for every
// row they show, so showing ten million rows at once would cost memory for each of them.
class GridColumns : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int windowRows = 1000;
    // Rows stored at the window's end join it up to this many more before it is laid out again.
    static constexpr int windowSlack = windowRows / 4;
    // How a change of the source's rows reaches the window.
    enum class Change { None, Reset, Insert, Remove, Shift };

    explicit GridColumns(QObject *parent = nullptr);

    void setSource(ReadingsModel *source);
    ReadingsModel *source() const { return m_source; }
    int sourceRows() const { return m_source ? m_source->rowCount() : 0; }

    void add(const QString &field, const QString &title);
    int sourceColumn(int column) const;

    int offset() const { return m_offset; }
    // Between the source's telling of a change of its rows and its end.
    bool changing() const { return m_change != Change::None; }
    // Moves the window so that it starts at `offset` (kept within the model's rows).
    void setOffset(int offset);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void beginChange(Change change, int rows, int at);
    void endChange();
    int clampedOffset(int offset) const;
    int windowedRows() const;

    struct Column {
        QString field;
        QString title;
    };
    QPointer<ReadingsModel> m_source;
    QVector<Column> m_columns;
    int m_offset = 0;
    int m_rows = 0; // of the source's, from m_offset on
    Change m_change = Change::None;
    int m_changeRows = 0;
};

// The data grid: a live, editable view of the readings model. Edits go to the current row and
// are posted when the row is left; Down past the last row or Insert starts a new row; Ctrl+Delete
// deletes the current row after a confirmation; leaving the grid cancels an untouched new row
// and posts a changed one. Failures go to the error handler, never through Qt.
//
// Its scroll bar spans every row of the model; the cells show the window of GridColumns, which
// follows the scroll bar, the keys and the current row.
class ReadingsGrid : public QTableView {
    Q_OBJECT

public:
    explicit ReadingsGrid(QWidget *parent = nullptr);

    void setReadings(ReadingsModel *readings);
    ReadingsModel *readings() const { return m_columns.source(); }

    // Adds a column showing `field` under a centred title.
    void addColumn(const QString &field, const QString &title, int width);
    GridColumns &columns() { return m_columns; }

    // The cell of a model row, brought into the grid's window.
    QModelIndex cell(int row, int column);
    // The model row of the current cell, -1 when there is none.
    int currentRow() const;
    QScrollBar *rowsScrollBar() const { return m_rows; }

    // Where failures are shown, each as the error box's text (its full stop added); the
    // confirmation asks through `confirm`.
    void setErrorHandler(std::function<void(const QString &)> handler)
    {
        m_onError = std::move(handler);
    }
    void setConfirmation(std::function<bool(const QString &)> confirm)
    {
        m_confirm = std::move(confirm);
    }

    // Hands an open cell editor's text to the row, then posts a changed row or cancels an
    // untouched new one; false when the text was refused or posting failed.
    bool settle();

    using QTableView::edit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void updateGeometries() override;
    bool event(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void doItemsLayout() override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool navigate(QKeyEvent *event);
    void followCurrentRow(int row);
    void restoreCurrent();
    void focusLeft(QWidget *from, QWidget *to);
    bool guarded(const std::function<void()> &action);
    int pageRows() const;
    bool nearWindowEdge(int top) const;
    void moveWindowTo(int row);
    void showFrom(int top);
    void windowScrolled();
    void updateRowsBar();
    bool commitEditor();
    bool holdsRefusedText() const;
    void startTyping();
    bool atEdge(bool next) const;
    void focusNeighbour(bool next);
    void showSelection(bool shown);
    QList<QRect> partsPlaces() const;
    void layOutQuietly(const std::function<void()> &layOut);

    GridColumns m_columns;
    QScrollBar *m_rows = nullptr; // spans all rows of the model
    std::function<void(const QString &)> m_onError;
    std::function<bool(const QString &)> m_confirm;
    bool m_syncing = false; // the grid is following the model, not the operator
    bool m_moving = false;  // the window is being moved
    bool m_movePending = false;
    int m_currentColumn = 0;
    bool m_ownsPending = false; // the row being edited or inserted was started here
    bool m_refused = false;     // the last cell text handed to the model was refused
    QStringList m_pendingBoxes; // refusals whose box is on its way or open
    QPointer<QWidget> m_refusedEditor;
    QString m_refusedText;
    // Since the last layout: the first row added after the last, -1 when none, -2 when rows
    // came or went elsewhere too.
    int m_firstAppended = -2;
    int m_laidOutRows = -1; // the window's rows and columns at the last layout
    int m_laidOutColumns = -1;
    int m_cellsAt = 0; // the row marks' offset that the cells painted so far were scrolled to
};
