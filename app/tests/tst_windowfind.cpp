// Finding a user's readings in the grid: Ctrl+F, Enter, F3, Shift+F3 and Esc in the main window,
// on a table where one user's rows lie scattered among many others'.
#include "findbar.h"
#include "readingsgrid.h"
#include "tablefixture.h"
#include "windowdriver.h"
#include "writers.h"

#include "translations.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTranslator>

#include <memory>

namespace {

// The keys of user K's rows among 5000 rows of other users, and their readings.
const QList<int> keysOfK{7, 1234, 2500, 4321};

FindBar *bar(const Window &w)
{
    return w.control<FindBar>("FindBar");
}

// A key pressed where the focus is, as the operator presses it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, modifiers);
}

void findUser(const Window &w, const QString &user)
{
    press(Qt::Key_F, Qt::ControlModifier);
    QLineEdit *field = bar(w)->field();
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, user);
    QTest::keyClick(field, Qt::Key_Return);
}

// 5000 rows of users U1 to U5000 with K's rows at its keys; with holes, every seventh other row
// deleted, so that the rows' keys no longer tell their places.
void fill(const TableFixture &table, bool holes)
{
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    for (int k = 0; k < keysOfK.size(); ++k)
        table.exec(QStringLiteral("UPDATE readings SET ID = 'K', ReadNum = %1 WHERE rowid = %2")
                       .arg((k + 1) * 100)
                       .arg(keysOfK[k]));
    if (holes)
        table.exec("DELETE FROM readings WHERE rowid % 7 = 3 AND ID <> 'K'");
}

// The grid row of a key, as the table counts it.
int rowOfKey(const TableFixture &table, int key)
{
    return table.count(QStringLiteral("rowid < %1").arg(key));
}

// The current row, in the model and in the grid, shows the user's row of that key.
void verifyCurrentIs(const Window &w, const TableFixture &table, int key)
{
    ReadingsGrid *g = grid(w);
    const int row = rowOfKey(table, key);
    QTRY_COMPARE(g->readings()->currentRow(), row);
    QTRY_COMPARE(g->currentRow(), row);
    QCOMPARE(g->readings()->rowidAt(row), qint64(key));
    QTRY_COMPARE(g->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("K"));
}

} // namespace

class TestWindowFind : public QObject {
    Q_OBJECT

private slots:
    void stepsThroughTheUsersRows_data();
    void stepsThroughTheUsersRows();
    void answersInTheBar();
    void anyUserTextIsFound_data();
    void anyUserTextIsFound();
    void neverWaitsForALock();
    void gridEditGoesFirst_data();
    void gridEditGoesFirst();
    void barLeavesTheLayoutAlone();
    void barSpeaksTheSystemsLanguage();
};

void TestWindowFind::stepsThroughTheUsersRows_data()
{
    QTest::addColumn<bool>("holes");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("every key holds a row") << false << true;
    QTest::newRow("keys with holes") << true << true;
    QTest::newRow("keys with holes, no index") << true << false; // slower, the same rows
}

