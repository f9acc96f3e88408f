// The readings grid inside the main window: its place, its columns, and its boxes.
#include "readingsgrid.h"
#include "tablefixture.h"
#include "windowdriver.h"

#include <QHeaderView>

namespace {

ReadingsGrid *grid(const Window &w) { return w.control<ReadingsGrid>("DBGrid1"); }

void recordFor(const Window &w, const QString &user, const QString &reading)
{
    w.type("Edit1", user);
    w.type("Edit2", reading);
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
}

// Opens a grid cell's editor, types over its text and presses Enter; false when no editor opened.
bool typeInCell(const Window &w, int row, int column, const QString &text)
{
    ReadingsGrid *g = grid(w);
    g->setFocus();
    g->setCurrentIndex(g->cell(row, column));
    QTest::keyClick(g, Qt::Key_F2);
    QLineEdit *editor = nullptr;
    for (QLineEdit *open : g->viewport()->findChildren<QLineEdit *>())
        if (open->isVisible())
            editor = open;
    if (!editor)
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class TestWindowGrid : public QObject {
    Q_OBJECT

private slots:
    void columnsAndPlace();
    void deleteAsksWithOkAndCancel();
    void refusedCellEditShowsErrorBox();
    void gridChangeIsPostedBeforeRecording();
};

void TestWindowGrid::columnsAndPlace()
{
    TableFixture table;
    Window w(table.address());
    ReadingsGrid *g = grid(w);
    QCOMPARE(g->model()->rowCount(), 0);
    QStringList titles;
    QList<int> widths;
    for (int c = 0; c < g->model()->columnCount(); ++c) {
        titles << g->model()->headerData(c, Qt::Horizontal).toString();
        widths << g->columnWidth(c);
    }
    QCOMPARE(titles, (QStringList{"用户", "读表数", "用户实际用电数", "读表日期", "录入日期"}));
    QCOMPARE(widths, (QList<int>{100, 150, 200, 100, 100}));

    // Aligned to the bottom: full width, same height, on the bottom edge.
    w.form.resize(900, 700);
    QCoreApplication::processEvents();
    QCOMPARE(g->geometry(), QRect(0, 700 - 334, 900, 334));
    w.form.resize(500, 400);
    QCoreApplication::processEvents();
    QCOMPARE(g->geometry(), QRect(0, 400 - 334, 500, 334));
}

void TestWindowGrid::deleteAsksWithOkAndCancel()
{
    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    Window w(table.address());
    {
        BoxAnswerer boxes;
        recordFor(w, "A", "150");
        QVERIFY(boxes.boxes.isEmpty());
    }
    ReadingsGrid *g = grid(w);
    QCOMPARE(g->model()->rowCount(), 3);
    g->setFocus();
    g->setCurrentIndex(g->cell(1, 0));

    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        BoxAnswerer boxes(answer);
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes.boxes[0].buttons, 2);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("tst_windowgrid"));
    }
    QCOMPARE(table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"), (QStringList{"A|100", "A|150"}));
    QCOMPARE(g->model()->rowCount(), 2);
}

void TestWindowGrid::refusedCellEditShowsErrorBox()
{
    TableFixture table;
    table.addReading("A", 100);
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "A", "150");
    const QStringList before = table.rows("SELECT * FROM readings");
    QVERIFY(typeInCell(w, 0, 1, "1O0"));
    QVERIFY(typeInCell(w, 0, 3, "13/1/04"));
    w.edit("Edit1")->setFocus();
    QCoreApplication::processEvents();
    QStringList texts;
    for (const Box &box : boxes.boxes) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        texts << box.text;
    }
    texts.sort();
    QCOMPARE(texts, (QStringList{"'13/1/04' is not a valid date.", "'1O0' is not a valid integer value."}));
    QCOMPARE(table.rows("SELECT * FROM readings"), before);

    // The window records on as before.
    recordFor(w, "A", "160");
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("10"));
}

void TestWindowGrid::gridChangeIsPostedBeforeRecording()
{
    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "A", "150");
    QVERIFY(typeInCell(w, 1, 1, "250"));
    // Straight from the grid to the button: the change is stored before the grid reopens.
    QTest::mouseClick(w.button2(), Qt::LeftButton);
    w.type("Edit1", "B");
    w.type("Edit2", "300");
    QTest::mouseClick(w.button2(), Qt::LeftButton);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("250"));
    QCOMPARE(table.rows("SELECT ID, ReadNum, UseNum FROM readings WHERE ID = 'B' ORDER BY rowid"),
             (QStringList{"B|250|0", "B|300|50"}));
}

QTEST_MAIN(TestWindowGrid)
#include "tst_windowgrid.moc"
