#pragma once

#include "error.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The readings table's column names, as the program spells them. Names match without regard
// to letter case.
namespace Column {
inline const QString ID = QStringLiteral("ID");
inline const QString ReadNum = QStringLiteral("ReadNum");
inline const QString UseNum = QStringLiteral("UseNum");
inline const QString Dat1 = QStringLiteral("Dat1");
inline const QString Dat2 = QStringLiteral("Dat2");
} // namespace Column

// The five columns, in the order of the CSV header that meter-table's export writes.
const QStringList &readingColumnNames();

inline const QString readingsTable = QStringLiteral("readings");

// How a column converts what it is handed, by its declared type: an integer column by the
// integer rule, a date column takes a date, any other column keeps the text.
enum class ColumnKind { Integer, Date, Text };

ColumnKind kindOfDeclaredType(const QString &declaredType);

struct ColumnInfo {
    QString name;
    ColumnKind kind = ColumnKind::Text;
    QString declaredType; // as the table declares it
};

// Whether SQLite compares the values of a column declared so as numbers: a column of integer,
// real or numeric affinity turns a number-looking text into a number, one of text or blob
// affinity (no type at all) keeps it as text, and text sorts after every number.
bool comparesAsNumbers(const QString &declaredType);

// The columns of the readings table, in table order.
class Columns {
public:
    Columns() = default;
    explicit Columns(QVector<ColumnInfo> columns) : m_columns(std::move(columns)) {}

    int size() const { return int(m_columns.size()); }
    const ColumnInfo &at(int index) const { return m_columns[index]; }
    int indexOf(const QString &name) const; // -1 when missing; case-insensitive
    // The same columns, in the same order, each of the same declared type.
    bool sameAs(const Columns &other) const;

    // Throws "<queryName>: Field '<name>' not found".
    int require(const QString &queryName, const QString &name) const;

private:
    QVector<ColumnInfo> m_columns;
};

// What a column stores for a text handed to it; throws the column's conversion error.
// An empty text clears the column.
QVariant convertText(ColumnKind kind, const QString &text);

// What a column stores for a value that is already typed (a date, a 64-bit number).
QVariant convertValue(ColumnKind kind, const QVariant &value);

// A stored value as text, as the program shows it: integers in decimal, dates in the short
// date format, anything else as it stands; empty for NULL.
QString displayText(ColumnKind kind, const QVariant &stored);

// The same rules for a named column of the readings table. The two date columns hold dates
// whatever their declared type: an ISO date stored in one is shown in the short date format,
// and a date handed to one goes through that column's own rule (text of a date column declared
// INTEGER is refused by the integer rule). The consumption column takes the 64-bit values that
// the recording stores.
QVariant convertValue(const ColumnInfo &column, const QVariant &value);
QString displayText(const ColumnInfo &column, const QVariant &stored);

// The date a stored value of a date column holds; invalid when it holds none.
QDate storedDate(const ColumnInfo &column, const QVariant &stored);
