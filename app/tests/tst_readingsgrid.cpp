// The data grid over a live readings model, driven by keys as an operator would.
#include "previousreading.h"
#include "readingsgrid.h"
#include "readingsmodel.h"
#include "recording.h"
#include "tablefixture.h"
#include "writers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// How long the operator's own statements wait for another program's lock (the busy timeout).
constexpr qint64 fullLockWaitMs = 5000;

// Recording needs a display to report to. This one drops both texts, so a test judges a recording
// by the grid, the table and the errors alone.
struct NoDisplay : RecordingDisplay {
    void showPreviousReading(const QString &) override {}
    void showConsumption(const QString &) override {}
};

// A window with the grid and one other control, over a table of three readings.
struct GridWindow {
    // Declared first so that it is destroyed last: members go in reverse order, so both queries
    // and the window with its grid are gone before the table they were opened on.
    TableFixture table;
    QWidget window;
    // Made without a parent. Adding it to the layout below hands it to the window, which deletes
    // it, and the same goes for the line edit after it.
    ReadingsGrid *grid = new ReadingsGrid;
    QLineEdit *other = new QLineEdit;
    ReadingsModel query1;
    PreviousReadingQuery query2;
    QStringList errors; // the grid's as the error box shows them, the recording's as thrown
    // What the confirmation replies to the next question. A test sets it to false to play the
    // operator who declines.
    bool answer = true;
    QStringList questions;

