// The readings table through the two queries: the lookup, the live model, the column rules and
// the engine's errors.
#include "engine.h"
#include "failure.h"
#include "openfile.h"
#include "previousreading.h"
#include "readingsmodel.h"
#include "tablefixture.h"
#include "tablepath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// Every row the model shows, read through data() as a grid would, one "|" joined line each.
QStringList shownRows(ReadingsModel &model, const QStringList &columns)
{
    // Rows are read in two passes. Events are processed before and after the first, because the
    // row count may still change while rows are being read, and only the second pass is collected.
    QCoreApplication::processEvents(); // let the model settle the counts it corrected
    // The values are dropped: asking for column 0 of each row is enough to make the model fetch
    // it. rowCount() is asked again at each step, so the loop follows a count corrected on the
    // way.
    for (int row = 0; row < model.rowCount(); ++row)
        model.data(model.index(row, 0));
    QCoreApplication::processEvents();
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList values;
        for (const QString &column : columns)
            values << model.data(model.index(row, model.columns().indexOf(column))).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

// The slots share no members. Each one that needs a table builds its own TableFixture, so they can
// run alone or in any order. Qt Test calls the slot ending in _data before its namesake to supply
// the rows it runs with.
class TestStore : public QObject {
    Q_OBJECT

private slots:
    void fixedPathMapping();
    void lookupFindsTheUsersGreatestReading();
    void lookupWithoutIndexOrWithOtherCase();
    void lookupBindsTheUserText();
    void appendPostReadBack();
    void assignmentErrors();
    void postRefusedKeepsRowPending();
    void readBackReportsWhatItFinds_data();
    void readBackReportsWhatItFinds();
    void rowsWithHolesShowExactly();
    void editAndDelete();
    void writesGoToTheFileNowAtThePath();
    void sqliteDriverMustUseTheProgramsLibrary();
};

void TestStore::fixedPathMapping()
{
    QCOMPARE(fixedTablePath, QStringLiteral("F:\\mervak\\mervak\\test.db"));
#ifndef Q_OS_WIN
    // Away from Windows the drive letter becomes a lower-case folder under /mnt and backslashes
    // become slashes, so "F:\" turns into "/mnt/f/".
    QCOMPARE(localPath(fixedTablePath), QStringLiteral("/mnt/f/mervak/mervak/test.db"));
    QCOMPARE(localPath(QStringLiteral("c:\\a b\\x.db")), QStringLiteral("/mnt/c/a b/x.db"));
    // Without a drive letter nothing is put in front; only the separators change.
    QCOMPARE(localPath(QStringLiteral("relative\\x.db")), QStringLiteral("relative/x.db"));
#else
    QCOMPARE(localPath(fixedTablePath), fixedTablePath); // used as it stands
#endif
}

void TestStore::lookupFindsTheUsersGreatestReading()
{
    TableFixture table;
    table.addReading("A", 900);
    table.addReading("A", 1200);
    table.addReading("A", 1200, "2004-05-01"); // equal readings tie
    table.addReading("A", 50);
    table.addReading("B", 1500);
    table.addReading("C", 1200); // C's greatest equals one of A's, C has a greater one too
    table.addReading("C", 1300);

    PreviousReadingQuery query;
    // One query object serves all the lookups, so a result left from the one before would show:
    // "nobody" must give no row right after C gave 1300.
    const auto lookup = [&](const QString &user) {
        query.close();
        query.setLookup(table.address(), user);
        query.open();
    };

    lookup("A");
    // Both of A's 1200 readings come back; 900 and 50 do not. B's 1500 must not raise the greatest
    // value that A's rows are compared with.
    QCOMPARE(query.rowCount(), 2);
    QCOMPARE(query.fieldText("ReadNum"), QStringLiteral("1200"));
    QCOMPARE(query.fieldText("ID"), QStringLiteral("A"));

    lookup("C");
    QCOMPARE(query.rowCount(), 1);
    // The field is asked for in another letter case than above, and must be found all the same.
    QCOMPARE(query.fieldText("readnum"), QStringLiteral("1300"));

    lookup("nobody");
    QCOMPARE(query.rowCount(), 0);
    // With no row the field reads as empty text and does not throw. QCOMPARE takes a null and an
    // empty QString as equal, so either would pass.
    QCOMPARE(query.fieldText("ReadNum"), QString());

    lookup("a"); // the user text is compared exactly
    QCOMPARE(query.rowCount(), 0);
}

void TestStore::lookupWithoutIndexOrWithOtherCase()
{
    // Column names in other letter case, an extra column, and no index.
    TableFixture table("CREATE TABLE readings (id TEXT, readnum INTEGER, usenum INTEGER, "
                       "dat1 DATE, dat2 DATE, Remark TEXT);");
    table.addReading("A", 700);
    table.addReading("A", 1100);

    PreviousReadingQuery query;
    query.setLookup(table.address(), "A");
    query.open();
    // As text "700" would sort above "1100", so this also shows that the readings are compared as
    // numbers.
    QCOMPARE(query.fieldText("ReadNum"), QStringLiteral("1100"));
}

void TestStore::lookupBindsTheUserText()
{
    TableFixture table;
    // These texts would change a statement they were pasted into: a quote, a condition that always
    // holds, a second statement, LIKE wildcards, a NUL and a very long text. The length 10 counts
    // 6 bytes for the two Chinese characters, 1 for the NUL and 3 for "nul"; without it the string
    // would end at the NUL.
    const QStringList users = {"O'Brien",
                               "x' OR '1'='1",
                               "\"; DROP TABLE readings; --",
                               "50%_",
                               QString::fromUtf8("用户\0nul", 10),
                               QString(5000, QChar(0x4E2D))};
    QStringList stored = users;
    if (table.isServer()) // the server's text has no NUL: tst_server shows it refused
        stored.removeIf([](const QString &user) { return user.contains(QChar(0)); });
    for (const QString &user : stored)
        table.addReading(user, 10);
    table.addReading("other", 99);

    PreviousReadingQuery query;
    // Each text must bring back its own row and no other, with the ID unchanged to the last
    // character.
    for (const QString &user : stored) {
        query.setLookup(table.address(), user);
        query.open();
        QCOMPARE(query.rowCount(), 1);
        QCOMPARE(query.fieldText("ID"), user);
    }
    // Pasted into the SQL, this text would make the condition true for every row, and the greatest
    // reading would be the 99 of "other". Bound as a value it matches only the user of that name,
    // whose reading is 10.
    query.setLookup(table.address(), "x' OR '1'='1");
    query.open();
    QCOMPARE(query.fieldText("ReadNum"), QStringLiteral("10"));
    // The one extra row is "other". The count also shows that the DROP TABLE text was stored and
    // never run.
    QCOMPARE(table.count(), stored.size() + 1);
}

void TestStore::appendPostReadBack()
{
    // Note stands before ID and Extra after the dates, so values written by position and not by
    // name would land in the wrong columns.
    TableFixture table(
        "CREATE TABLE readings (Note TEXT DEFAULT NULL, ID TEXT NOT NULL, "
        "ReadNum INTEGER NOT NULL, UseNum INTEGER, Dat1 DATE, Dat2 DATE, Extra INTEGER);");
    table.addReading("A", 1200);

    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    QCOMPARE(model.rowCount(), 1);
    // The new row goes after the one stored row and becomes current: two rows, current row 1,
    // although the table still holds one.
    model.append();
    QCOMPARE(model.state(), ReadingsModel::State::Insert);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.currentRow(), 1);
    model.setFieldText("id", "A");
    model.setFieldValue("DAT1", QDate(2004, 4, 1));
    // A leading space and a "$" for hexadecimal are accepted: 4E2 is 4 * 256 + 14 * 16 + 2 = 1250,
    // the number expected in the table below.
    model.setFieldText("readNum", " $4E2");
    model.setFieldValue("dat2", QDate(2026, 12, 15));
    // This is 2^32 - 1, too large for a signed 32-bit integer, so it would come back changed if
    // any step on the way narrowed it.
    model.setFieldValue("usenum", qint64(4294967295));
    model.post();

    QCOMPARE(model.state(), ReadingsModel::State::Browse);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.currentRow(), 1);
    QCOMPARE(model.fieldText("UseNum"), QStringLiteral("4294967295"));
    // The field shows month, day and a two-digit year, while the table below holds the same date
    // as 2004-04-01.
    QCOMPARE(model.fieldText("Dat1"), QStringLiteral("4/1/04"));
    // The fixture's row took rowid 1, so the posted one is rowid 2. typeof() shows that the
    // reading typed as text was stored as an integer, and the columns never assigned, Note and
    // Extra, are NULL.
    QCOMPARE(table.rows("SELECT Note, ID, ReadNum, typeof(ReadNum), UseNum, Dat1, Dat2, Extra "
                        "FROM readings WHERE rowid = 2"),
             QStringList{QStringLiteral("NULL|A|1250|%1|4294967295|2004-04-01|2026-12-15|NULL")
                             .arg(table.isServer() ? "bigint" : "integer")});
}

