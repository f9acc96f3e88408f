// Every kind of bad table file the program can meet at its path: the recording fails with a
// clear message, stores nothing and leaves the file as it was; once the file is put right, the
// same queries record again, as the window does on the operator's next try.
#include "filebytes.h"
#include "openfile.h"
#include "recorder.h"
#include "tablefixture.h"
#include "writeprotection.h"
#include "writers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>
#include <unistd.h>

namespace {

const QString goodRow = QStringLiteral("INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) "
                                       "VALUES ('A', 1200, 0, '2004-04-01', '2004-04-01');");

// Everything in the table's folder: each file's bytes, and each folder by name.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries.insert(path, QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)
                                 ? QByteArray("<folder>")
                                 : file.readAll());
    }
    return entries;
}

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// A hot rollback journal for the table, as a crashed writer of a transaction over several
// databases leaves it: one page to roll back (`page`, which would put back `image`), and the
// name of its super-journal at the end. Written by hand, as a clerk of the site could.
QByteArray hotJournal(qint64 pages, int pageSize, quint32 page, const QByteArray &image,
                      const QByteArray &superJournal)
{
    const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    const quint32 checksumStart = 0x2545;
    QByteArray journal = magic;
    appendBigEndian32(journal, 1); // records
    appendBigEndian32(journal, checksumStart);
    appendBigEndian32(journal, quint32(pages)); // the table's size before the transaction
    appendBigEndian32(journal, 512);            // sector size: the header's length
    appendBigEndian32(journal, quint32(pageSize));
    journal.append(512 - journal.size(), '\0');
    appendBigEndian32(journal, page);
    journal.append(image);
    quint32 checksum = checksumStart;
    for (int i = pageSize - 200; i > 0; i -= 200)
        checksum += quint8(image[i]);
    appendBigEndian32(journal, checksum);
    appendBigEndian32(journal, quint32(0x40000000 / pageSize + 1)); // the lock-byte page
    journal.append(superJournal);
    appendBigEndian32(journal, quint32(superJournal.size()));
    quint32 nameSum = 0;
    for (const char c : superJournal)
        nameSum += quint32(int(c));
    appendBigEndian32(journal, nameSum);
    journal.append(magic);
    return journal;
}

} // namespace

class TestBadFiles : public QObject {
    Q_OBJECT

private slots:
    void badFile_data();
    void badFile();
    void oddTableStillRecords_data();
    void oddTableStillRecords();
    void readOnlySpellEndsWhenTheFileIsWritable();
    void plantedJournalReachesNoOtherFile_data();
    void plantedJournalReachesNoOtherFile();
    void fileLayerDeletesOnlyTheTablesJournals();
};

