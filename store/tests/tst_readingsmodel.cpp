// The live readings model against tables other programs change, odd tables and large ones.
#include "failure.h"
#include "openfile.h"
#include "readingsmodel.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Goes through data() as a view does and finds both columns by name, so a schema with extra or
// shifted columns, such as the one with its own rowid, gives the same "1001|150" form.
QString shown(ReadingsModel &model, int row)
{
    return model.data(model.index(row, model.columns().indexOf("ID"))).toString() + "|" +
           model.data(model.index(row, model.columns().indexOf("ReadNum"))).toString();
}

// What the process holds in memory now, in MB.
double residentMb()
{
    // The file exists on Linux. Elsewhere the open fails and 0 comes back both times, so the
    // difference taken by the memory check is 0 and that check passes.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The number after the label is in kB: "VmRSS:   20480 kB" loses its first 6 characters, is
    // trimmed and split, and 20480 / 1024 gives 20 MB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// A plain TEXT column of this name hides SQLite's own row key, which _rowid_ and oid still reach.
// The test also compares its schema with this string to decide on extra setup.
const QString withRowidColumn = "CREATE TABLE readings (rowid TEXT, ID TEXT, ReadNum INTEGER, "
                                "UseNum INTEGER, Dat1 DATE, Dat2 DATE);";

} // namespace

class TestReadingsModel : public QObject {
    Q_OBJECT

private slots:
    void editsReachOnlyTheRowShown_data();
    void editsReachOnlyTheRowShown();
    void tableWithoutAFreeRowKeyIsRefused();
    void boundedWhateverTheTableHolds_data();
    void boundedWhateverTheTableHolds();
    void longTextShowsCutAndEditsWhole();
    void damagedPageIsAnErrorNotFewerRows();
};

// The test stores rowids 1 to 3 as 1001|100, 1002|120 and 1001|150, and acts on position 2, the
// last of them. The "after" lists are sorted by ID and then ReadNum, so their order is not that of
// the grid.
void TestReadingsModel::editsReachOnlyTheRowShown_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("meanwhile"); // another program's statements, or the backup restored
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("after");  // the table, by ID
    QTest::addColumn<QString>("shownAfter"); // the row at position 2 once done

    const QString shipped = TableFixture::shippedSchema();
    // Without AUTOINCREMENT, SQLite gives a new row the largest key plus one. With row 3 gone that
    // is 3 again, so the key the model remembers now belongs to a different reading.
    const QString reuse = "DELETE FROM readings WHERE rowid = 3; INSERT INTO readings (ID, "
                          "ReadNum) VALUES ('1005', 900);";
    QTest::newRow("rowid reused, edit")
        << shipped << reuse << ""
        << "edit" << rowChangedMessage() << QStringList{"1001|100", "1002|120", "1005|900"}
        << "1005|900";
    QTest::newRow("rowid reused, delete")
        << shipped << reuse << ""
        << "delete" << rowChangedMessage() << QStringList{"1001|100", "1002|120", "1005|900"}
        << "1005|900";
    // Here key and ID still match and only ReadNum moved from 150 to 160. The edit to 175 must not
    // overwrite it, and the grid must then show 160.
    QTest::newRow("row changed, edit")
        << shipped << "UPDATE readings SET ReadNum = 160 WHERE rowid = 3;"
        << ""
        << "edit" << rowChangedMessage() << QStringList{"1001|100", "1001|160", "1002|120"}
        << "1001|160";
    QTest::newRow("row deleted, delete")
        << shipped << "DELETE FROM readings WHERE rowid = 3;"
        << ""
        << "delete" << rowChangedMessage() << QStringList{"1001|100", "1002|120"} << "";
    // These rows get keys 1 to 3 as well, so only their values tell them from the rows the model
    // read before the file was replaced.
    const QString backup =
        "INSERT INTO readings (ID, ReadNum) VALUES ('9001', 7000), ('9002', 7100), ('9003', 7200);";
    QTest::newRow("restored copy, edit")
        << shipped << "" << backup << "edit" << rowChangedMessage()
        << QStringList{"9001|7000", "9002|7100", "9003|7200"} << "9003|7200";
    QTest::newRow("restored copy, delete")
        << shipped << "" << backup << "delete" << rowChangedMessage()
        << QStringList{"9001|7000", "9002|7100", "9003|7200"} << "9003|7200";
    QTest::newRow("column named rowid, edit")
        << withRowidColumn << ""
        << ""
        << "edit"
        << "" << QStringList{"1001|100", "1001|175", "1002|120"} << "1001|175";
    QTest::newRow("column named rowid, delete") << withRowidColumn << ""
                                                << ""
                                                << "delete"
                                                << "" << QStringList{"1001|100", "1002|120"} << "";
    // The control case: with nothing changed in between, the same edit goes through and 150
    // becomes 175.
    QTest::newRow("unchanged, edit")
        << shipped << ""
        << ""
        << "edit"
        << "" << QStringList{"1001|100", "1001|175", "1002|120"} << "1001|175";
}

