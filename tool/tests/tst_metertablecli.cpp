// meter-table's command line: the table named only by --table, CSV in other encodings, dry runs
// and the counts in its messages. Each case runs the real commands on tables in temporary folders.
#include "cli.h"
#include "engine.h"
#include "error.h"
#include "filebytes.h"
#include "meterversion.h"
#include "tablefixture.h"
#include "textencoding.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The text in the program's own converter: Qt's (ICU) on Linux, Windows' code pages on Windows.
// Empty where the system has no such converter (the cases that need it are skipped there).
QByteArray encoded(const char *encoding, const QString &text)
{
    QByteArray bytes;
    try {
        TextEncoding(QString::fromLatin1(encoding)).encode(text, bytes);
    } catch (const Error &) {
        // Whatever was converted before the error is dropped, so a caller gets the whole text or
        // nothing.
        bytes.clear();
    }
    return bytes;
}

// Wine 8 has no code page 54936, which Windows has: there GB18030 can't be tested.
bool hasGb18030()
{
    try {
        // The object is made only to see whether its constructor throws, which it does for an
        // encoding the system can't convert.
        TextEncoding(QStringLiteral("GB18030"));
        return true;
    } catch (const Error &) {
        return false;
    }
}
// This is a macro because QSKIP returns from the function it stands in: inside a helper function
// it would end the helper and the test would run on. It expands to an if without braces, so an
// else written after it would belong to that if.
#define SKIP_WITHOUT_GB18030()                                                                     \
    if (!hasGb18030())                                                                             \
    QSKIP("this system has no GB18030 converter (Wine 8 lacks Windows' code page 54936)")

// What one command line gave back: the exit code and the full text of both streams, kept apart so
// that a test can tell which one a message went to.
struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Runs the command inside the test's own process, with strings in place of stdout and stderr. The
// program's name goes in front because runMeterTable takes the arguments as main gets them.
Outcome run(const QStringList &arguments)
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const int code =
        runMeterTable(QStringList{QStringLiteral("meter-table")} + arguments, out, err);
    // A QTextStream holds its text back in a buffer, so without these flushes the strings copied
    // into the result could still be empty or cut short.
    out.flush();
    err.flush();
    return {code, outText, errText};
}

// The rows in the order they were stored, each as one text such as "1002|5|NULL|NULL|NULL". The
// rowid gives the order but is left out of the text, so two tables can be compared by content
// alone.
QStringList plainRows(const TableFixture &table)
{
    return table.rows(
        QStringLiteral("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings ORDER BY rowid"));
}

// The system's site setting, holding `content`, in `folder` from now on; returns its file.
QString systemSettingIn(const QTemporaryDir &folder, const QByteArray &content)
{
    // The paths hold for the whole process and outlast the test that set them, while the folder
    // goes when its QTemporaryDir does. A test that relies on the setting must therefore call this
    // function itself and keep the folder alive during its runs.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder.path());
    QDir(folder.path()).mkdir(QStringLiteral("meter-entry"));
    const QString file = folder.filePath(QStringLiteral("meter-entry/meter-entry.conf"));
    writeFile(file, content);
    return file;
}

// Texts that GB18030 holds and a spreadsheet's CSV must keep: Chinese, a character outside the
// Basic Multilingual Plane, CSV syntax inside a field.
const QString chineseId = QStringLiteral("张三,\"电表\"");
// One character in the text but two UTF-16 units in a QString. GB18030 has a four-byte form for it
// and GBK has none, so the same ID serves the round trip and the refused export.
const QString astralId = QStringLiteral("用户\U0001F600");

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills a table first, and the slot of the same name then runs once for each of its rows, with
// QFETCH reading the columns by name.
class TestMeterTableCli : public QObject {
    Q_OBJECT

private slots:
    void strayArgumentIsAUsageError_data();
    void strayArgumentIsAUsageError();
    void optionsAreChecked_data();
    void optionsAreChecked();