void TestBadFiles::badFile_data()
{
    // setup: how the path is spoiled: "none", "folder", "empty", "text", "damaged",
    // "read-only", "locked", or SQL that makes the file.
    // repair: "replace" (a good table takes the file's place), "writable", "unlock", or SQL run
    // on the file as it is.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("edit4"); // the previous reading shown when the failure came
    QTest::addColumn<QString>("repair");

    const QString shipped = TableFixture::shippedSchema();
    // The five columns without the shipped schema's checks, less one.
    const auto without = [](const QString &column) {
        QStringList columns = {"ID TEXT", "ReadNum INTEGER", "UseNum INTEGER", "Dat1 DATE",
                               "Dat2 DATE"};
        columns.removeIf([&](const QString &c) { return c.startsWith(column + ' '); });
        return QStringLiteral("CREATE TABLE readings (%1);").arg(columns.join(", "));
    };
    const QString unchecked = without(QString());
    const QString aRow = "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);";

    QTest::newRow("no file at the path") << "none"
                                         << "unable to open database file"
                                         << "Edit4"
                                         << "replace";
    QTest::newRow("a folder at the path") << "folder"
                                          << "unable to open database file"
                                          << "Edit4"
                                          << "replace";
    QTest::newRow("empty file") << "empty"
                                << "no such table: readings"
                                << "Edit4"
                                << "replace";
    QTest::newRow("not a database") << "text"
                                    << "file is not a database"
                                    << "Edit4"
                                    << "replace";
    QTest::newRow("damaged database") << "damaged"
                                      << "database disk image is malformed"
                                      << "Edit4"
                                      << "replace";
    QTest::newRow("no readings table") << "CREATE TABLE other (x);"
                                       << "no such table: readings"
                                       << "Edit4" << shipped + goodRow;
    QTest::newRow("no ID column") << without("ID") << "Query2: Field 'ID' not found"
                                  << "Edit4"
                                  << "replace";
    QTest::newRow("no ReadNum column") << without("ReadNum") << "Query2: Field 'ReadNum' not found"
                                       << "Edit4"
                                       << "replace";
    QTest::newRow("no UseNum column")
        << without("UseNum") + aRow << "Query1: Field 'UseNum' not found"
        << "1200"
        << "ALTER TABLE readings ADD COLUMN UseNum INTEGER;";
    QTest::newRow("no Dat1 column") << without("Dat1") + aRow << "Query1: Field 'Dat1' not found"
                                    << "1200"
                                    << "ALTER TABLE readings ADD COLUMN Dat1 DATE;";
    QTest::newRow("no Dat2 column") << without("Dat2") + aRow << "Query1: Field 'Dat2' not found"
                                    << "1200"
                                    << "ALTER TABLE readings ADD COLUMN Dat2 DATE;";
    QTest::newRow("ReadNum holds text")
        << unchecked + "INSERT INTO readings (ID, ReadNum) VALUES ('A', 'abc');"
        << "'abc' is not a valid integer value"
        << "abc"
        << "UPDATE readings SET ReadNum = 1200;";
    // Schema objects a table restored from elsewhere or opened by other programs may carry.
    const QString notPlain =
        "readings is a %1, not a plain table: readings are stored only in a plain table";
    const QString dropView = "DROP VIEW readings; DROP TABLE IF EXISTS t;" + shipped + goodRow;
    QTest::newRow("a view") << "CREATE TABLE t (ID, ReadNum, UseNum, Dat1, Dat2); CREATE VIEW "
                               "readings AS SELECT * FROM t;"
                            << notPlain.arg("view") << "Edit4" << dropView;
    QTest::newRow("a view that stores through a trigger")
        << "CREATE TABLE t (ID, ReadNum, UseNum, Dat1, Dat2); CREATE VIEW readings AS SELECT * "
           "FROM t;"
           "CREATE TRIGGER store INSTEAD OF INSERT ON readings BEGIN INSERT INTO t VALUES "
           "(NEW.ID, NEW.ReadNum, NEW.UseNum, NEW.Dat1, NEW.Dat2); END;" +
               QString(aRow).replace("readings", "t")
        << notPlain.arg("view") << "Edit4" << dropView;
    QTest::newRow("a view that recurses without end")
        << "CREATE VIEW readings AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
           "n) "
           "SELECT 'A' AS ID, i AS ReadNum, 0 AS UseNum, NULL AS Dat1, NULL AS Dat2 FROM n;"
        << notPlain.arg("view") << "Edit4" << dropView;
    QTest::newRow("a table without row numbers")
        << "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE, "
           "PRIMARY KEY (ID, ReadNum)) WITHOUT ROWID;" +
               aRow
        << notPlain.arg("table without row numbers") << "Edit4"
        << "DROP TABLE readings;" + shipped + goodRow;
    QTest::newRow("a virtual table")
        << "CREATE VIRTUAL TABLE readings USING fts5(ID, ReadNum, UseNum, Dat1, Dat2);" + aRow
        << notPlain.arg("virtual table") << "Edit4"
        << "DROP TABLE readings;" + shipped + goodRow;
    // Stopped at the statement time limit (ten seconds), the row not stored.
    QTest::newRow("a trigger that never ends")
        << shipped + goodRow +
               "CREATE TRIGGER spin AFTER INSERT ON readings BEGIN SELECT count(*) FROM "
               "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n); "
               "END;"
        << "a statement on the table did not finish within 10 seconds and was stopped"
        << "1200"
        << "DROP TRIGGER spin;";
    QTest::newRow("read-only file") << "read-only"
                                    << "attempt to write a readonly database"
                                    << "1200"
                                    << "writable";
    QTest::newRow("locked by another program") << "locked"
                                               << "database is locked"
                                               << "Edit4"
                                               << "unlock";
}

