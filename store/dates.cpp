#include "dates.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The regional setting for dates. On POSIX, found as the C library finds it: LC_ALL, then
// LC_TIME, then LANG; empty when none is set. Windows keeps the short date pattern in its
// regional settings, which the system locale reads.
QString regionalDateSetting()
{
#ifdef Q_OS_WIN
    return QLocale::system().dateFormat(QLocale::ShortFormat);
#else
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
#endif
}

#ifdef Q_OS_UNIX

bool isCLocaleName(QString name)
{
    // "C.UTF-8", "POSIX@euro": the codeset and modifier don't make a region.
    for (const QChar mark : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype end = name.indexOf(mark);
        if (end >= 0)
            name.truncate(end);
    }
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX");
}
#endif

// The locale whose short date format the program uses; the C locale where there is none.
QLocale dateLocale()
{
#ifdef Q_OS_UNIX
    const QString setting = regionalDateSetting();
    return isCLocaleName(setting) ? QLocale::c() : QLocale(setting);
#else
    return QLocale::system();
#endif
}

bool hasTwoDigitYearOnly(const QString &format)
{
    return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

QString withFourDigitYear(QString format)
{
    if (hasTwoDigitYearOnly(format))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// A two-digit year within fifty years of today: with today in 2026, "76" is 2076 and "77" is 1977.
int nearYear(int twoDigits, const QDate &today)
{
    int year = today.year() - today.year() % 100 + twoDigits;
    if (year > today.year() + 50)
        year -= 100;
    else if (year <= today.year() - 50)
        year += 100;
    return year;
}

// Reads a date laid out as `format` says: day and month with one or two digits, the year with
// two digits (put within fifty years of today) or four, whether the format has "yy" or "yyyy".
// Qt would read "yy" as 19yy, which also loses 29 February of 2000.
QDate parseNumericDate(const QString &text, const QString &format, const QDate &today)
{
    QString pattern;
    int fields[3] = {}; // capture group of day, month, year
    int group = 0;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        i += run;
        if (c == QLatin1Char('d') && run <= 2)
            fields[0] = ++group, pattern += QLatin1String("([0-9]{1,2})");
        else if (c == QLatin1Char('M') && run <= 2)
            fields[1] = ++group, pattern += QLatin1String("([0-9]{1,2})");
        else if (c == QLatin1Char('y') && (run == 2 || run == 4))
            fields[2] = ++group, pattern += QLatin1String("([0-9]{2}|[0-9]{4})");
        else if (c.isLetter() || c == QLatin1Char('\''))
            return {}; // a format this reader does not know
        else
            pattern += QRegularExpression::escape(QString(run, c));
    }
    if (!fields[0] || !fields[1] || !fields[2])
        return {};
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text);
    if (!match.hasMatch())
        return {};
    const QString yearText = match.captured(fields[2]);
    const int year = yearText.size() == 2 ? nearYear(yearText.toInt(), today) : yearText.toInt();
    return QDate(year, match.captured(fields[1]).toInt(), match.captured(fields[0]).toInt());
}

} // namespace

QString shortDateFormat()
{
    // Every date cell the grid paints asks for the format: it is looked up again only when the
    // regional setting has changed.
    thread_local QString lastSetting, lastFormat;
    thread_local bool known = false;
    const QString setting = regionalDateSetting();
    if (known && setting == lastSetting)
        return lastFormat;
    const QLocale locale = dateLocale();
    // Qt's own short format for the C locale is "d MMM yyyy"; the platform's is this.
    lastFormat = locale.language() == QLocale::C ? QStringLiteral("M/d/yy")
                                                 : locale.dateFormat(QLocale::ShortFormat);
    lastSetting = setting;
    known = true;
    return lastFormat;
}

QString toShortDate(const QDate &date)
{
    return date.toString(shortDateFormat());
}

QString toIsoDate(const QDate &date)
{
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return date.toString(Qt::ISODate);
    QString text(10, QLatin1Char('-'));
    const auto put = [&](qsizetype at, int value, int digits) {
        for (qsizetype i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = QLatin1Char(char('0' + value % 10));
    };
    put(0, date.year(), 4);
    put(5, date.month(), 2);
    put(8, date.day(), 2);
    return text;
}

QDate fromIsoDate(const QString &text)
{
    const auto digits = [&](qsizetype at, qsizetype count) {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text.size() == 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-')) {
        const int year = digits(0, 4);
        const int month = digits(5, 2);
        const int day = digits(8, 2);
        if (year > 0 && month >= 0 && day >= 0)
            return QDate(year, month, day); // invalid when there is no such day
    }
    return QDate::fromString(text, Qt::ISODate);
}

QString toEditableDate(const QDate &date, const QDate &today)
{
    const QString format = shortDateFormat();
    const QString text = date.toString(format);
    if (parseDate(text, today) == date)
        return text;
    return date.toString(withFourDigitYear(format));
}

QDate parseDate(const QString &text, const QDate &today)
{
    const QString trimmed = text.trimmed();
    const QString format = shortDateFormat();

    QDate date = parseNumericDate(trimmed, format, today);
    if (date.isValid())
        return date;
    date = QDate::fromString(trimmed, withFourDigitYear(format));
    if (date.isValid() && date.year() >= 1000)
        return date;
    date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid() && trimmed.size() == 10)
        return date;
    return {};
}

Error notADate(const QString &text)
{
    return Error(QStringLiteral("'%1' is not a valid date").arg(text));
}