    void gb18030RoundTrip();
    void importReadsTheNamedEncoding_data();
    void importReadsTheNamedEncoding();
    void exportRefusesWhatTheEncodingCannotHold();

    void dryRunLeavesTheTableAsItWas_data();
    void dryRunLeavesTheTableAsItWas();

    void messagesCountRows_data();
    void messagesCountRows();

    void badSiteSettingIsRefused();
    void serverRefusedWithoutTheServerEngine();

    void commonOptionsBeforeTheCommand_data();
    void commonOptionsBeforeTheCommand();
    void manualPageKeepsToTheCommandTable();
};

// A word too many is never taken for a table: the command stops with exit 2 before it opens
// anything, and no file appears under the stray word's name.
void TestMeterTableCli::strayArgumentIsAUsageError_data()
{
    // In each row the last word is the one too many and the words before it make a complete
    // command, so the stray word is what there is to refuse.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("init") << QStringList{QStringLiteral("init"), QStringLiteral("stray.db")};
    QTest::newRow("add-user") << QStringList{QStringLiteral("add-user"), QStringLiteral("1001"),
                                             QStringLiteral("5"), QStringLiteral("2004-04-01"),
                                             QStringLiteral("stray.db")};
    QTest::newRow("import") << QStringList{QStringLiteral("import"), QStringLiteral("in.csv"),
                                           QStringLiteral("stray.db")};
    QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("out.csv"),
                                           QStringLiteral("stray.db")};
    // The test doesn't write a legacy.db, so exit 2 here also shows that the words are counted
    // before the old table is looked for.
    QTest::newRow("import-legacy") << QStringList{
        QStringLiteral("import-legacy"), QStringLiteral("legacy.db"), QStringLiteral("stray.db")};
    QTest::newRow("check") << QStringList{QStringLiteral("check"), QStringLiteral("stray.db")};
}

void TestMeterTableCli::strayArgumentIsAUsageError()
{
    // Copies the row's words into a local list, which the loop below may change.
    QFETCH(QStringList, arguments);
    const TableFixture table;
    table.addReading(QStringLiteral("1001"), 1200);
    // A file that import could read, so that the import row can't stop early for want of its
    // input.
    writeFile(table.folder() + QStringLiteral("/in.csv"),
              "ID,ReadNum,UseNum,Dat1,Dat2\n1002,5,,,\n");
    const QByteArray before = readFile(table.path());
    const QString stray = table.folder() + QStringLiteral("/stray.db");
    // A word with a dot is a file name and moves into the fixture's folder: "stray.db" becomes the
    // path held in stray, while "add-user", "1001" and "2004-04-01" have no dot and stay as they
    // are. Without this a command that took the stray word for a table would make it in the
    // current folder, where the check below doesn't look.
    for (QString &argument : arguments)
        if (argument.contains(QLatin1Char('.')))
            argument = table.folder() + QLatin1Char('/') + argument;

    // The option goes between the command and its own words, giving for example: check --table
    // PATH FOLDER/stray.db. A good table is named, so the exit code can't come from a missing one.
    const Outcome outcome =
        run(QStringList{arguments[0], QStringLiteral("--table"), table.path()} + arguments.mid(1));
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.contains(QStringLiteral("unexpected argument '%1'").arg(stray)),
             qPrintable(outcome.err));
    QVERIFY(!QFile::exists(stray));
    // This matters for the export row, whose first word is a valid target: the file must not be
    // begun before the words are counted.
    QVERIFY(!QFile::exists(table.folder() + QStringLiteral("/out.csv")));
    // Comparing the file's bytes instead of its rows also catches a change to the schema or to
    // SQLite's own header.
    QCOMPARE(readFile(table.path()), before);
}

