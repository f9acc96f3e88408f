// Recording a reading from given inputs, without a window.
#include "failure.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QTest>

// Runs recordReading against tables built by TableFixture, mostly through Recorder, and compares
// the outcome, the error text, what the boxes show and what the table holds afterwards. A slot
// ending in _data supplies the rows for the slot of the same name, which starts from a new table
// for every row, so no case depends on another.
class TestRecording : public QObject {
    Q_OBJECT

private slots:
    void stores_data();
    void stores();
    void failures_data();
    void failures();
    void failedPostStaysPendingUntilNextRecording();
    void consumptionIsExactBeyond32Bits();
    void anotherRecordingBetweenLookupAndStore();
    void datesGoThroughTheirColumnsRule_data();
    void datesGoThroughTheirColumnsRule();
};

// The table the rows run against has 1200 as the user's previous reading, so consumption is the
// converted reading minus 1200. storedReadNum is kept apart from reading because the column holds
// the number, not the typed characters.
void TestRecording::stores_data()
{
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("storedReadNum");
    QTest::addColumn<QString>("consumption");

    QTest::newRow("higher") << "1250"
                            << "1250"
                            << "50";
    // Only a reading below the previous one is refused, so 1200 after 1200 is stored with a
    // consumption of 0.
    QTest::newRow("equal passes") << "1200"
                                  << "1200"
                                  << "0";
    // A blank in front is accepted by the integer rule; one behind is an error, see "trailing
    // blank" in failures_data().
    QTest::newRow("leading blank") << " 1250"
                                   << "1250"
                                   << "50";
    // The integer rule reads "$" as hexadecimal: 4 * 256 + 14 * 16 + 2 = 1250.
    QTest::newRow("hex") << "$4E2"
                         << "1250"
                         << "50";
}

