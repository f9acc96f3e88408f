// meter-table on tables a site really has: damaged pages, odd schema objects, a full disk.
// A failure is reported as one, never as the end of the data, and never leaves a half-written
// file in the place of the previous output.
#include "csvtransfer.h"
#include "failure.h"
#include "printable.h"
#include "tablecommands.h"
#include "tablefixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Has no trailing comma and is spliced in through %1, so a case can put other columns before or
// after the five.
const QString fiveColumns =
    QStringLiteral("ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE, Dat2 DATE");

// A file that can't be opened gives empty bytes, the same as an empty file, so callers compare
// with contents that aren't empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A table of 20 001 rows whose table pages come first, the index after them.
void fillManyRows(const TableFixture &table)
{
    // The index is created after the inserts, so its root page is allocated behind the table's
    // pages; damagedTableIsAnError() aims by that page number.
    table.exec(
        QStringLiteral(
            "CREATE TABLE readings (%1);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001) "
            "INSERT INTO readings (ID, ReadNum, UseNum) SELECT printf('user %06d', i), i, 0 FROM n;"
            "CREATE INDEX readings_by_user ON readings (ID, ReadNum);")
            .arg(fiveColumns));
}

} // namespace

// Qt Test runs a slot once for each row its _data() partner adds; the full-disk test has no
// partner and runs once. QVERIFY and QCOMPARE return from the slot on failure, so whatever needs
// undoing must be undone before them.
class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void damagedTableIsAnError_data();
    void damagedTableIsAnError();
    void checkReportsOddShapes_data();
    void checkReportsOddShapes();
    void exportOnAFullDiskKeepsTheSystemsText();
    void csvFields_data();
    void csvFields();
    void terminalSeesNoControlCharacters_data();
    void terminalSeesNoControlCharacters();
};

void TestHostileFiles::damagedTableIsAnError_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a page of zeros in the middle") << "zeros";
    QTest::newRow("a page of noise in the middle") << "noise";
    QTest::newRow("cut short") << "cut";
}