// Enter finds the latest row, F3 and Shift+F3 step on and back in the grid's order and go round
// at the ends, Esc gives the grid the focus at the row found; a row recorded since is the latest.
void TestWindowFind::stepsThroughTheUsersRows()
{
    QFETCH(bool, holes);
    QFETCH(bool, indexed);
    TableFixture table;
    fill(table, holes);
    if (!indexed)
        table.exec("DROP INDEX readings_by_user");
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "U1", "10");
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    ReadingsGrid *g = grid(w);
    QCOMPARE(g->readings()->currentRow(), g->readings()->rowCount() - 1);

    w.edit("Edit1")->setFocus();
    findUser(w, "K");
    verifyCurrentIs(w, table, 4321);
    QCOMPARE(bar(w)->statusText(), QString());
    QCOMPARE(QApplication::focusWidget(), bar(w)->field());

    press(Qt::Key_F3);
    verifyCurrentIs(w, table, 7);
    QCOMPARE(bar(w)->statusText(),
             QStringLiteral("Passed the last row of user 'K'; on at the first"));
    press(Qt::Key_F3);
    verifyCurrentIs(w, table, 1234);
    QCOMPARE(bar(w)->statusText(), QString());
    press(Qt::Key_F3);
    verifyCurrentIs(w, table, 2500);
    press(Qt::Key_F3, Qt::ShiftModifier);
    verifyCurrentIs(w, table, 1234);
    press(Qt::Key_F3, Qt::ShiftModifier);
    verifyCurrentIs(w, table, 7);
    press(Qt::Key_F3, Qt::ShiftModifier);
    verifyCurrentIs(w, table, 4321);
    QCOMPARE(bar(w)->statusText(),
             QStringLiteral("Passed the first row of user 'K'; on at the last"));

    // Esc: the bar closes and the grid has the focus, on the row found.
    press(Qt::Key_Escape);
    QVERIFY(!bar(w)->isVisible());
    QCOMPARE(QApplication::focusWidget(), g);
    verifyCurrentIs(w, table, 4321);

    // F3 goes on from the current row, wherever the operator moved to, the bar closed.
    g->setCurrentIndex(g->cell(rowOfKey(table, 2000), 1));
    press(Qt::Key_F3);
    verifyCurrentIs(w, table, 2500);
    QVERIFY(!bar(w)->isVisible());

    // A reading recorded for the user since is the latest row, after the rows the grid read.
    recordFor(w, "K", "500");
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    const int newKey = table.rows("SELECT max(rowid) FROM readings").value(0).toInt();
    g->setFocus();
    g->setCurrentIndex(g->cell(0, 0));
    findUser(w, "K");
    verifyCurrentIs(w, table, newKey);
    press(Qt::Key_F3, Qt::ShiftModifier);
    verifyCurrentIs(w, table, 4321);
    press(Qt::Key_F3);
    verifyCurrentIs(w, table, newKey);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(table.count("ID = 'K'"), 5); // finding changed nothing
}

// What the search finds or does not find shows in the bar, never in a box; Esc without a find
// gives the focus back to where it was.
void TestWindowFind::answersInTheBar()
{
    TableFixture table;
    fill(table, false);
    Window w(table.address());
    BoxAnswerer boxes;

    w.edit("Edit1")->setFocus();
    findUser(w, "K");
    QCOMPARE(bar(w)->statusText(),
             QStringLiteral("The grid shows no rows until a reading is recorded"));
    press(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), w.edit("Edit1"));

    recordFor(w, "U1", "10");
    const int current = grid(w)->readings()->currentRow();
    const QStringList users{"nobody", "k", "K ", "", "U1'; DROP TABLE readings; --"};
    for (const QString &user : users) {
        findUser(w, user);
        QCOMPARE(bar(w)->statusText(),
                 QStringLiteral("No rows of user '%1' in the grid")
                     .arg(user.size() > 24 ? user.left(23) + "\u2026" : user));
        QCOMPARE(grid(w)->readings()->currentRow(), current);
        // F3 and Shift+F3 find nothing either.
        press(Qt::Key_F3);
        press(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(grid(w)->readings()->currentRow(), current);
    }
    w.edit("Edit2")->setFocus();
    press(Qt::Key_F, Qt::ControlModifier);
    press(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), w.edit("Edit2"));
    // F3 with the bar closed answers in the bar, and leaves the focus where it is.
    press(Qt::Key_F3);
    QVERIFY(bar(w)->isVisible());
    QVERIFY(bar(w)->statusText().startsWith("No rows of user 'U1'"));
    QCOMPARE(QApplication::focusWidget(), w.edit("Edit2"));
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(table.count(), 5001);
}

void TestWindowFind::anyUserTextIsFound_data()
{
    QTest::addColumn<QString>("user");

    const QChar feff(0xFEFF); // kept as the ID's own first character
    QTest::newRow("a leading U+FEFF") << feff + QStringLiteral("1001");
    QTest::newRow("quote, percent, underscore") << QStringLiteral("K'%_");
    QTest::newRow("300 characters outside the BMP")
        << QString::fromUcs4(U"\U00020000").repeated(300);
}

