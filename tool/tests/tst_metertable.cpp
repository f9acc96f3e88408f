/*
 * Exercises the meter-table commands at three levels: direct calls of the command functions,
 * runMeterTable writing to string streams, and the built executable in a child process. A slot
 * typically builds its own table through TableFixture, runs a command and reads the rows back with
 * SQL; a _data slot supplies the inputs and expected texts. Refusals are checked twice, by the
 * text of the Error or of stderr and by the table being as it was before. Legacy input is
 * generated on the spot by writeParadox, so a change to a field list must be matched in the
 * records written with it.
 */
#include "childlanguage.h"
#include "cli.h"
#include "columns.h"
#include "csvtransfer.h"
#include "filebytes.h"
#include "legacyimport.h"
#include "paradoxapi.h"
#include "readingrows.h"
#include "tablecommands.h"
#include "tablefixture.h"
#include "writeprotection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstring>

namespace {

// Passed to addUser as the current day, so the expected dates in those tests don't depend on the
// clock. The tests that go through the command line can't pass it and meet the real date instead.
const QDate today(2024, 5, 6);

// Every row with each value's storage type, so a round trip shows a changed type too.
QStringList typedRows(const TableFixture &table)
{
    // Rows are read in rowid order, which for a freshly filled table is insertion order, so two
    // tables can be compared position by position. The typeof columns separate values that print
    // alike, such as the integer 1200 and the text '1200'.
    return table.rows(QStringLiteral(
        "SELECT ID, ReadNum, UseNum, Dat1, Dat2, typeof(ID), typeof(ReadNum), typeof(UseNum), "
        "typeof(Dat1), typeof(Dat2) FROM readings ORDER BY rowid"));
}

QStringList plainRows(const TableFixture &table)
{
    // The fixture joins a row's columns with '|' and shows a null as NULL, while an empty text
    // leaves nothing between the bars. The expected strings below depend on that difference:
    // "|0|NULL|NULL|NULL" is an empty ID with three nulls.
    return table.rows(
        QStringLiteral("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings ORDER BY rowid"));
}

// A legacy Paradox table written with pxlib. Fields are "name:type" with type A<n> (alpha),
// I (long), S (short), N (number) or D (date). Record values: QVariant() empty, QByteArray
// alpha bytes in the table's code page, int or qlonglong whole, double number, QDate date.
void writeParadox(const QString &path, const QStringList &fields,
                  const QList<QVariantList> &records, int codePage = 936)
{
    // A failed QVERIFY or QCOMPARE in here returns from this helper, not from the test that called
    // it. The test is marked as failed but goes on with whatever file there is.
    pxdoc_t *px = PX_new();
    QVERIFY(px);
    // The array comes from the document's own allocator and is not freed here. It has to stay
    // valid after PX_create_file, because the record loop below takes each value's type from it.
    auto *defs = static_cast<pxfield_t *>(
        px->malloc(px, sizeof(pxfield_t) * size_t(fields.size()), "fields"));
    for (int i = 0; i < fields.size(); ++i) {
        // "id:A20" splits into the name "id" and the type part "A20", whose first letter picks the
        // type and whose rest is the length, 20. The other types have fixed lengths, so anything
        // after their letter is ignored. A letter that is none of A, I, S or N is taken as a date.
        const QStringList parts = fields[i].split(QLatin1Char(':'));
        const QChar type = parts[1][0];
        defs[i].px_fname = PX_strdup(px, parts[0].toLatin1().constData());
        defs[i].px_fdc = 0;
        if (type == QLatin1Char('A'))
            defs[i].px_ftype = pxfAlpha, defs[i].px_flen = parts[1].mid(1).toInt();
        else if (type == QLatin1Char('I'))
            defs[i].px_ftype = pxfLong, defs[i].px_flen = 4;
        else if (type == QLatin1Char('S'))
            defs[i].px_ftype = pxfShort, defs[i].px_flen = 2;
        else if (type == QLatin1Char('N'))
            defs[i].px_ftype = pxfNumber, defs[i].px_flen = 8;
        else
            defs[i].px_ftype = pxfDate, defs[i].px_flen = 4;
    }
    // The file has to exist before the code page is set and records are inserted, and its field
    // layout is settled here.
    QCOMPARE(PX_create_file(px, defs, int(fields.size()), QFile::encodeName(path).constData(),
                            pxfFileTypNonIndexDB),
             0);
    // This labels the file and converts nothing: the alpha bytes go in as the caller gives them. A
    // record with non-ASCII text must therefore already be encoded in codePage.
    PX_set_value(px, "codepage", float(codePage));
    for (const QVariantList &record : records) {
        // Both vectors get their full size before the loop, so no element moves while it runs.
        // That matters for texts, since the values below keep pointers into its byte arrays until
        // PX_insert_record has read them.
        std::vector<pxval_t *> values(size_t(fields.size()));
        std::vector<QByteArray> texts(size_t(fields.size()));
        for (int i = 0; i < fields.size(); ++i) {
            MAKE_PXVAL(px, values[size_t(i)]);
            pxval_t *value = values[size_t(i)];
            // A record needs at least as many values as there are fields, in the same order,
            // because both are indexed by i.
            const QVariant &v = record[i];
            value->type = defs[i].px_ftype;
            // Type and null flag are set before the null test, so an empty value still reaches the
            // library as a complete value of its field's type.
            value->isnull = v.isNull() ? 1 : 0;
            if (v.isNull())
                continue;
            if (v.metaType() == QMetaType::fromType<QByteArray>()) {
                texts[size_t(i)] = v.toByteArray();
                value->value.str.val = texts[size_t(i)].data();
                value->value.str.len = int(texts[size_t(i)].size());
            } else if (v.metaType() == QMetaType::fromType<QDate>()) {
                // Paradox counts days from 0001-01-01 as day 1, and that date has the Julian day
                // 1721426. For example 2004-04-01 is Julian day 2453097, which gives 731672.
                value->value.lval = long(v.toDate().toJulianDay() - 1721425);
            } else if (v.metaType() == QMetaType::fromType<double>()) {
                value->value.dval = v.toDouble();
            } else {
                value->value.lval = long(v.toLongLong());
            }
        }
        // A negative result means the record was not written. Checking it here keeps a
        // half-written file from looking like a fault of the import under test.
        QVERIFY(PX_insert_record(px, values.data()) >= 0);
        for (pxval_t *value : values)
            px->free(px, value);
    }
    // Closing finishes the file while the document still exists; deleting then releases the
    // document. The tests read the file back right after this helper returns, so it has to be
    // complete by then.
    PX_close(px);
    PX_delete(px);
}

// The names differ in case from the table's columns and Note has no counterpart there, so an
// import with these fields works only if it matches by name, ignoring case, and leaves extra
// fields alone. Records written with this list need six values in this order, with a double for
// UseNum.
const QStringList legacyFields{QStringLiteral("id:A20"),   QStringLiteral("READNUM:I"),
                               QStringLiteral("UseNum:N"), QStringLiteral("Note:A10"),
                               QStringLiteral("Dat1:D"),   QStringLiteral("dat2:D")};

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase before the
// others. A slot named after another with _data added fills the table of inputs, and its partner
// then runs once for each row.
class TestMeterTable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void initCreatesTheShippedTable();
    void initRefusesAnExistingOrUnreachablePath();

    void addUserStoresAFirstReading_data();
    void addUserStoresAFirstReading();
    void addUserRefuses_data();
    void addUserRefuses();
    void addUserTellsUsersApartByEveryCharacter_data();
    void addUserTellsUsersApartByEveryCharacter();
    void numbersGoInByTheGridsRule_data();
    void numbersGoInByTheGridsRule();

    void importAppendsEveryRow();
    void importRefusesBadLines_data();
    void importRefusesBadLines();

    void exportWritesQuotedCsv();
    void exportWritesWhatAnUntypedTableHolds();
    void exportThenImportGivesTheSameRows();
    void exportRefusesToOverwriteTheTable();

    void importLegacyAppendsEveryRecord();
    void importLegacyRefuses_data();
    void importLegacyRefuses();
    void importLegacyChecksTheHeader_data();
    void importLegacyChecksTheHeader();

    void checkReportsProblems_data();
    void checkReportsProblems();