    // The schema is a parameter so that a test can put the grid over a table laid out differently.
    // The window is built, shown and waited for here, so a test can press keys at once.
    explicit GridWindow(const QString &schema = TableFixture::shippedSchema()) : table(schema)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(grid);
        grid->setReadings(&query1);
        // Messages are gathered in a list instead of a modal box, which would stop the test until
        // somebody closed it. The tests also count them, to tell one message from a repeated one.
        grid->setErrorHandler([this](const QString &message) { errors << message; });
        grid->setConfirmation([this](const QString &question) {
            questions << question;
            return answer;
        });
        // The order of these calls fixes the column numbers the tests use: 0 is ID, 1 ReadNum, 2
        // UseNum, 3 Dat1 and 4 Dat2, whatever order the table has them in.
        grid->addColumn("ID", "用户", 100);
        grid->addColumn("ReadNum", "读表数", 150);
        grid->addColumn("UseNum", "用户实际用电数", 200);
        grid->addColumn("Dat1", "读表日期", 100);
        grid->addColumn("Dat2", "录入日期", 100);
        // A fixed size that leaves far fewer rows in view than the large tables hold, so those
        // tests have to scroll.
        window.resize(700, 400);
        window.show();
        window.activateWindow();
        // Keyboard focus exists only in an active window; without it QApplication::focusWidget()
        // gives null and the helpers find no editor. A constructor can't fail the test, so it
        // warns and the later checks fail instead.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the grid window did not become active");
    }

    // The three readings become rowids 1 to 3 and grid rows 0 to 2. A recording after this is
    // rowid 4 in grid row 3, which is where the tests look for it.
    void seed()
    {
        table.addReading("A", 100);
        table.addReading("B", 200);
        table.addReading("C", 300);
    }

    // True when the reading was stored.
    bool record(const QString &user, const QString &reading)
    {
        // False covers two outcomes: a result other than Stored, which leaves the list of errors
        // as it was, and a thrown error, whose message is added to it. The dates are fixed so that
        // the outcome doesn't depend on the day of the run.
        NoDisplay display;
        try {
            return recordReading(table.path(),
                                 {user, reading, QDate(2004, 4, 1), QDate(2026, 12, 15)}, query2,
                                 query1, display) == RecordingResult::Stored;
        } catch (const Error &error) {
            errors << error.message();
            return false;
        }
    }

    // The row counts from the start of the table, not from the part of it the grid's own model
    // holds, so 7000 is a valid row here even though that model is far smaller.
    QString cell(int row, int column) const { return grid->cell(row, column).data().toString(); }
    QString indicator(int row) const { return query1.headerData(row, Qt::Vertical).toString(); }
    // The rows of the whole table, with a new row not yet stored counted in. The grid's own model
    // reports only the rows in its window, so the two differ on a large table.
    int rows() const { return grid->columns().sourceRows(); }

    // Focus comes first and the current cell second, then events are processed, so that whatever
    // either change has queued is done before the next key is pressed.
    void focusGrid(int row, int column)
    {
        grid->setFocus();
        grid->setCurrentIndex(grid->cell(row, column));
        QCoreApplication::processEvents();
    }

    // Opens the cell's editor, replaces its text and presses Enter.
    void type(int row, int column, const QString &text)
    {
        // Enter only moves the text into the row being edited; the table gets it when the row or
        // the grid is left. A failed check in here ends this helper but not the calling test,
        // which goes on with its failure noted.
        focusGrid(row, column);
        QTest::keyClick(grid, Qt::Key_F2);
        // Taken from the focus rather than from the cell, so this also proves that F2 put the
        // keyboard into the editor.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The open cell editor, or none.
    QLineEdit *editor() const
    {
        // With no editor open the cell has no widget, and the cast of a null pointer is null
        // again, so the result can be tested directly.
        return qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    }

    // Opens the cell's editor and types over its text, leaving the editor open.
    void typeOver(int row, int column, const QString &text)
    {
        // No Enter at the end, unlike type(): the test itself picks the key or click by which the
        // text leaves the editor.
        focusGrid(row, column);
        QTest::keyClick(grid, Qt::Key_F2);
        QVERIFY(editor());
        editor()->selectAll();
        QTest::keyClicks(editor(), text);
    }

    void leaveGrid()
    {
        // Handling the loss of focus may queue more work, such as closing an editor or posting a
        // row. The second pass runs what the first one left behind.
        other->setFocus();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// What the operator sees of a widget: the window's backing store as painted so far, beside what
// a fresh paint of the widget gives. A part left unpainted after a change shows as a difference.
// Only the offscreen platform lets the test read the backing store.
QImage onScreen(QWidget *widget)
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QPoint at = widget->mapTo(widget->window(), QPoint());
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int stalePixels(QWidget *widget)
{
    const QImage shown = onScreen(widget);
    const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
        return shown.width() * shown.height();
    int stale = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(fresh.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            stale += a[x] != b[x];
    }
    return stale;
}

// Counts the paints each watched widget gets.
struct PaintCounter : QObject {
    QHash<QObject *, int> paints;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

bool readsTheScreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace

class TestReadingsGrid : public QObject {
    Q_OBJECT

private slots:
    void emptyUntilFirstRecordingWithItsFiveColumns();
    void recordingShowsWhatAFreshGridShows_data();
    void recordingShowsWhatAFreshGridShows();
    void newRowCurrentAfterRecording();
    void screenShowsWhatTheGridHolds();
    void recordingLeavesTheScrollBarsAlone();
    void editPostedWhenRowIsLeft();
    void refusedEditChangesNothing();
    void deleteAsksFirst();
    void untouchedNewRowCancelledOnLeaving();
    void newRowTypedInIsPosted();
    void failedRecordingRowPendingUntilNextRecording();
    void scrollsAnywhereInABoundedWindow();
    void downOnLastRowPostsWhatWasTyped_data();
    void downOnLastRowPostsWhatWasTyped();
    void refusedTextStaysInItsEditor_data();
    void refusedTextStaysInItsEditor();
    void editorKeepsStoredValues_data();
    void editorKeepsStoredValues();
    void keysReachTheTablesEnds();
    void lockedTableNeverFreezesTheGrid();
    void importBesideTheGridNeverFreezesIt();
    void recordingUnderALockWaitsOneBusyTimeout_data();
    void recordingUnderALockWaitsOneBusyTimeout();
};

void TestReadingsGrid::emptyUntilFirstRecordingWithItsFiveColumns()
{
    // Extra columns, other letter case and another order: the grid shows its own five.
    GridWindow w("CREATE TABLE readings (Note TEXT, dat2 DATE, id TEXT, usenum INTEGER, "
                 "readnum INTEGER, dat1 DATE, Extra TEXT);");
    // The values follow the table's order: Dat2 is 2004-04-02, UseNum 5, ReadNum 1200 and Dat1
    // 2004-04-01. Mixing up any two columns would show in the cells compared below.
    w.table.exec(
        "INSERT INTO readings VALUES ('n', '2004-04-02', 'A', 5, 1200, '2004-04-01', 'x');");
    // One reading is already stored, yet the grid has no rows. Its five columns and their titles
    // are there before any rows are read.
    QCOMPARE(w.rows(), 0);
    QCOMPARE(w.grid->model()->columnCount(), 5);
    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << w.grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"用户", "读表数", "用户实际用电数", "读表日期", "录入日期"}));
    QCOMPARE(w.grid->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignCenter));
    QCOMPARE(w.grid->columnWidth(2), 200);

    QVERIFY(!w.record("A", "1100")); // lower: refused before the grid is touched
    QCOMPARE(w.rows(), 0);
    QVERIFY(w.record("A", "1250"));
    // The first stored recording brings in the older reading as well: row 0 is the one inserted
    // above, row 1 the new one.
    QCOMPARE(w.rows(), 2);
    QCOMPARE(w.cell(0, 0) + "|" + w.cell(0, 1) + "|" + w.cell(0, 2) + "|" + w.cell(0, 3) + "|" +
                 w.cell(0, 4),
             QStringLiteral("A|1200|5|4/1/04|4/2/04"));
    // Consumption is the new reading less the previous one: 1250 - 1200 = 50.
    QCOMPARE(w.cell(1, 2), QStringLiteral("50"));
}

void TestReadingsGrid::recordingShowsWhatAFreshGridShows_data()
{
    QTest::addColumn<int>("rows");          // in the table before the first recording
    QTest::addColumn<QString>("meanwhile"); // what another program does before the last one

    for (const int rows : {3, 1400}) {
        const QByteArray size = QByteArray::number(rows) + " rows, ";
        QTest::newRow(size + "nothing else") << rows << "";
        // These rows arrive between two recordings without the grid being told, so the next
        // recording has to take in three rows besides its own.
        QTest::newRow(size + "rows stored by another program")
            << rows << "INSERT INTO readings (ID, ReadNum) VALUES ('O1', 1), ('O2', 2), ('O3', 3);";
        // With 3 rows to start with, two recordings make 5. Rowid 4 (5 - 1) then gets 1000 added
        // and rowid 2 (5 - 3) is deleted; the third recording brings the count back to 5. An
        // unchanged count alone therefore doesn't prove that the grid noticed.
        QTest::newRow(size + "rows shown changed and deleted")
            << rows
            << "UPDATE readings SET ReadNum = ReadNum + 1000 WHERE rowid = (SELECT max(rowid) - 1 "
               "FROM readings); DELETE FROM readings WHERE rowid = (SELECT max(rowid) - 3 FROM "
               "readings);";
    }
    // Past the rows the window takes up before it is laid out again.
    QTest::newRow("1400 rows, 300 stored by another program")
        << 1400
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
           "INSERT INTO readings (ID, ReadNum) SELECT 'O' || i, i FROM n;";
}

