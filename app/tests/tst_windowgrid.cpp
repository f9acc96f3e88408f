// The readings grid inside the main window: its place, its columns, and its boxes.
#include "readingsgrid.h"
#include "tablefixture.h"
#include "tcpproxy.h"
#include "windowdriver.h"
#include "writeprotection.h"
#include "writers.h"

#include <QHeaderView>

#include <memory>

namespace {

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

// A window over the readings A 100 and B 200 that has recorded A 150: the grid shows three rows.
struct ThreeRows {
    TableFixture table;
    Window w{table.address()};
    BoxAnswerer boxes;
    ReadingsGrid *g = grid(w);

    ThreeRows()
    {
        table.addReading("A", 100);
        table.addReading("B", 200);
        recordFor(w, "A", "150");
    }
};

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
    void keyboardLeavesTheGrid_data();
    void keyboardLeavesTheGrid();
    void indicatorSwitchesAtTheFirstKeyWithOneWidth();
    void selectionShowsOnlyWithFocus();
    void failedRecordingIsStoredOnlyByRecordingAgain_data();
    void failedRecordingIsStoredOnlyByRecordingAgain();
    void anyUserTextIsRecordedEditedAndDeleted_data();
    void anyUserTextIsRecordedEditedAndDeleted();
    void deleteRemovesTheRowConfirmed_data();
    void deleteRemovesTheRowConfirmed();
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
    QCOMPARE(table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"),
             (QStringList{"A|100", "A|150"}));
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
    QCOMPARE(texts, (QStringList{"'13/1/04' is not a valid date.",
                                 "'1O0' is not a valid integer value."}));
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

void TestWindowGrid::openEditorIsPostedBeforeClosing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("a reading") << "4321"
                               << "";
    QTest::newRow("refused by the column") << "abc"
                                           << "'abc' is not a valid integer value.";
}

void TestWindowGrid::openEditorIsPostedBeforeClosing()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    ThreeRows f;
    auto &[table, w, boxes, g] = f;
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
    ThreeRows f;
    auto &[table, w, boxes, g] = f;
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
    QCOMPARE(texts, (QStringList{"'abc' is not a valid integer value.",
                                 "'abc' is not a valid integer value."}));
    QCOMPARE(table.count(), 3);
    auto *editor = qobject_cast<QLineEdit *>(g->indexWidget(g->currentIndex()));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("abc"));
}

void TestWindowGrid::keyboardLeavesTheGrid_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed"); // typed into the cell first, its editor left open
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QPoint>("cell"); // where the grid's current cell ends up (column, row)

    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Tab between cells")
        << 1 << 1 << "" << int(Qt::Key_Tab) << 0 << "DBGrid1" << QPoint(2, 1);
    QTest::newRow("Tab to the next row")
        << 0 << 4 << "" << int(Qt::Key_Tab) << 0 << "DBGrid1" << QPoint(0, 1);
    QTest::newRow("Tab on the last cell")
        << 2 << 4 << "" << int(Qt::Key_Tab) << 0 << "Button2" << QPoint(4, 2);
    QTest::newRow("Shift+Tab on the first cell")
        << 0 << 0 << "" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "Edit2"
        << QPoint(0, 0);
    QTest::newRow("Ctrl+Tab") << 1 << 1 << "" << int(Qt::Key_Tab) << ctrl << "Button2"
                              << QPoint(1, 1);
    QTest::newRow("Ctrl+Shift+Tab")
        << 1 << 1 << "" << int(Qt::Key_Backtab) << ctrlShift << "Edit2" << QPoint(1, 1);
    QTest::newRow("Ctrl+Shift+Tab as Tab")
        << 1 << 1 << "" << int(Qt::Key_Tab) << ctrlShift << "Edit2" << QPoint(1, 1);
    QTest::newRow("Ctrl+Tab from an editor")
        << 1 << 1 << "250" << int(Qt::Key_Tab) << ctrl << "Button2" << QPoint(1, 1);
    QTest::newRow("Tab from the last cell's editor")
        << 2 << 4 << "12/31/04" << int(Qt::Key_Tab) << 0 << "Button2" << QPoint(4, 2);
}

