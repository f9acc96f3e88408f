#pragma once

#include "error.h"

#include <QDate>
#include <QString>

// Dates are stored as ISO text (YYYY-MM-DD) and shown and typed in the short date format.

// The system's short date pattern; "M/d/yy" under the C and POSIX locales, which have none.
QString shortDateFormat();

QString toShortDate(const QDate &date);

// Reads a date typed in the short date format (a two-digit year lands within fifty years of
// today), with a four-digit year, or in ISO form. Returns an invalid date when it is none.
QDate parseDate(const QString &text, const QDate &today = QDate::currentDate());

Error notADate(const QString &text);