// A recording adds its row to the grid as it stands, instead of laying the grid out afresh: the
// grid then shows the same rows, the same current row and the same scroll range as a grid
// opened afresh on the table and moved to its last row.
void TestReadingsGrid::recordingShowsWhatAFreshGridShows()
{
    QFETCH(int, rows);
    QFETCH(QString, meanwhile);
    GridWindow w;
    w.table.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < %1) INSERT INTO readings (ID, ReadNum) SELECT 'U' || "
                                "i, i FROM n;")
                     .arg(rows));
    QVERIFY(w.record("U1", "10"));
    QCoreApplication::processEvents();
    QVERIFY(w.record("U2", "20"));
    QCoreApplication::processEvents();
    if (!meanwhile.isEmpty())
        w.table.exec(meanwhile);
    QVERIFY(w.record("U3", "30"));

    ReadingsModel model;
    ReadingsGrid fresh;
    fresh.setReadings(&model);
    const QStringList fields{"ID", "ReadNum", "UseNum", "Dat1", "Dat2"};
    for (int column = 0; column < fields.size(); ++column)
        fresh.addColumn(fields[column], fields[column], w.grid->columnWidth(column));
    fresh.resize(w.grid->size());
    fresh.show();
    model.setStatement(w.table.path());
    model.open();
    model.setCurrentRow(model.rowCount() - 1);

    const auto shown = [](ReadingsGrid &grid) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QStringList cells;
        const int top = grid.rowAt(0);
        const int bottom = grid.rowAt(grid.viewport()->height() - 1);
        for (int row = top; row >= 0 && row <= (bottom < 0 ? grid.model()->rowCount() - 1 : bottom);
             ++row) {
            QStringList line{QString::number(grid.columns().offset() + row),
                             grid.model()->headerData(row, Qt::Vertical).toString()};
            for (int column = 0; column < grid.model()->columnCount(); ++column)
                line << grid.model()->index(row, column).data().toString();
            cells << line.join('|');
        }
        return cells;
    };
    QTRY_COMPARE(w.rows(), w.table.count());
    QTRY_COMPARE(shown(*w.grid).join("\n"), shown(fresh).join("\n"));
    QCOMPARE(w.grid->currentRow(), w.rows() - 1);
    QCOMPARE(fresh.currentRow(), w.grid->currentRow());
    QCOMPARE(w.grid->currentIndex().column(), fresh.currentIndex().column());
    QCOMPARE(w.grid->rowsScrollBar()->maximum(), fresh.rowsScrollBar()->maximum());
    QCOMPARE(w.grid->rowsScrollBar()->value(), fresh.rowsScrollBar()->value());
    QCOMPARE(w.cell(w.rows() - 1, 1), QStringLiteral("30"));
    QVERIFY(w.errors.isEmpty());
    if (readsTheScreen())
        QCOMPARE(stalePixels(w.grid), 0);
}

void TestReadingsGrid::newRowCurrentAfterRecording()
{
    GridWindow w;
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U10", "20"));
    QCoreApplication::processEvents();
    const int last = w.rows() - 1;
    // 3000 rows and the recorded one make 3001, so the last is row 3000, counted from 0.
    QCOMPARE(last, 3000);
    QCOMPARE(w.grid->currentRow(), last);
    QCOMPARE(w.cell(last, 0), QStringLiteral("U10"));
    // The whole cell has to lie inside the viewport; a row cut off at the lower edge fails.
    const QRect shown = w.grid->visualRect(w.grid->currentIndex());
    QVERIFY(w.grid->viewport()->rect().contains(shown));
    QCOMPARE(w.indicator(last), QStringLiteral("\u25B6"));
}