void TestMeterTableCli::optionsAreChecked_data()
{
    // The refused rows name no usable table, and in.csv isn't written for them, so each expects
    // the options to be judged before a table or file is needed.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // in stdout, or in stderr when it starts with "err:"

    QTest::newRow("version")
        << QStringList{QStringLiteral("--version")} << 0
        << QStringLiteral("meter-table %1\n").arg(QStringLiteral(METER_VERSION));
    // Exit 2 marks a mistake in the command line, as against exit 1 for work that was refused. The
    // message begins with the command's name, so the user sees whose option is wrong.
    QTest::newRow("unknown encoding")
        << QStringList{QStringLiteral("import"), QStringLiteral("--encoding"),
                       QStringLiteral("no-such-code"), QStringLiteral("in.csv")}
        << 2 << "err:meter-table import: unknown encoding 'no-such-code'";
    // UTF-16 takes two bytes even for a comma, so a CSV file written in it has no plain ASCII
    // separators.
    QTest::newRow("encoding not ASCII-compatible")
        << QStringList{QStringLiteral("export"), QStringLiteral("--encoding"),
                       QStringLiteral("UTF-16")}
        << 2 << "err:encoding 'UTF-16' does not write commas, quotes and line ends as ASCII";
    QTest::newRow("no byte order mark in GBK")
        << QStringList{QStringLiteral("export"), QStringLiteral("--encoding"),
                       QStringLiteral("GBK"), QStringLiteral("--bom")}
        << 2 << "err:encoding 'GBK' has no byte order mark";
    // The option belongs to export alone. Import needs no such word, because it accepts a file
    // with or without the mark.
    QTest::newRow("bom is export's")
        << QStringList{QStringLiteral("import"), QStringLiteral("--bom"), QStringLiteral("in.csv")}
        << 2 << "err:Unknown option 'bom'";
    // An empty value is not the same as no option at all: treating it as missing would send the
    // command to the site's table, which the user didn't mean.
    QTest::newRow("empty table path")
        << QStringList{QStringLiteral("check"), QStringLiteral("--table=")} << 2
        << "err:--table needs a path";
    QTest::newRow("help names the table option")
        << QStringList{QStringLiteral("--help")} << 0 << "Every command takes --table PATH";
}

void TestMeterTableCli::optionsAreChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // No fixture is made here, because these rows end before any table is opened.
    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.exitCode, exitCode);
    // Cuts off the four characters of the "err:" mark: "err:--table needs a path" looks for
    // "--table needs a path" in stderr. A part of the text is enough, since other lines may stand
    // around it.
    if (output.startsWith(QLatin1String("err:")))
        QVERIFY2(outcome.err.contains(output.mid(4)), qPrintable(outcome.err));
    else
        QVERIFY2(outcome.out.contains(output), qPrintable(outcome.out));
}

// ---- encodings

void TestMeterTableCli::gb18030RoundTrip()
{
    // This has to come first: without the converter, encoded() would return an empty array, which
    // is found in any text, and the checks on the bytes would mean nothing.
    SKIP_WITHOUT_GB18030();
    const TableFixture source;
    // The two rows also carry a negative reading and a leap day, so the trip tests numbers and
    // dates as well as text.
    source.addReading(chineseId, 1200, QStringLiteral("2004-04-01"));
    source.addReading(astralId, -5, QStringLiteral("2000-02-29"));
    const QString csv = source.folder() + QStringLiteral("/readings.csv");

    const Outcome exported = run({QStringLiteral("export"), QStringLiteral("--table"),
                                  source.path(), QStringLiteral("--encoding"),
                                  QStringLiteral("GB18030"), QStringLiteral("--bom"), csv});
    QCOMPARE(exported.exitCode, 0);
    const QByteArray bytes = readFile(csv);
    // The first four bytes are the byte order mark as GB18030 writes it. The header follows at
    // once, and the lines end in CR LF.
    QVERIFY2(bytes.startsWith("\x84\x31\x95\x33"
                              "ID,ReadNum,UseNum,Dat1,Dat2\r\n"),
             bytes.toHex().constData());
    // The ID holds a comma and quotes, so the field is put in quotes and each quote in it is
    // doubled. The reading after it shows that the field ends where it should.
    QVERIFY(bytes.contains(encoded("GB18030", QStringLiteral("\"张三,\"\"电表\"\"\",1200,"))));
    QVERIFY(bytes.contains(encoded("GB18030", astralId)));
    // The ID's first two characters must not turn up as UTF-8, which would mean that the option
    // had been ignored.
    QVERIFY(!bytes.contains(chineseId.left(2).toUtf8()));

    // A second, empty table takes the import, so the rows compared at the end can only have come
    // through the CSV file.
    const TableFixture target;
    // Import isn't told about the mark. It has to drop it by itself, or the first column's name
    // would be the mark followed by "ID" and not be known.
    const Outcome imported =
        run({QStringLiteral("import"), QStringLiteral("--table"), target.path(),
             QStringLiteral("--encoding"), QStringLiteral("GB18030"), csv});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.err, QString());
    QCOMPARE(plainRows(target), plainRows(source));
}

