// The integer rule, the date reading and the command line's decoding, as tables of cases.
#include "arguments.h"
#include "dates.h"
#include "integers.h"

#include <QTest>

#include <limits>
#include <optional>

// Qt Test finds the private slots by name. Where a slot has a partner ending in _data, the partner
// fills a table first and the slot then runs once for each row, so the two names must be changed
// together. QFETCH looks a column up by its name and type, which ties the addColumn calls to the
// test bodies in the same way.
class TestConversions : public QObject {
    Q_OBJECT

private slots:
    void toInt32_data();
    void toInt32();
    void toInt64_data();
    void toInt64();
    void parseDate_data();
    void parseDate();
    void shortDateUnderCLocale();
    void shortDateFollowsTheCLibrarysOrder_data();
    void shortDateFollowsTheCLibrarysOrder();
    void editedDatesKeepTheirCentury_data();
    void editedDatesKeepTheirCentury();
    void argumentsDecodeByTheLocalesEncoding_data();
    void argumentsDecodeByTheLocalesEncoding();
    void isoDatesAreWrittenAsQtWritesThem();
    void isoDatesAreReadAsQtReadsThem();
};

namespace {

// Sets the three locale variables for as long as it lives; an empty value unsets one.
class LocaleVariables {
public:
    LocaleVariables(const QByteArray &all, const QByteArray &time, const QByteArray &lang)
    {
        const QByteArray values[] = {all, time, lang};
        for (int i = 0; i < 3; ++i) {
            // The old value is read before set() replaces it, so that the destructor has something
            // to put back.
            m_old[i] = qgetenv(names[i]);
            m_had[i] = qEnvironmentVariableIsSet(names[i]);
            set(names[i], values[i]);
        }
    }
    // The environment belongs to the whole process: without this the next row, and the tests after
    // it, would run under this row's locale.
    ~LocaleVariables()
    {
        for (int i = 0; i < 3; ++i)
            set(names[i], m_had[i] ? m_old[i] : QByteArray());
    }

private:
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // In the order of the constructor's arguments: one index ties together a name, its new value,
    // m_old and m_had.
    static constexpr const char *names[3] = {"LC_ALL", "LC_TIME", "LANG"};
    QByteArray m_old[3];
    bool m_had[3] = {};
};

} // namespace

void TestConversions::toInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("value");

    const auto ok = [](const char *name, const QString &text, qint32 value) {
        QTest::newRow(name) << text << true << value;
    };
    // The 0 just fills the third column, since a row needs a value for each one; toInt32() does
    // not compare it when the row is invalid.
    const auto bad = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << false << 0;
    };
    ok("decimal", "1250", 1250);
    ok("zero", "0", 0);
    ok("leading zeros", "007", 7);
    ok("leading blank", " 1250", 1250);
    ok("several blanks and sign", "   -5", -5);
    ok("plus sign", "+7", 7);
    ok("int max", "2147483647", 2147483647);
    // C++ has no negative literals: 2147483648 would already be of a wider type before the minus
    // applied, so the smallest int is written as a subtraction.
    ok("int min", "-2147483648", -2147483647 - 1);
    ok("dollar hex", "$4E2", 1250);
    ok("x hex", "x10", 16);
    ok("X hex", "X10", 16);
    ok("0x hex", "0x10", 16);
    ok("0X hex, lower digits", "0X1f", 31);
    ok("hex, blank before", " $ff", 255);
    // Hex digits give a 32-bit pattern, not a magnitude: FFFFFFFF reads as -1 and 80000000 as the
    // smallest int, though decimal 2147483648 is refused below.
    ok("hex all ones is -1", "$FFFFFFFF", -1);
    ok("hex sign bit", "$80000000", -2147483647 - 1);
    ok("hex max positive", "$7fffffff", 2147483647);
    // Nine digits, but the value is 1: the limit is on the bits, not on the length of the text.
    // $100000000 below has nine digits too and needs 33 bits.
    ok("hex leading zeros", "$000000001", 1);

    bad("empty", "");
    bad("blanks only", "   ");
    // Blanks are accepted before a number but not after it, and a tab does not count as a blank.
    bad("trailing blank", "1250 ");
    bad("tab is no blank", "\t1");
    bad("inner blank", "1 2");
    bad("letters", "12a");
    bad("untouched box", "Edit2");
    bad("decimal point", "1.5");
    bad("exponent", "1e3");
    bad("sign alone", "-");
    bad("blank then sign alone", " +");
    bad("two signs", "--1");
    bad("blank after sign", "- 1");
    bad("above int max", "2147483648");
    bad("below int min", "-2147483649");
    bad("far too long", "99999999999999999999999");
    bad("hex over 32 bits", "$100000000");
    // A sign belongs to decimal numbers; before a hex prefix either sign makes the text invalid.
    bad("signed hex", "-$10");
    bad("plus hex", "+0x10");
    bad("prefix alone", "$");
    bad("0x alone", "0x");
    bad("double prefix", "0x$1");
    bad("00x", "00x1");
    bad("hex with g", "$1G");
    bad("hex trailing blank", "$10 ");
    // Unicode, and QChar::isDigit with it, calls these characters digits, so a parser built on
    // that test would accept them. The rule takes ASCII 0 to 9.
    bad("fullwidth digits", QStringLiteral("\uFF11\uFF12"));
    bad("arabic-indic digits", QStringLiteral("\u0661\u0662"));
    // The literal is split so that \0 does not take the 2 as a further octal digit, and the length
    // of 3 is given so that fromUtf8 does not stop at the NUL.
    bad("nul inside", QString::fromUtf8("1\0"
                                        "2",
                                        3));
}