// Whatever the text of a user, its rows are found, in the rows the grid read and in those
// recorded since it opened, and never another user's: here one whose ID only begins like it.
void TestWindowFind::anyUserTextIsFound()
{
    QFETCH(QString, user);
    const QString longer = user + QStringLiteral("x");
    TableFixture table;
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    for (const int key : {5, 300})
        table.exec(QStringLiteral("UPDATE readings SET ID = '%1', ReadNum = %2 WHERE rowid = %2")
                       .arg(QString(user).replace("'", "''"))
                       .arg(key));
    table.exec(QStringLiteral("UPDATE readings SET ID = '%1' WHERE rowid = 400")
                   .arg(QString(longer).replace("'", "''")));
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "U1", "10");
    w.edit("Edit1")->setText(user);
    w.type("Edit2", "1000");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    w.edit("Edit1")->setText(longer);
    w.type("Edit2", "2000");
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    const int recorded =
        table.rows("SELECT max(rowid) FROM readings WHERE ReadNum = 1000").value(0).toInt();

    ReadingsModel *model = grid(w)->readings();
    const auto current = [&] { return model->rowidAt(model->currentRow()); };
    press(Qt::Key_F, Qt::ControlModifier);
    bar(w)->field()->setText(user);
    QTest::keyClick(bar(w)->field(), Qt::Key_Return);
    QCOMPARE(current(), qint64(recorded));
    const QList<int> backwards{300, 5, recorded};
    for (const int key : backwards) {
        press(Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(current(), qint64(key));
    }
    press(Qt::Key_F3);
    QCOMPARE(current(), qint64(5));
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
}

// Under another program's lock the bar says so at once and the window goes on; the row is made
// current within a moment of the lock's end.
void TestWindowFind::neverWaitsForALock()
{
    TableFixture table;
    fill(table, true);
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "U1", "10");
    ReadingsGrid *g = grid(w);
    const int before = g->readings()->currentRow();

    auto lock = std::make_unique<LockHolder>(table.address(), "exclusive");
    QVERIFY(lock->isLocked());
    findUser(w, "K");
    // Told at once, while the lock is still held: a search that waited for it would have ended
    // in the lock's error box instead.
    QCOMPARE(bar(w)->statusText(),
             QStringLiteral(
                 "Another program has the table locked; the row shows as soon as it is free"));
    QCOMPARE(g->readings()->currentRow(), before);
    QVERIFY(boxes.boxes.isEmpty());
    // The window goes on meanwhile: the bar takes keys.
    QTest::keyClick(bar(w)->field(), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), bar(w)->field());

    lock->release();
    verifyCurrentIs(w, table, 4321);
    QCOMPARE(bar(w)->statusText(), QString());

    // Stepping meets the lock the same way.
    lock = std::make_unique<LockHolder>(table.address(), "exclusive");
    QVERIFY(lock->isLocked());
    press(Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(bar(w)->statusText().startsWith("Another program has the table locked"));
    lock->release();
    verifyCurrentIs(w, table, 2500);

    // Esc drops a search still waiting: nothing moves once the lock is gone.
    lock = std::make_unique<LockHolder>(table.address(), "exclusive");
    QVERIFY(lock->isLocked());
    press(Qt::Key_F3, Qt::ShiftModifier);
    press(Qt::Key_Escape);
    lock->release();
    QTest::qWait(3 * ReadingsModel::lockRetryMs);
    verifyCurrentIs(w, table, 2500);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
}

void TestWindowFind::gridEditGoesFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("a reading") << "777" << true;
    QTest::newRow("text the column refuses") << "1O0" << false;
}