// A file from a Chinese spreadsheet program, with or without its byte order mark, read in the
// encoding named; the same bytes read as UTF-8 are refused line by line.
void TestMeterTableCli::importReadsTheNamedEncoding_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // The column names are in lower case here, so the rows that succeed also show that import
    // doesn't mind their case.
    const QString text =
        QStringLiteral("id,readnum,usenum,dat1,dat2\r\n用户一,1200,,2004-04-01,\r\n");
    QTest::newRow("GBK") << "GBK" << encoded("GBK", text) << 0 << "imported 1 row";
    QTest::newRow("gb18030, lower case")
        << "gb18030" << encoded("GB18030", text) << 0 << "imported 1 row";
    // The mark is joined to the text before the conversion and so gets the form it has in that
    // encoding.
    QTest::newRow("GB18030 with its byte order mark")
        << "GB18030" << encoded("GB18030", QChar(0xFEFF) + text) << 0 << "imported 1 row";
    QTest::newRow("UTF-8 named") << "UTF-8" << text.toUtf8() << 0 << "imported 1 row";
    QTest::newRow("GBK read as UTF-8")
        << "UTF-8" << encoded("GBK", text) << 1 << "line 2: ID: not UTF-8 text";
    // A field ending inside a character is refused, not cut short.
    QTest::newRow("a cut-off UTF-8 character")
        << "UTF-8" << QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\n\xE7\x94,1,,,\n") << 1
        << "line 2: ID: not UTF-8 text";
    // 0xD3 begins a two-byte character, but the comma after it can't be a second byte, since those
    // start at 0x40. The field therefore ends inside the character.
    QTest::newRow("a cut-off character")
        << "GBK" << QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\n\xD3,1,,,\n") << 1
        << "line 2: ID: not GBK text";
}

void TestMeterTableCli::importReadsTheNamedEncoding()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // The name is compared in upper case because one row spells it in lower case. Without the
    // converter that row's file would be empty, so the run has to be skipped.
    if (encoding.toUpper() == QLatin1String("GB18030"))
        SKIP_WITHOUT_GB18030();
    const TableFixture table;
    const QString csv = table.folder() + QStringLiteral("/in.csv");
    writeFile(csv, file);
    const Outcome outcome = run({QStringLiteral("import"), QStringLiteral("--encoding"), encoding,
                                 QStringLiteral("--table"), table.path(), csv});
    QCOMPARE(outcome.exitCode, exitCode);
    // Success is told in stdout and refusals in stderr, so the two are joined and one column of
    // the test data serves both.
    QVERIFY2((outcome.out + outcome.err).contains(said), qPrintable(outcome.out + outcome.err));
    // A good file gives one row, its two empty fields stored as NULL and not as empty text. A
    // refused file must leave the table empty.
    QCOMPARE(plainRows(table), exitCode == 0
                                   ? QStringList{QStringLiteral("用户一|1200|NULL|2004-04-01|NULL")}
                                   : QStringList());
}

