/*
 * Holds the rules by which values enter and leave the table's columns. A declared type is reduced
 * to a ColumnKind, convertValue() turns input into what is stored, and displayText() turns what is
 * stored into what is shown. The overloads taking a ColumnInfo handle the cases that depend on a
 * column's name and leave the rest to those taking only a kind. Dates are stored as ISO text and
 * shown in the short format.
 */
#include "columns.h"

#include "dates.h"
#include "integers.h"

const QStringList &readingColumnNames()
{
    static const QStringList names{Column::ID, Column::ReadNum, Column::UseNum, Column::Dat1,
                                   Column::Dat2};
    return names;
}

Error fieldNotFound(const QString &queryName, const QString &column)
{
    // The inner text is passed as an argument, so a "%1" inside a column's name isn't replaced.
    return Error(QStringLiteral("%1: %2").arg(queryName,
                                              QStringLiteral("Field '%1' not found").arg(column)));
}

// INT is looked for before DATE, so a type containing both is an integer. A type with neither,
// such as REAL or an empty one, is handled as text.
ColumnKind kindOfDeclaredType(const QString &declaredType)
{
    const QString type = declaredType.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("DATE")))
        return ColumnKind::Date;
    return ColumnKind::Text;
}

bool comparesAsNumbers(const QString &declaredType)
{
    // SQLite's affinity rules, in their order.
    const QString type = declaredType.toUpper();
    if (type.contains(QLatin1String("INT")))
        return true;
    for (const char *text : {"CHAR", "CLOB", "TEXT", "BLOB"})
        if (type.contains(QLatin1String(text)))
            return false;
    // What is left, such as DATE or REAL, compares as numbers; a column without a type doesn't.
    // VARCHAR(10) was already answered by CHAR above.
    return !type.trimmed().isEmpty();
}

// Ignores case, so a table declaring readnum still answers to ReadNum. Returns -1 when nothing
// matches; require() throws instead.
int Columns::indexOf(const QString &name) const
{
    for (int i = 0; i < size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Columns::require(const QString &queryName, const QString &name) const
{
    const int index = indexOf(name);
    if (index < 0)
        throw fieldNotFound(queryName, name);
    return index;
}

QVariant convertText(ColumnKind kind, const QString &text)
{
    switch (kind) {
    case ColumnKind::Integer:
        // An empty text is stored as null, not as 0.
        if (text.isEmpty())
            return QVariant(QMetaType::fromType<qint64>());
        return QVariant(qint64(toInt32(text)));
    case ColumnKind::Date: {
        // Blanks alone also count as no date. The null has the string type because dates are
        // stored as text.
        if (text.trimmed().isEmpty())
            return QVariant(QMetaType::fromType<QString>());
        const QDate date = parseDate(text);
        if (!date.isValid())
            throw notADate(text);
        return date.toString(Qt::ISODate);
    }
    case ColumnKind::Text:
        break;
    }
    return text;
}

QVariant convertValue(ColumnKind kind, const QVariant &value)
{
    // Dates go first because they ignore the kind. Numbers and other values that are neither date
    // nor string pass through unchanged.
    if (value.metaType() == QMetaType::fromType<QDate>()) {
        const QDate date = value.toDate();
        if (!date.isValid())
            throw notADate(QString());
        return date.toString(Qt::ISODate); // a date is stored as ISO text whatever the column
    }
    if (value.metaType() == QMetaType::fromType<QString>())
        return convertText(kind, value.toString());
    return value;
}

QString displayText(ColumnKind kind, const QVariant &stored)
{
    if (stored.isNull())
        return QString();
    // The server hands a date column back as a date; the SQLite file as ISO text.
    if (kind == ColumnKind::Date && stored.metaType() == QMetaType::fromType<QDate>())
        return toShortDate(stored.toDate());
    if (kind == ColumnKind::Date && stored.metaType() == QMetaType::fromType<QString>()) {
        const QDate date = QDate::fromString(stored.toString(), Qt::ISODate);
        // A text that isn't an ISO date is shown as it is stored, so nothing in the table is
        // hidden.
        if (date.isValid())
            return toShortDate(date);
    }
    return stored.toString();
}

namespace {

// The names count as well as the kind, so Dat1 declared TEXT is still treated as a date.
bool isDateColumn(const ColumnInfo &column)
{
    return column.kind == ColumnKind::Date ||
           column.name.compare(Column::Dat1, Qt::CaseInsensitive) == 0 ||
           column.name.compare(Column::Dat2, Qt::CaseInsensitive) == 0;
}

bool isConsumption(const ColumnInfo &column)
{
    return column.name.compare(Column::UseNum, Qt::CaseInsensitive) == 0;
}

} // namespace

QVariant convertValue(const ColumnInfo &column, const QVariant &value)
{
    const bool isText = value.metaType() == QMetaType::fromType<QString>();
    if (column.kind == ColumnKind::Integer) {
        // A date is handed over as the text the operator sees, and the integer rule refuses it.
        if (value.metaType() == QMetaType::fromType<QDate>())
            return convertText(column.kind, toShortDate(value.toDate()));
        // Consumption can exceed 32 bits: 4294967295 would fail the rule for readings, so its text
        // takes the 64-bit conversion. An empty text goes on to become null.
        if (isText && isConsumption(column) && !value.toString().isEmpty())
            return qint64(toInt64(value.toString()));
    }
    if (isText && column.kind == ColumnKind::Text && isDateColumn(column)) {
        // A date typed into a date column declared as text is still stored as an ISO date.
        const QDate date = parseDate(value.toString());
        // A text that doesn't parse is no error here; it falls through and is stored as typed,
        // unlike in a column of kind Date.
        if (date.isValid())
            return date.toString(Qt::ISODate);
    }
    return convertValue(column.kind, value);
}

// An invalid QDate means there is no ISO text date to show. A value the driver returns as a QDate
// also ends here, and displayText() formats it by kind.
QDate storedDate(const ColumnInfo &column, const QVariant &stored)
{
    if (!isDateColumn(column) || stored.metaType() != QMetaType::fromType<QString>())
        return {};
    return QDate::fromString(stored.toString(), Qt::ISODate);
}

QString displayText(const ColumnInfo &column, const QVariant &stored)
{
    const QDate date = storedDate(column, stored);
    return date.isValid() ? toShortDate(date) : displayText(column.kind, stored);
}

// Order and the exact spelling of names count here, unlike in indexOf(): readnum and ReadNum make
// two sets differ.
bool Columns::sameAs(const Columns &other) const
{
    if (size() != other.size())
        return false;
    for (int c = 0; c < size(); ++c)
        if (at(c).name != other.at(c).name || at(c).kind != other.at(c).kind ||
            at(c).declaredType != other.at(c).declaredType)
            return false;
    return true;
}
