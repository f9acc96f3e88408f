#pragma once

#include "previousreading.h"
#include "readingsmodel.h"
#include "tableaddress.h"

#include <QWidget>

#include <memory>
#include <optional>

class QKeyEvent;

namespace Ui {
class TForm1;
}

// The main window: the user, reading and date inputs, the record button, the two display boxes
// and the grid of stored readings. Its layout (places, sizes, captions, fonts, tab order) lives in
// unit1.ui; code sets only the enabled state of the two display boxes and the grid's columns.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The program records into the table the site setting names: the fixed path, unless the
    // site keeps its table on a server. Tests hand in a table of their own.
    explicit TForm1(std::optional<TableAddress> table = std::nullopt, QWidget *parent = nullptr);
    ~TForm1() override;

private slots:
    void Button2Click();

private:
    void placeAsStored();
    void FormCreate();
    void Edit2KeyDown(QKeyEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void buildGridColumns();
    void record();
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void tellUnconfirmed();

    std::unique_ptr<Ui::TForm1> ui; // the components of the stored layout
    ReadingsModel Query1{QStringLiteral("Query1")};
    PreviousReadingQuery Query2{QStringLiteral("Query2")};
    const std::optional<TableAddress> m_table;
};