void TestMeterTableCli::exportRefusesWhatTheEncodingCannotHold()
{
    const TableFixture table;
    table.addReading(QStringLiteral("10\n01"), 1200); // two lines in the CSV
    table.addReading(astralId, 1300);
    const QString csv = table.folder() + QStringLiteral("/out.csv");
    // The target exists beforehand, to show that a failed export doesn't empty or replace the
    // user's file.
    writeFile(csv, "kept");
    const Outcome outcome = run({QStringLiteral("export"), QStringLiteral("--table"), table.path(),
                                 QStringLiteral("--encoding"), QStringLiteral("GBK"), csv});
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(
        outcome.err.contains(QStringLiteral("line 4: ID: '%1' has no form in GBK").arg(astralId)),
        qPrintable(outcome.err));
    QCOMPARE(readFile(csv), QByteArray("kept"));
}

// ---- dry run

void TestMeterTableCli::dryRunLeavesTheTableAsItWas_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");

    // One row with most fields empty and one nearly full. The message gives the number of rows
    // that would go in and says that none did.
    QTest::newRow("good rows")
        << QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\n1002,5,,,\n1003,6,7,2004-04-01,\n") << 0
        << QStringList{QStringLiteral("checked 2 rows: all can be imported; nothing imported")};
    QTest::newRow("one good row") << QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\n1002,5,,,\n") << 0
                                  << QStringList{
                                         QStringLiteral("checked 1 row: all can be imported")};
    // Every bad line is found, not only the first.
    QTest::newRow("bad rows")
        << QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\n1002,x,,,\n1003,6,,,\n1004,7,,2004-02-30,\n")
        << 1
        << QStringList{QStringLiteral("line 2: ReadNum: 'x' is not a valid integer value"),
                       QStringLiteral("line 4: Dat1:"),
                       QStringLiteral("nothing imported: 2 rows refused")};
}

void TestMeterTableCli::dryRunLeavesTheTableAsItWas()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    const TableFixture table;
    // The table has a row already, so the comparison below is made on a table in use and not on an
    // empty one.
    table.addReading(QStringLiteral("1001"), 1200);
    const QString csv = table.folder() + QStringLiteral("/in.csv");
    writeFile(csv, file);
    const QByteArray before = readFile(table.path());

    const Outcome outcome = run({QStringLiteral("import"), QStringLiteral("--dry-run"),
                                 QStringLiteral("--table"), table.path(), csv});
    QCOMPARE(outcome.exitCode, exitCode);
    for (const QString &text : said)
        QVERIFY2((outcome.out + outcome.err).contains(text), qPrintable(outcome.out + outcome.err));
    QCOMPARE(readFile(table.path()), before);
    // SQLite keeps this file beside the table while a transaction is changing it. One left behind
    // would mean that the dry run's transaction was never ended.
    QVERIFY(!QFile::exists(table.path() + QStringLiteral("-journal")));
}

// ---- counts

void TestMeterTableCli::messagesCountRows_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("imported");
    QTest::addColumn<QString>("exported");

    // A file with a header and no rows is valid: both commands succeed and say 0, with the plural.
    QTest::newRow("none") << QByteArray() << "imported 0 rows"
                          << "exported 0 rows to ";
    // The line end, and in the other text the space after "row", are there on purpose: "1 row"
    // alone would also be found in "1 rows".
    QTest::newRow("one") << QByteArray("1001,5,,,\n") << "imported 1 row\n"
                         << "exported 1 row to ";
    QTest::newRow("two") << QByteArray("1001,5,,,\n1002,6,,,\n") << "imported 2 rows"
                         << "exported 2 rows to ";
}