    void commandLineExitCodes_data();
    void commandLineExitCodes();
    void everyCommandTakesTheTableOption_data();
    void everyCommandTakesTheTableOption();
    void executableRunsEndToEnd();
    void argumentsAreReadInTheTerminalsEncoding();
    void executableSpeaksTheOperatorsLanguage_data();
    void executableSpeaksTheOperatorsLanguage();
    void errorNamesTheFileItIsAbout_data();
    void errorNamesTheFileItIsAbout();

private:
    // Lives as long as the test object and is shared by the tests that don't keep all their files
    // in a TableFixture folder. File names in it must not clash: missing.db in particular has to
    // stay absent.
    QTemporaryDir m_dir;
};

void TestMeterTable::initTestCase()
{
    // Without a usable temporary folder the later tests would fail for reasons of their own, so a
    // failure here ends the run before they start.
    QVERIFY(m_dir.isValid());
}

// ---- init

void TestMeterTable::initCreatesTheShippedTable()
{
    const TableFixture table{QString()}; // a folder without a table
    initTable(table.path());
    // The query covers the whole of sqlite_master, so a further table, index or trigger in the
    // shipped schema would fail here too, not just a missing one.
    QCOMPARE(
        table.rows(QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY name")),
        QStringList({QStringLiteral("table|readings"), QStringLiteral("index|readings_by_user")}));
    QCOMPARE(shippedSchemaText(), TableFixture::shippedSchema()); // built in, and the same
    QStringList lines;
    // What init creates must satisfy check. A new rule in checkTable therefore needs the shipped
    // schema to follow it, or this test fails.
    QVERIFY(checkTable(table.path(), [&](const QString &line) { lines << line; }));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String("problem")));
}

void TestMeterTable::initRefusesAnExistingOrUnreachablePath()
{
    const TableFixture table{QString()};
    writeFile(table.path(), QByteArray()); // even an empty file is left alone
    QVERIFY_THROWS_EXCEPTION(Error, initTable(table.path()));
    // Throwing is not enough: a size still at 0 shows that no schema was written into the file
    // before the refusal.
    QCOMPARE(QFileInfo(table.path()).size(), 0);

    // The parent folder is missing too, so the file can't be created, and the failed attempt must
    // not leave one behind.
    const QString nowhere = table.folder() + QStringLiteral("/missing/test.db");
    QVERIFY_THROWS_EXCEPTION(Error, initTable(nowhere));
    QVERIFY(!QFileInfo::exists(nowhere));
}

// ---- add-user

void TestMeterTable::addUserStoresAFirstReading_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("row");

    // The expected row reads ID, ReadNum, UseNum, Dat1, Dat2. A first reading has a consumption of
    // 0, Dat1 takes the given date and Dat2 the day of entry.
    QTest::newRow("given date") << "1001"
                                << "1200"
                                << "2004-04-01"
                                << "1001|1200|0|2004-04-01|2024-05-06";
    // An empty date stands for the day of entry, so both date columns come out the same.
    QTest::newRow("today") << "1001"
                           << "1200"
                           << ""
                           << "1001|1200|0|2024-05-06|2024-05-06";
    // A leading blank is accepted and '$' introduces hexadecimal: $4E2 is 4*256 + 14*16 + 2 =
    // 1250. The ID keeps its inner blank and its non-ASCII characters.
    QTest::newRow("reading rule: blank, hex") << "用户 1"
                                              << " $4E2"
                                              << ""
                                              << "用户 1|1250|0|2024-05-06|2024-05-06";
    // Eight hexadecimal digits are taken as a 32-bit pattern, so $80000000 becomes -2147483648.
    // The same magnitude in decimal, 2147483648, is refused in addUserRefuses. The ID "-7" is text
    // and is stored as it stands.
    QTest::newRow("negative pattern") << "-7"
                                      << "$80000000"
                                      << ""
                                      << "-7|-2147483648|0|2024-05-06|2024-05-06";
}

void TestMeterTable::addUserStoresAFirstReading()
{
    QFETCH(QString, id);
    QFETCH(QString, reading);
    QFETCH(QString, date);
    QFETCH(QString, row);
    const TableFixture table;
    // The row of another user shows that addUser refuses by user and not because the table already
    // holds something. The query below leaves this row out.
    table.addReading(QStringLiteral("other"), 5);
    addUser(table.path(), id, reading, date, today);
    QCOMPARE(table.rows(QStringLiteral(
                 "SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings WHERE ID <> 'other'")),
             QStringList{row});
}

void TestMeterTable::addUserRefuses_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("message");

    // The table holds a row for 1001, so this is the case where a valid reading is refused because
    // of the user. The rows after it use 1002, which has no readings, so their refusal can only
    // come from the reading or the date.
    QTest::newRow("user has rows") << "1001"
                                   << "1300"
                                   << ""
                                   << "user '1001' already has readings";
    QTest::newRow("reading not a number") << "1002"
                                          << "12x"
                                          << ""
                                          << "'12x' is not a valid integer value";
    // One more than the largest signed 32-bit number, 2147483647. The reading has to fit that
    // range although an SQLite integer column would hold the larger value.
    QTest::newRow("reading beyond 32 bits") << "1002"
                                            << "2147483648"
                                            << ""
                                            << "'2147483648' is not a valid integer value";
    QTest::newRow("empty reading") << "1002"
                                   << ""
                                   << ""
                                   << "'' is not a valid integer value";
    // The text has the right form and 2004 is a leap year, but February still ends on the 29th, so
    // the calendar has to be checked as well as the pattern.
    QTest::newRow("no such date") << "1002"
                                  << "1"
                                  << "2004-02-30"
                                  << "'2004-02-30' is not a valid date";
    QTest::newRow("date not ISO") << "1002"
                                  << "1"
                                  << "4/1/04"
                                  << "'4/1/04' is not a valid date";
}

void TestMeterTable::addUserRefuses()
{
    QFETCH(QString, id);
    QFETCH(QString, reading);
    QFETCH(QString, date);
    QFETCH(QString, message);
    const TableFixture table;
    table.addReading(QStringLiteral("1001"), 1200);
    try {
        addUser(table.path(), id, reading, date, today);
        // Reached when addUser returned normally. QFAIL doesn't raise an Error, so the handler
        // below can't mistake it for the expected refusal.
        QFAIL("not refused");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    // The one row left is the one added above: a refusal must neither add a row nor remove one.
    QCOMPARE(table.count(), 1);

    // A missing table is an error, and no file appears.
    const QString missing = table.folder() + QStringLiteral("/none.db");
    QVERIFY_THROWS_EXCEPTION(
        Error, addUser(missing, QStringLiteral("1"), QStringLiteral("1"), QString(), today));
    QVERIFY(!QFileInfo::exists(missing));
}

void TestMeterTable::addUserTellsUsersApartByEveryCharacter_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("stored");

    // This character is invisible and is often stripped as a byte order mark when text is
    // converted. Stripping it on lookup but not on storing, or the reverse, would merge two users
    // or let one user in twice; the three rows cover both directions.
    const QString bom(QChar(0xFEFF));
    QTest::newRow("U+FEFF first, the same user") << bom + "1001" << bom + "1001" << false;
    QTest::newRow("U+FEFF first, another user") << "1001" << bom + "1001" << true;
    QTest::newRow("without it, another user") << bom + "1001"
                                              << "1001" << true;
}

// The user is looked up as it is stored: by the engine's text rule, every character its own.
void TestMeterTable::addUserTellsUsersApartByEveryCharacter()
{
    QFETCH(QString, existing);
    QFETCH(QString, id);
    QFETCH(bool, stored);
    const TableFixture table;
    // The existing row carries the reading 1200 and the new one will carry 5, so the counts below
    // can tell them apart even when both have the same ID.
    table.addReading(existing, 1200);
    QString refusal;
    try {
        addUser(table.path(), id, QStringLiteral("5"), QString(), today);
    } catch (const Error &error) {
        refusal = error.message();
    }
    // No message means the user was stored. Comparing the two flags covers the accepted and the
    // refused cases with one line.
    QCOMPARE(refusal.isEmpty(), stored);
    // The ID goes straight into the SQL text, which works because no ID in the data contains a
    // single quote. With the same user on both sides, this finds 0 rows with reading 5 and the
    // total stays at 1.
    QCOMPARE(table.count(QStringLiteral("ID = '%1' AND ReadNum = 5").arg(id)), stored ? 1 : 0);
    QCOMPARE(table.count(), stored ? 2 : 1);
}