// What is being typed in the grid when the operator finds another row is stored first, as for
// any other move off the row; a text the column refuses keeps the grid on its cell, with the box.
void TestWindowFind::gridEditGoesFirst()
{
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    TableFixture table;
    fill(table, false);
    Window w(table.address());
    BoxAnswerer boxes;
    recordFor(w, "U1", "10");
    ReadingsGrid *g = grid(w);
    g->setFocus();
    const int row = rowOfKey(table, 3000);
    g->setCurrentIndex(g->cell(row, 1));
    QTest::keyClicks(g, typed.left(1)); // the first key opens the cell's editor
    QWidget *editor = g->indexWidget(g->currentIndex());
    QVERIFY(editor);
    QTest::keyClicks(editor, typed.mid(1));

    findUser(w, "K");
    QCoreApplication::processEvents();
    if (stored) {
        verifyCurrentIs(w, table, 4321);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE rowid = 3000"), QStringList{typed});
    } else {
        QCOMPARE(g->readings()->currentRow(), row);
        QVERIFY(!boxes.boxes.isEmpty());
        for (const Box &box : boxes.boxes)
            QCOMPARE(box.text, QStringLiteral("'1O0' is not a valid integer value."));
        QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE rowid = 3000"),
                 QStringList{"3000"});
    }
}

// The bar sits clear of every control of the stored layout, which keeps its places, and the
// keyboard reaches all of it.
void TestWindowFind::barLeavesTheLayoutAlone()
{
    TableFixture table;
    Window w(table.address());
    QMap<QString, QRect> places;
    QList<QWidget *> stored;
    for (QWidget *child : w.form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != bar(w)) {
            stored << child;
            places[child->objectName()] = child->geometry();
        }
    QVERIFY(stored.size() >= 12);
    for (const QSize size : {QSize(658, 453), QSize(900, 700), QSize(560, 453)}) {
        w.form.resize(size);
        QCoreApplication::processEvents();
        w.edit("Edit2")->setFocus();
        press(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar(w)->isVisible());
        const QRect place = bar(w)->geometry();
        QVERIFY(w.form.rect().contains(place));
        // Wide enough, the free corner above the grid takes it; narrower, it lies over the grid.
        const bool corner = size.width() >= 652;
        for (QWidget *control : stored) {
            if (control != grid(w) || corner)
                QVERIFY2(!control->geometry().intersects(place), qPrintable(control->objectName()));
            if (control != grid(w))
                QCOMPARE(control->geometry(), places[control->objectName()]);
        }
        QCOMPARE(grid(w)->size(), QSize(size.width(), 334));
        // Tab goes from the field to the close button, which closes the bar by Space or Esc.
        QCOMPARE(QApplication::focusWidget(), bar(w)->field());
        press(Qt::Key_Tab);
        QVERIFY(bar(w)->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!QApplication::focusWidget()->accessibleName().isEmpty());
        press(Qt::Key_Space);
        QVERIFY(!bar(w)->isVisible());
        QCOMPARE(QApplication::focusWidget(), w.edit("Edit2"));
    }
    QCOMPARE(bar(w)->field()->accessibleName(), QStringLiteral("Find user"));
}

// The bar's own texts come from the program's catalogue.
void TestWindowFind::barSpeaksTheSystemsLanguage()
{
    QTranslator *translator = installProgramTranslations(
        *QCoreApplication::instance(), QLocale("zh_CN"), QStringLiteral(METER_CATALOGUE_FOLDER));
    QVERIFY(translator);
    const auto removal = qScopeGuard([translator] {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    });
    TableFixture table;
    table.addReading("A", 100);
    Window w(table.address());
    BoxAnswerer boxes;
    QLabel *caption = nullptr;
    for (QLabel *label : bar(w)->findChildren<QLabel *>())
        if (label->buddy() == bar(w)->field())
            caption = label;
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("查找用户："));
    QCOMPARE(bar(w)->field()->accessibleName(), QStringLiteral("查找用户"));
    w.edit("Edit1")->setFocus();
    findUser(w, "A");
    QCOMPARE(bar(w)->statusText(), QStringLiteral("录入读数之前，表格不显示任何行"));
    recordFor(w, "A", "150");
    findUser(w, "B");
    QCOMPARE(bar(w)->statusText(), QStringLiteral("表格中没有用户 'B' 的行"));
    QVERIFY(boxes.boxes.isEmpty());
}

QTEST_MAIN(TestWindowFind)
#include "tst_windowfind.moc"