void TestMeterTableCli::messagesCountRows()
{
    QFETCH(QByteArray, rows);
    QFETCH(QString, imported);
    QFETCH(QString, exported);
    const TableFixture table;
    const QString in = table.folder() + QStringLiteral("/in.csv");
    const QString out = table.folder() + QStringLiteral("/out.csv");
    writeFile(in, "ID,ReadNum,UseNum,Dat1,Dat2\n" + rows);
    const Outcome importing =
        run({QStringLiteral("import"), QStringLiteral("--table"), table.path(), in});
    QCOMPARE(importing.exitCode, 0);
    QVERIFY2(importing.out.contains(imported), qPrintable(importing.out));
    // Exports the table just filled, so the number told must be the same on the way out as on the
    // way in.
    const Outcome exporting =
        run({QStringLiteral("export"), QStringLiteral("--table"), table.path(), out});
    QCOMPARE(exporting.exitCode, 0);
    QVERIFY2(exporting.out.contains(exported), qPrintable(exporting.out));
}

// ---- the site setting

// Without --table or --server a command works on the site's table: a setting that can't be read
// as written is refused, naming the file and the key, and nothing is read or written anywhere.
void TestMeterTableCli::badSiteSettingIsRefused()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the site setting in the registry, not in a file (tst_sitesetting reads "
          "it there, and the installer check refuses a server named in it)");
#endif
    // Holds the setting's file and must stay alive until the last run of this test.
    QTemporaryDir system;
    // The key is misspelled on purpose. If it were passed over, the command would work on some
    // default table while the site believes it uses its server.
    const QString file = systemSettingIn(system, "[server]\nconection=host=db.site\n");
    // One command that reads and one that writes, both without a table of their own, so both
    // depend on the setting.
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("check")},
          QStringList{QStringLiteral("add-user"), QStringLiteral("1001"), QStringLiteral("5")}}) {
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 1);
        // The whole of stderr is compared, so a second message would fail the test too.
        QCOMPARE(outcome.err,
                 QStringLiteral("meter-table: site setting %1: [server] conection: not a setting "
                                "of this program; the file holds only [server] connection\n")
                     .arg(QDir::toNativeSeparators(file)));
    }
    // A table named on the command line is the one worked on, whatever the setting says.
    const TableFixture table;
    // The bad setting is still in force here, so this succeeds only if the named table is used
    // without the setting stopping it.
    QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("--table"), table.path(),
                  QStringLiteral("1001"), QStringLiteral("5")})
                 .exitCode,
             0);
}

// ---- the manual page's promises

// A build without the server engine: a server named by --server or by the site setting is
// refused with one clear error, and no command falls back to the file.
void TestMeterTableCli::serverRefusedWithoutTheServerEngine()
{
    if (hasServerEngine())
        QSKIP("this build has the server engine");
    // The reason comes from the program's own function, so a change of its wording needs no change
    // here.
    const QString refusal = QStringLiteral("meter-table: %1\n").arg(noServerEngineText());
    const TableFixture file;
    // Three ways to a server: a host, a service name, and a copy that names a server as well as a
    // good file. They are well-formed command lines, hence exit 1 and not 2.
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("check"), QStringLiteral("--server"),
                      QStringLiteral("host=db.site")},
          QStringList{QStringLiteral("init"), QStringLiteral("--server"),
                      QStringLiteral("service=meter")},
          QStringList{QStringLiteral("copy"), QStringLiteral("--server"),
                      QStringLiteral("host=db.site"), file.path()}}) {
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err, refusal);
    }

#ifdef Q_OS_WIN
    return; // the site setting is the registry's there: the installer check names a server in it