void TestMeterTable::numbersGoInByTheGridsRule_data()
{
    QTest::addColumn<QString>("text");
    // The list holds no expected results, since the test compares two conversions with each other;
    // a new text can be added without knowing its outcome. It covers blanks before and after,
    // signs, both hexadecimal prefixes, a fraction, full-width digits and the 64-bit edge, where
    // 9223372036854775807 is the largest value and 9223372036854775808 is one too many.
    for (const char *text : {" 5000000000", "5000000000", "-9223372036854775808",
                             "9223372036854775807", "9223372036854775808", "  -12", "+7",
                             "$FFFFFFFF", " 0x4E2", "$100000000", "1.5", "5 ", "-", "", "１２"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

// A consumption typed into the grid and one in a CSV file go in by one rule: the store's.
void TestMeterTable::numbersGoInByTheGridsRule()
{
    QFETCH(QString, text);
    const ColumnInfo useNum{QStringLiteral("UseNum"), ColumnKind::Integer,
                            QStringLiteral("INTEGER")};
    // Folds the three possible results into one string: the value's text, "none" for a null, or
    // the error's message. The two conversions must therefore agree on the wording of a refusal as
    // well as on the number. A difference in the variant's integer type would not show, because
    // the value is turned into text.
    const auto outcome = [](auto convert) {
        try {
            const QVariant value = convert();
            return value.isNull() ? QStringLiteral("none") : value.toString();
        } catch (const Error &error) {
            return error.message();
        }
    };
    QCOMPARE(outcome([&] { return consumptionFromText(text); }),
             outcome([&] { return convertValue(useNum, QVariant(text)); }));
}

// ---- import

void TestMeterTable::importAppendsEveryRow()
{
    const TableFixture table;
    // A row that is there beforehand shows that the import appends: it must come out first and
    // unchanged in the comparison below.
    table.addReading(QStringLiteral("1000"), 7, QStringLiteral("2003-01-01"));
    const QString csv = table.folder() + QStringLiteral("/in.csv");
    // Header in another order and case, a byte order mark, CRLF, quoted separators, quotes and
    // a line break in a field, blanks kept, 64-bit consumption, no line end at the end.
    writeFile(csv, "\xEF\xBB\xBF"
                   "dat2,Dat1,USENUM,readnum,id\r\n"
                   "2004-04-02,2004-04-01,,1200,\"用户,1\"\r\n"
                   ",,9000000000, $4E2,\"say \"\"hi\"\"\nthere\"\r\n"
                   "\r\n"
                   ",,0,-5, 1003 \r\n"
                   ",,,0,\"\"");
    QStringList problems;
    // Four rows are counted from the five lines after the header that end outside quotes, because
    // the blank one is skipped without being a problem.
    QCOMPARE(importCsv(csv, table.path(), [&](const QString &p) { problems << p; }), 4);
    QCOMPARE(problems, QStringList());
    // Columns are matched by name, so the first data line ends up with its last field as the ID.
    // An empty consumption or date becomes NULL, not 0 or an empty text, while a quoted empty ID
    // stays an empty text. " $4E2" follows the same reading rule as add-user and gives 1250; the
    // blanks around 1003 belong to the ID and stay.
    QCOMPARE(plainRows(table), QStringList({
                                   QStringLiteral("1000|7|0|2003-01-01|2003-01-01"),
                                   QStringLiteral("用户,1|1200|NULL|2004-04-01|2004-04-02"),
                                   QStringLiteral("say \"hi\"\nthere|1250|9000000000|NULL|NULL"),
                                   QStringLiteral(" 1003 |-5|0|NULL|NULL"),
                                   QStringLiteral("|0|NULL|NULL|NULL"),
                               }));
}

void TestMeterTable::importRefusesBadLines_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("error");

    const QByteArray header = "ID,ReadNum,UseNum,Dat1,Dat2\n";
    QTest::newRow("several bad lines, each named")
        << header + "1001,1200,0,2004-04-01,2004-04-02\n"
                    "\"two\nlines\",5,,,\n"
                    "1003,12x,0,2004-04-01,2004-04-01\n"
                    "\n"
                    "1004,1,0,2004-13-01,\n"
                    "1005,1,0\n"
                    "1006,2147483648,1.5,,\n"
                    "1007,1,,,\n"
        << QStringList{QStringLiteral("line 5: ReadNum: '12x' is not a valid integer value"),
                       QStringLiteral("line 7: Dat1: '2004-13-01' is not a valid date"),
                       QStringLiteral("line 8: 3 fields; a row has 5"),
                       QStringLiteral("line 9: ReadNum: '2147483648' is not a valid integer value; "
                                      "UseNum: '1.5' is not a valid integer value")}
        << "nothing imported: 4 rows refused";
    QTest::newRow("a bad row named by the line it starts on")
        << header + "\"a\nb\",x,,,\n1,1,,,\n"
        << QStringList{QStringLiteral("line 2: ReadNum: 'x' is not a valid integer value")}
        << "nothing imported: 1 row refused";
    QTest::newRow("empty reading")
        << header + "1,,,,\n"
        << QStringList{QStringLiteral("line 2: ReadNum: '' is not a valid integer value")}
        << "nothing imported";
    QTest::newRow("short date is not ISO")
        << header + "1,1,,4/1/04,\n"
        << QStringList{QStringLiteral("line 2: Dat1: '4/1/04' is not a valid date")}
        << "nothing imported";
    // The bytes FF and FE can't occur in UTF-8. The problem names the column, so decoding has to
    // be checked field by field and must not quietly put a replacement character into the ID.
    QTest::newRow("not UTF-8") << header + "\xff\xfe,1,,,\n"
                               << QStringList{QStringLiteral("line 2: ID: not UTF-8 text")}
                               << "nothing imported";
    QTest::newRow("quote inside a field")
        << header + "1,1,,,\n2,1\"2,,,\n"
        << QStringList{QStringLiteral("line 3: malformed quoting (a quote inside an "
                                      "unquoted field, or text after a closing quote)")}
        << "nothing imported";
    // The open quote swallows the rest of the file, including the line that begins with 3, so one
    // problem is reported, at the line where the row started.
    QTest::newRow("quoted field not closed")
        << header + "1,1,,,\n\"2,1,,,\n3,1,,,\n"
        << QStringList{QStringLiteral("line 3: a quoted field is not closed")}
        << "nothing imported";
    // From here on the fault lies in the header or in its absence. It is thrown as the error
    // itself and no row is reported, hence the empty problem lists.
    QTest::newRow("unknown column") << QByteArray("ID,ReadNum,UseNum,Dat1,Date2\n1,1,,,\n")
                                    << QStringList() << "line 1: unknown column 'Date2'";
    QTest::newRow("column missing") << QByteArray("ID,ReadNum,UseNum,Dat1\n1,1,,\n")
                                    << QStringList() << "line 1: 4 columns named";
    // Header names are compared without regard to case, so readnum repeats ReadNum even though the
    // spelling differs.
    QTest::newRow("column twice") << QByteArray("ID,ReadNum,UseNum,Dat1,readnum\n") << QStringList()
                                  << "line 1: column 'readnum' named twice";
    QTest::newRow("empty file") << QByteArray() << QStringList() << "has no header row";
}

void TestMeterTable::importRefusesBadLines()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, problems);
    QFETCH(QString, error);
    const TableFixture table;
    table.addReading(QStringLiteral("1000"), 7);
    const QString file = table.folder() + QStringLiteral("/in.csv");
    writeFile(file, csv);
    QStringList reported;
    try {
        importCsv(file, table.path(), [&](const QString &p) { reported << p; });
        QFAIL("not refused");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // The whole list is compared, so the order of the problems and their exact wording count,
    // unlike the error, which only has to contain the given text.
    QCOMPARE(reported, problems);
    QCOMPARE(table.count(), 1); // nothing imported
}

// ---- export

namespace {

// Rows that test the quoting and the column rules at their edges.
const char *edgeRows =
    "INSERT INTO readings VALUES ('1001', 1200, 0, '2004-04-01', '2004-04-02');"
    "INSERT INTO readings VALUES ('用户,\"x\"' || char(13, 10) || 'next', -2147483648, NULL, NULL, "
    "'2004-04-02');"
    "INSERT INTO readings VALUES ('', 2147483647, 9000000000, '2004-02-29', NULL);"
    "INSERT INTO readings VALUES (' pad ', 0, -9000000000, NULL, NULL);";

} // namespace

void TestMeterTable::exportWritesQuotedCsv()
{
    const TableFixture table;
    // The statements contain non-ASCII characters as UTF-8 bytes, so they are decoded explicitly
    // before they go to the engine.
    table.exec(QString::fromUtf8(edgeRows));
    const QString csv = table.folder() + QStringLiteral("/out.csv");
    // An existing file is to be replaced. Any leftover of the old text would break the exact
    // comparison below.
    writeFile(csv, "old content");
    QCOMPARE(exportCsv(table.path(), csv), 4);
    // A null leaves its field empty and an empty text is written as "", so a reader of the file
    // can tell them apart. Separators, quotes, line breaks and outer blanks cause quoting, and an
    // inner quote is doubled. The line break within the ID is written as it is, while rows end in
    // CRLF.
    QCOMPARE(readFile(csv), QByteArray("ID,ReadNum,UseNum,Dat1,Dat2\r\n"
                                       "1001,1200,0,2004-04-01,2004-04-02\r\n"
                                       "\"用户,\"\"x\"\"\r\nnext\",-2147483648,,,2004-04-02\r\n"
                                       "\"\",2147483647,9000000000,2004-02-29,\r\n"
                                       "\" pad \",0,-9000000000,,\r\n"));
}

// A table without the shipped types holds anything: blobs (empty ones too), reals, text that is
// not UTF-8, a NUL inside a text. Each goes out as the driver reads it, byte for byte as before.
void TestMeterTable::exportWritesWhatAnUntypedTableHolds()
{
    // Columns without a declared type have no affinity, so the engine keeps the storage class
    // given in the INSERT. '0012' stays a text with its zeros, where an INTEGER column would turn
    // it into 12.
    const TableFixture table(
        QStringLiteral("CREATE TABLE readings (ID, ReadNum, UseNum, Dat1, Dat2);"));
    table.exec(QString::fromUtf8(
        "INSERT INTO readings VALUES (x'41002C42', 1.5, 1e20, 0.1, -0.0);"
        "INSERT INTO readings VALUES (CAST(x'41FF42' AS TEXT), '0012', 9223372036854775807, 'x', "
        "2.5e-7);"
        "INSERT INTO readings VALUES (x'', '', NULL, 'a' || char(0) || 'b', 1e23);"
        "INSERT INTO readings VALUES ('用户', 3, -1, '2004-04-01', 1e-5);"));
    const QString csv = table.folder() + QStringLiteral("/out.csv");
    QCOMPARE(exportCsv(table.path(), csv), 4);
    // An array and not a pointer, so that sizeof knows the full length: the text contains NUL
    // characters, at which a length found by strlen would stop. The literal is broken after \xBD
    // because the B that follows is a hexadecimal digit and would be read as part of the escape.
    const char expected[] = "ID,ReadNum,UseNum,Dat1,Dat2\r\n"
                            "\"A\0,B\",1.5,1e+20,0.1,0\r\n"
                            "A\xEF\xBF\xBD"
                            "B,0012,9223372036854775807,x,2.5e-07\r\n"
                            "\"\",\"\",,a\0b,1e+23\r\n"
                            "用户,3,-1,2004-04-01,1e-05\r\n";
    // One is taken off for the terminating NUL that the compiler adds. The byte that isn't UTF-8
    // is expected back as U+FFFD, which is EF BF BD, and -0.0 as a plain 0.
    QCOMPARE(readFile(csv), QByteArray(expected, sizeof expected - 1));
}

void TestMeterTable::exportThenImportGivesTheSameRows()
{
    // Lower-case column names and a column more: the five columns go by name, in any case.
    const TableFixture source(QStringLiteral(
        "CREATE TABLE readings (id TEXT NOT NULL, note TEXT, readnum INTEGER NOT NULL, "
        "usenum INTEGER, dat1 DATE, dat2 DATE);"));
    // edgeRows gives its values in the shipped column order, but this table has note in second
    // place. Putting a column list before each VALUES sends the values to the right columns and
    // leaves note null.
    source.exec(QString::fromUtf8(edgeRows).replace(
        QLatin1String("VALUES ("), QLatin1String("(id, readnum, usenum, dat1, dat2) VALUES (")));
    // Enough rows for several read steps.
    source.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO readings (id, readnum, usenum, dat1, dat2) "
        "SELECT 'u' || (i % 97), i, i - 1, date('2004-01-01', '+' || (i % 900) || ' days'), NULL "
        "FROM n;"));
    // Removes the readings 3, 1003 and so on up to 9003, ten rows, and none of the edge rows
    // match. That leaves 4 + 10000 - 10 = 9994 rows, so an export that goes through the table by
    // rowid must neither stop at a gap nor lose a row after one.
    source.exec(
        QStringLiteral("DELETE FROM readings WHERE readnum % 1000 = 3;")); // holes in the rowids

    const QString csv = source.folder() + QStringLiteral("/out.csv");
    const qint64 exported = exportCsv(source.path(), csv);
    // The expected number is counted from the table, so the rows above can be changed without
    // touching this line.
    QCOMPARE(exported, qint64(source.count()));

    // The target has the shipped schema, so the rows pass from one column order to another on the
    // way.
    const TableFixture target;
    QStringList problems;
    QCOMPARE(importCsv(csv, target.path(), [&](const QString &p) { problems << p; }), exported);
    QCOMPARE(problems, QStringList());
    // Both sides are read in rowid order, so the comparison also requires that export writes rows
    // in that order and import appends them in file order. The source is queried here directly
    // because its columns are in another order and typedRows is meant for the shipped names.
    QCOMPARE(typedRows(target),
             source.rows(QStringLiteral(
                 "SELECT id, readnum, usenum, dat1, dat2, typeof(id), typeof(readnum), "
                 "typeof(usenum), typeof(dat1), typeof(dat2) FROM readings ORDER BY rowid")));
}