// What the grid paints after a change is what a fresh paint of it shows: marks and rows of a grid
// scrolled down the table, where the view's positions and the table's differ.
void TestReadingsGrid::screenShowsWhatTheGridHolds()
{
    if (!readsTheScreen())
        QSKIP("only the offscreen platform lets a test read what was painted");
    GridWindow w;
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1400) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U1", "10"));
    QCOMPARE(stalePixels(w.grid), 0);
    const int last = w.rows() - 1;

    // Typing into the current row marks it as being edited, and Esc drops what was typed.
    w.grid->setFocus();
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(w.editor());
    QTest::keyClicks(w.editor(), "7");
    QCOMPARE(w.indicator(last), QStringLiteral("I"));
    QCOMPARE(stalePixels(w.grid), 0);
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    QTest::keyClick(w.grid, Qt::Key_Escape);
    QCOMPARE(w.indicator(last), QStringLiteral("\u25B6"));
    QCOMPARE(stalePixels(w.grid), 0);

    // Typing into another row shown marks that one.
    w.typeOver(last - 3, 1, "5000");
    QCOMPARE(w.indicator(last - 3), QStringLiteral("I"));
    QCOMPARE(stalePixels(w.grid), 0);

    // Posted by moving off it, then a recording: the rows shown stay in their places.
    QTest::keyClick(w.editor(), Qt::Key_Up);
    QCOMPARE(
        w.table.rows("SELECT ReadNum FROM readings WHERE rowid = " + QString::number(last - 2)),
        QStringList{"5000"});
    QCOMPARE(stalePixels(w.grid), 0);
    QVERIFY(w.record("U2", "20"));
    QCOMPARE(stalePixels(w.grid), 0);
    QVERIFY(w.record("U3", "30"));
    QCOMPARE(stalePixels(w.grid), 0);
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::recordingLeavesTheScrollBarsAlone()
{
    // Narrow enough for both scroll bars; a long table, so one row more moves neither handle.
    GridWindow w;
    w.window.resize(450, 400);
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1400) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U1", "10"));
    QCoreApplication::processEvents();
    QScrollBar *across = w.grid->horizontalScrollBar();
    QVERIFY(across->isVisible());
    QList<QScrollBar *> bars = w.grid->findChildren<QScrollBar *>();
    PaintCounter counter;
    for (QScrollBar *bar : bars)
        bar->installEventFilter(&counter);

    for (const char *reading : {"20", "30"}) {
        QVERIFY(w.record("U1", reading));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    for (QScrollBar *bar : bars)
        QVERIFY2(counter.paints.value(bar) == 0,
                 qPrintable(QStringLiteral("a scroll bar was painted %1 times")
                                .arg(counter.paints.value(bar))));
    if (readsTheScreen())
        QCOMPARE(stalePixels(w.grid), 0);

    // Moving across still paints the bar that moved.
    across->setValue(across->maximum());
    QCoreApplication::processEvents();
    QVERIFY(counter.paints.value(across) > 0);
    if (readsTheScreen())
        QCOMPARE(stalePixels(w.grid), 0);
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::editPostedWhenRowIsLeft()
{
    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    w.type(1, 1, "250");
    QCOMPARE(w.cell(1, 1), QStringLiteral("250"));
    // Enter has changed the cell but not the table: the edit waits in the row until the row is
    // left, here by the Up key.
    QCOMPARE(w.table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"200"});
    QTest::keyClick(w.grid, Qt::Key_Up);
    QCOMPARE(w.table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"250"});

    // A date typed in the short date format, posted when focus leaves the grid.
    w.type(2, 3, "12/31/99");
    w.leaveGrid();
    QCOMPARE(w.table.rows("SELECT Dat1 FROM readings WHERE ID = 'C'"), QStringList{"1999-12-31"});
    QVERIFY(w.errors.isEmpty());

    // What a fresh query sees.
    PreviousReadingQuery fresh;
    // Opened only now, so it reads the table itself and can't answer from rows the grid holds.
    fresh.setLookup(w.table.path(), "B");
    fresh.open();
    QCOMPARE(fresh.fieldText("ReadNum"), QStringLiteral("250"));
}

void TestReadingsGrid::refusedEditChangesNothing()
{
    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    const QStringList before = w.table.rows("SELECT * FROM readings");
    // Each refused text stays in its open editor until Esc drops it.
    const struct {
        int row, column;
        QString text;
    } refused[] = {{0, 1, "12a"}, {1, 3, "2/30/04"}};
    for (const auto &r : refused) {
        // Enter is pressed on a text the column can't take: letters in a number, or a day that
        // February 2004, with its 29 days, doesn't have. The editor must keep focus and text, and
        // the current cell must not move.
        w.type(r.row, r.column, r.text);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), r.text);
        QCOMPARE(w.grid->currentIndex().column(), r.column);
        QCOMPARE(w.grid->currentRow(), r.row);
        QTest::keyClick(editor, Qt::Key_Escape);
        // Esc has closed the editor, so the next round starts from a grid without one.
        QVERIFY(!w.grid->indexWidget(w.grid->currentIndex()));
    }
    QCoreApplication::processEvents();
    QCOMPARE(w.errors, (QStringList{"'12a' is not a valid integer value.",
                                    "'2/30/04' is not a valid date."}));
    // Leaving the row and then the grid would post anything still pending. The table compares
    // equal afterwards, so Esc really dropped the texts.
    QTest::keyClick(w.grid, Qt::Key_Up);
    w.leaveGrid();
    QCOMPARE(w.table.rows("SELECT * FROM readings"), before);
}

void TestReadingsGrid::deleteAsksFirst()
{
    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    w.focusGrid(1, 0);
    w.answer = false;
    QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w.questions, QStringList{"Delete record?"});
    // The three seeded rows and the recorded one: a declined question deletes nothing.
    QCOMPARE(w.table.count(), 4);

    w.answer = true;
    QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
    // Row 1, user B, is gone, and the second A is the recording. C moves up into row 1 of the
    // grid.
    QCOMPARE(w.table.rows("SELECT ID FROM readings ORDER BY rowid"), (QStringList{"A", "C", "A"}));
    QCOMPARE(w.rows(), 3);
    QCOMPARE(w.cell(1, 0), QStringLiteral("C"));
}

