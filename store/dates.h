#pragma once

#include "error.h"

#include <QDate>
#include <QString>

// Dates are stored as ISO text (YYYY-MM-DD) and shown and typed in the short date format.

// The system's short date pattern, from the regional setting the C library would use (LC_ALL,
// then LC_TIME, then LANG); "M/d/yy" under the C and POSIX locales, which have none.
QString shortDateFormat();

QString toShortDate(const QDate &date);

// A date as it is stored: what QDate::toString(Qt::ISODate) writes, without its general
// formatter, which costs more than the rest of a row on a large import. Empty for an invalid date
// or a year outside 1 to 9999, as Qt's.
QString toIsoDate(const QDate &date);
// What QDate::fromString(text, Qt::ISODate) reads, the plain YYYY-MM-DD read directly.
QDate fromIsoDate(const QString &text);

// A date as it is put in front of the operator to edit: in the short date format, unless its
// two-digit year would be read back in another century; then with a four-digit year.
QString toEditableDate(const QDate &date, const QDate &today = QDate::currentDate());

// Reads a date typed in the short date format (a two-digit year lands within fifty years of
// today), with a four-digit year, or in ISO form. Returns an invalid date when it is none.
QDate parseDate(const QString &text, const QDate &today = QDate::currentDate());

Error notADate(const QString &text);
