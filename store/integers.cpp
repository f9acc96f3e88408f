/*
 * Turns a whole text into an integer or throws the Error that quotes it. Both public conversions
 * go through readInteger and differ only in the decimal limits they pass; hex input returns before
 * those limits are used, so it gives the same value through either. Only leading blanks are
 * skipped: a trailing one is refused like any other stray character.
 */
#include "integers.h"

#include <limits>

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// QChar::isDigit would also take digits of other scripts, for which subtracting '0' in readInteger
// gives no digit value.
bool isDecimalDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

Error notAnInteger(const QString &text)
{
    return Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

namespace {

// The rule itself; decimal values must lie within [-negativeLimit, positiveLimit].
qint64 readInteger(const QString &text, quint64 positiveLimit, quint64 negativeLimit)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    // Hex: a prefix, no sign, at least one digit, and the value must fit in 32 bits.
    qsizetype hexStart = -1;
    if (i < n &&
        (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')))
        hexStart = i + 1;
    else if (i + 1 < n && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X')))
        hexStart = i + 2;
    if (hexStart >= 0) {
        if (hexStart == n)
            throw notAnInteger(text);
        quint64 value = 0;
        for (qsizetype j = hexStart; j < n; ++j) {
            const int d = hexDigit(text[j]);
            if (d < 0)
                throw notAnInteger(text);
            value = value * 16 + quint64(d);
            // Checked after each digit, so value fits in 32 bits before the next multiplication
            // and can't wrap, however long the text is.
            if (value > 0xFFFFFFFFull)
                throw notAnInteger(text);
        }
        return qint32(quint32(value)); // a 32-bit pattern: 80000000 and up are negative
    }

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        throw notAnInteger(text);
    const quint64 limit = negative ? negativeLimit : positiveLimit;
    quint64 value = 0;
    for (; i < n; ++i) {
        if (!isDecimalDigit(text[i]))
            throw notAnInteger(text);
        const quint64 digit = quint64(text[i].unicode() - '0');
        // With the limit 2147483647, 214748364 may take a 7, as (limit - 7) / 10 is 214748364, but
        // not an 8, which gives 214748363.
        if (value > (limit - digit) / 10) // checked before it could wrap round
            throw notAnInteger(text);
        value = value * 10 + digit;
    }
    // The magnitude 2^63 has no positive qint64 to negate, so it maps straight to the minimum.
    if (negative)
        return value == (quint64(1) << 63) ? std::numeric_limits<qint64>::min() : -qint64(value);
    return qint64(value);
}

} // namespace

qint32 toInt32(const QString &text)
{
    return qint32(readInteger(text, 2147483647ull, 2147483648ull));
}

qint64 toInt64(const QString &text)
{
    return readInteger(text, quint64(std::numeric_limits<qint64>::max()), quint64(1) << 63);
}