void TestMeterTable::exportRefusesToOverwriteTheTable()
{
    const TableFixture table;
    table.addReading(QStringLiteral("1001"), 1200);
    // The raw bytes are kept, not the rows, so a refusal that comes after the file was already
    // opened and cut would be noticed.
    const QByteArray before = readFile(table.path());
    QVERIFY_THROWS_EXCEPTION(Error, exportCsv(table.path(), table.path()));
    QCOMPARE(readFile(table.path()), before);
}

// ---- import-legacy

void TestMeterTable::importLegacyAppendsEveryRecord()
{
    const TableFixture table;
    table.addReading(QStringLiteral("1000"), 7, QStringLiteral("2003-01-01"));
    const QString legacy = table.folder() + QStringLiteral("/legacy.db");
    // Values follow legacyFields. The first record has an empty UseNum, which must become NULL,
    // while 0.0 in the second becomes 0. The third holds 9000000000.0, a whole number beyond 32
    // bits that a Paradox number field stores as a double. Its reading is the largest allowed, and
    // its date is the leap day of 2000.
    writeParadox(legacy, legacyFields,
                 {
                     // "用户1" in code page 936
                     {QByteArray("\xD3\xC3\xBB\xA7"
                                 "1"),
                      1200, QVariant(), QByteArray("n"), QDate(2004, 4, 1), QDate(2004, 4, 2)},
                     {QByteArray("1002"), -5, 0.0, QVariant(), QVariant(), QDate(2004, 4, 2)},
                     {QByteArray("1003"), 2147483647, 9000000000.0, QByteArray("n"),
                      QDate(2000, 2, 29), QDate(2000, 3, 1)},
                 });
    const QByteArray before = readFile(legacy);

    QStringList problems;
    QCOMPARE(importLegacy(legacy, table.path(), [&](const QString &p) { problems << p; }), 3);
    QCOMPARE(problems, QStringList());
    // The code page bytes come out as Unicode text, empty dates as NULL, and the content of Note
    // appears nowhere. The records follow the row that was there before, in the order they have in
    // the legacy file.
    QCOMPARE(plainRows(table),
             QStringList({
                 QStringLiteral("1000|7|0|2003-01-01|2003-01-01"),
                 QStringLiteral("用户1|1200|NULL|2004-04-01|2004-04-02"),
                 QStringLiteral("1002|-5|0|NULL|2004-04-02"),
                 QStringLiteral("1003|2147483647|9000000000|2000-02-29|2000-03-01"),
             }));
    QCOMPARE(readFile(legacy), before); // the legacy file is only read
}