void TestReadingsGrid::untouchedNewRowCancelledOnLeaving()
{
    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    w.focusGrid(3, 0);
    QTest::keyClick(w.grid, Qt::Key_Down); // past the last row
    // The new row counts in the grid but isn't in the table, which still has 4. Leaving the grid
    // takes it away again without storing an empty record.
    QCOMPARE(w.rows(), 5);
    QCOMPARE(w.grid->currentRow(), 4);
    QCOMPARE(w.indicator(4), QStringLiteral("*"));
    QTest::keyClick(w.grid, Qt::Key_Down); // an untouched new row is not stacked
    QCOMPARE(w.rows(), 5);
    w.leaveGrid();
    QCOMPARE(w.rows(), 4);
    QCOMPARE(w.table.count(), 4);
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::newRowTypedInIsPosted()
{
    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    w.focusGrid(0, 0);
    // Pressed on row 0, yet the new row opens at the end, as row 4, and becomes the current one.
    QTest::keyClick(w.grid, Qt::Key_Insert);
    QCOMPARE(w.grid->currentRow(), 4);
    // Entering the second cell must not post the first one by itself: both belong to one pending
    // row, stored once when focus leaves the grid.
    w.type(4, 0, "D");
    w.type(4, 1, "400");
    w.leaveGrid();
    QCOMPARE(w.table.rows("SELECT ID, ReadNum FROM readings WHERE rowid = 5"),
             QStringList{"D|400"});
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::failedRecordingRowPendingUntilNextRecording()
{
    GridWindow w;
    w.seed();
    // The trigger refuses only user A, so the recording for B further down goes through on the
    // same table.
    w.table.exec("CREATE TRIGGER refuse BEFORE INSERT ON readings WHEN NEW.ID = 'A' "
                 "BEGIN SELECT RAISE(ABORT, 'no new readings for A'); END;");
    QVERIFY(!w.record("A", "150"));
    QCOMPARE(w.errors, QStringList{"no new readings for A"});
    // The table still has 3 rows. The fourth is the refused recording, kept in the grid with its
    // values and marked as new.
    QCOMPARE(w.rows(), 4);
    QCOMPARE(w.cell(3, 1), QStringLiteral("150"));
    QCOMPARE(w.indicator(3), QStringLiteral("*"));

    // Passing through the grid neither posts nor drops the recording's row.
    w.focusGrid(3, 0);
    w.leaveGrid();
    QCOMPARE(w.rows(), 4);
    QCOMPARE(w.errors.size(), 1);

    // The next recording takes over the pending row instead of adding another: the grid stays at 4
    // rows while the table grows from 3 to 4.
    QVERIFY(w.record("B", "210"));
    QCOMPARE(w.rows(), 4);
    QCOMPARE(w.cell(3, 0) + "|" + w.cell(3, 1), QStringLiteral("B|210"));
    QCOMPARE(w.table.count(), 4);
}

void TestReadingsGrid::scrollsAnywhereInABoundedWindow()
{
    GridWindow w;
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U1", "5"));
    QCOMPARE(w.rows(), 20001);
    QVERIFY(w.grid->model()->rowCount() <= GridColumns::windowRows);
    // The bar stops where the last page is full. If a page held 15 rows, its maximum would be
    // 20001 - 15 = 19986.
    QCOMPARE(w.grid->rowsScrollBar()->maximum() + w.grid->rowsScrollBar()->pageStep(), 20001);

    // The bar spans every row: dragging it shows the rows at that place.
    const auto topRow = [&] {
        // The inner scroll bar counts within the window of rows and the offset says where that
        // window starts, so their sum is the table row at the top.
        return w.grid->columns().offset() + w.grid->verticalScrollBar()->value();
    };
    // Jumps far ahead, back to the start, close to the end and back again. 19990 can lie past the
    // bar's maximum, which is why the expected place is the smaller of the two.
    for (int top : {12345, 0, 19990, 7000}) {
        w.grid->rowsScrollBar()->setValue(top);
        QCoreApplication::processEvents();
        QCOMPARE(topRow(), w.grid->rowsScrollBar()->value());
        QCOMPARE(topRow(), std::min(top, w.grid->rowsScrollBar()->maximum()));
        // The middle of the grid shows a row of that page, read from the table.
        const QModelIndex shown = w.grid->indexAt(QPoint(5, w.grid->viewport()->height() / 2));
        // User U followed by n sits in row n - 1, so the text tells which table row is shown:
        // U12351 is row 12350.
        const int id = shown.data().toString().mid(1).toInt();
        QVERIFY2(id - 1 >= topRow() - 1 && id - 1 <= topRow() + w.grid->rowsScrollBar()->pageStep(),
                 qPrintable(shown.data().toString()));
        QVERIFY(w.grid->model()->rowCount() <= GridColumns::windowRows);
    }

    // Keys walk on past the edges of the window.
    w.focusGrid(7000, 1);
    for (int i = 0; i < 900; ++i) {
        QTest::keyClick(w.grid, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // 900 presses from row 7000 end on row 7900, whose reading is 7901. The grid and the model
    // under it must agree on the current row.
    QCOMPARE(w.grid->currentRow(), 7900);
    QCOMPARE(w.query1.currentRow(), 7900);
    QCOMPARE(w.grid->currentIndex().data().toString(), QStringLiteral("7901"));
    QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(w.grid->currentRow() > 7900);
}

void TestReadingsGrid::downOnLastRowPostsWhatWasTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enterFirst");
    QTest::addColumn<QString>("error");

    QTest::newRow("typed, then Down") << "999" << false << "";
    QTest::newRow("Enter, then Down") << "999" << true << "";
    QTest::newRow("refused, then Down") << "abc" << false << "'abc' is not a valid integer value.";
}

void TestReadingsGrid::downOnLastRowPostsWhatWasTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, enterFirst);
    QFETCH(QString, error);

    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    const QStringList before = w.table.rows("SELECT * FROM readings");
    // Row 3 is the recorded reading, the last one, so Down from here has to deal with the typed
    // text and start a new row in one go.
    w.typeOver(3, 1, text);
    // After Enter the editor is closed and Down goes to the grid. Without Enter, Down goes to the
    // open editor, which must hand over its text before the grid moves on.
    if (enterFirst) {
        QTest::keyClick(w.editor(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!w.editor());
        QTest::keyClick(w.grid, Qt::Key_Down);
    } else {
        QTest::keyClick(w.editor(), Qt::Key_Down);
    }
    QCoreApplication::processEvents();

    if (error.isEmpty()) {
        // Stored, and a new row started below it; left untouched, the new row goes again.
        QCOMPARE(w.table.rows("SELECT ReadNum FROM readings WHERE rowid = 4"), QStringList{text});
        QCOMPARE(w.rows(), 5);
        QCOMPARE(w.grid->currentRow(), 4);
        QCOMPARE(w.indicator(4), QStringLiteral("*"));
        QVERIFY(w.errors.isEmpty());
        w.leaveGrid();
        QCOMPARE(w.rows(), 4);
        QCOMPARE(w.table.count(), 4);
    } else {
        // Not stored, no new row: the operator stays on the row with the text.
        QCOMPARE(w.errors, QStringList{error});
        QCOMPARE(w.rows(), 4);
        QCOMPARE(w.grid->currentRow(), 3);
        QVERIFY(w.editor());
        QCOMPARE(w.editor()->text(), text);
        QCOMPARE(w.table.rows("SELECT * FROM readings"), before);
    }
}

void TestReadingsGrid::refusedTextStaysInItsEditor_data()
{
    QTest::addColumn<QString>("leaveBy");

    QTest::newRow("Down") << "Down";
    QTest::newRow("Up") << "Up";
    QTest::newRow("Tab") << "Tab";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("another control") << "other";
    QTest::newRow("a click on another row") << "click";
}

void TestReadingsGrid::refusedTextStaysInItsEditor()
{
    QFETCH(QString, leaveBy);

    GridWindow w;
    w.seed();
    QVERIFY(w.record("A", "150"));
    const QStringList before = w.table.rows("SELECT * FROM readings");
    w.typeOver(1, 1, "abc");
    // Becomes null when the editor is destroyed. Together with the comparison below it proves that
    // the same editor stayed open, not that a second one was opened with the old text.
    const QPointer<QLineEdit> editor = w.editor();
    if (leaveBy == "other") {
        w.leaveGrid();
    } else if (leaveBy == "click") {
        const QRect target = w.grid->visualRect(w.grid->cell(2, 0));
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, target.center());
    } else {
        // Enter has no case of its own and falls to the last choice, the Return key.
        const Qt::Key key = leaveBy == "Down"  ? Qt::Key_Down
                            : leaveBy == "Up"  ? Qt::Key_Up
                            : leaveBy == "Tab" ? Qt::Key_Tab
                                               : Qt::Key_Return;
        QTest::keyClick(editor, key);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // Exactly one message, although a single attempt to leave can reach the editor both as a key
    // or click and as a loss of focus.
    QCOMPARE(w.errors, QStringList{"'abc' is not a valid integer value."});
    QCOMPARE(w.grid->currentRow(), 1);
    QCOMPARE(w.grid->currentIndex().column(), 1);
    QVERIFY(editor);
    QCOMPARE(w.editor(), editor.data());
    QCOMPARE(editor->text(), QStringLiteral("abc"));
    QCOMPARE(w.table.rows("SELECT * FROM readings"), before);

    // Corrected, it is stored as the row is left.
    w.grid->setFocus();
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "250");
    // One key does three things here: it takes the text, posts the row and moves to row 0. The
    // count of errors stays at the one from before.
    QTest::keyClick(editor, Qt::Key_Up);
    QCOMPARE(w.grid->currentRow(), 0);
    QCOMPARE(w.table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"250"});
    QCOMPARE(w.errors.size(), 1);
}