void TestBadFiles::badFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, edit4);
    QFETCH(QString, repair);

    TableFixture table(QString{});
    const QString path = table.path();
    const QString good = TableFixture::shippedSchema() + goodRow;
    WriteProtection protection(path);
    std::unique_ptr<LockHolder> holder;

    if (setup == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == "empty" || setup == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (setup == "text")
            file.write(
                QByteArray("these are not the readings you are looking for\n").repeated(200));
    } else if (setup == "damaged") {
        // A table over many pages, its file cut short (a copy that stopped half way).
        table.exec(TableFixture::shippedSchema() +
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO readings (ID, ReadNum) SELECT printf('user %06d', i), i FROM n;" +
                   goodRow);
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    } else if (setup == "read-only") {
        table.exec(good);
        if (!protection.apply())
            QSKIP("nothing here keeps this process from writing the file (root where chattr +i is "
                  "not to be had, or Wine under a root login)");
    } else if (setup == "locked") {
        table.exec(good);
        holder = std::make_unique<LockHolder>(path, QStringLiteral("exclusive"));
        QVERIFY(holder->isLocked());
    } else if (setup != "none") {
        table.exec(setup);
    }
    const auto before = snapshot(table.folder());

    Recorder r;
    QCOMPARE(r.record(path, "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error, message);
    QCOMPARE(r.boxes.edit4, edit4);
    QCOMPARE(r.boxes.edit3, QStringLiteral("Edit3"));
    // Nothing stored, nothing created, no journal left behind: the folder is as it was.
    QCOMPARE(snapshot(table.folder()), before);

    // Put right, the next recording through the same queries stores the reading, once.
    if (repair == "replace") {
        QDir().rmdir(path);
        if (QFileInfo(path).isFile())
            MOVE_TABLE_FILE_OR_SKIP(QFile::remove(path));
        table.exec(good);
    } else if (repair == "writable") {
        protection.lift();
    } else if (repair == "unlock") {
        holder->release();
    } else {
        table.exec(repair);
    }
    QCOMPARE(r.record(path, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.error, QString());
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(table.count("ID = 'A' AND ReadNum = 1250"), 1);
}

void TestBadFiles::oddTableStillRecords_data()
{
    // The table's columns in another order or with more of them: the reading after 1200 is
    // stored with its consumption, 50, and the lookup shows the reading, never another column.
    QTest::addColumn<QString>("schema");
    const QString five = "ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE";
    QTest::newRow("a generated column first")
        << "CREATE TABLE readings (Plus100 INTEGER AS (ReadNum + 100), " + five + ");";
    QTest::newRow("a stored generated column before ReadNum")
        << "CREATE TABLE readings (ID TEXT, Twice INTEGER AS (ReadNum * 2) STORED, ReadNum "
           "INTEGER, "
           "UseNum INTEGER, Dat1 DATE, Dat2 DATE);";
    QTest::newRow("columns in another order, another case")
        << "CREATE TABLE readings (dat2 DATE, usenum INTEGER, Note TEXT, readnum INTEGER, id TEXT, "
           "dat1 DATE);";
    QTest::newRow("ReadNum declared NUMERIC") << "CREATE TABLE readings (ID TEXT, ReadNum NUMERIC, "
                                                 "UseNum INTEGER, Dat1 DATE, Dat2 DATE);";
    QTest::newRow("an audit trigger") << "CREATE TABLE readings (" + five +
                                             "); CREATE TABLE audit (what);"
                                             "CREATE TRIGGER audit AFTER INSERT ON readings BEGIN "
                                             "INSERT INTO audit VALUES (NEW.ID); END;";
}

void TestBadFiles::oddTableStillRecords()
{
    QFETCH(QString, schema);
    TableFixture table(schema +
                       "INSERT INTO readings (ID, ReadNum, UseNum) VALUES ('A', 1200, 0);");
    Recorder r;
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(table.rows("SELECT ID, ReadNum, UseNum FROM readings ORDER BY rowid"),
             QStringList({"A|1200|0", "A|1250|50"}));
    QCOMPARE(r.record(table.path(), "A", "10500"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1250"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("9250"));
    QCOMPARE(r.record(table.path(), "A", "9500"), QStringLiteral("refused"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("10500"));
    QCOMPARE(table.count("UseNum = 9250"), 1);
}

// The share turned read-only and back: a connection opened while it was read-only (a repaint of
// the grid, a lookup) is not kept once the file can be written again.
void TestBadFiles::readOnlySpellEndsWhenTheFileIsWritable()
{
    TableFixture table;
    table.exec(goodRow);
    WriteProtection protection(table.path());
    if (!protection.apply())
        QSKIP("nothing here keeps this process from writing the file (root where chattr +i is not "
              "to be had, or Wine under a root login)");
    Recorder r;
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error, QStringLiteral("attempt to write a readonly database"));
    // Reads while read-only open the file afresh, and the engine opens it read-only.
    r.query1.close();
    r.query1.open();
    QCOMPARE(r.query1.rowCount(), 1);
    r.query2.open();
    protection.lift();
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(table.count("ReadNum = 1250"), 1);
}

void TestBadFiles::plantedJournalReachesNoOtherFile_data()
{
    QTest::addColumn<QString>("names"); // the super-journal the planted journal names
    QTest::newRow("a clerk's file outside the folder") << "victim";
    QTest::newRow("a file that is not there") << "missing";
    QTest::newRow("the table itself") << "table";
}

// Anyone of the site's group can leave a journal beside the shared table. One that names a
// super-journal is never this program's: the next read refuses it and says what to do; nothing
// is rolled back, no file is deleted, and once an administrator removes it, recording goes on.
void TestBadFiles::plantedJournalReachesNoOtherFile()
{
    QFETCH(QString, names);
    TableFixture table;
    QTemporaryDir home; // another clerk's, outside the table's folder
    const QString victim = home.filePath(QStringLiteral("own.txt"));
    writeFile(victim, "a clerk's own file, for no one else to delete\n");
    QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner));

    // The readings table's root page while it was empty, then a row in it.
    const int pageSize = table.rows("PRAGMA page_size").value(0).toInt();
    const quint32 root =
        table.rows("SELECT rootpage FROM sqlite_schema WHERE name = 'readings'").value(0).toUInt();
    const QByteArray emptyRoot = readFile(table.path()).mid((root - 1) * pageSize, pageSize);
    table.exec(goodRow);
    const qint64 pages = table.rows("PRAGMA page_count").value(0).toLongLong();

    const QString super = names == "victim"    ? victim
                          : names == "missing" ? home.filePath(QStringLiteral("gone"))
                                               : table.path();
    const QString journal = table.path() + "-journal";
    writeFile(journal, hotJournal(pages, pageSize, root, emptyRoot, QFile::encodeName(super)));
    const auto before = snapshot(table.folder());
    const QByteArray victimBytes = readFile(victim);

    // The recording's first read meets the journal (the fixture's own connection would roll it
    // back, so nothing else reads the table until it is gone).
    Recorder r;
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error,
             QStringLiteral("The journal %1 beside the table names another file, %2, as part of "
                            "its transaction; this program never writes such a journal, so it is "
                            "not the table's own. Nothing was rolled back or deleted. An "
                            "administrator should check the journal and remove it; until then "
                            "the table can't be read")
                 .arg(QDir::toNativeSeparators(journal), QDir::toNativeSeparators(super)));
    QCOMPARE(r.boxes.edit4, QStringLiteral("Edit4"));
    QCOMPARE(snapshot(table.folder()), before);
    QCOMPARE(readFile(victim), victimBytes);
    QCOMPARE(QFileInfo::exists(super), names != "missing");

    // The administrator removes it: the row it would have rolled out is there, and recording
    // goes on.
    QVERIFY(QFile::remove(journal));
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"),
             QStringList({"A|1200", "A|1250"}));
    QCOMPARE(readFile(victim), victimBytes);
}