// Three assignments fail in different ways on one pending row, and none of them may end the
// insert. The trailing space in "12 " is refused, though the leading one in " $4E2" is accepted in
// appendPostReadBack().
void TestStore::assignmentErrors()
{
    TableFixture table(
        "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat2 DATE);");
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    model.append();

    // Conversion errors come from the assignment itself, before anything is posted.
    QCOMPARE(failureOf([&] { model.setFieldText("ReadNum", "12 "); }),
             QStringLiteral("'12 ' is not a valid integer value"));
    // The text has the form of a date, but February has no 30th day even in the leap year 2004, so
    // the calendar is checked as well as the form.
    QCOMPARE(failureOf([&] { model.setFieldText("Dat2", "2/30/04"); }),
             QStringLiteral("'2/30/04' is not a valid date"));
    // This table was created without Dat1, so the failure is about the field's name and not the
    // text given for it.
    QCOMPARE(failureOf([&] { model.setFieldText("Dat1", "4/1/04"); }),
             QStringLiteral("Query1: Field 'Dat1' not found"));
    QCOMPARE(model.state(), ReadingsModel::State::Insert);

    // Replacing the statement drops the row that was never posted.
    model.clearStatement();
    model.setStatement(table.address());
    // The model shows no rows before it is opened. After open() there are still none, because the
    // appended row never reached the table.
    QCOMPARE(model.rowCount(), 0);
    model.open();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(table.count(), 0);
}