void TestMeterTable::importLegacyRefuses_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<QVariantList>>("records");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("error");

    // Its six values follow legacyFields. It is used on both sides of the bad records to show that
    // reading goes on after a problem.
    const QVariantList good{QByteArray("1"),  1, 0.0, QVariant(), QDate(2004, 4, 1),
                            QDate(2004, 4, 1)};
    // Records are numbered from 1, so the bad ones are 2 and 4. A number field may hold a
    // fraction, but 2.5 has no whole consumption to become and is refused, where 0.0 in the good
    // record is accepted. Records 1 and 3 are not kept either.
    QTest::newRow("bad records, each named")
        << legacyFields
        << QList<QVariantList>{good,
                               {QByteArray("2"), QVariant(), 0.0, QVariant(), QVariant(),
                                QVariant()},
                               good,
                               {QByteArray("4"), 1, 2.5, QVariant(), QVariant(), QVariant()}}
        << QStringList{QStringLiteral("record 2: ReadNum: the reading is empty"),
                       QStringLiteral("record 4: UseNum: 2.5 is not a whole number")}
        << "nothing imported: 2 rows refused";
    QTest::newRow("a field missing")
        << QStringList{QStringLiteral("ID:A10"), QStringLiteral("ReadNum:I"),
                       QStringLiteral("UseNum:I"), QStringLiteral("Dat1:D")}
        << QList<QVariantList>{{QByteArray("1"), 1, 0, QDate(2004, 4, 1)}} << QStringList()
        << "has no field Dat2";
    // There are no records here, so the refusal has to come from the declared type of the field
    // before any value is read.
    QTest::newRow("a date kept as a number")
        << QStringList{QStringLiteral("ID:A10"), QStringLiteral("ReadNum:I"),
                       QStringLiteral("UseNum:I"), QStringLiteral("Dat1:I"),
                       QStringLiteral("Dat2:D")}
        << QList<QVariantList>() << QStringList() << "field Dat1 of";
    // An empty field list tells the test to write a file of plain bytes in place of calling
    // writeParadox.
    QTest::newRow("not a Paradox file")
        << QStringList() << QList<QVariantList>() << QStringList() << "is not a Paradox table";
}

void TestMeterTable::importLegacyRefuses()
{
    QFETCH(QStringList, fields);
    QFETCH(QList<QVariantList>, records);
    QFETCH(QStringList, problems);
    QFETCH(QString, error);
    const TableFixture table;
    table.addReading(QStringLiteral("1000"), 7);
    const QString legacy = table.folder() + QStringLiteral("/legacy.db");
    // The filler is 4096 bytes long, so the file is not refused merely for being too short to hold
    // a header.
    if (fields.isEmpty())
        writeFile(legacy, QByteArray(4096, 'x'));
    else
        writeParadox(legacy, fields, records);
    QStringList reported;
    try {
        importLegacy(legacy, table.path(), [&](const QString &p) { reported << p; });
        QFAIL("not refused");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    QCOMPARE(reported, problems);
    QCOMPARE(table.count(), 1);
}

void TestMeterTable::importLegacyChecksTheHeader_data()
{
    // A good file of 3 records with header bytes changed: at `offset`, little-endian `value`
    // over `size` bytes; size 0 cuts the file to `value` bytes.
    QTest::addColumn<int>("offset");
    // Size 0 selects cutting over patching, so one set of columns serves both kinds of damage.
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("problems");

    // Four bytes are overwritten from offset 6, low byte first: FF FF FF 7F. The expected text
    // gives the number in full, which shows that the count was compared with what the file can
    // hold.
    QTest::newRow("record count 2^31-1")
        << 6 << 4 << qint64(0x7fffffff)
        << "the header counts 2147483647 records, but the file holds at most" << QStringList();
    // With the top bit set the count must still be read as unsigned. As a signed 32-bit number it
    // would be -1 and could slip below an upper limit.
    QTest::newRow("record count 2^32-1")
        << 6 << 4 << qint64(0xffffffff) << "the header counts 4294967295 records" << QStringList();
    QTest::newRow("header size beyond the file")
        << 2 << 2 << qint64(0xffff) << "the header gives a header size of 65535 bytes"
        << QStringList();
    QTest::newRow("header size 0")
        << 2 << 2 << qint64(0) << "the header gives a header size of 0 bytes" << QStringList();
    QTest::newRow("block size 0") << 5 << 1 << qint64(0) << "the header gives a block size of 0 KB"
                                  << QStringList();
    QTest::newRow("block size 255 KB")
        << 5 << 1 << qint64(255) << "the header gives a block size of 255 KB" << QStringList();
    QTest::newRow("record size 0")
        << 0 << 2 << qint64(0) << "the header gives a record size of 0 bytes" << QStringList();
    QTest::newRow("cut inside the header")
        << 0 << 0 << qint64(50) << "shorter than a header" << QStringList();
    // A value of -1 has the test cut 2048 bytes off the end, which takes away the block with the
    // three records. The header still counts 3, but the file has no room for any.
    QTest::newRow("cut to the header")
        << 0 << 0 << qint64(-1) << "but the file holds at most 0" << QStringList();
    // The file has three records and the header is made to count 40. Records 4 to 13 are the ten
    // that can't be read, after which the import gives up and reports 14 to 40 in one line. The
    // texts are beginnings, since a reason follows the colon.
    QStringList unreadable;
    for (int r = 4; r <= 13; ++r)
        unreadable << QStringLiteral("record %1: cannot be read: ").arg(r);
    unreadable << QStringLiteral(
        "records 14 to 40: not read: the import stops after 10 records that can't be read");
    // A count of 40 passes the check against the file size, so this case gets as far as reading
    // records, unlike the larger counts above.
    QTest::newRow("more records counted than written")
        << 6 << 4 << qint64(40) << "nothing imported" << unreadable;
}

void TestMeterTable::importLegacyChecksTheHeader()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(qint64, value);
    QFETCH(QString, error);
    QFETCH(QStringList, problems);
    const TableFixture table;
    const QString legacy = table.folder() + QStringLiteral("/legacy.db");
    const QVariantList good{QByteArray("1"),  1, 0.0, QVariant(), QDate(2004, 4, 1),
                            QDate(2004, 4, 1)};
    writeParadox(legacy, legacyFields, {good, good, good});
    QByteArray bytes = readFile(legacy);
    // A value of 0 or more is the new length itself, such as 50 bytes; a negative one means all
    // but the last 2048 bytes.
    if (size == 0)
        bytes.truncate(value >= 0 ? value : bytes.size() - 2048);
    // Writes the low byte first. For the value 0xffff and size 2 at offset 2, bytes 2 and 3 both
    // become FF. With size 0 the loop does nothing, so a file that was cut is not patched as well.
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
    writeFile(legacy, bytes);

    QStringList reported;
    QElapsedTimer clock;
    clock.start();
    try {
        importLegacy(legacy, table.path(), [&](const QString &p) { reported << p; });
        QFAIL("not refused");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // A header counting billions of records must not be walked record by record: that would
    // take far longer than this, and reading the few records there are never does.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    // The lengths are compared first because the loop below uses one index for both lists.
    QCOMPARE(reported.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(reported[i].startsWith(problems[i]), qPrintable(reported[i]));
    // The three good records were readable in the case with 40 counted, yet none may stay in the
    // table.
    QCOMPARE(table.count(), 0);
}

// ---- check

void TestMeterTable::checkReportsProblems_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("problems");

    // Name and spelling differ from the shipped index, but the columns and their order are the
    // same. The check has to go by what the index covers.
    const QString index = QStringLiteral("CREATE INDEX by_user ON readings (id, readnum);");
    QTest::newRow("lower-case names, other index name, more columns")
        << QStringLiteral("CREATE TABLE readings (id TEXT, readnum INTEGER, usenum INTEGER, "
                          "dat1 DATE, dat2 DATE, note TEXT);") +
               index
        << QStringList();
    QTest::newRow("no index")
        << QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, "
                          "Dat1 DATE, Dat2 DATE);")
        << QStringList{QStringLiteral("problem: no index on (ID, ReadNum)")};
    // An index is searched from its first column, so one that begins with ReadNum doesn't lead to
    // a user's rows. The same two columns in this order therefore count as no index.
    QTest::newRow("index in the other order")
        << QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 "
                          "DATE, Dat2 DATE);"
                          "CREATE INDEX x ON readings (ReadNum, ID);")
        << QStringList{QStringLiteral("problem: no index on (ID, ReadNum)")};
    // A TEXT column keeps the readings as text, where '900' sorts after '1200'. Both findings are
    // expected, the declared type first and then the stored values, and the row count is for the
    // table while the example is its first bad row.
    QTest::newRow("readings kept as text")
        << QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum TEXT, UseNum INTEGER, Dat1 "
                          "DATE, Dat2 DATE);") +
               index +
               QStringLiteral("INSERT INTO readings VALUES ('1', '1200', 0, NULL, NULL), ('1', "
                              "'900', 0, NULL, NULL);")
        << QStringList{QStringLiteral("problem: column ReadNum is declared 'TEXT'; it must be an "
                                      "integer type (INTEGER)"),
                       QStringLiteral("problem: 2 rows hold a reading that is not a 32-bit whole "
                                      "number (first: rowid 1, "
                                      "user '1', reading '1200')")};
    // 4294967296 is 2^32. The column type is right and SQLite stores the value without complaint,
    // so the fault can only be found by looking at the rows.
    QTest::newRow("reading beyond 32 bits")
        << QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 "
                          "DATE, Dat2 DATE);") +
               index +
               QStringLiteral("INSERT INTO readings VALUES ('7', 4294967296, 0, NULL, NULL);")
        << QStringList{QStringLiteral(
               "problem: 1 rows hold a reading that is not a 32-bit whole number (first: rowid 1, "
               "user '7', reading '4294967296')")};
    QTest::newRow("column missing")
        << QStringLiteral(
               "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE);") +
               index
        << QStringList{QStringLiteral("problem: column Dat2 is missing")};
    QTest::newRow("no readings table")
        << QStringLiteral("CREATE TABLE other (x);")
        << QStringList{QStringLiteral("problem: table readings: no such table: readings")};
    // WAL mode is recorded in the database file, so it is still in force when checkTable opens the
    // file on a connection of its own.
    QTest::newRow("WAL journal") << TableFixture::shippedSchema() +
                                        QStringLiteral("PRAGMA journal_mode = WAL;")
                                 << QStringList{QStringLiteral("problem: journal mode is WAL")};
}

