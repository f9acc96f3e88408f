// The live readings model's cache while recordings and other programs change the table: what it
// shows is what the table holds, and once it has read what is shown it does nothing more.
#include "readingsmodel.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace {

// Every row the model shows, "ID|ReadNum" each, read through data() as a grid scrolled through
// them would.
QStringList shownRows(ReadingsModel &model)
{
    QCoreApplication::processEvents(); // let the model settle the counts it corrected
    for (int row = 0; row < model.rowCount(); ++row)
        model.data(model.index(row, 0));
    QCoreApplication::processEvents();
    QStringList rows;
    const int id = model.columns().indexOf("ID");
    const int readNum = model.columns().indexOf("ReadNum");
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.data(model.index(row, id)).toString() + "|" +
                    model.data(model.index(row, readNum)).toString();
    return rows;
}

// Whether any of the model's timers would run it again.
bool busy(const ReadingsModel &model)
{
    for (const QTimer *timer : model.findChildren<QTimer *>())
        if (timer->isActive())
            return true;
    return false;
}

QString rowsNumbered(int count, qint64 firstKey, qint64 step, const QString &prefix)
{
    const QString key = TableFixture::testEngine() == TableFixture::EngineKind::PostgreSQL
                            ? QStringLiteral("RowKey")
                            : QStringLiteral("rowid");
    const QString overriding =
        key == QLatin1String("RowKey") ? QStringLiteral("OVERRIDING SYSTEM VALUE") : QString();
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %1) INSERT INTO readings (%2, ID, ReadNum) %3 SELECT %4 + (i - 1) "
                          "* %5, '%6' || i, i FROM n;")
        .arg(count)
        .arg(key, overriding)
        .arg(firstKey)
        .arg(step)
        .arg(prefix);
}

// Rows stored as a program stores them, each with the next key the table hands out.
QString rowsStored(int count, const QString &prefix)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %1) INSERT INTO readings (ID, ReadNum) SELECT '%2' || i, i FROM n;")
        .arg(count)
        .arg(prefix);
}

} // namespace

class TestModelCache : public QObject {
    Q_OBJECT

private slots:
    void readQueuedBeforeARecordingIsDropped();
    void recordingAfterAnotherProgramShowsTheTable_data();
    void recordingAfterAnotherProgramShowsTheTable();
    void recordingAfterTheDefinitionChanged();
    void splitFindingNoRowCountsAfresh_data();
    void splitFindingNoRowCountsAfresh();
    void countChangeWaitsForTheEditWithoutPolling();
    void longTextShowsAsTheEngineCutsIt_data();
    void longTextShowsAsTheEngineCutsIt();
};