void TestStore::postRefusedKeepsRowPending()
{
    TableFixture table;
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    model.append();
    model.setFieldText("ReadNum", "5"); // ID is NOT NULL in the shipped schema
    // The message is the engine's own text, passed on unchanged, so each engine has its own
    // expected wording.
    QCOMPARE(failureOf([&] { model.post(); }),
             table.isServer() ? QStringLiteral("null value in column \"id\" of relation "
                                               "\"readings\" violates not-null constraint")
                              : QStringLiteral("NOT NULL constraint failed: readings.ID"));
    // Nothing was stored, so the row stays in Insert with the reading already typed, and only the
    // missing ID has to be filled in before posting again.
    QCOMPARE(model.state(), ReadingsModel::State::Insert);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.fieldText("ReadNum"), QStringLiteral("5"));

    model.setFieldText("ID", "A"); // put right, it posts
    model.post();
    // One row and not two: the refused attempt left nothing behind in the table.
    QCOMPARE(table.count(), 1);
}

void TestStore::readBackReportsWhatItFinds_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("useNum");
    QTest::addColumn<QStringList>("stored");
    // The table is empty, so the new row gets rowid 1 and the trigger moves it to 1001. It is
    // stored, but no longer under the key it was given, so post() must report that.
    QTest::newRow("moved away")
        << "UPDATE readings SET rowid = NEW.rowid + 1000 WHERE rowid = NEW.rowid;"
        << "The row was stored, but the table no longer holds it"
        << "" << QStringList{"1001|A|7"};
    QTest::newRow("deleted") << "DELETE FROM readings WHERE rowid = NEW.rowid;"
                             << "The row was stored, but the table no longer holds it"
                             << "" << QStringList{};
    // An empty failure means that post() must succeed. The test assigns 3 to UseNum, so 99 can
    // only show if the row was read back from the table.
    QTest::newRow("changed") << "UPDATE readings SET UseNum = 99 WHERE rowid = NEW.rowid;"
                             << ""
                             << "99" << QStringList{"1|A|7"};
}

void TestStore::readBackReportsWhatItFinds()
{
    // Something in the table acts on the new row the moment it is stored: what shows is what the
    // table then holds, and the row is never left pending to be stored twice.
    QFETCH(QString, trigger);
    if (TableFixture::testEngine() == TableFixture::EngineKind::PostgreSQL)
        QSKIP("SQLite's triggers move a row's rowid; the server's row key is never changed");
    TableFixture table;
    table.exec("CREATE TRIGGER after_insert AFTER INSERT ON readings BEGIN " + trigger + " END;");
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    model.append();
    model.setFieldText("ID", "A");
    model.setFieldText("ReadNum", "7");
    model.setFieldValue("UseNum", qint64(3));
    QTEST(failureOf([&] { model.post(); }), "failure");
    // Browse is expected even where post() threw, unlike in postRefusedKeepsRowPending(): here the
    // row did reach the table, and a row left in Insert would be stored a second time by the next
    // post.
    QCOMPARE(model.state(), ReadingsModel::State::Browse);
    QTEST(model.fieldText("UseNum"), "useNum");
    QTEST(table.rows("SELECT rowid, ID, ReadNum FROM readings"), "stored");
}

