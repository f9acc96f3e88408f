// Every kind of bad table file the program can meet at its path: the recording fails with a
// clear message, stores nothing and leaves the file as it was; once the file is put right, the
// same queries record again, as the window does on the operator's next try.
#include "recorder.h"
#include "tablefixture.h"
#include "writers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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

bool run(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args) == 0;
}

// Whether this process ignores a file's write permission: root does. Windows' read-only
// attribute, which Qt sets for it, binds everyone.
bool ignoresPermissions()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// A file that nobody may write. Root ignores permission bits, so for root the file is made
// immutable instead, which binds root too.
class WriteProtection {
public:
    explicit WriteProtection(QString path) : m_path(std::move(path)) {}
    ~WriteProtection() { lift(); }

    bool apply()
    {
        m_applied = ignoresPermissions()
                        ? run(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path})
                        : QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup |
                                                            QFile::ReadOther);
        return m_applied;
    }
    void lift()
    {
        if (!m_applied)
            return;
        if (ignoresPermissions())
            run(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        m_applied = false;
    }

private:
    QString m_path;
    bool m_applied = false;
};

} // namespace

class TestBadFiles : public QObject {
    Q_OBJECT

private slots:
    void badFile_data();
    void badFile();
    void oddTableStillRecords_data();
    void oddTableStillRecords();
    void readOnlySpellEndsWhenTheFileIsWritable();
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
            QSKIP("this file system cannot make a file immutable for root (chattr +i)");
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
        QFile::remove(path);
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
        QSKIP("this file system cannot make a file immutable for root (chattr +i)");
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

QTEST_GUILESS_MAIN(TestBadFiles)
#include "tst_badfiles.moc"