void TestMeterTable::checkReportsProblems()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, problems);
    const TableFixture table(sql);
    QStringList lines;
    // The return value must agree with the report: true exactly when no problem is expected.
    QCOMPARE(checkTable(table.path(), [&](const QString &line) { lines << line; }),
             problems.isEmpty());
    // Whatever doesn't begin with "ok: " counts as a problem here. A new kind of line from
    // checkTable, even a harmless one, would have to use that prefix or be expected in the data.
    QStringList found;
    for (const QString &line : lines)
        if (!line.startsWith(QLatin1String("ok: ")))
            found << line;
    QCOMPARE(found.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(found[i].startsWith(problems[i]), qPrintable(found[i]));
}

// ---- the command line

void TestMeterTable::commandLineExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // expected in stdout, or stderr when it starts with "err:"

    // Under the shared folder, but no test creates it. The rows that use it expect a failure to
    // open, so a command that created the file on opening would fail them.
    const QString missing = m_dir.filePath(QStringLiteral("missing.db"));
    // Exit code 2 is for a command line that can't be understood, 1 for a command that was
    // understood and refused, and 0 for success or help.
    QTest::newRow("no command")
        << QStringList() << 2
        << "err:Usage: meter-table [--table PATH | --server CONNINFO] COMMAND";
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << "Exit codes: 0 done, 1 refused";
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("drop")} << 2 << "err:unknown command 'drop'";
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("check"), QStringLiteral("--force")} << 2
        << "err:meter-table check: Unknown option 'force'";
    // One file name is accepted by export, so of a, b and c it is the second that is reported, and
    // the third is not reached.
    QTest::newRow("too many") << QStringList{QStringLiteral("export"), QStringLiteral("a"),
                                             QStringLiteral("b"), QStringLiteral("c")}
                              << 2 << "err:unexpected argument 'b'";
    QTest::newRow("too few") << QStringList{QStringLiteral("add-user"), QStringLiteral("1")} << 2
                             << "err:too few arguments";
    // Help has to work without a table and without the command's required arguments, so it must be
    // handled before arguments are counted.
    for (const char *command : {"init", "add-user", "import", "export", "import-legacy", "check"})
        QTest::addRow("%s --help", command)
            << QStringList{QString::fromLatin1(command), QStringLiteral("--help")} << 0
            << QStringLiteral("Usage: meter-table %1 ").arg(QString::fromLatin1(command));
    QTest::newRow("missing table")
        << QStringList{QStringLiteral("check"), QStringLiteral("--table"), missing} << 1
        << "err:meter-table: unable to open database file";
    // The option stands between the command and its arguments. The path must not be counted as one
    // of them, or the error would be about the arguments instead of the file.
    QTest::newRow("add-user, table option")
        << QStringList{QStringLiteral("add-user"), QStringLiteral("--table"), missing,
                       QStringLiteral("1"), QStringLiteral("1")}
        << 1 << "err:meter-table: unable to open database file";
}

void TestMeterTable::commandLineExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    // The program's name comes first, as in argv, so the arguments under test start at index 1.
    QCOMPARE(runMeterTable(QStringList{QStringLiteral("meter-table")} + arguments, out, err),
             exitCode);
    out.flush();
    err.flush();
    // The prefix "err:" is four characters long and is dropped before the search.
    if (output.startsWith(QLatin1String("err:")))
        QVERIFY2(errText.contains(output.mid(4)), qPrintable(errText));
    else
        QVERIFY2(outText.contains(output), qPrintable(outText));
}

// Each command works on the table that --table names (or -t): "{table}" in the arguments.
void TestMeterTable::everyCommandTakesTheTableOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rowsAfter"); // the named table's rows afterwards
    QTest::addColumn<QString>("said");          // in stdout, or in the exported file for export

    // The path isn't known when this data is built, because each run makes a new fixture. The test
    // puts the real path in place of this marker.
    const QString table = QStringLiteral("{table}");
    const QString first = QStringLiteral("1001|1200|0|2004-04-01|2004-04-01");
    QTest::newRow("init") << QStringList{QStringLiteral("init"), QStringLiteral("--table"), table}
                          << QStringList() << "created ";
    // The date given is Dat1. Dat2 is the day of the run, since runMeterTable has no parameter for
    // today, so the expected row asks the system for it.
    QTest::newRow("add-user") << QStringList{QStringLiteral("add-user"),
                                             QStringLiteral("-t"),
                                             table,
                                             QStringLiteral("1002"),
                                             QStringLiteral("5"),
                                             QStringLiteral("2004-04-02")}
                              << QStringList{first, QStringLiteral("1002|5|0|2004-04-02|") +
                                                        QDate::currentDate().toString(Qt::ISODate)}
                              << "user '1002': first reading 5 stored";
    QTest::newRow("import") << QStringList{QStringLiteral("import"), QStringLiteral("--table"),
                                           table, QStringLiteral("in.csv")}
                            << QStringList{first, QStringLiteral("1003|6|NULL|NULL|NULL")}
                            << "imported 1 row";
    QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("out.csv"),
                                           QStringLiteral("--table"), table}
                            << QStringList{first} << "1001,1200,0,2004-04-01,2004-04-01\r\n";
    QTest::newRow("import-legacy")
        << QStringList{QStringLiteral("import-legacy"), QStringLiteral("--table"), table,
                       QStringLiteral("legacy.db")}
        << QStringList{first, QStringLiteral("1004|7|NULL|NULL|NULL")} << "imported 1 row";
    // Here the marker is part of a longer argument, so this row covers the joined form of the
    // option with '='.
    QTest::newRow("check") << QStringList{QStringLiteral("check"),
                                          QStringLiteral("--table=") + table}
                           << QStringList{first} << "ok: ";
}

void TestMeterTable::everyCommandTakesTheTableOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rowsAfter);
    QFETCH(QString, said);
    // After the command, and before it ("meter-table -t FILE check"), as the page says.
    for (const bool before : {false, true}) {
        // init must find a folder without a table, while the other commands start with the one row
        // that the expected lists call first.
        const bool creates = arguments[0] == QLatin1String("init");
        const TableFixture table(creates ? QString() : TableFixture::shippedSchema());
        if (!creates)
            table.exec(QStringLiteral(
                "INSERT INTO readings VALUES ('1001', 1200, 0, '2004-04-01', '2004-04-01')"));
        const QString folder = table.folder() + QLatin1Char('/');
        // Both input files are written for every command, needed or not, so the preparation stays
        // the same for all of them.
        writeFile(folder + QStringLiteral("in.csv"), "ID,ReadNum,UseNum,Dat1,Dat2\n1003,6,,,\n");
        writeParadox(folder + QStringLiteral("legacy.db"),
                     {QStringLiteral("ID:A10"), QStringLiteral("ReadNum:I"),
                      QStringLiteral("UseNum:I"), QStringLiteral("Dat1:D"),
                      QStringLiteral("Dat2:D")},
                     {{QByteArray("1004"), 7, QVariant(), QVariant(), QVariant()}});
        // A fresh copy for each pass, because the two passes use different fixtures and so
        // different paths.
        QStringList line = arguments;
        // File names are made absolute because the child folder is not the working directory.
        // legacy.db is compared as a whole name: testing for the ending .db could catch the
        // table's own path and put the folder in front of it twice.
        for (QString &argument : line) {
            argument.replace(QLatin1String("{table}"), table.path());
            if (argument.endsWith(QLatin1String(".csv")) || argument == QLatin1String("legacy.db"))
                argument.prepend(folder);
        }
        // For "import --table PATH in.csv" the search stops at index 2, the length is 2 and the
        // option starts at 1, which gives "--table PATH import in.csv". For "check --table=PATH"
        // the argument is longer than the path, so the length is 1 and that one argument moves to
        // the front. The search has no other end, so each data row must name the table.
        if (before) { // "-t PATH", "--table PATH" or "--table=PATH"
            qsizetype option = 0;
            while (!line[option].endsWith(table.path()))
                ++option;
            const qsizetype length = line[option] == table.path() ? 2 : 1;
            option -= length - 1;
            line = line.mid(option, length) + line.mid(0, option) + line.mid(option + length);
        }

        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        QCOMPARE(runMeterTable(QStringList{QStringLiteral("meter-table")} + line, out, err), 0);
        out.flush();
        err.flush();
        // A command that succeeds writes nothing to stderr.
        QCOMPARE(errText, QString());
        // With a file name, export puts the rows into that file, so its content is checked there
        // and not in stdout.
        const QString shown = arguments[0] == QLatin1String("export")
                                  ? QString::fromUtf8(readFile(folder + QStringLiteral("out.csv")))
                                  : outText;
        QVERIFY2(shown.contains(said), qPrintable(shown));
        QCOMPARE(plainRows(table), rowsAfter);
    }
}

