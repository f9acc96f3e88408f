// The integer rule and the date reading, as tables of cases.
#include "dates.h"
#include "integers.h"

#include <QTest>

#include <optional>

class TestConversions : public QObject {
    Q_OBJECT

private slots:
    void toInt32_data();
    void toInt32();
    void parseDate_data();
    void parseDate();
    void shortDateUnderCLocale();
};

void TestConversions::toInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("value");

    const auto ok = [](const char *name, const QString &text, qint32 value) {
        QTest::newRow(name) << text << true << value;
    };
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
    ok("int min", "-2147483648", -2147483647 - 1);
    ok("dollar hex", "$4E2", 1250);
    ok("x hex", "x10", 16);
    ok("X hex", "X10", 16);
    ok("0x hex", "0x10", 16);
    ok("0X hex, lower digits", "0X1f", 31);
    ok("hex, blank before", " $ff", 255);
    ok("hex all ones is -1", "$FFFFFFFF", -1);
    ok("hex sign bit", "$80000000", -2147483647 - 1);
    ok("hex max positive", "$7fffffff", 2147483647);
    ok("hex leading zeros", "$000000001", 1);

    bad("empty", "");
    bad("blanks only", "   ");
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
    bad("signed hex", "-$10");
    bad("plus hex", "+0x10");
    bad("prefix alone", "$");
    bad("0x alone", "0x");
    bad("double prefix", "0x$1");
    bad("00x", "00x1");
    bad("hex with g", "$1G");
    bad("hex trailing blank", "$10 ");
    bad("fullwidth digits", QStringLiteral("\uFF11\uFF12"));
    bad("arabic-indic digits", QStringLiteral("\u0661\u0662"));
    bad("nul inside", QString::fromUtf8("1\0" "2", 3));
}

void TestConversions::toInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, value);

    std::optional<qint32> result;
    QString message;
    try {
        result = ::toInt32(text);
    } catch (const Error &error) {
        message = error.message();
    }
    if (valid) {
        QVERIFY2(result.has_value(), qPrintable(message));
        QCOMPARE(*result, value);
    } else {
        QVERIFY(!result.has_value());
        QCOMPARE(message, QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestConversions::parseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("short date") << "4/1/04" << QDate(2004, 4, 1);
    QTest::newRow("two-digit year far back") << "4/1/80" << QDate(1980, 4, 1);
    QTest::newRow("two-digit year ahead") << "4/1/30" << QDate(2030, 4, 1);
    QTest::newRow("leap day of 2000") << "2/29/00" << QDate(2000, 2, 29);
    QTest::newRow("four-digit year") << "12/31/1999" << QDate(1999, 12, 31);
    QTest::newRow("ISO") << "2004-04-01" << QDate(2004, 4, 1);
    QTest::newRow("surrounding blanks") << " 4/1/04 " << QDate(2004, 4, 1);
    QTest::newRow("no 30 February") << "2/30/04" << QDate();
    QTest::newRow("no month 13") << "13/1/04" << QDate();
    QTest::newRow("not a date") << "tomorrow" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestConversions::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(::parseDate(text, QDate(2026, 12, 15)), expected);
}

void TestConversions::shortDateUnderCLocale()
{
    // The tests run under LC_ALL=C, which has no regional date pattern of its own.
    QCOMPARE(shortDateFormat(), QStringLiteral("M/d/yy"));
    QCOMPARE(toShortDate(QDate(2004, 4, 1)), QStringLiteral("4/1/04"));
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
