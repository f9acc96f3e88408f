#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <functional>

#include "readingsmodel.h"

// The grid's own columns over the live readings model: each shows one field, found by name,
// whatever other columns the table has and in whatever order.
class GridColumns : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GridColumns(QObject *parent = nullptr);

    void setSource(ReadingsModel *source);
    ReadingsModel *source() const { return m_source; }

    void add(const QString &field, const QString &title);
    const QString &field(int column) const { return m_columns[column].field; }
    int sourceColumn(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Column {
        QString field;
        QString title;
    };
    QPointer<ReadingsModel> m_source;
    QVector<Column> m_columns;
};

// The data grid: a live, editable view of the readings model. Edits go to the current row and
// are posted when the row is left; Down past the last row or Insert starts a new row; Ctrl+Delete
// deletes the current row after a confirmation; leaving the grid cancels an untouched new row
// and posts a changed one. Failures go to the error handler, never through Qt.
class ReadingsGrid : public QTableView {
    Q_OBJECT

public:
    explicit ReadingsGrid(QWidget *parent = nullptr);

    void setReadings(ReadingsModel *readings);
    ReadingsModel *readings() const { return m_columns.source(); }

    // Adds a column showing `field` under a centred title.
    void addColumn(const QString &field, const QString &title, int width);
    GridColumns &columns() { return m_columns; }

    // Where failures are shown; the confirmation asks through `confirm`.
    void setErrorHandler(std::function<void(const QString &)> handler) { m_onError = std::move(handler); }
    void setConfirmation(std::function<bool(const QString &)> confirm) { m_confirm = std::move(confirm); }

    // Posts a changed row, cancels an untouched new one; false when posting failed.
    bool settle();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void commitData(QWidget *editor) override;

private:
    void followCurrentRow(int row);
    void focusLeft(QWidget *from, QWidget *to);
    bool guarded(const std::function<void()> &action);

    GridColumns m_columns;
    std::function<void(const QString &)> m_onError;
    std::function<bool(const QString &)> m_confirm;
    bool m_syncing = false;
    bool m_ownsPending = false; // the row being edited or inserted was started here
};