#endif
    // This setting is spelled rightly, unlike the one in badSiteSettingIsRefused, so what is
    // refused is the server itself. The message adds the file and the key, because the user typed
    // no server and must learn where it came from.
    QTemporaryDir system;
    const QString setting = systemSettingIn(system, "[server]\nconnection=host=db.site\n");
    const Outcome outcome =
        run({QStringLiteral("add-user"), QStringLiteral("1001"), QStringLiteral("5")});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.err, QStringLiteral("meter-table: site setting %1: [server] connection: %2\n")
                              .arg(QDir::toNativeSeparators(setting), noServerEngineText()));
}

void TestMeterTableCli::commonOptionsBeforeTheCommand_data()
{
    QTest::addColumn<QStringList>("arguments"); // {table}: a good table, {missing}: none there
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // in stdout, or in stderr when it starts with "err:"

    QTest::newRow("-t FILE check") << QStringList{"-t", "{table}", "check"} << 0 << "ok: ";
    QTest::newRow("--table=FILE check") << QStringList{"--table={table}", "check"} << 0 << "ok: ";
    QTest::newRow("--table FILE add-user")
        << QStringList{"--table", "{table}", "add-user", "1002", "5"} << 0
        << "user '1002': first reading 5 stored";
    QTest::newRow("the table before, and the command's help")
        << QStringList{"-t", "{table}", "check", "--help"} << 0 << "Usage: meter-table check ";
    // The last part is SQLite's own message. Check must open the table without creating it, as
    // SQLite otherwise makes a missing file.
    QTest::newRow("a missing table before the command")
        << QStringList{"-t", "{missing}", "check"} << 1
        << "err:meter-table: unable to open database file";
    // An option before the command counts together with one after it. Neither quietly wins, since
    // the user could then be working on the wrong table.
    QTest::newRow("the table before and after")
        << QStringList{"-t", "{table}", "check", "--table", "{missing}"} << 2
        << "err:meter-table check: give the table once";
    QTest::newRow("the file before, a server after")
        << QStringList{"-t", "{table}", "check", "--server", "host=db.site"} << 2
        << "err:give --table or --server, not both";
    QTest::newRow("no command after the table")
        << QStringList{"--table", "{table}"} << 2 << "err:no command after '--table'";
    // Only the common options may stand before the command. Any other first word is taken for the
    // command's name, even if it begins with dashes.
    QTest::newRow("another option before the command")
        << QStringList{"--dry-run", "import", "in.csv"} << 2 << "err:unknown command '--dry-run'";
}

void TestMeterTableCli::commonOptionsBeforeTheCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const TableFixture table;
    table.addReading(QStringLiteral("1001"), 1200);
    // The paths are known only once the fixture exists, so the rows hold marks for them. A mark is
    // replaced inside a word as well: "--table={table}" becomes "--table=" and the path.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("{table}"), table.path())
            .replace(QLatin1String("{missing}"), table.folder() + QStringLiteral("/none.db"));
    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.exitCode, exitCode);
    if (output.startsWith(QLatin1String("err:")))
        QVERIFY2(outcome.err.contains(output.mid(4)), qPrintable(outcome.err));
    else
        QVERIFY2(outcome.out.contains(output), qPrintable(outcome.out));
    // Checked after each row: a path that was mistyped or refused must not leave a new, empty
    // table behind.
    QVERIFY(!QFile::exists(table.folder() + QStringLiteral("/none.db")));
}