void TestWindowGrid::keyboardLeavesTheGrid()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(QPoint, cell);

    ThreeRows f;
    auto &[table, w, boxes, g] = f;
    g->setFocus();
    g->setCurrentIndex(g->cell(row, column));
    QWidget *target = g;
    if (!typed.isEmpty()) {
        typeOverCurrentCell(w, typed);
        target = g->indexWidget(g->currentIndex());
        QVERIFY(target);
    }
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(QPoint(g->currentIndex().column(), g->currentRow()), cell);
    QVERIFY(boxes.boxes.isEmpty());
    if (typed == "250")
        QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"250"});
    if (typed == "12/31/04")
        QCOMPARE(table.rows("SELECT Dat2 FROM readings WHERE rowid = 3"),
                 QStringList{"2004-12-31"});
}

void TestWindowGrid::indicatorSwitchesAtTheFirstKeyWithOneWidth()
{
    ThreeRows f;
    auto &[table, w, boxes, g] = f;
    QHeaderView *indicator = g->verticalHeader();
    const auto mark = [&] {
        return g->model()->headerData(g->currentIndex().row(), Qt::Vertical).toString();
    };
    const int width = indicator->width();
    const int firstColumnAt = g->columnViewportPosition(0) + g->viewport()->x();

    g->setFocus();
    g->setCurrentIndex(g->cell(1, 1));
    QCOMPARE(mark(), QStringLiteral("\u25B6"));
    typeOverCurrentCell(w, "2");
    QCOMPARE(mark(), QStringLiteral("I")); // while the editor is still open
    QCOMPARE(indicator->width(), width);
    QTest::keyClick(g->indexWidget(g->currentIndex()), Qt::Key_Escape);
    QCOMPARE(mark(), QStringLiteral("\u25B6"));

    // F2 alone changes nothing yet; the first key typed does.
    QTest::keyClick(g, Qt::Key_F2);
    QCOMPARE(mark(), QStringLiteral("\u25B6"));
    QTest::keyClick(g->indexWidget(g->currentIndex()), Qt::Key_5);
    QCOMPARE(mark(), QStringLiteral("I"));
    QTest::keyClick(g->indexWidget(g->currentIndex()), Qt::Key_Escape);

    g->setCurrentIndex(g->cell(2, 1));
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(mark(), QStringLiteral("*"));
    QCoreApplication::processEvents();
    QCOMPARE(indicator->width(), width);
    QCOMPARE(g->columnViewportPosition(0) + g->viewport()->x(), firstColumnAt);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestWindowGrid::selectionShowsOnlyWithFocus()
{
    ThreeRows f;
    auto &[table, w, boxes, g] = f;
    g->setFocus();
    g->setCurrentIndex(g->cell(1, 1));
    QCoreApplication::processEvents();

    // A spot of the cell's background, right of its short text.
    const auto cellColour = [&] {
        const QRect rect = g->visualRect(g->currentIndex());
        return g->viewport()->grab().toImage().pixelColor(rect.right() - 4, rect.center().y());
    };
    const QColor highlight = g->palette().color(QPalette::Active, QPalette::Highlight);
    // The style shades the highlight a little.
    const auto highlighted = [&] {
        const QColor c = cellColour();
        return qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green()) +
                   qAbs(c.blue() - highlight.blue()) <
               16;
    };
    QVERIFY(highlighted());

    w.edit("Edit1")->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(g->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!highlighted());
    QCOMPARE(g->currentRow(), 1); // still the current row

    g->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(highlighted());
}

