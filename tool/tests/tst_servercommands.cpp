// meter-table on a PostgreSQL server: init, check, and copying a site's SQLite table in.
#include "cli.h"
#include "csvtransfer.h"
#include "failure.h"
#include "filebytes.h"
#include "recorder.h"
#include "servercommands.h"
#include "tablefixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = TableFixture::EngineKind;

} // namespace

// Tests that compare the two engines make a fixture of each kind, "file" for SQLite and "server"
// for PostgreSQL, and go through the same functions with either one's address. Where a refusal is
// expected, failureOf turns the error into its text, which is empty when nothing failed.
class TestServerCommands : public QObject {
    Q_OBJECT

private slots:
    void initAndCheck();
    void checkFindsProblems();
    void copyMovesEveryRowInOrder();
    void copyRefuses_data();
    void copyRefuses();
    void addUserImportExport();
    void importRefusesWhatTheFileRefuses_data();
    void importRefusesWhatTheFileRefuses();
    void exportWritesWhatTheFileWrites();
    void commandLine_data();
    void commandLine();
};

void TestServerCommands::initAndCheck()
{
    TableFixture server(QString(), Kind::PostgreSQL); // an empty database
    // An empty text means that no error was thrown.
    QCOMPARE(failureOf([&] { initServerTable(server.address()); }), QString());
    QStringList lines;
    // The result says whether the table is fit for use, and the lines, handed over one at a time,
    // say why.
    QVERIFY(checkServerTable(server.address(), [&](const QString &line) { lines << line; }));
    QVERIFY2(lines.filter(QStringLiteral("problem")).isEmpty(), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("ok: index on (ID, ReadNum)"));

    QCOMPARE(
        failureOf([&] { initServerTable(server.address()); }),
        QStringLiteral("a readings table exists already; init never touches an existing table"));

    // The table init made is one the program records into.
    server.addReading("1001", 1200);
    // A reading is recorded as a desk would do it: 1250 after 1200 must give a use of 50, which
    // shows that the new table's columns and index serve the program and not just the check.
    Recorder r;
    QCOMPARE(r.record(server.address(), "1001", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
}

void TestServerCommands::checkFindsProblems()
{
    // The column types are wrong on purpose for ReadNum and Dat1, Dat2 is left out, and there is
    // no index, so one table gives several kinds of problem and the check must report them
    // together.
    TableFixture server(
        "CREATE TABLE readings (ID text, ReadNum bigint, UseNum bigint, Dat1 text);",
        Kind::PostgreSQL);
    QStringList lines;
    // Problems are reported as lines and not thrown, so the error text stays empty. Inside the
    // lambda a failing QVERIFY returns from the lambda alone, but the test still counts as failed.
    QCOMPARE(failureOf([&] {
                 QVERIFY(!checkServerTable(server.address(),
                                           [&](const QString &line) { lines << line; }));
             }),
             QString());
    // PostgreSQL turns names without quotes into lower case, so columns found in the table are
    // told as "readnum" and "dat1". The missing Dat2 isn't in the database and keeps the program's
    // spelling.
    QVERIFY(lines.contains("problem: column readnum is of type 'bigint'; it must be integer"));
    QVERIFY(lines.contains("problem: column dat1 is of type 'text'; it must be date"));
    QVERIFY(lines.contains("problem: column Dat2 is missing"));
    QVERIFY(lines.filter(QStringLiteral("problem: no index on (ID, ReadNum)")).size() == 1);

    // A database without the table is a problem to report as well, in the server's own words, and
    // not an error that ends the check.
    TableFixture none(QString(), Kind::PostgreSQL);
    lines.clear();
    QVERIFY(!checkServerTable(none.address(), [&](const QString &line) { lines << line; }));
    QVERIFY(lines.contains("problem: table readings: relation \"readings\" does not exist"));
}

void TestServerCommands::copyMovesEveryRowInOrder()
{
    TableFixture file(Kind::SQLite);
    // More rows than one step, with holes in the rowids, empty columns and any text.
    file.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
              "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) "
              "SELECT 'U' || (i % 7), i, i - 1, '2004-04-01', '2004-04-02' FROM n;"
              "DELETE FROM readings WHERE rowid % 100 = 0;"
              "INSERT INTO readings (ID, ReadNum) VALUES ('用户 ''甲''', -2147483648);"
              "INSERT INTO readings (ID, ReadNum, UseNum, Dat1) VALUES ('', 2147483647, "
              "4294967295, '2000-02-29');");
    TableFixture server(Kind::PostgreSQL);

    QStringList said;
    QStringList problems;
    const qint64 copied = copyToServer(
        file.path(), server.address(), [&](const QString &line) { problems << line; },
        [&](const QString &line) { said << line; });
    // The number returned must be the file's real row count: a copy that took the highest rowid
    // for the count would be wrong because of the holes.
    QCOMPARE(copied, qint64(file.count()));
    QVERIFY(problems.isEmpty());
    QCOMPARE(said.size(), 1);
    // Only the beginning is compared, since the hash that follows depends on the rows.
    QVERIFY2(
        said.first().startsWith(
            QStringLiteral("copied %1 rows; the server's rows match the file's: %1 rows, SHA-256 ")
                .arg(copied)),
        qPrintable(said.first()));

    // PostgreSQL's coalesce needs values of one type, so numbers and dates are cast to text before
    // 'NULL' can stand in for them.
    const QString columns =
        "SELECT ID, ReadNum, coalesce(UseNum::text, 'NULL'), coalesce(Dat1::text, 'NULL'), "
        "coalesce(Dat2::text, 'NULL') FROM readings ORDER BY rowid";
    // SQLite doesn't know the ::text cast, and it is taken out for the file. The replacement works
    // on a copy, because it changes the text in place and the server's query still needs the
    // casts.
    QStringList expected = file.rows(QString(columns).replace("::text", ""));
    QCOMPARE(server.rows(columns), expected);

    // Desks go on from the copied readings.
    Recorder r;
    // An empty ID is a user like any other, and its copied reading is the highest possible one.
    // Recording the same number again must be accepted.
    QCOMPARE(r.record(server.address(), "", "2147483647"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("2147483647"));
}

void TestServerCommands::copyRefuses_data()
{
    QTest::addColumn<QString>("fileSql");   // SQLite
    QTest::addColumn<QString>("serverRow"); // a row already on the server, or empty
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("problems");

    const QString shipped = TableFixture::schema(Kind::SQLite);
    const QString rows = "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1), ('B', 2);";
    // The file is good here, so the one row on the server is the reason for the refusal.
    QTest::newRow("server table not empty")
        << shipped + rows << "Z"
        << "the server's readings table is not empty; copy moves a table into an empty one only"
        << QStringList();
    // Columns without a type let SQLite keep 'x' and '4/1/04' as they are. Row 1 is good and the
    // other three are not; each bad row is told by its rowid, and the good one must not be copied
    // alone.
    QTest::newRow("bad rows")
        << "CREATE TABLE readings (ID TEXT, ReadNum, UseNum, Dat1, Dat2);"
           "INSERT INTO readings VALUES ('A', 1, NULL, NULL, NULL), ('B', 'x', NULL, NULL, NULL), "
           "('C', 3, NULL, '4/1/04', NULL), (NULL, 4, NULL, NULL, NULL);"
        << ""
        << "nothing copied: 3 rows refused"
        << QStringList{"rowid 2: 'x' is not a valid integer value",
                       "rowid 3: '4/1/04' is not a valid date",
                       "rowid 4: ID and ReadNum are required"};
    QTest::newRow("no table in the file") << "CREATE TABLE other (x);"
                                          << ""
                                          << "no such table: readings" << QStringList();
    // The path is known only when the test runs, so %1 stands for it in the expected text.
    QTest::newRow("no file") << ""
                             << ""
                             << "%1 does not exist" << QStringList();
}

void TestServerCommands::copyRefuses()
{
    QFETCH(QString, fileSql);
    QFETCH(QString, serverRow);
    QFETCH(QString, error);
    QFETCH(QStringList, problems);

    TableFixture file(fileSql, Kind::SQLite);
    TableFixture server(Kind::PostgreSQL);
    if (!serverRow.isEmpty())
        server.addReading(serverRow, 1);
    // Either 0 or 1, depending on the row, and the same number must be there after the refusal.
    const int before = server.count();
    error.replace("%1", file.path());
    QStringList reported;
    // The last function passed would receive the success message, which isn't wanted here. The
    // reported lines are gathered and compared in order below.
    QCOMPARE(failureOf([&] {
                 copyToServer(
                     file.path(), server.address(), [&](const QString &line) { reported << line; },
                     [](const QString &) {});
             }),
             error);
    QCOMPARE(reported, problems);
    QCOMPARE(server.count(), before);
}

void TestServerCommands::addUserImportExport()
{
    TableFixture server(Kind::PostgreSQL);
    QTemporaryDir dir;
    const QString csv = dir.filePath("in.csv");
    QFile in(csv);
    QVERIFY(in.open(QIODevice::WriteOnly));
    // The first ID needs quotes around it and doubled quotes inside. $10 is a reading in
    // hexadecimal, stored as 16, and 4294967296 is one more than 32 bits can hold, which UseNum
    // must take.
    in.write("ID,ReadNum,UseNum,Dat1,Dat2\r\n\"a,\"\"b\"\"\",$10,,2004-04-01,\r\nB,-5,4294967296,,"
             "2004-04-02\r\n");
    in.close();

    // The space before the number is accepted. The first date goes into Dat1 and the last argument
    // into Dat2, and the use of a first reading is 0, as the row below shows.
    addUser(server.address(), "1001", " 1200", "2004-03-01", QDate(2026, 12, 15));
    QCOMPARE(
        failureOf([&] { addUser(server.address(), "1001", "5", QString()); }),
        QStringLiteral("user '1001' already has readings; add-user enters only a first reading, "
                       "later ones are recorded in meter-entry"));
    QCOMPARE(importCsv(csv, server.address(), [](const QString &) {}), qint64(2));
    // Here coalesce turns NULL into empty text, so the two dates and the use that were left out
    // show as nothing between the bars.
    QCOMPARE(
        server.rows("SELECT ID, ReadNum, coalesce(UseNum::text, ''), coalesce(Dat1::text, ''), "
                    "coalesce(Dat2::text, '') FROM readings ORDER BY rowid"),
        (QStringList{"1001|1200|0|2004-03-01|2026-12-15", "a,\"b\"|16||2004-04-01|",
                     "B|-5|4294967296||2004-04-02"}));

    const QString out = dir.filePath("out.csv");
    // The rows come out in the order they went in: 16 in decimal, a missing value as an empty
    // field, and a use of 0 as "0", so the two stay different.
    QCOMPARE(exportCsv(server.address(), out), qint64(3));
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\r\n1001,1200,0,2004-03-01,2026-12-15\r\n"
                        "\"a,\"\"b\"\"\",16,,2004-04-01,\r\nB,-5,4294967296,,2004-04-02\r\n"));

    // Text the server can't hold is refused, never cut short.
    QFile nul(csv);
    QVERIFY(nul.open(QIODevice::WriteOnly));
    nul.write(QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\nC", 29) + QByteArray(1, '\0') + "D,1,,,\n");
    nul.close();
    QStringList problems;
    QCOMPARE(failureOf([&] {
                 importCsv(csv, server.address(), [&](const QString &line) { problems << line; });
             }),
             QStringLiteral("nothing imported: 1 row refused"));
    QCOMPARE(problems, QStringList{"line 2: invalid byte sequence for encoding \"UTF8\": 0x00"});
    // The three rows from before are still there, and no shortened "C" has joined them.
    QCOMPARE(server.count(), 3);
}

// The server takes rows by COPY in batches and tells a refused one late; the file checks each
// row as it is stored. Both must refuse the same rows, name the same lines and store nothing.
void TestServerCommands::importRefusesWhatTheFileRefuses_data()
{
    QTest::addColumn<QByteArray>("rows"); // after the header, line 2 on
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("error");

    const QByteArray good = "A,1,,,\n";
    // The column rules have nothing against this row, so its refusal can come only from the table
    // itself.
    const QByteArray bad = "bad,2,,,\n"; // refused by the table's trigger
    const QString refused = QStringLiteral("no bad users");
    QTest::newRow("every row good") << good + good + good << false << QStringList() << QString();
    QTest::newRow("the table refuses a row")
        << good + good + bad + good << false << QStringList{"line 4: " + refused}
        << "nothing imported: 1 row refused";
    QTest::newRow("the table's refusal, then a bad line")
        << good + bad + good + "C,x,,,\n"
        << false
        << QStringList{"line 3: " + refused, "line 5: ReadNum: 'x' is not a valid integer value"}
        << "nothing imported: 2 rows refused";
    QTest::newRow("a bad line, then a row the table would refuse")
        << "C,x,,,\n" + good + bad << false
        << QStringList{"line 2: ReadNum: 'x' is not a valid integer value"}
        << "nothing imported: 1 row refused";
    // After the first refusal rows are only checked by the column rules: a text the server
    // can't hold is never offered to it.
    QTest::newRow("the table's refusal, then text the server can't hold")
        << bad + QByteArray("C\0D,1,,,\n", 9) << false << QStringList{"line 2: " + refused}
        << "nothing imported: 1 row refused";
    QTest::newRow("a refusal far past the first rows")
        << good.repeated(60000) + bad << false << QStringList{"line 60002: " + refused}
        << "nothing imported: 1 row refused";
    // A dry run has to put the rows to the table as well, or it would promise an import that the
    // trigger then refuses.
    QTest::newRow("a dry run") << good + bad << true << QStringList{"line 3: " + refused}
                               << "nothing imported: 1 row refused";
}

void TestServerCommands::importRefusesWhatTheFileRefuses()
{
    QFETCH(QByteArray, rows);
    QFETCH(bool, dryRun);
    QFETCH(QStringList, problems);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString csv = dir.filePath("in.csv");
    writeFile(csv, "ID,ReadNum,UseNum,Dat1,Dat2\n" + rows);
    for (const Kind kind : {Kind::SQLite, Kind::PostgreSQL}) {
        TableFixture table(kind);
        // This row is stored before the trigger exists and stands for a table in use: whatever the
        // import does, it must remain.
        table.addReading("first", 1);
        table.exec(TableFixture::refusingTrigger("no bad users", "bad", kind));
        QStringList reported;
        ImportOptions options;
        options.dryRun = dryRun;
        QCOMPARE(failureOf([&] {
                     importCsv(
                         csv, table.address(), [&](const QString &line) { reported << line; },
                         false, options);
                 }),
                 error);
        QCOMPARE(reported, problems);
        // Each row is one line here, so counting line ends counts rows: three good ones make 1 + 3
        // = 4. After a refusal or a dry run the first row is alone.
        QCOMPARE(table.count(), error.isEmpty() && !dryRun ? 1 + int(rows.count('\n')) : 1);
    }
}

// The server's rows go out through COPY, the file's through SQLite: the same rows give the same
// bytes, in any encoding, and the rows imported come out as they went in.
void TestServerCommands::exportWritesWhatTheFileWrites()
{
    // PostgreSQL's COPY text uses tabs between fields, backslashes as escapes and \N for NULL, so
    // IDs holding these must come through as plain text. Others need quotes in CSV: line breaks, a
    // comma, quotes, a leading space or tab, and the empty ID, which must not turn into NULL.
    const QByteArray csv = "ID,ReadNum,UseNum,Dat1,Dat2\r\n"
                           "a\tb,1,,2004-04-01,\r\n"
                           "back\\slash,2,9000000000,,2004-04-02\r\n"
                           "\\N,3,-9000000000,,\r\n"
                           "\"cr\ronly\",4,0,,\r\n"
                           "\"lf\nonly\",5,,,\r\n"
                           "\"\"\"quoted\"\", and a comma\",6,,,\r\n"
                           "\" lead\",7,,,\r\n"
                           "\"\ttab\",8,,,\r\n"
                           "\"\",-2147483648,,,\r\n"
                           "用户\\t,2147483647,,2000-02-29,2099-12-31\r\n";
    QTemporaryDir dir;
    const QString in = dir.filePath("in.csv");
    writeFile(in, csv);
    TableFixture file(Kind::SQLite);
    TableFixture server(Kind::PostgreSQL);
    for (const TableFixture *table : {&file, &server})
        QCOMPARE(
            importCsv(in, table->address(), [](const QString &line) { QFAIL(qPrintable(line)); }),
            qint64(10));

    for (const char *encoding : {"UTF-8", "GB18030"}) {
        ExportOptions options;
        options.encoding = TextEncoding(QString::fromLatin1(encoding));
        const QString fromFile = dir.filePath("file.csv");
        const QString fromServer = dir.filePath("server.csv");
        QCOMPARE(exportCsv(file.address(), fromFile, false, options), qint64(10));
        QCOMPARE(exportCsv(server.address(), fromServer, false, options), qint64(10));
        // This comparison needs no expected text, so it works for both encodings.
        QCOMPARE(readFile(fromServer), readFile(fromFile));
        // The text above is already in the form export writes, with CR LF and quotes just where
        // they are needed, so in UTF-8 it must come back byte for byte. A change to the quoting
        // rules has to be made there too.
        if (options.encoding.isUtf8())
            QCOMPARE(readFile(fromServer), csv);
    }
}

void TestServerCommands::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // SERVER and FILE stand for the tables
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // How many rows the server must hold afterwards; 0 also shows that a refused command wrote
    // nothing.
    QTest::addColumn<int>("serverRows");

    QTest::newRow("copy") << QStringList{"copy", "--server", "SERVER", "FILE"} << 0
                          << "copied 2 rows; the server's rows match the file's: 2 rows, SHA-256 "
                          << "" << 2;
    // The words are right in form but the target is a file, so this is exit 1 and not a usage
    // error. The message names both ways to give a server.
    QTest::newRow("copy into a file")
        << QStringList{"copy", "--table", "FILE", "FILE"} << 1 << ""
        << "meter-table: copy moves a table into a PostgreSQL server: give --server "
           "CONNINFO, or name the server in the site setting\n"
        << 0;
    QTest::newRow("both options") << QStringList{"check", "--table", "FILE", "--server", "SERVER"}
                                  << 2 << ""
                                  << "meter-table check: give --table or --server, not both\n"
                                     "Try 'meter-table check --help'.\n"
                                  << 0;
    // The password is put in front of a connection string that is otherwise good, so it alone can
    // be the reason for the refusal.
    QTest::newRow("a password")
        << QStringList{"check", "--server", "password=x SERVER"} << 1 << ""
        << "meter-table: The server connection string must not hold a password: keep it "
           "in the .pgpass file or the service file\n"
        << 0;
    QTest::newRow("add-user") << QStringList{"add-user", "--server", "SERVER", "1001", "5"} << 0
                              << "user '1001': first reading 5 stored\n"
                              << "" << 1;
    QTest::newRow("check") << QStringList{"check", "--server", "SERVER"} << 0 << "ok: server "
                           << "" << 0;
}

void TestServerCommands::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, serverRows);

    TableFixture file(Kind::SQLite);
    file.addReading("A", 1);
    file.addReading("B", 2);
    TableFixture server(Kind::PostgreSQL);
    // The marks are replaced inside a word as well, as in "password=x SERVER". Case counts, so the
    // option --server is left alone.
    for (QString &argument : arguments)
        argument.replace("SERVER", server.connection()).replace("FILE", file.path());

    QString outText;
    QString errText;
    QTextStream outStream(&outText);
    QTextStream errStream(&errText);
    QCOMPARE(runMeterTable(QStringList{"meter-table"} + arguments, outStream, errStream), exitCode);
    outStream.flush();
    errStream.flush();
    // An empty expected text means that nothing may be printed. Otherwise the beginning is enough,
    // since a hash or further lines may follow, while stderr is compared whole.
    QVERIFY2(out.isEmpty() ? outText.isEmpty() : outText.startsWith(out), qPrintable(outText));
    QCOMPARE(errText, err);
    QCOMPARE(server.count(), serverRows);
}

QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_servercommands.moc"