void TestReadingsModel::editsReachOnlyTheRowShown()
{
    QFETCH(QString, schema);
    QFETCH(QString, meanwhile);
    QFETCH(QString, backup);
    QFETCH(QString, action);
    TableFixture table(schema);
    // Two rows share the ID 1001, so an edit or delete that picked its row by ID would reach both.
    table.exec(
        "INSERT INTO readings (ID, ReadNum) VALUES ('1001', 100), ('1002', 120), ('1001', 150);");
    // The same value in all three rows means that a statement using this column as the row key
    // would hit the whole table instead of one row.
    if (schema == withRowidColumn)
        table.exec("UPDATE readings SET rowid = 'same'");

    ReadingsModel model;
    model.setStatement(table.path());
    model.open();
    QCOMPARE(shown(model, 2), QStringLiteral("1001|150")); // the grid shows the row
    if (!meanwhile.isEmpty())
        table.exec(meanwhile);
    if (!backup.isEmpty()) {
        TableFixture restored;
        restored.exec(backup);
        // QFile::copy does not write over an existing file, so the old table has to be gone before
        // the restored one takes its path.
        MOVE_TABLE_FILE_OR_SKIP(QFile::remove(table.path()));
        QVERIFY(QFile::copy(restored.path(), table.path()));
    }

    model.setCurrentRow(2);
    // The lambda holds the whole action, so a failure raised at any step of the edit is compared
    // with the expected message. An empty message stands for success.
    QTEST(failureOf([&] {
              if (action == "edit") {
                  model.edit();
                  model.setFieldText("ReadNum", "175");
                  model.post();
              } else {
                  model.deleteCurrentRow();
              }
          }),
          "failure");
    // Holds after a refused action too: the model must not stay in the edit state.
    QCOMPARE(model.state(), ReadingsModel::State::Browse);
    QTEST(table.rows("SELECT ID, ReadNum FROM readings ORDER BY ID, ReadNum"), "after");
    // After a delete only two rows are left and position 2 no longer exists; the empty string then
    // matches the empty "shownAfter".
    QTEST(model.rowCount() > 2 ? shown(model, 2) : QString(), "shownAfter");
}

void TestReadingsModel::tableWithoutAFreeRowKeyIsRefused()
{
    // None of the three is an INTEGER PRIMARY KEY, which would be the row key itself. They are
    // ordinary columns that take all the names SQLite offers for the hidden key.
    TableFixture table(
        "CREATE TABLE readings (rowid INTEGER, _rowid_ INTEGER, oid INTEGER, ID TEXT, "
        "ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE);");
    ReadingsModel model;
    model.setStatement(table.path());
    QCOMPARE(failureOf([&] { model.open(); }),
             QStringLiteral(
                 "Query1: Table 'readings' has columns named rowid, _rowid_ and oid, so its rows "
                 "can't be told apart"));
    QVERIFY(!model.isOpen());
}

void TestReadingsModel::boundedWhateverTheTableHolds_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("shownRows"); // after the recording

    const QString shipped = TableFixture::shippedSchema();
    const QString firstRows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;";
    // 1000 rows with neighbouring keys plus one at an extreme key make 1001, and the recording
    // adds one: 1002.
    for (const auto &[name, rowid] :
         {std::pair<const char *, QString>{"rowid 10^11", "100000000000"},
          {"rowid 2^62", "4611686018427387904"},
          {"rowid 2^63-1", "9223372036854775807"},
          {"rowid -2^63", "-9223372036854775808"},
          {"rowid 3*10^9", "3000000000"}})
        QTest::newRow(name)
            << shipped
            << firstRows + QStringLiteral(
                               "INSERT INTO readings (rowid, ID, ReadNum) VALUES (%1, 'far', 1);")
                               .arg(rowid)
            << "stored" << 1002;
    // 3000 rows spread over about 3 * 10^9 keys, so stepping through key ranges of fixed size
    // would meet almost nothing but gaps.
    QTest::newRow("holes everywhere")
        << shipped
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "INSERT INTO readings (rowid, ID, ReadNum) SELECT i * 1000003, 'U' || i, i FROM n;"
        << "stored" << 3001;
    // 300 blobs of 1,000,000 bytes are about 286 MB, well over the 100 MB the test allows, so
    // holding the unshown column would be noticed.
    QTest::newRow("1 MB in a column not shown")
        << "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE, "
           "Photo BLOB);"
        << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
           "INSERT INTO readings (ID, ReadNum, Photo) SELECT 'U' || i, i, zeroblob(1000000) FROM n;"
        << "stored" << 301;
    // One value of 50,000,000 characters. A QString takes two bytes for each, about 95 MB, so a
    // single whole copy nearly uses up the allowance.
    QTest::newRow("50 MB user text")
        << shipped
        << firstRows +
               "INSERT INTO readings (ID, ReadNum) VALUES (printf('%.*c', 50000000, 'x'), 1);"
        << "stored" << 1002;
}