void TestConversions::toInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, value);

    std::optional<qint32> result;
    QString message;
    try {
        // The :: is needed: inside the class the plain name finds the test slot, which takes no
        // argument.
        result = ::toInt32(text);
    } catch (const Error &error) {
        message = error.message();
    }
    if (valid) {
        // If the conversion threw, the failure shows its message instead of a bare "has no value".
        QVERIFY2(result.has_value(), qPrintable(message));
        QCOMPARE(*result, value);
    } else {
        QVERIFY(!result.has_value());
        // The message quotes the text exactly as it was given, blanks included.
        QCOMPARE(message, QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestConversions::toInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");

    QTest::newRow("beyond 32 bits") << "5000000000" << true << qint64(5000000000);
    QTest::newRow("int64 max") << " 9223372036854775807" << true
                               << std::numeric_limits<qint64>::max();
    QTest::newRow("int64 min") << "-9223372036854775808" << true
                               << std::numeric_limits<qint64>::min();
    // The wider type does not widen hex: $FFFFFFFF is -1 here too, not 4294967295.
    QTest::newRow("hex stays a 32-bit pattern") << "$FFFFFFFF" << true << qint64(-1);
    QTest::newRow("above int64 max") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("below int64 min") << "-9223372036854775809" << false << qint64(0);
    // Taken modulo 2^64 this is 7766279631452241919, a positive number that looks plausible, so a
    // check of the sign after the sum would miss the overflow.
    QTest::newRow("would wrap round") << "99999999999999999999" << false << qint64(0);
    QTest::newRow("trailing blank") << "5000000000 " << false << qint64(0);
}

void TestConversions::toInt64()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);

    std::optional<qint64> result;
    QString message;
    try {
        result = ::toInt64(text);
    } catch (const Error &error) {
        message = error.message();
    }
    // Comparing the two flags first also guards the dereference below: a valid row without a
    // result ends here.
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
    else
        QCOMPARE(message, QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void TestConversions::parseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("short date") << "4/1/04" << QDate(2004, 4, 1);
    // Today is 15 December 2026 in parseDate(), so 80 means 1980: 2080 would lie 54 years ahead,
    // while 30 in the next row lies 4 years ahead and stays in this century.
    QTest::newRow("two-digit year far back") << "4/1/80" << QDate(1980, 4, 1);
    QTest::newRow("two-digit year ahead") << "4/1/30" << QDate(2030, 4, 1);
    QTest::newRow("leap day of 2000") << "2/29/00" << QDate(2000, 2, 29);
    QTest::newRow("four-digit year") << "12/31/1999" << QDate(1999, 12, 31);
    QTest::newRow("ISO") << "2004-04-01" << QDate(2004, 4, 1);
    QTest::newRow("surrounding blanks") << " 4/1/04 " << QDate(2004, 4, 1);
    // From here on an invalid QDate is the expected result: text that is no date is reported by
    // the return value, not by an exception.
    QTest::newRow("no 30 February") << "2/30/04" << QDate();
    QTest::newRow("no month 13") << "13/1/04" << QDate();
    QTest::newRow("not a date") << "tomorrow" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestConversions::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    // Today is passed in, so that the century given to a two-digit year does not depend on the day
    // the test runs.
    QCOMPARE(::parseDate(text, QDate(2026, 12, 15)), expected);
}

void TestConversions::shortDateUnderCLocale()
{
    // The tests run under LC_ALL=C, which has no regional date pattern of its own. On Windows
    // the pattern is the regional setting's, which the Windows test run sets to M/d/yy (Wine's
    // default, English (United States), is M/d/yyyy).
    QCOMPARE(shortDateFormat(), QStringLiteral("M/d/yy"));
    QCOMPARE(toShortDate(QDate(2004, 4, 1)), QStringLiteral("4/1/04"));
}