void TestWindowGrid::failedRecordingIsStoredOnlyByRecordingAgain_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("afterFailure"); // the table, once the failure is put right
    QTest::addColumn<QString>("consumption");      // shown by the second recording
    QTest::addColumn<QStringList>("afterSecond");

    const QStringList before{"A|1200|0", "A|1300|100"};
    const QStringList once{"A|1200|0", "A|1300|100", "A|1400|100"};
    QTest::newRow("table locked") << "lock" << before << "100" << once;
    QTest::newRow("changed meanwhile")
        << "changed" << QStringList{"A|1200|0", "A|1300|100", "A|1350|0"} << "50"
        << QStringList{"A|1200|0", "A|1300|100", "A|1350|0", "A|1400|50"};
    QTest::newRow("permission denied") << "permission" << before << "100" << once;
    QTest::newRow("server gone before the commit") << "commit lost" << before << "100" << once;
    // The server stored the row, but the desk could not learn it.
    QTest::newRow("server gone after the commit") << "answer lost" << once << "100" << once;
}

// A recording whose storing failed leaves its row pending in the grid. That row is stored only by
// recording it again, through the recording's check: moving in the grid never stores it, a second
// recording stores the reading once, and a restart finds it stored once.
void TestWindowGrid::failedRecordingIsStoredOnlyByRecordingAgain()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, afterFailure);
    QFETCH(QStringList, afterSecond);
    const bool serverCase = failure == "commit lost" || failure == "answer lost";
    if (serverCase && TableFixture::testEngine() != TableFixture::EngineKind::PostgreSQL)
        QSKIP("a server's own failure: a file has no connection to lose");
    TableFixture table;
    table.addReading("A", 1200);
    const auto readings = [&] {
        return table.rows("SELECT ID, ReadNum, UseNum FROM readings ORDER BY rowid");
    };

    std::unique_ptr<TcpProxy> proxy;
    TableAddress address = table.address();
    if (serverCase) {
        proxy = std::make_unique<TcpProxy>(testServerHost(), testServerPort());
        address = TableAddress::server(proxy->relayed(table.connection()));
    } else if (failure == "permission" && table.isServer()) {
        // The desk's role, which is then no longer allowed to add to the table.
        table.exec("DO $$BEGIN CREATE ROLE meter_test_reader; EXCEPTION WHEN duplicate_object "
                   "THEN NULL; END$$;");
        const QString schema = table.rows("SELECT current_schema()").value(0);
        table.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO meter_test_reader; GRANT SELECT, "
                                  "INSERT ON readings TO meter_test_reader;")
                       .arg(schema));
        address = TableAddress::server(
            QString(table.connection()).replace("options='", "options='-crole=meter_test_reader "));
    }
    WriteProtection protection(table.path());
    std::unique_ptr<LockHolder> lock;

    std::unique_ptr<Window> w = std::make_unique<Window>(address);
    BoxAnswerer boxes;
    recordFor(*w, "A", "1300");
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));

    // The second recording fails after appending its row.
    bool changeArmed = failure == "changed";
    QObject::connect(w->edit("Edit4"), &QLineEdit::textChanged, &w->form, [&] {
        if (changeArmed) // another desk stores a reading of A while this one looks
            table.addReading("A", 1350);
        changeArmed = false;
    });
    if (failure == "lock") {
        lock = std::make_unique<LockHolder>(table.address(), "reserved");
        QVERIFY(lock->isLocked());
    } else if (failure == "permission" && table.isServer()) {
        table.exec("REVOKE INSERT ON readings FROM meter_test_reader;");
    } else if (failure == "permission") {
#ifdef Q_OS_WIN
        QSKIP("Windows checks the read-only attribute when a file is opened: the connection "
              "already open goes on writing");
#endif
        if (!protection.apply())
            QSKIP("nothing here keeps this process from writing the file (root where chattr +i is "
                  "not to be had, or Wine under a root login)");
    } else if (failure == "commit lost") {
        proxy->setMode(TcpProxy::Mode::LoseCommit);
    } else if (failure == "answer lost") {
        proxy->setMode(TcpProxy::Mode::LoseCommitAnswerThenDown);
    }
    recordFor(*w, "A", "1400");
    // (A file made read-only under an open connection fails the grid's reads too, with a box.)
    QCoreApplication::processEvents();
    QVERIFY(!boxes.boxes.isEmpty());
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);

    // Put right: nothing stands in the way of storing any more.
    if (lock)
        lock->release();
    protection.lift();
    if (proxy)
        proxy->setMode(TcpProxy::Mode::Forward);
    if (failure == "permission" && table.isServer())
        table.exec("GRANT INSERT ON readings TO meter_test_reader;");
    QTRY_COMPARE(readings(), afterFailure); // the server finishes the commit it received

    ReadingsGrid *g = grid(*w);
    const int pending = g->readings()->rowCount() - 1;
    QCOMPARE(g->readings()->currentRow(), pending);
    QCOMPARE(g->readings()->fieldText("ReadNum"), QStringLiteral("1400"));
    g->setFocus();
    QCoreApplication::processEvents();
    const std::vector<std::pair<QString, std::function<void()>>> moves{
        {"click",
         [&] {
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                               g->visualRect(g->cell(0, 1)).center());
         }},
        {"Up", [&] { QTest::keyClick(g, Qt::Key_Up); }},
        {"PageUp", [&] { QTest::keyClick(g, Qt::Key_PageUp); }},
    };
    for (const auto &[name, move] : moves) {
        boxes.boxes.clear();
        move();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QStringList texts;
        for (const Box &box : boxes.boxes)
            texts << box.text;
        QVERIFY2(boxes.boxes.size() == 1, qPrintable(name + ": " + texts.join(" / ")));
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("This reading was not stored: record it again, or press Esc to "
                                "drop the row."));
        QCOMPARE(readings(), afterFailure);
        // Still pending, current and marked so.
        QCOMPARE(g->readings()->currentRow(), pending);
        QCOMPARE(g->currentRow(), pending);
        QCOMPARE(g->readings()->state(), ReadingsModel::State::Insert);
        QCOMPARE(g->model()->headerData(pending - g->columns().offset(), Qt::Vertical).toString(),
                 QStringLiteral("*"));
    }

    // Recorded again, the reading is checked against the previous reading as it is now.
    boxes.boxes.clear();
    recordFor(*w, "A", "1400");
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QTEST(w->edit("Edit3")->text(), "consumption");
    QCOMPARE(readings(), afterSecond);

    // A restart finds it stored once.
    QVERIFY(w->form.close());
    w.reset();
    Window again(address);
    recordFor(again, "A", "1500");
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(readings(), afterSecond << "A|1500|100");
}