void TestReadingsGrid::editorKeepsStoredValues_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed"); // nothing typed when empty: F2, then Enter
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<QString>("stored");

    // Two digits can't tell the century, so a year far from today opens with all four. Otherwise
    // F2 and Enter alone could move the stored date by a hundred years.
    QTest::newRow("1970, untouched") << 0 << 3 << ""
                                     << "1/1/1970"
                                     << "1970-01-01";
    QTest::newRow("9999, untouched") << 0 << 4 << ""
                                     << "12/31/9999"
                                     << "9999-12-31";
    QTest::newRow("year 1, untouched") << 1 << 3 << ""
                                       << "1/1/0001"
                                       << "0001-01-01";
    QTest::newRow("near today, untouched") << 1 << 4 << ""
                                           << "4/1/04"
                                           << "2004-04-01";
    // Beyond 2147483647, the largest 32-bit number, so it survives only if the editor and the
    // model both carry 64 bits.
    QTest::newRow("64-bit consumption, untouched") << 0 << 2 << ""
                                                   << "5000000000"
                                                   << "5000000000";
    QTest::newRow("64-bit consumption, typed") << 1 << 2 << "6000000000"
                                               << "7"
                                               << "6000000000";
    QTest::newRow("1970, typed again") << 0 << 3 << "1/2/1970"
                                       << "1/1/1970"
                                       << "1970-01-02";
}

