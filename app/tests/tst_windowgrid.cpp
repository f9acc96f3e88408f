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

// Types into the grid's current cell as the operator does: the first key opens the editor, the
// others go to it. The editor is left open.
void typeOverCurrentCell(const Window &w, const QString &text)
{
    ReadingsGrid *g = grid(w);
    for (const QChar c : text) {
        QWidget *target = g->indexWidget(g->currentIndex());
        QTest::keyClicks(target ? target : g, QString(c));
    }
}

} // namespace

class TestWindowGrid : public QObject {
    Q_OBJECT

private slots:
    void columnsAndPlace();
    void deleteAsksWithOkAndCancel();
    void refusedCellEditShowsErrorBox();
    void gridChangeIsPostedBeforeRecording();
    void openEditorIsPostedBeforeClosing_data();
    void openEditorIsPostedBeforeClosing();
    void refusedOpenEditorHoldsTheRecording();
};

void TestWindowGrid::columnsAndPlace()
{
    TableFixture table;
    Window w(table.path());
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
    Window w(table.path());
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
    Window w(table.path());
    BoxAnswerer boxes;
    recordFor(w, "A", "150");
    const QStringList before = table.rows("SELECT * FROM readings");
    // A refused text stays in its editor; Esc drops it.
    ReadingsGrid *g = grid(w);
    QVERIFY(typeInCell(w, 0, 1, "1O0"));
    QTest::keyClick(g->indexWidget(g->currentIndex()), Qt::Key_Escape);
    QVERIFY(typeInCell(w, 0, 3, "13/1/04"));
    QTest::keyClick(g->indexWidget(g->currentIndex()), Qt::Key_Escape);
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
    Window w(table.path());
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

void TestWindowGrid::openEditorIsPostedBeforeClosing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("a reading") << "4321" << "";
    QTest::newRow("refused by the column") << "abc" << "'abc' is not a valid integer value.";
}

void TestWindowGrid::openEditorIsPostedBeforeClosing()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    Window w(table.path());
    BoxAnswerer boxes;
    recordFor(w, "A", "150");
    ReadingsGrid *g = grid(w);
    g->setFocus();
    g->setCurrentIndex(g->cell(1, 1));
    typeOverCurrentCell(w, text);
    QVERIFY(g->indexWidget(g->currentIndex()));

    const bool closed = w.form.close();
    QCoreApplication::processEvents();
    if (error.isEmpty()) {
        QVERIFY(closed);
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{text});
        return;
    }
    // The box says why, and the window stays open with the row and the text.
    QVERIFY(!closed);
    QVERIFY(w.form.isVisible());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].text, error);
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(g->currentIndex()));
    QVERIFY(editor);
    QCOMPARE(editor->text(), text);
    QCOMPARE(g->currentRow(), 1);
    QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"200"});
}

void TestWindowGrid::refusedOpenEditorHoldsTheRecording()
{
    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    Window w(table.path());
    BoxAnswerer boxes;
    recordFor(w, "A", "150");
    ReadingsGrid *g = grid(w);
    g->setFocus();
    g->setCurrentIndex(g->cell(1, 1));
    typeOverCurrentCell(w, "abc");

    // Leaving the grid shows the refusal once; a recording would drop the text, so it waits.
    w.edit("Edit1")->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    recordFor(w, "B", "300");
    QCoreApplication::processEvents();
    QStringList texts;
    for (const Box &box : boxes.boxes)
        texts << box.text;
    QCOMPARE(texts, (QStringList{"'abc' is not a valid integer value.", "'abc' is not a valid integer value."}));
    QCOMPARE(table.count(), 3);
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(g->currentIndex()));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("abc"));
}

QTEST_MAIN(TestWindowGrid)
#include "tst_windowgrid.moc"