void TestStore::rowsWithHolesShowExactly()
{
    // More than one chunk of rows, with rows deleted here and there and a whole chunk gone.
    TableFixture table;
    // The rows get rowids 1 to 5000. The DELETE takes 714 by the remainder, 1201 by the range (172
    // of them counted already) and rowid 1, which is 1744 in all, so 3256 rows remain and the
    // lowest key is 2.
    table.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
               "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM n;"
               "DELETE FROM readings WHERE rowid % 7 = 3 OR rowid BETWEEN 2100 AND 3300 "
               "OR rowid = 1;");
    const QStringList expected = table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid");

    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    QCOMPARE(shownRows(model, {"ID", "ReadNum"}), expected);
    // The count is compared after shownRows() has read every row, so a first count that overlooked
    // the holes has been put right by then.
    QCOMPARE(model.rowCount(), expected.size());

    model.append(); // the new row is the last, without reading the rows before it
    model.setFieldText("ID", "new");
    model.setFieldText("ReadNum", "1");
    model.post();
    QCOMPARE(model.currentRow(), model.rowCount() - 1);
    QCOMPARE(shownRows(model, {"ID"}).last(), QStringLiteral("new"));
}

void TestStore::editAndDelete()
{
    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    table.addReading("C", 300);

    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    const int readNum = model.columns().indexOf("ReadNum");
    const int dat1 = model.columns().indexOf("Dat1");

    // An edit stays in the row until the row is left, then it is posted.
    QVERIFY(model.setData(model.index(1, readNum), "250"));
    QVERIFY(model.setData(model.index(1, dat1), QDate(2005, 6, 7)));
    QCOMPARE(model.state(), ReadingsModel::State::Edit);
    // The table still holds 200 while the model holds 250: setData() alone writes nothing.
    QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"200"});
    // Leaving row 1 posts the reading and the date together.
    model.setCurrentRow(2);
    QCOMPARE(table.rows("SELECT ReadNum, Dat1 FROM readings WHERE ID = 'B'"),
             QStringList{"250|2005-06-07"});

    // A refused edit reports and changes nothing.
    QSignalSpy failures(&model, &ReadingsModel::failed);
    QVERIFY(!model.setData(model.index(0, readNum), "abc"));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first().toString(),
             QStringLiteral("'abc' is not a valid integer value"));
    model.cancel();
    QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'A'"), QStringList{"100"});

    // The middle row is deleted, so C has to move up from row 2 to row 1.
    model.setCurrentRow(1);
    model.deleteCurrentRow();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(table.rows("SELECT ID FROM readings ORDER BY rowid"), (QStringList{"A", "C"}));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("C"));
}

void TestStore::writesGoToTheFileNowAtThePath()
{
    // A site restores a backup over the table while the program runs.
    if (TableFixture::testEngine() == TableFixture::EngineKind::PostgreSQL)
        QSKIP("the SQLite file's own: a server has no file to replace");
    TableFixture table;
    TableFixture backup;
    backup.addReading("restored", 1);

    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    model.append();
    model.setFieldText("ID", "first");
    model.setFieldText("ReadNum", "1");
    model.post();

    MOVE_TABLE_FILE_OR_SKIP(QFile::remove(table.path()));
    QVERIFY(QFile::copy(backup.path(), table.path()));
    // Setting the statement and opening again must lead the model to the file now at the path, not
    // to the one it wrote "first" into.
    model.setStatement(table.address());
    model.open();
    model.append();
    model.setFieldText("ID", "second");
    model.setFieldText("ReadNum", "2");
    model.post();
    // "first" went with the removed file. A handle kept on that file could, on Unix, go on writing
    // without any error, and "second" would then be missing here.
    QCOMPARE(table.rows("SELECT ID FROM readings ORDER BY rowid"),
             (QStringList{"restored", "second"}));
}

QTEST_GUILESS_MAIN(TestStore)
// The program drives the handle of Qt's SQLite driver with its own SQLite calls: in this build
// both are one library (on Windows, the one libsqlite3-0.dll), and another is refused by name.
void TestStore::sqliteDriverMustUseTheProgramsLibrary()
{
    QString source;
    QString version;
    {
        // The block ends the life of db and query before removeDatabase() is called, since Qt
        // warns about a connection that is still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "library");
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Both functions are answered by the library that the driver itself runs on, so they
        // identify that library and not the one the program is linked with.
        QVERIFY(query.exec("SELECT sqlite_source_id(), sqlite_version()") && query.next());
        source = query.value(0).toString();
        version = query.value(1).toString();
    }
    QSqlDatabase::removeDatabase("library");
    QCOMPARE(sqliteLibraryProblem(source, version), QString());

    // The refusal must name the driver's library first and the program's second. The values just
    // read can stand for the program's, because the check above found the two equal.
    const QString other = sqliteLibraryProblem("2000-01-01 00:00:00 0123abcd", "3.0.0");
    QVERIFY2(other.startsWith("Qt's SQLite driver uses another SQLite library (3.0.0, "
                              "2000-01-01 00:00:00 0123abcd) than the program (" +
                              version + ", " + source + ")"),
             qPrintable(other));
    QVERIFY(other.endsWith("the table is not opened"));
}

#include "tst_store.moc"