void TestReadingsGrid::editorKeepsStoredValues()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, editorText);
    QFETCH(QString, stored);

    GridWindow w;
    // Row 0 holds the large consumption and the dates of 1970 and 9999, row 1 the date of year 1
    // and one near today. The recording that follows fills the grid and adds row 2.
    w.table.exec("INSERT INTO readings VALUES ('A', 100, 5000000000, '1970-01-01', '9999-12-31');"
                 "INSERT INTO readings VALUES ('B', 200, 7, '0001-01-01', '2004-04-01');");
    QVERIFY(w.record("A", "150"));
    const QStringList columns = {"ID", "ReadNum", "UseNum", "Dat1", "Dat2"};
    // No row has been deleted, so the rowid is the grid row plus 1.
    const QString cellSql = QStringLiteral("SELECT %1 FROM readings WHERE rowid = %2")
                                .arg(columns[column])
                                .arg(row + 1);
    const QStringList before = w.table.rows("SELECT * FROM readings");

    w.focusGrid(row, column);
    QTest::keyClick(w.grid, Qt::Key_F2);
    QVERIFY(w.editor());
    QCOMPARE(w.editor()->text(), editorText);
    if (!typed.isEmpty()) {
        w.editor()->selectAll();
        QTest::keyClicks(w.editor(), typed);
    }
    QTest::keyClick(w.editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // The edit is posted only when the row is left. Row 0 can be left only downwards; row 1 goes
    // up.
    QTest::keyClick(w.grid, row == 0 ? Qt::Key_Down : Qt::Key_Up);
    w.leaveGrid();

    QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join('\n')));
    QCOMPARE(w.table.rows(cellSql), QStringList{stored});
    // Opening and closing an editor must leave the whole table as it was, not just the cell looked
    // at.
    if (typed.isEmpty())
        QCOMPARE(w.table.rows("SELECT * FROM readings"), before);
}