void TestWindowGrid::anyUserTextIsRecordedEditedAndDeleted_data()
{
    QTest::addColumn<QString>("user");

    const QChar feff(0xFEFF); // kept by meter-table as the ID's own first character
    QTest::newRow("a leading U+FEFF") << feff + QStringLiteral("1001");
    QTest::newRow("two leading U+FEFF") << QString(2, feff) + QStringLiteral("1001");
    QTest::newRow("only U+FEFF") << QString(feff);
    QTest::newRow("300 characters outside the BMP")
        << QString::fromUcs4(U"\U00020000").repeated(300);
}

// Whatever the text of a user stored in the table, the window records for that user, and the grid
// edits and deletes the rows.
void TestWindowGrid::anyUserTextIsRecordedEditedAndDeleted()
{
    QFETCH(QString, user);
    TableFixture table;
    table.addReading(user, 1000);
    const QString length = QString::number(user.toUcs4().size());
    Window w(table.address());
    BoxAnswerer boxes;
    w.edit("Edit1")->setText(user);
    w.type("Edit2", "1050");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("1000"));
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("50"));

    ReadingsGrid *g = grid(w);
    QVERIFY(typeInCell(w, 1, 1, "1060"));
    w.edit("Edit1")->setFocus();
    QCoreApplication::processEvents();
    g->setFocus();
    g->setCurrentIndex(g->cell(0, 0));
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QStringList texts;
    for (const Box &box : boxes.boxes)
        texts << box.text;
    QVERIFY2(texts == QStringList{"Delete record?"}, qPrintable(texts.join(" / ")));
    QCOMPARE(table.rows("SELECT length(ID), ReadNum, UseNum FROM readings ORDER BY rowid"),
             QStringList{length + "|1060|50"});
    QCOMPARE(table.count("ID = '" + user + "'"), 1);
}