// The manual page describes the command table as it is: each command, in the table's order,
// with its arguments and options; the common options; the exit codes.
void TestMeterTableCli::manualPageKeepsToTheCommandTable()
{
    QString page = QString::fromUtf8(readFile(QStringLiteral(METER_MANUAL_PAGE)));
    QVERIFY(!page.isEmpty());
    // The page is troff source, where a dash is written with a backslash and fonts change in
    // mid-line. With both taken out, "\fB\-\-table\fR" becomes "--table" and can be searched for
    // as plain text.
    page.replace(QLatin1String("\\-"), QLatin1String("-"));
    for (const char *font : {"\\fI", "\\fR", "\\fB"})
        page.remove(QLatin1String(font));
    // Gives one section's lines, its heading first, or an empty list if there is no such section.
    // The line ends around the name make it match a whole heading.
    const auto section = [&](const QString &name) {
        const qsizetype start = page.indexOf(QStringLiteral("\n.SH %1\n").arg(name));
        if (start < 0)
            return QStringList();
        // The search starts just past the line end found above, so it can't find the same heading
        // again. With start 100 and end 250 the text taken is characters 101 to 249; in the last
        // section there is no end, and -1 takes the rest.
        const qsizetype end = page.indexOf(QLatin1String("\n.SH "), start + 1);
        return page.mid(start + 1, end < 0 ? -1 : end - start - 1).split(QLatin1Char('\n'));
    };

    // The commands: each top-level entry of COMMANDS, its lines until the next.
    QStringList names;
    QMap<QString, QString> entries;
    // How deep the line lies in indented blocks. An entry's options have .TP lines of their own
    // inside such a block, and those must not be taken for commands.
    int depth = 0;
    bool heading = false;
    for (const QString &line : section(QStringLiteral("COMMANDS"))) {
        depth += line == QLatin1String(".RS") ? 1 : line == QLatin1String(".RE") ? -1 : 0;
        if (heading) {
            // The line after a top-level .TP is the entry's heading, and its second word is the
            // name: ".B import" gives "import".
            names << line.section(QLatin1Char(' '), 1, 1);
            heading = false;
        } else if (line == QLatin1String(".TP") && depth == 0) {
            heading = true;
            continue;
        }
        // The heading line itself gets here too, so arguments named in it count as described.
        // Lines before the first command have no entry to go to and are dropped.
        if (!names.isEmpty())
            entries[names.last()] += line + QLatin1Char('\n');
    }
    QStringList tableNames;
    for (const CommandOutline &command : meterTableCommands()) {
        tableNames << command.name;
        // A command the page doesn't have gives an empty text, in which its arguments and options
        // are then not found.
        const QString entry = entries.value(command.name);
        for (QString argument : command.arguments) {
            // Brackets mark an argument that may be left out: "[DATE]" is looked for as "DATE".
            // Case doesn't matter, so the page may write it within a sentence.
            argument.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            QVERIFY2(entry.contains(argument, Qt::CaseInsensitive),
                     qPrintable(command.name + QStringLiteral(": ") + argument));
        }
        for (const QString &option : command.options)
            QVERIFY2(entry.contains(QStringLiteral("--") + option),
                     qPrintable(command.name + QStringLiteral(": --") + option));
    }
    // Comparing the lists in order finds a command missing from the page, one that only the page
    // has, and two that have changed places.
    QCOMPARE(names, tableNames);

    const QString common = section(QStringLiteral("COMMON OPTIONS")).join(QLatin1Char('\n'));
    for (const QString &option : meterTableCommonOptions()) {
        // A name of one letter gets one dash and a longer one two: "t" becomes "-t", "table"
        // becomes "--table".
        const QString spelled =
            (option.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + option;
        // A space, line end or quote must follow, so that a longer option beginning with the same
        // letters doesn't pass for this one.
        QVERIFY2(common.contains(spelled + QLatin1Char(' ')) ||
                     common.contains(spelled + QLatin1Char('\n')) ||
                     common.contains(spelled + QLatin1Char('"')),
                 qPrintable(spelled));
    }
    const QStringList exits = section(QStringLiteral("EXIT STATUS"));
    // The list is searched for a whole line, so ".B 1" isn't satisfied by a line such as ".B 10".
    for (const int code : {int(ExitOk), int(ExitRefused), int(ExitUsage)})
        QVERIFY2(exits.contains(QStringLiteral(".B %1").arg(code)),
                 qPrintable(QString::number(code)));
}

// Makes a main without a GUI application, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestMeterTableCli)
#include "tst_metertablecli.moc"