void TestMeterTable::executableRunsEndToEnd()
{
    const QString path = m_dir.filePath(QStringLiteral("end-to-end.db"));
    // Gives the exit code, or -1 when the program didn't start, didn't finish in time or crashed.
    // No test here expects -1, so such a run can't pass for an ordinary refusal.
    const auto run = [&](const QStringList &arguments, QByteArray *out = nullptr,
                         QByteArray *err = nullptr) {
        QProcess process;
        process.start(QStringLiteral(METER_TABLE_EXE), arguments);
        if (!process.waitForFinished(60000)) {
            // A process that is still running is ended and waited for before the QProcess object
            // goes out of scope.
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--table"), path}), 0);
    QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("-t"), path, QStringLiteral("1001"),
                  QStringLiteral("1200"), QStringLiteral("2004-04-01")}),
             0);
    const QString csv = m_dir.filePath(QStringLiteral("bad.csv"));
    writeFile(csv, "ID,ReadNum,UseNum,Dat1,Dat2\n1002,5,,,\n1003,x,,,\n");
    QByteArray err;
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--table"), path, csv}, nullptr, &err),
             1);
    QVERIFY2(err.contains("line 3: ReadNum: 'x' is not a valid integer value"), err.constData());
    QByteArray out;
    // Without a file name export writes to stdout. The comparison stops after Dat1, because Dat2
    // is the day of the run.
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--table"), path}, &out), 0);
    QVERIFY2(out.startsWith("ID,ReadNum,UseNum,Dat1,Dat2\r\n1001,1200,0,2004-04-01,"),
             out.constData());
    // The header and one row, each with its line end. User 1002 from the refused file would make
    // it three.
    QCOMPARE(out.count('\n'), 2);
    QCOMPARE(run({QStringLiteral("check"), QStringLiteral("--table"), path}), 0);
}

// A clerk's terminal in GB18030: the users are stored as typed, each its own; bytes that are not
// GB18030 text are refused before anything is stored.
void TestMeterTable::argumentsAreReadInTheTerminalsEncoding()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the command line over as UTF-16: no argument is decoded by a locale");
#endif
    // The locale is made for the test, in a folder of its own (glibc's LOCPATH).
    const QString locales = m_dir.filePath(QStringLiteral("locales"));
    // The folder must exist before localedef runs, since the locale is written into it under the
    // name that LC_ALL uses later.
    QVERIFY(QDir().mkpath(locales));
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                     QStringLiteral("GB18030"), locales + QStringLiteral("/zh_CN.GB18030")});
    if (!localedef.waitForFinished(120000) || localedef.exitStatus() != QProcess::NormalExit ||
        localedef.exitCode() > 1) // 1: made, with warnings
        QSKIP("localedef can't make a zh_CN.GB18030 locale here (package locales, with "
              "/usr/share/i18n, is needed)");

    const TableFixture table;
    // Arguments as the terminal sends them: the shell's printf writes the GB18030 bytes.
    const auto addUser = [&](const QByteArray &id, QByteArray *err) {
        // The arguments can't go through QProcess as text: it would encode them by the locale of
        // the test, not of the simulated terminal.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LOCPATH makes the C library find the locale made above, and LC_ALL overrides whatever
        // LANG or LC_CTYPE the test itself was started with. Both are needed, or the program would
        // decode its arguments differently.
        environment.insert(QStringLiteral("LOCPATH"), locales);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.GB18030"));
        process.setProcessEnvironment(environment);
        // The shell receives the program as $0 and the table as $1, and printf turns the octal
        // escapes into raw bytes. In this string %1 is filled by arg with the escapes, while "$1"
        // is left for the shell. exec replaces the shell, so the exit code is that of meter-table.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec \"$0\" add-user --table \"$1\" \"$(printf '%1')\" 100")
                           .arg(QString::fromLatin1(id)),
                       QStringLiteral(METER_TABLE_EXE), table.path()});
        if (!process.waitForFinished(60000))
            return -1;
        *err = process.readAllStandardError();
        return process.exitCode();
    };
    QByteArray err;
    QCOMPARE(addUser("\\325\\305\\310\\375", &err), 0); // 张三
    QCOMPARE(err, QByteArray());
    // A second user with a different name must be accepted. If both names were decoded to the same
    // replacement characters, this one would be refused as already known.
    QCOMPARE(addUser("\\300\\356\\313\\304", &err), 0); // 李四
    QCOMPARE(table.rows(QStringLiteral("SELECT ID FROM readings ORDER BY rowid")),
             QStringList({QStringLiteral("张三"), QStringLiteral("李四")}));
    // The arguments are add-user, --table, the path and the ID, so the bytes in question are
    // argument 4, as the message says. The exit code is 2, since the command line itself can't be
    // read. The message is decoded as UTF-8 here although the locale is GB18030.
    QCOMPARE(addUser("\\377\\377", &err), 2); // not GB18030
    // In the locale's language: the refusal is meter-table's own text.
    QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("参数 4 被拒绝：不是 GB18030 文本")),
             err.constData());
    // The two accepted users and nothing for the refused one.
    QCOMPARE(table.count(), 2);
}

// The installed program's texts follow LANG: its own from its catalogue, the option list's
// headings from Qt's. "err:" marks texts on stderr.
void TestMeterTable::executableSpeaksTheOperatorsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");

    // Two languages stand for the two cases: the built-in texts and a translated catalogue.
    const QString c = QStringLiteral("C"), chinese = QStringLiteral("zh_CN.UTF-8");
    QTest::newRow("help, C")
        << c << QStringList{QStringLiteral("--help")} << 0
        << QStringList{
               QStringLiteral("Usage: meter-table [--table PATH | --server CONNINFO] COMMAND"),
               QStringLiteral("Enter a user's first reading.")};
    QTest::newRow("help, zh_CN")
        << chinese << QStringList{QStringLiteral("--help")} << 0
        << QStringList{
               QStringLiteral("用法：meter-table [--table PATH | --server CONNINFO] 命令 [参数]"),
               QStringLiteral("录入用户的首次读数。"), QStringLiteral("退出码：0 完成")};
    // The last text belongs to the help option and the others to the command, so a catalogue that
    // covers only part of the page would be noticed.
    QTest::newRow("command help, zh_CN")
        << chinese << QStringList{QStringLiteral("add-user"), QStringLiteral("--help")} << 0
        << QStringList{QStringLiteral("用法：meter-table add-user"),
                       QStringLiteral("表的使用者，按原样使用"),
                       QStringLiteral("说明本命令的用法。")};
    // The line end is part of the expected text, so the hint has to follow directly on the line
    // after the error.
    QTest::newRow("unknown command, C")
        << c << QStringList{QStringLiteral("bogus")} << 2
        << QStringList{QStringLiteral("err:meter-table: unknown command 'bogus'\n"
                                      "Try 'meter-table --help'.\n")};
    QTest::newRow("unknown command, zh_CN")
        << chinese << QStringList{QStringLiteral("bogus")} << 2
        << QStringList{QStringLiteral("err:meter-table: 未知命令 'bogus'\n"
                                      "请运行 'meter-table --help' 查看用法。\n")};
}