// Beneath the check of the journal, the layer the table is opened through refuses to delete
// any file but a table's own journals, whatever SQLite was told: even a journal rewritten after
// it was checked can't reach another file.
void TestBadFiles::fileLayerDeletesOnlyTheTablesJournals()
{
    TableFixture table;
    table.exec(goodRow);
    Recorder r;
    QCOMPARE(r.record(table.path(), "A", "1250"), QStringLiteral("stored"));
    sqlite3_vfs *layer = sqlite3_vfs_find("meter-entry");
    QVERIFY(layer);

    QTemporaryDir home;
    const QString victim = home.filePath(QStringLiteral("own.txt"));
    writeFile(victim, "mine");
    // SQLite names files by their full path, links resolved, in the system's separators.
    const QString tablePath = QFileInfo(table.path()).canonicalFilePath();
    const QString otherJournal = QFileInfo(table.folder()).canonicalFilePath() + "/o.db-journal";
    writeFile(otherJournal, "another table's journal");
    const auto call = [](const QString &path) {
        return QFile::encodeName(QDir::toNativeSeparators(path));
    };
    for (const QString &other : {victim, otherJournal, tablePath}) {
        QCOMPARE(layer->xDelete(layer, call(other).constData(), 0), SQLITE_IOERR_DELETE);
        QVERIFY2(QFileInfo::exists(other), qPrintable(other));
    }
    int exists = -1;
    for (const QString &other : {victim, otherJournal})
        QCOMPARE(layer->xAccess(layer, call(other).constData(), SQLITE_ACCESS_EXISTS, &exists),
                 SQLITE_IOERR_ACCESS);
    QCOMPARE(layer->xAccess(layer, call(tablePath).constData(), SQLITE_ACCESS_EXISTS, &exists),
             SQLITE_OK);
    QCOMPARE(exists, 1);

    // The table's own journal it deletes.
    writeFile(table.path() + "-journal", "");
    QCOMPARE(layer->xDelete(layer, call(tablePath + "-journal").constData(), 0), SQLITE_OK);
    QVERIFY(!QFileInfo::exists(table.path() + "-journal"));
    QCOMPARE(r.record(table.path(), "A", "1300"), QStringLiteral("stored"));
}

QTEST_GUILESS_MAIN(TestBadFiles)
#include "tst_badfiles.moc"