void TestModelCache::readQueuedBeforeARecordingIsDropped()
{
    TableFixture table;
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    Recorder r;
    QCOMPARE(r.record(table.address(), "U1", "5"), QStringLiteral("stored"));
    QCOMPARE(r.query1.rowCount(), 2001);

    // Another program deletes a row among the first ones. The grid reads them, finds one fewer
    // than it counted, and queues the change of its count until the view is done painting.
    table.exec("DELETE FROM readings WHERE rowid = 5");
    r.query1.data(r.query1.index(0, 0));
    // Before that, a recording opens the model again, which reads those rows afresh when they
    // are shown: the change queued before is not applied a second time.
    QCOMPARE(r.record(table.address(), "U2", "7"), QStringLiteral("stored"));
    QTRY_COMPARE(shownRows(r.query1),
                 table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"));
    QCOMPARE(r.query1.rowCount(), 2001);
}

void TestModelCache::recordingAfterAnotherProgramShowsTheTable_data()
{
    QTest::addColumn<QString>("meanwhile"); // what another program does between two recordings

    QTest::newRow("nothing") << "";
    QTest::newRow("rows stored after") << rowsStored(300, "N");
    QTest::newRow("rows stored after, with gaps")
        << rowsStored(300, "N") + "DELETE FROM readings WHERE ID LIKE 'N%' AND ReadNum % 7 <> 0;";
    QTest::newRow("rows changed in held blocks")
        << "UPDATE readings SET ReadNum = ReadNum + 5000 WHERE rowid IN (3, 700, 1999, 2001);";
    QTest::newRow("rows deleted in held blocks")
        << "DELETE FROM readings WHERE rowid IN (2, 3, 600, 1500, 2000);";
    QTest::newRow("rows changed, and one deleted between them, in one held block")
        << "UPDATE readings SET ReadNum = ReadNum + 5000 WHERE rowid IN (40, 45, 255); DELETE "
           "FROM readings WHERE rowid = 42;";
    QTest::newRow("the last rows deleted") << "DELETE FROM readings WHERE rowid > 1990;";
    QTest::newRow("the last rows deleted, others stored after")
        << "DELETE FROM readings WHERE rowid > 1990;" + rowsStored(3, "N");
    QTest::newRow("every row deleted, one stored")
        << "DELETE FROM readings; INSERT INTO readings (ID, ReadNum) VALUES ('U9', 9);";
    QTest::newRow("a whole block deleted")
        << "DELETE FROM readings WHERE rowid BETWEEN 257 AND 700;";
    QTest::newRow("deleted, changed and stored after")
        << "DELETE FROM readings WHERE rowid = 10; UPDATE readings SET ID = 'X' WHERE rowid = "
           "1800;" +
               rowsStored(5, "N");
}

// A recording opens the model again without reading the whole table: rows another program
// stored after the last one known are counted alone, and the rows held from before are read
// again as they are shown. What shows, and where the new row is, is what the table holds.
void TestModelCache::recordingAfterAnotherProgramShowsTheTable()
{
    QFETCH(QString, meanwhile);
    TableFixture table;
    table.exec(rowsStored(2000, "U"));
    Recorder r;
    QCOMPARE(r.record(table.address(), "U1", "5"), QStringLiteral("stored"));
    const QString everyRow = QStringLiteral("SELECT ID, ReadNum FROM readings ORDER BY rowid");
    QCOMPARE(shownRows(r.query1), table.rows(everyRow)); // every block held

    if (!meanwhile.isEmpty())
        table.exec(meanwhile);
    QCOMPARE(r.record(table.address(), "U9", "17"), QStringLiteral("stored"));
    QCOMPARE(r.query1.currentRow(), r.query1.rowCount() - 1);
    QCOMPARE(r.query1.fieldText("ReadNum"), QStringLiteral("17"));
    QTRY_COMPARE(shownRows(r.query1), table.rows(everyRow));
    QCOMPARE(r.query1.rowCount(), table.count());
    QCOMPARE(r.query1.currentRow(), r.query1.rowCount() - 1);
    QCOMPARE(r.query1.fieldText("ID"), QStringLiteral("U9"));

    // The same as a model opened afresh on the table.
    ReadingsModel fresh;
    fresh.setStatement(table.address());
    fresh.open();
    QCOMPARE(shownRows(fresh), shownRows(r.query1));
    QTRY_VERIFY(!busy(r.query1));
}

// The statements stay prepared from one recording to the next, but not past a change of the
// table's definition: a column added, a column's type changed (the server refuses a statement
// prepared for the columns as they were).
void TestModelCache::recordingAfterTheDefinitionChanged()
{
    TableFixture table;
    table.addReading("A", 100);
    Recorder r;
    QCOMPARE(r.record(table.address(), "A", "150"), QStringLiteral("stored"));
    table.exec("ALTER TABLE readings ADD COLUMN Note TEXT;");
    QCOMPARE(r.record(table.address(), "A", "170"), QStringLiteral("stored"));
    QCOMPARE(r.error, QString());
    if (table.isServer()) {
        table.exec("ALTER TABLE readings ALTER COLUMN ID TYPE varchar(100);");
        QCOMPARE(r.record(table.address(), "A", "190"), QStringLiteral("stored"));
        QCOMPARE(r.error, QString());
        QCOMPARE(r.boxes.edit4, QStringLiteral("170"));
    }
    const QString everyRow = QStringLiteral("SELECT ID, ReadNum FROM readings ORDER BY rowid");
    QCOMPARE(table.rows(everyRow).size(), table.isServer() ? 4 : 3);
    QTRY_COMPARE(shownRows(r.query1), table.rows(everyRow));
}

void TestModelCache::splitFindingNoRowCountsAfresh_data()
{
    QTest::addColumn<QString>("deleted"); // rows another program deletes once the model is open
    QTest::addColumn<int>("addedAfter");  // rows it then stores after the last one the model saw
    QTest::addColumn<bool>("lastAskedFirst");
    QTest::addColumn<int>("shown");

    // 3000 rows, a row key every 50: too many to read at once, so they are counted in blocks.
    QTest::newRow("nothing changed") << "" << 0 << false << 3000;
    QTest::newRow("most rows deleted") << "rowid > 5000" << 0 << false << 100;
    QTest::newRow("most rows deleted, the last row shown first")
        << "rowid > 5000" << 0 << true << 100;
    QTest::newRow("every row deleted, others stored after them")
        << "rowid > 0" << 300 << false << 0;
}

// A block too large to read at once is split at a row found by counting. When another program
// deleted rows so that no row is found inside the block, the block is counted afresh (or dropped)
// instead of being tried again at once, for ever.
void TestModelCache::splitFindingNoRowCountsAfresh()
{
    QFETCH(QString, deleted);
    QFETCH(int, addedAfter);
    QFETCH(bool, lastAskedFirst);
    QFETCH(int, shown);
    TableFixture table;
    table.exec(rowsNumbered(3000, 50, 50, "U"));
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    QCOMPARE(model.rowCount(), 3000);

    if (!deleted.isEmpty())
        table.exec("DELETE FROM readings WHERE " + deleted);
    if (addedAfter > 0)
        table.exec(rowsNumbered(addedAfter, 200000, 1, "N"));
    if (lastAskedFirst)
        model.data(model.index(model.rowCount() - 1, 0));
    // Rows stored after the last one the model counted show at its next opening.
    const QStringList expected =
        table.rows("SELECT ID, ReadNum FROM readings WHERE rowid <= 150000 ORDER BY rowid");
    QTRY_COMPARE(model.rowCount(), shown);
    QCOMPARE(shownRows(model), expected);

    // All is read: nothing runs in the background any more, now or later.
    QTRY_VERIFY(!busy(model));
    QTest::qWait(300);
    QVERIFY(!busy(model));
    QCOMPARE(shownRows(model), expected);
}

// Rows another program deleted change the grid's count only while no row is being edited (the
// change would close the open cell editor): the model waits for the edit to end, reading nothing
// meanwhile, and then shows the table as it is.
void TestModelCache::countChangeWaitsForTheEditWithoutPolling()
{
    TableFixture table;
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    model.setCurrentRow(1500);
    model.edit();
    model.setFieldText("ReadNum", "7");

    table.exec("DELETE FROM readings WHERE rowid = 5");
    model.data(model.index(0, 0)); // finds one row fewer than counted
    QCoreApplication::processEvents();
    QTest::qWait(300);
    QVERIFY(!busy(model));
    QCOMPARE(model.rowCount(), 2000);
    QCOMPARE(model.currentRow(), 1500);
    QCOMPARE(model.state(), ReadingsModel::State::Edit);

    model.post();
    QTRY_COMPARE(model.rowCount(), 1999);
    QCOMPARE(model.currentRow(), 1499); // the same row, one place up
    QCOMPARE(model.fieldText("ReadNum"), QStringLiteral("7"));
    QCOMPARE(shownRows(model), table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"));
    QTRY_VERIFY(!busy(model));
}

void TestModelCache::longTextShowsAsTheEngineCutsIt_data()
{
    QTest::addColumn<QString>("id");

    const QString wide = QString::fromUcs4(U"\U00020000"); // one character, two UTF-16 units
    const QString face = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("300 within the BMP") << QString(300, 'x');
    QTest::newRow("300 outside the BMP") << wide.repeated(300);
    QTest::newRow("256 outside the BMP, not cut") << face.repeated(256);
    QTest::newRow("257 outside the BMP") << face.repeated(257);
    QTest::newRow("the 256th outside the BMP") << QString(255, 'x') + face + "yz";
    QTest::newRow("the 257th outside the BMP") << QString(256, 'x') + face;
    QTest::newRow("mixed") << (QStringLiteral("电") + wide + "a").repeated(100);
}

// A value longer than the grid shows is shown cut, and an edit or a delete compares the part
// shown: the cut in the program and the engine's must agree for every character, or the row
// could never be edited or deleted ("changed by another user").
void TestModelCache::longTextShowsAsTheEngineCutsIt()
{
    QFETCH(QString, id);
    TableFixture table;
    table.addReading(id, 100);
    table.addReading("other", 200);
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    const int idColumn = model.columns().indexOf("ID");
    QCOMPARE(model.data(model.index(0, idColumn)).toString(),
             table.rows("SELECT substr(ID, 1, 256) FROM readings WHERE ReadNum = 100").value(0));

    model.setCurrentRow(0);
    model.edit();
    QCOMPARE(model.fieldText("ID"), id); // edited whole
    model.setFieldText("ReadNum", "150");
    model.post();
    QCOMPARE(table.rows("SELECT length(ID), ReadNum FROM readings ORDER BY rowid"),
             (QStringList{QString::number(id.toUcs4().size()) + "|150", "5|200"}));
    model.setCurrentRow(0);
    model.deleteCurrentRow();
    QCOMPARE(table.rows("SELECT ID, ReadNum FROM readings"), QStringList{"other|200"});
}

QTEST_GUILESS_MAIN(TestModelCache)
#include "tst_modelcache.moc"