void TestWindowGrid::deleteRemovesTheRowConfirmed_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens while the box is open, or before
    QTest::addColumn<QStringList>("texts"); // the boxes shown, the lock's own words left out
    QTest::addColumn<int>("deleted");       // the row key deleted, 0 for none

    // Another program deletes a row shown above it in the grid, and the grid reads those rows
    // again: the row confirmed moves up one place.
    QTest::newRow("rows move while the box is open")
        << "rows move" << QStringList{"Delete record?"} << 1001;
    // The rows shown can't be read once the box is closed: the row confirmed is still known.
    QTest::newRow("locked once the box is closed")
        << "locked after" << QStringList{"Delete record?", "(the lock)"} << 0;
    // The row can't be read to be shown in a box: no box asks for a row nobody can see.
    QTest::newRow("unreadable when asked")
        << "locked before"
        << QStringList{"Query1: The row can't be read now; try again in a moment."} << 0;
}

// Ctrl+Delete deletes the row the operator confirmed, by the key and the values shown when the
// box opened, never the row found at its place once the box is closed; a row that can't be
// deleted says why.
void TestWindowGrid::deleteRemovesTheRowConfirmed()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, texts);
    QFETCH(int, deleted);
    TableFixture table;
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    Window w(table.address());
    {
        BoxAnswerer none;
        recordFor(w, "U1", "5");
        QVERIFY(none.boxes.isEmpty());
    }
    ReadingsGrid *g = grid(w);
    ReadingsModel *model = g->readings();
    g->setFocus();
    g->setCurrentIndex(g->cell(1000, 1)); // the row keyed 1001
    QCoreApplication::processEvents();
    QCOMPARE(g->currentIndex().data().toString(), QStringLiteral("1001"));

    // The grid holds the rows of a few blocks of 256 at a time: reading many others lets go of
    // the current row's, which is read again when next shown.
    const auto forgetCurrentRows = [&] {
        for (int row = 2048; row < 10000; row += 256)
            model->data(model->index(row, 0));
    };
    std::unique_ptr<LockHolder> lock;
    const auto lockTable = [&] {
        forgetCurrentRows();
        lock = std::make_unique<LockHolder>(table.address(), "exclusive");
        QVERIFY(lock->isLocked());
    };
    std::function<void()> whileOpen;
    if (meanwhile == "rows move") {
        whileOpen = [&] {
            table.exec("DELETE FROM readings WHERE rowid = 800");
            forgetCurrentRows();
            model->data(model->index(1000, 0));
            QCoreApplication::processEvents();
        };
    } else if (meanwhile == "locked after") {
        whileOpen = lockTable;
    } else {
        lockTable();
    }

    QStringList shown;
    {
        BoxAnswerer boxes(QMessageBox::Ok, whileOpen);
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY(boxes.boxes.size() >= texts.size());
        for (const Box &box : boxes.boxes)
            shown << box.text;
    }
    if (texts.last() == "(the lock)")
        texts.last() = shown.value(1);
    QCOMPARE(shown, texts);
    if (lock)
        lock->release();
    const int others = meanwhile == "rows move" ? 1 : 0; // the row the other program deleted
    QCOMPARE(table.count(), 10001 - others - (deleted ? 1 : 0));
    if (deleted)
        QCOMPARE(table.count(QStringLiteral("rowid = %1").arg(deleted)), 0);
    if (!lock)
        return;

    // Once the lock is gone and the row shows again, it is deleted as the operator asks again.
    QTRY_COMPARE(g->currentIndex().data().toString(), QStringLiteral("1001"));
    BoxAnswerer boxes;
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    QTRY_COMPARE(table.count(), 10000);
    QCOMPARE(table.count("rowid = 1001"), 0);
}

QTEST_MAIN(TestWindowGrid)
#include "tst_windowgrid.moc"