void TestReadingsModel::boundedWhateverTheTableHolds()
{
    QFETCH(QString, schema);
    QFETCH(QString, rows);
    TableFixture table(schema);
    table.exec(rows);
    // Taken once the table is filled, so the memory used for making the rows is not charged to the
    // recording and the model.
    const double before = residentMb();

    Recorder recorder;
    QElapsedTimer timer;
    timer.start();
    QTEST(recorder.record(table.path(), "U1", "5"), "outcome");
    QCOMPARE(recorder.error, QString());
    // The rows made above give U1 the reading 1, so recording 5 leaves a difference of 4.
    QCOMPARE(recorder.boxes.edit3, QStringLiteral("4"));
    ReadingsModel &model = recorder.query1;
    // A screen of rows at the end, where the new row is, and at the start.
    for (int row = std::max(0, model.rowCount() - 20); row < model.rowCount(); ++row)
        model.data(model.index(row, 0));
    // These rows must have text as soon as data() returns, with no event processing in between.
    for (int row = 0; row < std::min(20, model.rowCount()); ++row)
        QVERIFY(!model.data(model.index(row, 0)).toString().isEmpty());
    // A walk over the key span (billions of keys) instead of the rows takes longer than this;
    // reading these rows on a loaded machine does not.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QTEST(model.rowCount(), "shownRows");
    QCOMPARE(shown(model, model.rowCount() - 1), QStringLiteral("U1|5"));

    // Every row, read as a grid scrolled through them would, is there once, in rowid order.
    QCoreApplication::processEvents();
    // A row in the middle may arrive only after events have run; the macro asks again, running
    // events between tries, for up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!model.data(model.index(model.rowCount() / 2, 1)).toString().isEmpty(),
                             5000);
    // A row that came back without text adds 0, so one unread row is enough to make the sum differ
    // from rowCount().
    int found = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        found += model.data(model.index(row, 1)).toString().isEmpty() ? 0 : 1;
    QCOMPARE(found, model.rowCount());
    QVERIFY2(residentMb() - before < 100, qPrintable(QString::number(residentMb() - before)));
}

void TestReadingsModel::longTextShowsCutAndEditsWhole()
{
    TableFixture table;
    table.exec("INSERT INTO readings (ID, ReadNum) VALUES (printf('%.*c', 100000, 'x'), 1);");
    ReadingsModel model;
    model.setStatement(table.path());
    model.open();
    // The grid gets only the beginning of the 100000 characters; the exact length of the cut is
    // left open here, only that it stays under 1000.
    const QString cut = model.data(model.index(0, model.columns().indexOf("ID"))).toString();
    QVERIFY(cut.size() < 1000);
    QVERIFY(cut.startsWith("xxx"));
    model.setCurrentRow(0);
    model.edit();
    QCOMPARE(model.fieldText("ID").size(), 100000);
    model.setFieldText("ReadNum", "2");
    model.post();
    // Saving another field must not write the shortened text back: the stored ID keeps its full
    // length while ReadNum changes.
    QCOMPARE(table.rows("SELECT length(ID), ReadNum FROM readings"), QStringList{"100000|2"});
}

void TestReadingsModel::damagedPageIsAnErrorNotFewerRows()
{
    // No key or index is declared, so no index pages take up part of the file and the page hit
    // below is one of the table's own.
    TableFixture table(
        "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE);");
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;");
    ReadingsModel before; // opened while the file was whole
    before.setStatement(table.path());
    before.open();
    QCOMPARE(before.rowCount(), 20001);

    // A page in the middle of the rows turns to garbage; the file's change counter moves on, as
    // any write moves it, so no connection keeps the page from before.
    QFile file(table.path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // 4096 is SQLite's default page size. The integer division lands on the start of a page: with
    // 101 pages, 101 / 2 * 4096 is offset 204800.
    const qint64 pages = file.size() / 4096;
    QVERIFY(file.seek(pages / 2 * 4096));
    file.write(QByteArray(4096, '\x5a'));
    // SQLite keeps the change counter as a four-byte big-endian number at offset 24 of the file
    // header.
    QVERIFY(file.seek(24));
    file.write(QByteArray::fromHex("7fffffff"));
    // Closing writes out what QFile still buffers; without it the reads below could still find the
    // page whole.
    file.close();

    // The spy has to exist before the rows are read, since it records only signals sent after it
    // was made.
    QSignalSpy failures(&before, &ReadingsModel::failed);
    // Asks for all rows, so the damaged page is reached wherever its rows fall in the grid.
    for (int row = 0; row < before.rowCount(); ++row)
        before.data(before.index(row, 0));
    QTRY_VERIFY(!failures.isEmpty());
    QCOMPARE(failures.first().first().toString(),
             QStringLiteral("database disk image is malformed"));
    // A failed read must not be taken for rows deleted by another program, which would lower the
    // count.
    QCOMPARE(before.rowCount(), 20001); // never fewer rows

    // A new recorder meets the damage from the start: the outcome must be an error with the
    // engine's message, not "stored".
    Recorder recorder;
    QCOMPARE(recorder.record(table.path(), "U1", "5"), QStringLiteral("error"));
    QCOMPARE(recorder.error, QStringLiteral("database disk image is malformed"));
}

// Runs the slots under a QCoreApplication without a GUI, which still provides the event loop that
// the QTRY macros and the model's timers need.
QTEST_GUILESS_MAIN(TestReadingsModel)
#include "tst_readingsmodel.moc"