void TestMeterTable::executableSpeaksTheOperatorsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
#ifdef Q_OS_WIN
    if (!language.startsWith(QLatin1Char('C')))
        QSKIP("Windows takes the language from its own settings, not from LANG");
#endif
    QProcess process;
    // The language is set for the child alone. The test's own environment and its own messages
    // stay as they were.
    process.setProcessEnvironment(environmentSpeaking(language));
    process.start(QStringLiteral(METER_TABLE_EXE), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    for (const QString &text : said) {
        if (text.startsWith(QLatin1String("err:")))
            QVERIFY2(err.contains(text.mid(4)), qPrintable(err));
        else
            QVERIFY2(out.contains(text), qPrintable(out));
    }
}

// A table file that can't be made, opened or written: stderr gives the error's own text first,
// then a line that names the file and says whether it, its folder or the share is the problem,
// in the operator's language.
void TestMeterTable::errorNamesTheFileItIsAbout_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments"); // %1: the table's path
    // The first line, exactly (the engine may say either where both are listed); the first
    // line's start where it ends in the system's own reason.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("second"); // %1: the table's path, %2: its folder

    const QString c = QStringLiteral("C"), chinese = QStringLiteral("zh_CN.UTF-8");
    const QStringList init{QStringLiteral("init"), QStringLiteral("--table"), QStringLiteral("%1")};
    const QStringList check{QStringLiteral("check"), QStringLiteral("--table"),
                            QStringLiteral("%1")};
    // User 1002 is not in the table, which holds 1001. The command therefore can't be refused for
    // an existing user and gets as far as writing.
    const QStringList addUser{QStringLiteral("add-user"), QStringLiteral("--table"),
                              QStringLiteral("%1"), QStringLiteral("1002"), QStringLiteral("7")};
    // The engine gives this same text for a missing folder and for a missing file. The second line
    // is what tells the operator which of them it is.
    const QStringList cantOpen{QStringLiteral("unable to open database file")};
    const QStringList cantWrite{QStringLiteral("attempt to write a readonly database"),
                                QStringLiteral("unable to open database file")};
    // The second line is compared as a whole, so these texts must be changed together with the
    // program's messages and their translation.
    const QString noFolder = QStringLiteral(
        "The folder %2 of the table %1 does not exist: an administrator makes it, writable for "
        "every clerk who records, and prepares the table with meter-table init.");
    const QString noFolderZh = QStringLiteral(
        "读数表 %1 的文件夹 %2 不存在：请管理员建立该文件夹，让每个录入员都可以写入，并用 "
        "meter-table init 准备读数表。");

    // This first line ends in a colon and a blank, which tells the test to compare its beginning:
    // the reason after it comes from the operating system and varies.
    QTest::newRow("init without the folder, C")
        << c << "no folder" << init << QStringList{QStringLiteral("cannot create %1: ")}
        << noFolder;
    QTest::newRow("init without the folder, zh_CN")
        << chinese << "no folder" << init << QStringList{QStringLiteral("无法建立 %1：")}
        << noFolderZh;
    QTest::newRow("check without the folder, zh_CN")
        << chinese << "no folder" << check << cantOpen << noFolderZh;
    QTest::newRow("check without the file, C")
        << c << "no file" << check << cantOpen
        << QStringLiteral("There is no table file %1: an administrator prepares it with "
                          "meter-table init and gives every user a first reading with "
                          "meter-table add-user.");
    QTest::newRow("check without the file, zh_CN")
        << chinese << "no file" << check << cantOpen
        << QStringLiteral("没有读数表文件 %1：请管理员用 meter-table init 准备读数表，并用 "
                          "meter-table add-user 为每个用户录入首次读数。");
    // The first line is the engine's own English text in both languages; the line after it is the
    // part that gets translated.
    QTest::newRow("check of a text file, C")
        << c << "text" << check << QStringList{QStringLiteral("file is not a database")}
        << QStringLiteral("%1 is not a readings table: it is not an SQLite database.");
    QTest::newRow("check of a text file, zh_CN")
        << chinese << "text" << check << QStringList{QStringLiteral("file is not a database")}
        << QStringLiteral("%1 不是读数表：它不是 SQLite 数据库。");
    // The table file itself is left as it was and the folder alone is protected. Storing a row
    // needs the folder because of the journal, so reading could still work where this fails.
    QTest::newRow("add-user in a folder it can't write, C")
        << c << "folder not writable" << addUser << cantWrite
        << QStringLiteral("The folder %2 can't be written by this user: SQLite writes its "
                          "journal beside the table while it stores a row. An administrator "
                          "makes the folder writable for every clerk who records.");
    QTest::newRow("add-user in a folder it can't write, zh_CN")
        << chinese << "folder not writable" << addUser << cantWrite
        << QStringLiteral("当前用户不能写入文件夹 %2：SQLite 存入一行时要在读数表旁边写日志文件。"
                          "请管理员让每个录入员都可以写入该文件夹。");
}

void TestMeterTable::errorNamesTheFileItIsAbout()
{
    QFETCH(QString, language);
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, first);
    QFETCH(QString, second);
#ifdef Q_OS_WIN
    if (language != QLatin1String("C"))
        QSKIP("Windows takes the language from its own settings, not from LANG");
    if (QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("can't write")))
        QSKIP("Wine, run by root here, lets any user write a folder whatever its attributes");
#endif

    const TableFixture table;
    table.addReading(QStringLiteral("1001"), 100);
    QString path = table.path();
    // Declared after the table, so on an early return it is destroyed before the fixture, whose
    // folder could not be removed while it is still protected.
    std::unique_ptr<WriteProtection> protection;
    if (setup == QLatin1String("no folder")) {
        path = table.folder() + QStringLiteral("/missing/test.db");
    } else if (setup == QLatin1String("no file")) {
        // The fixture's table has to be gone for this case, so the removal is checked: with the
        // file in place, check would simply succeed.
        QVERIFY(QFile::remove(path));
    } else if (setup == QLatin1String("text")) {
        QVERIFY(QFile::remove(path));
        // Any plain text would do, since an SQLite database begins with a fixed signature that
        // this lacks.
        writeFile(path, "root:x:0:0:root:/root:/bin/bash\n");
    } else if (setup == QLatin1String("folder not writable")) {
        protection = std::make_unique<WriteProtection>(table.folder());
        if (!protection->apply())
            QSKIP("this file system can't keep root from writing a folder (chattr +i)");
    }
    // Taken from the final path, so in the case without a folder it names the missing folder and
    // not the fixture's.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // The argument gets the path with the separators Qt uses, before path is changed to the native
    // form below. The first line repeats what was given, and the second shows the native form.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), path);
    const QString given = path;            // as the first line names it
    path = QDir::toNativeSeparators(path); // as the second line names it

    QProcess process;
    process.setProcessEnvironment(environmentSpeaking(language));
    process.start(QStringLiteral(METER_TABLE_EXE), arguments);
    QVERIFY(process.waitForFinished(30000));
    // The protection ends as soon as the program has finished, ahead of the comparisons, so that a
    // failing one can't leave the folder locked.
    protection.reset();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(ExitRefused));
    // The refusal goes to stderr alone, which keeps a redirected stdout empty.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());

    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(u'\n');
    QCOMPARE(lines.size(), 3); // two lines, each ended
    QCOMPARE(lines[2], QString());
    const QString program = QStringLiteral("meter-table: ");
    bool matched = false;
    // Taken by value because replace changes the string. One match among the listed texts is
    // enough, which allows for the engine reporting a folder it can't write in either of two ways.
    for (QString expected : first) {
        expected = program + expected.replace(QStringLiteral("%1"), given);
        // A first line that ends in a colon goes on with the system's own reason.
        const bool reasonFollows =
            expected.endsWith(QStringLiteral(": ")) || expected.endsWith(QStringLiteral("："));
        matched = matched || (reasonFollows ? lines[0].startsWith(expected) : lines[0] == expected);
    }
    QVERIFY2(matched, qPrintable(lines[0]));
    // replace is used and not arg, because arg gives its first value to the lowest number present.
    // The text for a folder that can't be written has %2 and no %1, and would then get the table's
    // path in place of the folder's.
    QCOMPARE(lines[1], program + QString(second)
                                     .replace(QStringLiteral("%1"), path)
                                     .replace(QStringLiteral("%2"), folder));
}

// Runs the tests with a QCoreApplication, so no display is needed and QProcess works. The class is
// declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestMeterTable)
#include "tst_metertable.moc"
