#include "dates.h"

#include <QLocale>
#include <QRegularExpression>

QString shortDateFormat()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QStringLiteral("M/d/yy");
    return system.dateFormat(QLocale::ShortFormat);
}

QString toShortDate(const QDate &date) { return date.toString(shortDateFormat()); }

namespace {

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

// Reads a date whose format has a two-digit year, putting the year within fifty years of today.
// Qt would read "yy" as 19yy, which also loses 29 February of 2000.
QDate parseTwoDigitYear(const QString &text, const QString &format, const QDate &today)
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
        else if (c == QLatin1Char('y') && run == 2)
            fields[2] = ++group, pattern += QLatin1String("([0-9]{2})");
        else if (c.isLetter())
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
    int year = today.year() - today.year() % 100 + match.captured(fields[2]).toInt();
    if (year > today.year() + 50)
        year -= 100;
    else if (year <= today.year() - 50)
        year += 100;
    return QDate(year, match.captured(fields[1]).toInt(), match.captured(fields[0]).toInt());
}

} // namespace

QDate parseDate(const QString &text, const QDate &today)
{
    const QString trimmed = text.trimmed();
    const QString format = shortDateFormat();

    if (hasTwoDigitYearOnly(format)) {
        const QDate date = parseTwoDigitYear(trimmed, format, today);
        if (date.isValid())
            return date;
    }
    QDate date = QDate::fromString(trimmed, withFourDigitYear(format));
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