void TestHostileFiles::damagedTableIsAnError()
{
    QFETCH(QString, damage);
    const TableFixture table(QString{});
    fillManyRows(table);
    {
        // The block ends the file object, which writes out its buffer before export and check open
        // the table.
        QFile file(table.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Both numbers are asked for before the damage, while the table can still be queried.
        const qint64 pageSize =
            table.rows(QStringLiteral("PRAGMA page_size")).value(0).toLongLong();
        const qint64 tablePages = table
                                      .rows(QStringLiteral("SELECT rootpage FROM sqlite_schema "
                                                           "WHERE name = 'readings_by_user'"))
                                      .value(0)
                                      .toLongLong();
        // Half the index's root page number lies well inside the table. With a root at page 200
        // and 4096-byte pages, the cut leaves 100 pages, and the overwrite starts at byte 409600,
        // where page 101 begins.
        if (damage == QLatin1String("cut")) {
            QVERIFY(file.resize(tablePages / 2 * pageSize));
        } else {
            QVERIFY(file.seek(tablePages / 2 * pageSize));
            QByteArray page(int(pageSize), '\0');
            // A fixed pattern rather than random bytes, so a failure repeats: it starts 7, 138, 18
            // and comes round after 251 bytes.
            if (damage == QLatin1String("noise"))
                for (qsizetype i = 0; i < page.size(); ++i)
                    page[i] = char((i * 131 + 7) % 251);
            QCOMPARE(file.write(page), pageSize);
        }
    }

    // export: fails, and the file it was to replace stays as it was.
    const QString csv = table.folder() + QStringLiteral("/out.csv");
    QFile old(csv);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous export\r\n");
    old.close();
    const QString exportFailure = failureOf([&] { exportCsv(table.path(), csv); });
    // The word comes from SQLite's own text for a damaged database, so the engine's reason must
    // reach the person.
    QVERIFY2(exportFailure.contains(QLatin1String("malformed")), qPrintable(exportFailure));
    QCOMPARE(readFile(csv), QByteArray("previous export\r\n"));
    // The names come sorted; a partial output or a journal left behind under a visible name would
    // show up as an extra entry.
    QCOMPARE(QDir(table.folder()).entryList(QDir::Files), QStringList({"out.csv", "test.db"}));

    // check: a file whose start can't be read is an error; otherwise every check still runs and
    // the damage is a problem.
    QStringList lines;
    // Starts as true, so a false below can only come from checkTable().
    bool passed = true;
    const QString checkFailure = failureOf(
        [&] { passed = checkTable(table.path(), [&](const QString &line) { lines << line; }); });
    // Either outcome is accepted, a false result with an integrity problem or an Error with
    // SQLite's text, but never a pass.
    if (checkFailure.isEmpty()) {
        QVERIFY(!passed);
        QVERIFY2(lines.filter(QStringLiteral("problem: integrity check")).size() > 0,
                 qPrintable(lines.join('\n')));
    } else {
        QVERIFY2(checkFailure.contains(QLatin1String("malformed")), qPrintable(checkFailure));
    }
}

void TestHostileFiles::checkReportsOddShapes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("problems");

    // Cases on a plain table add this index, or checkIndex() would report one problem more than
    // expected. The view, the table without row numbers and the virtual table need none, as a
    // refused shape skips that check.
    const QString index = QStringLiteral("CREATE INDEX by_user ON readings (ID, ReadNum);");
    const QString table = QStringLiteral("CREATE TABLE readings (%1);").arg(fiveColumns);
    QTest::newRow("a view")
        << QStringLiteral("CREATE TABLE t (%1); CREATE VIEW readings AS SELECT * FROM t;")
               .arg(fiveColumns)
        << QStringList{"problem: table readings: readings is a view, not a plain table"};
    QTest::newRow("a table without row numbers")
        << QStringLiteral("CREATE TABLE readings (%1, PRIMARY KEY (ID, ReadNum)) WITHOUT ROWID;")
               .arg(fiveColumns)
        << QStringList{"problem: table readings: readings is a table without row numbers"};
    QTest::newRow("a virtual table")
        << QStringLiteral(
               "CREATE VIRTUAL TABLE readings USING fts5(ID, ReadNum, UseNum, Dat1, Dat2);")
        << QStringList{"problem: table readings: readings is a virtual table"};
    // Trigger b is created first but a is expected first, so the report must go by name, not by
    // creation.
    QTest::newRow("triggers") << table + index +
                                     QStringLiteral(
                                         "CREATE TABLE log (x);"
                                         "CREATE TRIGGER b AFTER INSERT ON readings BEGIN DELETE "
                                         "FROM readings WHERE rowid = NEW.rowid; END;"
                                         "CREATE TRIGGER a AFTER UPDATE ON readings BEGIN INSERT "
                                         "INTO log VALUES (1); END;")
                              << QStringList{"problem: trigger a runs with every recording",
                                             "problem: trigger b runs with every recording"};
    // One generated column stands before the five and one after. Plus is virtual, SQLite's
    // default, and Twice is stored, so both kinds must be reported.
    QTest::newRow("generated columns")
        << QStringLiteral("CREATE TABLE readings (Plus INTEGER AS (ReadNum + 100), %1, "
                          "Twice INTEGER AS (ReadNum * 2) STORED);")
                   .arg(fiveColumns) +
               index
        << QStringList{"problem: column Plus is generated or hidden",
                       "problem: column Twice is generated or hidden"};
    QTest::newRow("a column named rowid")
        << QStringLiteral("CREATE TABLE readings (rowid TEXT, %1);").arg(fiveColumns) + index
        << QStringList{"problem: a column is named rowid"};
    QTest::newRow("ReadNum not an integer column")
        << QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum NUMERIC, UseNum INTEGER, Dat1 "
                          "DATE, Dat2 DATE);") +
               index
        << QStringList{"problem: column ReadNum is declared 'NUMERIC'; it must be an integer type"};
    QTest::newRow("ReadNum without a type")
        << QStringLiteral(
               "CREATE TABLE readings (ID TEXT, ReadNum, UseNum INTEGER, Dat1 DATE, Dat2 DATE);") +
               index
        << QStringList{"problem: column ReadNum is declared ''; it must be an integer type"};
}

void TestHostileFiles::checkReportsOddShapes()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, problems);
    const TableFixture table(sql);
    QStringList lines;
    QVERIFY(!checkTable(table.path(), [&](const QString &line) { lines << line; }));
    const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^problem: ")));
    // Equal counts rule out an unexpected problem and keep found[i] in range below, where only the
    // beginning of each line is compared.
    QCOMPARE(found.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(found[i].startsWith(problems[i]), qPrintable(found[i]));
    // Expected for the refused shapes too, since the integrity check doesn't depend on m_plain.
    QVERIFY(lines.contains(QStringLiteral("ok: integrity check")));
}