void TestReadingsGrid::keysReachTheTablesEnds()
{
    GridWindow w;
    // Deletes the 1334 rowids divisible by 3 from 5001 to 9000, which leaves 23666 rows and 23667
    // with the recording. From the first gap on, a row's place no longer follows from its rowid,
    // so the keys can't rely on that.
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;"
                 "DELETE FROM readings WHERE rowid % 3 = 0 AND rowid BETWEEN 5000 AND 9000;");
    QVERIFY(w.record("U1", "5"));
    const int last = w.rows() - 1;
    // Checks that the grid and the model agree on the current row and that its cell is wholly in
    // view. A failure ends only this lambda, not the test.
    const auto shownAt = [&](int row) {
        QCOMPARE(w.grid->currentRow(), row);
        QCOMPARE(w.query1.currentRow(), row);
        QVERIFY(w.grid->viewport()->rect().contains(w.grid->visualRect(w.grid->currentIndex())));
    };
    // Starts from both ends, from close to each and from the middle, so that the key works whether
    // or not the target row is already in the grid's window.
    for (const int from : {last, 12345, 0, 700, last - 3}) {
        w.focusGrid(from, 0);
        QTest::keyClick(w.grid, Qt::Key_Home, Qt::ControlModifier);
        QCoreApplication::processEvents();
        shownAt(0);
        QCOMPARE(w.grid->currentIndex().data().toString(), QStringLiteral("U1"));
        w.focusGrid(from, 0);
        QTest::keyClick(w.grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        shownAt(last);
        // The recording was for U1 too, so both ends show the same user. The row numbers checked
        // by shownAt tell them apart.
        QCOMPARE(w.grid->currentIndex().data().toString(), QStringLiteral("U1"));
    }

    // A page at a time (the rows the grid shows whole), across the edges of its window of rows.
    w.focusGrid(0, 1);
    int presses = 0;
    while (w.grid->currentRow() < 2500) {
        const int before = w.grid->currentRow();
        const int page = w.grid->verticalScrollBar()->pageStep();
        QTest::keyClick(w.grid, Qt::Key_PageDown);
        QCOMPARE(w.grid->currentRow() - before, page);
        ++presses;
    }
    QCoreApplication::processEvents();
    shownAt(w.grid->currentRow());
    // Two presses more than it took to come down, so the last ones meet the top and must stay on
    // row 0.
    for (int i = 0; i < presses + 2; ++i)
        QTest::keyClick(w.grid, Qt::Key_PageUp);
    QCoreApplication::processEvents();
    shownAt(0);
    // Less than a page is left below, so the key stops on the last row and doesn't start a new one
    // as Down would.
    w.focusGrid(last - 3, 1);
    QTest::keyClick(w.grid, Qt::Key_PageDown);
    shownAt(last);
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::lockedTableNeverFreezesTheGrid()
{
    GridWindow w;
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U1", "5"));
    const int current = w.rows() - 1;
    w.type(current, 1, "7"); // an edit in progress, not yet posted
    QCOMPARE(w.query1.state(), ReadingsModel::State::Edit);

    LockHolder lock(w.table.path(), "exclusive");
    QVERIFY(lock.isLocked());
    // The lock is held throughout: a read that waited for it would wait the full lock wait, a
    // time only that fault reaches, however loaded the machine.
    for (const int top : {10000, 3000, 17000}) {
        // Each jump lands thousands of rows from the last one, so the rows have to be read anew
        // while the lock is held.
        w.grid->rowsScrollBar()->setValue(top);
        QElapsedTimer timer;
        timer.start();
        const QString cell = w.query1.data(w.query1.index(top + 2, 0)).toString();
        QVERIFY2(timer.elapsed() < fullLockWaitMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(cell, QString()); // a placeholder until the lock is gone
        timer.restart();
        // Paints at once instead of queuing it, so the time taken includes every read the painting
        // asks for.
        w.grid->repaint();
        QVERIFY2(timer.elapsed() < fullLockWaitMs, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(250); // retries meet the lock
    }
    // The failed reads and their retries must not disturb the row being edited, neither its state
    // nor its place.
    QCOMPARE(w.query1.state(), ReadingsModel::State::Edit);
    QCOMPARE(w.query1.currentRow(), current);

    lock.release();
    // The rows fill in by the retries alone, with nothing else happening in the window.
    QTRY_COMPARE_WITH_TIMEOUT(w.grid->indexAt(QPoint(5, 5)).data().toString(),
                              QStringLiteral("U17001"), fullLockWaitMs);
    // Row 3002 was asked for in vain during the lock and is now out of view. The placeholder must
    // not stick: the row is read when asked for again.
    QCOMPARE(w.query1.data(w.query1.index(3002, 0)).toString(), QStringLiteral("U3003"));
    QCOMPARE(w.query1.state(), ReadingsModel::State::Edit);
    QVERIFY(w.query1.isModified());
    QCOMPARE(w.query1.currentRow(), current);
    // The value typed before the lock is still there after the rows around it were filled in, and
    // still not posted.
    QCOMPARE(w.query1.fieldText("ReadNum"), QStringLiteral("7"));
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::importBesideTheGridNeverFreezesIt()
{
    // A large import holds the table's write lock from when it spills its cache until it commits.
    GridWindow w;
    w.table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    QVERIFY(w.record("U1", "5"));
    QFile csv(w.table.folder() + "/large.csv");
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("ID,ReadNum,UseNum,Dat1,Dat2\n");
    // So many lines keep the import running long enough for the loop below to meet its lock. Each
    // line ends with an empty Dat2.
    for (int i = 0; i < 400000; ++i)
        csv.write(QByteArray("I") + QByteArray::number(i) + "," + QByteArray::number(i) +
                  ",1,2004-04-01,\n");
    csv.close();

    // The table is named with --table where the tool's usage offers it, else after the file.
    QProcess usage;
    usage.start(METER_TABLE_PROGRAM, {"import", "--help"});
    QVERIFY(usage.waitForFinished());
    const QStringList arguments =
        usage.readAll().contains("--table")
            ? QStringList{"import", "--table", w.table.path(), csv.fileName()}
            : QStringList{"import", csv.fileName(), w.table.path()};
    QProcess import;
    import.start(METER_TABLE_PROGRAM, arguments);
    QVERIFY(import.waitForStarted());
    qint64 slowest = 0;
    int top = 0;
    int placeholders = 0; // rows asked for while the import held the lock
    while (import.state() != QProcess::NotRunning) {
        // Steps through the table without repeating soon: 1237, 2474 and so on to 18555, then
        // 19792 wraps to 792. Staying below 19000 keeps the row asked for among the 20000 with a
        // user, so an empty text can only be a placeholder.
        top = (top + 1237) % 19000;
        w.grid->rowsScrollBar()->setValue(top);
        QElapsedTimer timer;
        timer.start();
        placeholders += w.query1.data(w.query1.index(top + 1, 0)).toString().isEmpty() ? 1 : 0;
        w.grid->repaint();
        // The timer isn't restarted before the repaint, so this is the time of the read and the
        // painting together.
        slowest = std::max(slowest, timer.elapsed());
        // Runs the event loop, which lets the grid retry its reads and the process object notice
        // that the import has ended.
        QTest::qWait(50);
    }
    // The grid's own reads must not have made the import fail either.
    QCOMPARE(import.exitCode(), 0);
    // What the grid did while the import held the lock: it showed placeholders instead of
    // waiting for the rows, and no read waited the full lock wait (a time only that fault
    // reaches; how long a read takes on a loaded machine belongs to the benchmarks).
    QVERIFY(placeholders > 0);
    QVERIFY2(slowest < fullLockWaitMs, qPrintable(QString::number(slowest)));
    QTRY_COMPARE_WITH_TIMEOUT(w.grid->indexAt(QPoint(5, 5)).data().toString(),
                              "U" + QString::number(top + 1), fullLockWaitMs);
    QVERIFY(w.errors.isEmpty());
}

void TestReadingsGrid::recordingUnderALockWaitsOneBusyTimeout_data()
{
    // Warm means that a recording has already filled the grid before the lock is taken; cold means
    // that the locked recording is the first one.
    QTest::addColumn<bool>("warm");
    QTest::newRow("cold") << false;
    QTest::newRow("warm") << true;
}

void TestReadingsGrid::recordingUnderALockWaitsOneBusyTimeout()
{
    QFETCH(bool, warm);
    GridWindow w;
    w.seed();
    if (warm)
        QVERIFY(w.record("A", "150"));
    LockHolder lock(w.table.path(), "exclusive");
    QVERIFY(lock.isLocked());
    QElapsedTimer timer;
    timer.start();
    // 250 is higher than B's 200, so the reading itself is acceptable and only the lock can stop
    // it.
    QVERIFY(!w.record("B", "250"));
    // Accepted from 4000 ms up to, but not including, 10000 ms. A recording that waited once for
    // each of two statements would take at least 10000 ms and fail.
    const qint64 waited = timer.elapsed();
    QCOMPARE(w.errors.last(), QStringLiteral("database is locked"));
    // One wait, not two: load lengthens a wait but never doubles it.
    QVERIFY2(waited >= fullLockWaitMs - 1000 && waited < 2 * fullLockWaitMs,
             qPrintable(QString::number(waited)));
}

// Makes the application object the widgets need and runs the tests. The include after it brings in
// the meta-object code, needed here because the test class is declared in a source file and not in
// a header.
QTEST_MAIN(TestReadingsGrid)
#include "tst_readingsgrid.moc"