void TestConversions::shortDateFollowsTheCLibrarysOrder_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("shown");

    // The rows fix the C library's order: LC_ALL wins over LC_TIME, and LC_TIME over LANG. An
    // empty array leaves its variable unset, so the next one in that order decides.
    QTest::newRow("LC_TIME C over LANG Chinese")
        << QByteArray() << QByteArray("C.UTF-8") << QByteArray("zh_CN.UTF-8") << "4/1/04";
    QTest::newRow("LC_TIME Chinese over LANG C")
        << QByteArray() << QByteArray("zh_CN.UTF-8") << QByteArray("C.UTF-8") << "2004/4/1";
    QTest::newRow("LC_ALL over both")
        << QByteArray("zh_CN.UTF-8") << QByteArray("C") << QByteArray("C") << "2004/4/1";
    QTest::newRow("LC_ALL POSIX over both") << QByteArray("POSIX") << QByteArray("zh_CN.UTF-8")
                                            << QByteArray("zh_CN.UTF-8") << "4/1/04";
    QTest::newRow("LANG alone") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8")
                                << "2004/4/1";
    // German puts the day first: 01.04.04 is 1 April, and reading it back month first would give 4
    // January.
    QTest::newRow("LC_TIME alone, German")
        << QByteArray() << QByteArray("de_DE.UTF-8") << QByteArray() << "01.04.04";
    // With nothing set the C locale applies, and its short date is the same as under LC_TIME=C.
    QTest::newRow("none set") << QByteArray() << QByteArray() << QByteArray() << "4/1/04";
}

void TestConversions::shortDateFollowsTheCLibrarysOrder()
{
#ifdef Q_OS_WIN
    QSKIP("Windows takes the short date pattern from its regional settings, not from LC_*");
#endif
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, shown);

    // The object needs its name: an unnamed temporary would restore the variables at the
    // semicolon, before the comparisons below run.
    const LocaleVariables variables(lcAll, lcTime, lang);
    QCOMPARE(toShortDate(QDate(2004, 4, 1)), shown);
    // What is shown reads back as the same date.
    QCOMPARE(::parseDate(shown, QDate(2026, 12, 15)), QDate(2004, 4, 1));
}

void TestConversions::editedDatesKeepTheirCentury_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("edited");

    QTest::newRow("near today") << QDate(2004, 4, 1) << "4/1/04";
    // Against a today in 2026 two-digit years cover 1977 to 2076, and these rows stand on both
    // sides of each end. 31 December 1977 can be shown as 12/31/77, but 1/1/76 would read back as
    // 2076, so 1976 is written in full.
    QTest::newRow("49 years back") << QDate(1977, 12, 31) << "12/31/77";
    QTest::newRow("50 years back") << QDate(1976, 1, 1) << "1/1/1976";
    QTest::newRow("1970") << QDate(1970, 1, 1) << "1/1/1970";
    QTest::newRow("50 years ahead") << QDate(2076, 12, 31) << "12/31/76";
    // One year past the window: 1/1/77 would read back as 1977.
    QTest::newRow("51 years ahead") << QDate(2077, 1, 1) << "1/1/2077";
    QTest::newRow("last day of 9999") << QDate(9999, 12, 31) << "12/31/9999";
    // The year is padded to four digits, since 1/1/01 would be read as 2001.
    QTest::newRow("first day of year 1") << QDate(1, 1, 1) << "1/1/0001";
}

void TestConversions::editedDatesKeepTheirCentury()
{
    QFETCH(QDate, date);
    QFETCH(QString, edited);

    // Writing and reading must use the same today: the window moves with it, and a two-digit year
    // written against one day could come back a century off against another.
    const QDate today(2026, 12, 15);
    QCOMPARE(toEditableDate(date, today), edited);
    QCOMPARE(::parseDate(edited, today), date);
}

void TestConversions::argumentsDecodeByTheLocalesEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding"); // the locale's codeset, as nl_langinfo names it
    QTest::addColumn<QString>("text");        // null: refused with `error`
    QTest::addColumn<QString>("error");

    // Two characters of two bytes each; the rows below decode these same bytes under different
    // encodings.
    const QByteArray gb18030 = "\xD5\xC5\xC8\xFD"; // 张三
    const QByteArray utf8 = QStringLiteral("张三").toUtf8();
    QTest::newRow("GB18030") << gb18030 << QByteArray("GB18030") << QStringLiteral("张三")
                             << QString();
    // In UTF-8 the byte D5 must be followed by a continuation byte, and C5 is none. The argument
    // is refused instead of being passed on with replacement characters.
    QTest::newRow("GB18030 in a UTF-8 locale")
        << gb18030 << QByteArray("UTF-8") << QString() << QStringLiteral("not UTF-8 text");
    QTest::newRow("UTF-8") << utf8 << QByteArray("UTF-8") << QStringLiteral("张三") << QString();
    // The six UTF-8 bytes also pair up as three valid GB18030 characters, so there is no error to
    // detect, just another text.
    QTest::newRow("UTF-8 in a GB18030 locale: other characters, as the terminal shows them")
        << utf8 << QByteArray("GB18030") << QStringLiteral("寮犱笁") << QString();
    // This is the name glibc's nl_langinfo gives the C locale's codeset, which is plain ASCII;
    // bytes beyond ASCII are still accepted here as UTF-8.
    QTest::newRow("the C locale reads UTF-8, as Qt does")
        << utf8 << QByteArray("ANSI_X3.4-1968") << QStringLiteral("张三") << QString();
    QTest::newRow("not GB18030 at all") << QByteArray("\xFF\xFF") << QByteArray("GB18030")
                                        << QString() << QStringLiteral("not GB18030 text");
    // D5 opens a two-byte character, so input that ends there is an error, not a shorter text.
    QTest::newRow("cut off in the middle of a character")
        << QByteArray("\xD5") << QByteArray("GB18030") << QString()
        << QStringLiteral("not GB18030 text");
    QTest::newRow("GBK") << gb18030 << QByteArray("GBK") << QStringLiteral("张三") << QString();
    // An unknown encoding does no harm while the bytes are ASCII; the next row shows that the same
    // name is refused once other bytes appear.
    QTest::newRow("ASCII in an unknown encoding")
        << QByteArray("1001") << QByteArray("x-unknown") << QStringLiteral("1001") << QString();
    QTest::newRow("more in an unknown encoding")
        << gb18030 << QByteArray("x-unknown") << QString()
        << QStringLiteral("the encoding x-unknown is not known to this program");
}

void TestConversions::argumentsDecodeByTheLocalesEncoding()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the command line over as UTF-16: no argument is decoded by a locale");
#endif
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QString decoded;
    QString failure;
    try {
        decoded = decodedArgument(bytes, encoding);
    } catch (const Error &e) {
        failure = e.message();
    }
    // The error is compared first, as an unexpected message says more than an empty text. When
    // decoding throws, decoded stays empty and equals the row's null string.
    QCOMPARE(failure, error);
    QCOMPARE(decoded, text);
}

void TestConversions::isoDatesAreWrittenAsQtWritesThem()
{
    // Every day of a few years, and the edges of the years Qt writes.
    QList<QDate> dates{QDate(1, 1, 1), QDate(9999, 12, 31), QDate(10000, 1, 1),
                       QDate(0, 1, 1), QDate(-1, 6, 30),    QDate()};
    // The years 1999 to 2001, 1096 days with the leap day of 2000 among them, take in each month's
    // end and three turns of the year.
    for (QDate day(1999, 1, 1); day.year() < 2002; day = day.addDays(1))
        dates << day;
    // The year 987 has three digits and checks the padding to 0987.
    dates << QDate(2000, 2, 29) << QDate(2004, 4, 1) << QDate(987, 3, 4);
    for (const QDate &date : dates)
        QCOMPARE(toIsoDate(date), date.toString(Qt::ISODate));
}

void TestConversions::isoDatesAreReadAsQtReadsThem()
{
    // Qt supplies the expected results, so the list needs no verdicts: where Qt gives an invalid
    // date, fromIsoDate must too. Several wrong texts, such as "2004-4-01 " and "+004-04-01", are
    // ten characters long like a right one, so a check of the length alone would not stop them.
    const QStringList texts{"2004-04-01",  "2000-02-29", "1900-02-29",     "2001-02-29",
                            "0001-01-01",  "9999-12-31", "0000-01-01",     "2004-13-01",
                            "2004-00-10",  "2004-04-31", "2004-04-00",     "2004/04/01",
                            "2004-4-01 ",  "+004-04-01", "-004-04-01",     " 2004-04-01",
                            "2004-04-01x", "2004-04-1",  "２００４-04-01", "2004-04-01T10:00",
                            "abcd-ef-gh",  "",           "2004-04-0\u0661"};
    for (const QString &text : texts)
        QCOMPARE(fromIsoDate(text), QDate::fromString(text, Qt::ISODate));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the Q_OBJECT class is defined in a .cpp file, and its generated code
// needs to see that definition.
QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