void TestHostileFiles::exportOnAFullDiskKeepsTheSystemsText()
{
    const TableFixture table(QString{});
    fillManyRows(table);
    const QString disk = table.folder() + QStringLiteral("/small");
    QVERIFY(QDir().mkdir(disk));
    // The disk holds 16384 bytes, while the IDs alone, 11 characters in each of 20 001 rows, need
    // 220 011, so the export must run out of space.
    if (QProcess::execute(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", "size=16k", "tmpfs", disk}) != 0)
        QSKIP("a small disk can't be mounted here (tmpfs needs root)");
    const QString csv = disk + QStringLiteral("/out.csv");
    QFile old(csv);
    // Kept in a variable and verified after the unmount: a failing QVERIFY here would return and
    // leave the disk mounted.
    const bool written = old.open(QIODevice::WriteOnly) && old.write("previous export\r\n") > 0;
    old.close();
    const QString failure = failureOf([&] { exportCsv(table.path(), csv); });
    // Read now, as the contents of a tmpfs vanish when it is unmounted.
    const QByteArray left = readFile(csv);
    const QStringList entries = QDir(disk).entryList(QDir::Files);
    QProcess::execute(QStringLiteral("umount"), {disk});
    QVERIFY(written);
    QCOMPARE(failure, QStringLiteral("cannot write %1: No space left on device").arg(csv));
    QCOMPARE(left, QByteArray("previous export\r\n"));
    QCOMPARE(entries, QStringList{"out.csv"});
}

void TestHostileFiles::csvFields_data()
{
    // A file's bytes; the rows it stores ("ID|ReadNum"), or the lines it is refused with.
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("problems");

    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray header = "ID,ReadNum,UseNum,Dat1,Dat2\n";
    // The same character as text; bom holds its three UTF-8 bytes.
    const QString feff(QChar(0xFEFF));
    QTest::newRow("a byte order mark first") << bom + header + "1001,5,,,\n"
                                             << QStringList{"1001|5"} << QStringList();
    // Only the mark at the very start of the file is dropped; the second one belongs to the ID and
    // must be stored with it.
    QTest::newRow("U+FEFF starting an ID is part of it")
        << bom + header + bom + "1001,5,,,\n"
        << QStringList{feff + "1001|5"} << QStringList();
    QTest::newRow("U+FEFF starting a reading")
        << header + "1001," + bom + "5,,,\n"
        << QStringList()
        << QStringList{QStringLiteral("line 2: ReadNum: '%1' is not a valid integer value")
                           .arg(feff + '5')};
    // Both lists are empty because the header fails the file as a whole, with no line reported;
    // csvFields() looks for that error separately.
    QTest::newRow("a second byte order mark before the header")
        << bom + bom + header << QStringList() << QStringList();
    const QByteArray longest(32767, 'x');
    QTest::newRow("an ID as long as a text box holds")
        << header + longest + ",5,,,\n"
        << QStringList{QString::fromLatin1(longest) + "|5"} << QStringList();
    QTest::newRow("an ID one character longer")
        << header + longest + "x,5,,,\n"
        << QStringList() << QStringList{"line 2: ID: longer than 32767 characters"};
    // Each character takes 3 bytes in UTF-8, 98 301 in all, so passing shows that the limit counts
    // characters, not bytes.
    QTest::newRow("an ID of 32767 Chinese characters")
        << header + QString(32767, QChar(0x7528)).toUtf8() + ",5,,,\n"
        << QStringList{QString(32767, QChar(0x7528)) + "|5"} << QStringList();
    QTest::newRow("an ID of a megabyte")
        << header + QByteArray(1 << 20, 'x') + ",5,,,\n"
        << QStringList() << QStringList{"line 2: ID: longer than 32767 characters"};
}

void TestHostileFiles::csvFields()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, problems);
    const TableFixture table;
    const QString file = table.folder() + QStringLiteral("/in.csv");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(csv), csv.size());
    out.close();
    QStringList reported;
    const QString failure =
        failureOf([&] { importCsv(file, table.path(), [&](const QString &p) { reported << p; }); });
    QCOMPARE(reported, problems);
    // The other cases fail exactly when a line was reported; this one fails with none, so it needs
    // its own test.
    if (csv.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF"))
        QVERIFY2(failure.contains(QStringLiteral("unknown column '%1ID'").arg(QChar(0xFEFF))),
                 qPrintable(failure));
    else
        QCOMPARE(failure.isEmpty(), problems.isEmpty());
    // hex(): the table's own bytes, not a reading of them that may drop a leading U+FEFF
    QStringList expected;
    // The row 1001|5 becomes 31303031|5. The capitals match SQLite's hex(), and a refused file
    // expects an empty table.
    for (const QString &row : stored)
        expected << QString::fromLatin1(
                        row.section(QLatin1Char('|'), 0, 0).toUtf8().toHex().toUpper()) +
                        QLatin1Char('|') + row.section(QLatin1Char('|'), 1);
    QCOMPARE(table.rows(QStringLiteral("SELECT hex(ID), ReadNum FROM readings")), expected);
}

void TestHostileFiles::terminalSeesNoControlCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("clear screen") << QStringLiteral("a\x1B[2Jb") << QStringLiteral("a\\x1B[2Jb");
    QTest::newRow("retitle, ended by BEL")
        << QStringLiteral("\x1B]0;x\x07") << QStringLiteral("\\x1B]0;x\\x07");
    QTest::newRow("line ends and tab")
        << QStringLiteral("a\r\nb\tc") << QStringLiteral("a\\r\\nb\\tc");
    // The literal is split because \x takes as many hex digits as follow: \x9B31 in one piece
    // would be a single character.
    QTest::newRow("C1 control sequence introducer and DEL")
        << QStringLiteral("a") + QChar(0x9B) + QStringLiteral("31m\x7F")
        << QStringLiteral("a\\x9B31m\\x7F");
    QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("x") << QStringLiteral("\\x00x");
    // A backslash already in the text isn't doubled, and letters beyond ASCII stay as they are.
    QTest::newRow("text kept as it is")
        << QStringLiteral("用户 'F:\\mervak' é") << QStringLiteral("用户 'F:\\mervak' é");
}

void TestHostileFiles::terminalSeesNoControlCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(printable(text), shown);
}

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