void TestRecording::stores()
{
    QFETCH(QString, reading);
    QFETCH(QString, storedReadNum);
    QFETCH(QString, consumption);

    TableFixture table;
    table.addReading("A", 1200);
    // The other user's reading is higher than 1250 on purpose: a lookup that ignored the user
    // would find 5000 and refuse the recording.
    table.addReading("B", 5000);
    Recorder r;
    QCOMPARE(r.record(table.address(), "A", reading), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(r.boxes.edit3, consumption);
    // The two readings added above have rowids 1 and 2, so the recorded row is 3. Comparing the
    // dates here also shows that they reach the table in ISO form.
    QCOMPARE(table.rows("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings WHERE rowid = 3"),
             QStringList{
                 QStringLiteral("A|%1|%2|2004-04-01|2026-12-15").arg(storedReadNum, consumption)});
    // Rows count from 0 in the model, so the third row is 2: the recording leaves the cursor on
    // the row it stored.
    QCOMPARE(r.query1.currentRow(), 2);
    QCOMPARE(r.query1.fieldText("ID"), QStringLiteral("A"));

    // The next recording for the user starts from the reading just stored.
    QCOMPARE(r.record(table.address(), "A", "1300"), QStringLiteral("stored"));
    // The previous reading comes back as the stored number, so after "$4E2" the box shows 1250.
    QCOMPARE(r.boxes.edit4, storedReadNum);
    QCOMPARE(table.count(), 4);
}

void TestRecording::failures_data()
{
    // Bad table files are tried in tests/reliability/tst_badfiles.cpp.
    QTest::addColumn<QString>("schema");
    // The expected edit4 tells how far a case got: "Edit4" is the box's untouched text, an empty
    // text means the lookup found no row, and a reading means it was shown before the failure.
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("edit4");

    const QString shipped = TableFixture::schema();
    const QString a1200 = "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);";
    // An integer column without a CHECK keeps a text that is not a number as text.
    const QString textReadNum = "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, "
                                "Dat1 DATE, Dat2 DATE);";
    const QString tAbc = "INSERT INTO readings (ID, ReadNum) VALUES ('T', 'abc');";

    QTest::newRow("reading not a number") << shipped << a1200 << "A"
                                          << "12x"
                                          << "error"
                                          << "'12x' is not a valid integer value"
                                          << "1200";
    QTest::newRow("reading empty") << shipped << a1200 << "A"
                                   << ""
                                   << "error"
                                   << "'' is not a valid integer value"
                                   << "1200";
    // Nothing trims the text on its way to the conversion, so the message quotes it with its
    // blank.
    QTest::newRow("trailing blank") << shipped << a1200 << "A"
                                    << "1250 "
                                    << "error"
                                    << "'1250 ' is not a valid integer value"
                                    << "1200";
    // The stored 'abc' is already on display when the new reading is converted. That conversion
    // comes first in recordReading, so its message is the one thrown.
    QTest::newRow("both bad: the reading's error wins") << textReadNum << tAbc << "T"
                                                        << "zz"
                                                        << "error"
                                                        << "'zz' is not a valid integer value"
                                                        << "abc";
    // Here 5 converts, so the previous text is the first to fail.
    QTest::newRow("stored reading not a number") << textReadNum << tAbc << "T"
                                                 << "5"
                                                 << "error"
                                                 << "'abc' is not a valid integer value"
                                                 << "abc";
    // In a text column "9000" is greater than "10500": such a table is refused, naming the column.
    for (const char *type : {"TEXT", "VARCHAR(10)", "BLOB", ""})
        QTest::newRow(qPrintable(QStringLiteral("ReadNum declared '%1'").arg(QLatin1String(type))))
            << QStringLiteral(
                   "CREATE TABLE readings (ID TEXT, readnum %1, UseNum INTEGER, Dat1 DATE, "
                   "Dat2 DATE);")
                   .arg(QLatin1String(type))
            << "INSERT INTO readings (ID, ReadNum) VALUES ('A', '9000');"
            << "A"
            << "10500"
            << "error"
            << QStringLiteral(
                   "Query2: Field 'readnum' is declared '%1', so its readings compare as "
                   "text, not as numbers; the table must declare it INTEGER")
                   .arg(QLatin1String(type))
            << "Edit4";
    // With no row for the user the previous text is empty, and the message is the one for
    // converting an empty text. The reading 100 is valid, so it can't be the cause.
    QTest::newRow("no earlier row") << shipped << a1200 << "new user"
                                    << "100"
                                    << "error"
                                    << "'' is not a valid integer value"
                                    << "";
    // Neither the user nor the reading is usable here. The reading is converted before the row
    // count is looked at, so 'Edit2' is named and not the empty previous text.
    QTest::newRow("untouched boxes, user without rows") << shipped << a1200 << "Edit1"
                                                        << "Edit2"
                                                        << "error"
                                                        << "'Edit2' is not a valid integer value"
                                                        << "";
    // 1150 < 1200 returns Refused without throwing, so there is no error text although the
    // previous reading is shown.
    QTest::newRow("lower reading") << shipped << a1200 << "A"
                                   << "1150"
                                   << "refused"
                                   << ""
                                   << "1200";
    // The seed stays empty because the trigger is part of the schema and would refuse it.
    // failures() adds the earlier row itself and then expects 1200 in place of "Edit4".
    QTest::newRow("posting refused")
        << shipped + TableFixture::refusingTrigger("no new readings today") << ""
        << "A"
        << "1250"
        << "error"
        << "no new readings today"
        << "Edit4";
}

void TestRecording::failures()
{
    QFETCH(QString, schema);
    QFETCH(QString, seed);
    QFETCH(QString, user);
    QFETCH(QString, reading);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    QFETCH(QString, edit4);

    // A text in an integer column, and SQLite's declared types, exist only in the file: the
    // server's integer column holds numbers only.
    if (TableFixture::testEngine() == TableFixture::EngineKind::PostgreSQL &&
        (seed.contains("'abc'") || QString(QTest::currentDataTag()).startsWith("ReadNum declared")))
        QSKIP("a text reading can't be in the server's table");
    TableFixture table(schema);
    if (!seed.isEmpty())
        table.exec(seed);
    if (schema.contains("TRIGGER")) { // rows that were there before the trigger
        // The trigger has to be away while the earlier row goes in, and back before the recording,
        // so that the failure comes from posting and not from the lookup.
        table.exec(TableFixture::dropRefusingTrigger() +
                   "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);" +
                   TableFixture::refusingTrigger("no new readings today"));
        // The lookup now finds the row just inserted, so the box shows it before the post fails.
        edit4 = "1200";
    }
    // Counted after the seed and the trigger's extra row, so the comparison at the end sees only
    // what the recording did.
    const int before = table.count();

    Recorder r;
    QCOMPARE(r.record(table.address(), user, reading), outcome);
    QCOMPARE(r.error, message);
    QCOMPARE(r.boxes.edit4, edit4);
    QCOMPARE(r.boxes.edit3, QStringLiteral("Edit3")); // consumption shows only once stored
    QCOMPARE(table.count(), before);
}

// A refused post leaves the appended row in the model in the Insert state. This follows that row
// through an attempt to leave it and then through a new recording.
void TestRecording::failedPostStaysPendingUntilNextRecording()
{
    TableFixture table;
    table.addReading("A", 1200);
    table.addReading("B", 10);
    // Set up after the readings are added, and limited to user A, so that the later recording for
    // B isn't held up by it.
    table.exec(TableFixture::refusingTrigger("no new readings for A", "A"));

    Recorder r;
    QCOMPARE(r.record(table.address(), "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error, QStringLiteral("no new readings for A"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(r.query1.state(), ReadingsModel::State::Insert);
    // Two stored rows and the unposted one; the table's own count below stays at 2.
    QCOMPARE(r.query1.rowCount(), 3);
    QCOMPARE(r.query1.fieldText("ReadNum"), QStringLiteral("1250"));
    QCOMPARE(table.count(), 2);

    // Moving off the row never stores it, not even once storing would go through: it skipped the
    // recording's check. Only recording again stores the reading.
    table.exec(TableFixture::dropRefusingTrigger());
    // With the trigger gone the database would accept the row, so this error can only come from
    // the model's own refusal to leave it.
    QCOMPARE(failureOf([&] { r.query1.setCurrentRow(0); }), unstoredRecordingMessage());
    QCOMPARE(r.query1.state(), ReadingsModel::State::Insert);
    QCOMPARE(r.query1.currentRow(), 2);
    QCOMPARE(table.count(), 2);

    // The next recording replaces the statement and drops the unposted row.
    QCOMPARE(r.record(table.address(), "B", "20"), QStringLiteral("stored"));
    // Reopening the query drops the pending 1250 and appending adds B's row: 2 + 1 = 3 again.
    QCOMPARE(r.query1.rowCount(), 3);
    // B's consumption is 20 - 10 = 10, and no row with A's 1250 was stored along the way.
    QCOMPARE(table.rows("SELECT ID, ReadNum, UseNum FROM readings ORDER BY rowid"),
             (QStringList{"A|1200|0", "B|10|0", "B|20|10"}));
}

// Takes the two ends of the 32-bit range: 2147483647 - (-2147483648) = 4294967295. A 32-bit
// subtraction can't hold that, and the column, the model and the display must carry it whole.
void TestRecording::consumptionIsExactBeyond32Bits()
{
    TableFixture table;
    table.addReading("A", -2147483648LL); // as typed "$80000000"
    Recorder r;
    QCOMPARE(r.record(table.address(), "A", "$7FFFFFFF"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("-2147483648"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("4294967295"));
    QCOMPARE(table.rows("SELECT UseNum FROM readings WHERE rowid = 2"), QStringList{"4294967295"});
}

void TestRecording::anotherRecordingBetweenLookupAndStore()
{
    TableFixture table;
    table.addReading("A", 1200);

    // A second operator's copy of the program stores a reading for the same user while this
    // recording has shown the previous reading and not yet stored its own.
    struct Interrupted : Boxes {
        // A local struct can't use the function's variables, so the table is reached through this
        // pointer. It must be set before the recording starts, since showPreviousReading() follows
        // it unchecked.
        const TableFixture *table = nullptr;
        void showPreviousReading(const QString &text) override
        {
            Boxes::showPreviousReading(text);
            // recordReading calls this after the lookup and before its checks. So 1250 is still
            // compared with the 1200 it read, and passes, while the table already holds 1300.
            table->addReading("A", 1300);
        }
    } boxes;
    boxes.table = &table;
    PreviousReadingQuery query2;
    ReadingsModel query1;
    QString error;
    try {
        // Called directly and not through Recorder, so that the interrupting boxes can be passed
        // in.
        recordReading(table.address(), {"A", "1250", QDate(2004, 4, 1), QDate(2026, 12, 15)},
                      query2, query1, boxes);
    } catch (const Error &e) {
        error = e.message();
    }
    // Stored, it would have a consumption of 50 after 1300 and break the rising readings.
    QCOMPARE(error,
             QStringLiteral("The previous reading of user 'A' changed meanwhile; record again"));
    QCOMPARE(boxes.edit3, QStringLiteral("Edit3"));
    // The row was appended before the post found the changed reading, so it stays pending as after
    // any refused post.
    QCOMPARE(query1.state(), ReadingsModel::State::Insert);
    QCOMPARE(table.rows("SELECT ReadNum FROM readings ORDER BY rowid"),
             (QStringList{"1200", "1300"}));

    // Recorded again, the reading is checked against the new previous one.
    Recorder r;
    // A new lookup finds 1300, which gives 1350 - 1300 = 50.
    QCOMPARE(r.record(table.address(), "A", "1350"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
}

// Gives the two date columns different declared types. An empty error means the recording is
// stored, and shownDates is then Dat1 and Dat2 as displayed.
void TestRecording::datesGoThroughTheirColumnsRule_data()
{
    QTest::addColumn<QString>("dat1Type");
    QTest::addColumn<QString>("dat2Type");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shownDates");

    QTest::newRow("DATE") << "DATE"
                          << "DATE"
                          << ""
                          << "4/1/04|12/15/26";
    QTest::newRow("TEXT") << "TEXT"
                          << "TEXT"
                          << ""
                          << "4/1/04|12/15/26";
    // An empty declared type counts as text, and the columns are then known as dates by their
    // names alone.
    QTest::newRow("no type") << ""
                             << ""
                             << ""
                             << "4/1/04|12/15/26";
    // The date is turned into its short text before the integer rule refuses it, which is why the
    // message quotes 4/1/04 and not the ISO form.
    QTest::newRow("Dat1 INTEGER") << "INTEGER"
                                  << "DATE"
                                  << "'4/1/04' is not a valid integer value"
                                  << "";
    QTest::newRow("Dat2 INTEGER") << "DATE"
                                  << "INTEGER"
                                  << "'12/15/26' is not a valid integer value"
                                  << "";
}

void TestRecording::datesGoThroughTheirColumnsRule()
{
    QFETCH(QString, dat1Type);
    QFETCH(QString, dat2Type);
    QFETCH(QString, error);
    QFETCH(QString, shownDates);
    if (TableFixture::testEngine() == TableFixture::EngineKind::PostgreSQL)
        QSKIP("SQLite's column affinity: on the server a column's type takes only its own values");

    TableFixture table(
        QStringLiteral("CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, "
                       "Dat1 %1, Dat2 %2);")
            .arg(dat1Type, dat2Type));
    table.exec("INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);");
    Recorder r;
    if (!error.isEmpty()) {
        QCOMPARE(r.record(table.address(), "A", "1250"), QStringLiteral("error"));
        QCOMPARE(r.error, error);
        // The failure comes while the fields are being filled, before the post, so only the seeded
        // row is there.
        QCOMPARE(table.count(), 1);
        return;
    }
    QCOMPARE(r.record(table.address(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(table.rows("SELECT Dat1, Dat2 FROM readings WHERE rowid = 2"),
             QStringList{"2004-04-01|2026-12-15"});
    // Shown in the short date format whatever the declared type.
    QCOMPARE(r.query1.fieldText("Dat1") + "|" + r.query1.fieldText("Dat2"), shownDates);
    // Row 1 is the recorded one, and columns 3 and 4 are Dat1 and Dat2 in the order of the CREATE
    // TABLE above. The grid's data() must agree with fieldText().
    QCOMPARE(r.query1.data(r.query1.index(1, 3)).toString() + "|" +
                 r.query1.data(r.query1.index(1, 4)).toString(),
             shownDates);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
