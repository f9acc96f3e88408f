#include "legacyimport.h"

#include "columns.h"
#include "connection.h"
#include "integers.h"
#include "progress.h"
#include "readingrows.h"

#include <QDate>
#include <QFile>

#include "paradoxapi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Paradox dates count days from 1 January of year 1, which is Julian day 1721425 + 1.
constexpr qint64 paradoxDateToJulianDay = 1721425;

// pxlib 0.6.8 does not mark every empty field in PX_retrieve_record: an empty long reads as
// the one value Paradox can't hold, and an empty date as day 0.
constexpr long emptyLong = std::numeric_limits<qint32>::min();
constexpr long emptyShort = std::numeric_limits<qint16>::min();

// One opened Paradox file; pxlib's errors are kept as text for the message.
class ParadoxFile {
public:
    explicit ParadoxFile(const QString &path)
    {
        static const bool booted = (PX_boot(), true);
        Q_UNUSED(booted);
        // Opened here, read-only, so that pxlib can never write to a site's legacy file.
        m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!m_file)
            throw Error(QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        m_doc = PX_new3(&ParadoxFile::onError, nullptr, nullptr, nullptr, this);
        if (!m_doc || PX_open_fp(m_doc, m_file) < 0)
            throw Error(QStringLiteral("%1 is not a Paradox table: %2").arg(path, takeErrors()));
        m_opened = true;
    }
    ~ParadoxFile()
    {
        if (m_doc) {
            if (m_opened)
                PX_close(m_doc);
            PX_delete(m_doc);
        }
        if (m_file)
            std::fclose(m_file);
    }
    ParadoxFile(const ParadoxFile &) = delete;
    ParadoxFile &operator=(const ParadoxFile &) = delete;

    pxdoc_t *doc() const { return m_doc; }
    QString takeErrors() { return std::exchange(m_errors, QString()).trimmed(); }

private:
    static void onError(pxdoc_t *, int level, const char *message, void *data)
    {
        if (level == PX_Warning)
            return;
        auto *self = static_cast<ParadoxFile *>(data);
        if (!self->m_errors.isEmpty())
            self->m_errors += QLatin1String("; ");
        self->m_errors += QString::fromLocal8Bit(message);
    }

    FILE *m_file = nullptr;
    pxdoc_t *m_doc = nullptr;
    bool m_opened = false;
    QString m_errors;
};

// The values of one record, freed as pxlib allocated them.
class Record {
public:
    Record(pxdoc_t *doc, int recno) : m_doc(doc), m_values(PX_retrieve_record(doc, recno)) {}
    ~Record()
    {
        if (!m_values)
            return;
        const int fields = PX_get_num_fields(m_doc);
        for (int i = 0; i < fields; ++i) {
            pxval_t *value = m_values[i];
            if (!value)
                continue;
            if (isText(value->type) && value->value.str.val)
                m_doc->free(m_doc, value->value.str.val);
            m_doc->free(m_doc, value);
        }
        m_doc->free(m_doc, m_values);
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    bool isValid() const { return m_values != nullptr; }
    const pxval_t &at(int field) const { return *m_values[field]; }

    static bool isText(int type)
    {
        switch (type) {
        case pxfShort: case pxfLong: case pxfDate: case pxfTime: case pxfLogical: case pxfAutoInc:
        case pxfTimestamp: case pxfNumber: case pxfCurrency:
            return false;
        default:
            return true;
        }
    }

private:
    pxdoc_t *m_doc;
    pxval_t **m_values;
};

enum class Kind { Text, Whole, Number, Date, Unsupported };

Kind kindOf(int type)
{
    switch (type) {
    case pxfAlpha: return Kind::Text;
    case pxfShort: case pxfLong: case pxfAutoInc: return Kind::Whole;
    case pxfNumber: return Kind::Number;
    case pxfDate: return Kind::Date;
    default: return Kind::Unsupported;
    }
}

// A field's value: null, text, a whole number or a date; throws Error for a number that is
// not whole.
struct Cell {
    bool empty = true;
    QString text;
    qint64 whole = 0;
    QDate date;
    Kind kind = Kind::Text;
};

Cell cellOf(const pxval_t &value, int type)
{
    Cell cell;
    cell.kind = kindOf(type);
    if (value.isnull)
        return cell;
    switch (cell.kind) {
    case Kind::Text: {
        const char *text = value.value.str.val ? value.value.str.val : "";
        cell.text = QString::fromUtf8(text); // pxlib ends the recoded text with a NUL
        cell.empty = cell.text.isEmpty(); // Paradox keeps no difference between blank and empty
        break;
    }
    case Kind::Whole:
        cell.empty = value.value.lval == (type == pxfShort ? emptyShort : emptyLong) && type != pxfAutoInc;
        cell.whole = value.value.lval;
        break;
    case Kind::Number: {
        const double number = value.value.dval;
        cell.empty = false;
        cell.kind = Kind::Whole;
        if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9007199254740992.0)
            throw Error(QStringLiteral("%1 is not a whole number").arg(number, 0, 'g', 17));
        cell.whole = qint64(number);
        break;
    }
    case Kind::Date:
        cell.empty = value.value.lval <= 0;
        cell.date = QDate::fromJulianDay(value.value.lval + paradoxDateToJulianDay);
        break;
    case Kind::Unsupported:
        break;
    }
    return cell;
}

QVariant idValue(const Cell &cell)
{
    if (cell.kind == Kind::Whole && !cell.empty)
        return QString::number(cell.whole);
    return cell.text;
}

QVariant readingValue(const Cell &cell)
{
    if (cell.empty)
        throw Error(QStringLiteral("the reading is empty"));
    if (cell.kind == Kind::Text)
        return readingFromText(cell.text);
    if (cell.whole < std::numeric_limits<qint32>::min() || cell.whole > std::numeric_limits<qint32>::max())
        throw notAnInteger(QString::number(cell.whole));
    return QVariant(cell.whole);
}

QVariant consumptionValue(const Cell &cell)
{
    if (cell.empty)
        return QVariant(QMetaType::fromType<qint64>());
    if (cell.kind == Kind::Text)
        return consumptionFromText(cell.text);
    return QVariant(cell.whole);
}

QVariant dateValue(const Cell &cell)
{
    if (cell.empty)
        return QVariant(QMetaType::fromType<QString>());
    if (cell.kind == Kind::Text)
        return convertText(ColumnKind::Date, cell.text); // the column's own rule: short date or ISO
    return cell.date.toString(Qt::ISODate);
}

bool fits(int column, Kind kind)
{
    if (kind == Kind::Unsupported)
        return false;
    if (column >= 3) // Dat1, Dat2
        return kind != Kind::Whole && kind != Kind::Number;
    return kind != Kind::Date;
}

} // namespace

qint64 importLegacy(const QString &paradoxPath, const QString &tablePath, const Say &problem, bool showProgress)
{
    ParadoxFile paradox(paradoxPath);
    pxdoc_t *doc = paradox.doc();

    // The five fields by name, and whether their types can be read as the columns.
    const QStringList &names = readingColumnNames();
    int fieldOf[5] = {-1, -1, -1, -1, -1};
    int typeOf[5] = {};
    const int fieldCount = PX_get_num_fields(doc);
    for (int i = 0; i < fieldCount; ++i) {
        const pxfield_t *field = PX_get_field(doc, i);
        const QString name = QString::fromLatin1(field->px_fname);
        for (int c = 0; c < 5; ++c)
            if (names[c].compare(name, Qt::CaseInsensitive) == 0) {
                fieldOf[c] = i;
                typeOf[c] = field->px_ftype;
            }
    }
    for (int c = 0; c < 5; ++c) {
        if (fieldOf[c] < 0)
            throw Error(QStringLiteral("%1 has no field %2; a legacy readings table has the fields %3")
                            .arg(paradoxPath, names[c], names.join(QLatin1String(", "))));
        if (!fits(c, kindOf(typeOf[c])))
            throw Error(QStringLiteral("field %1 of %2 has Paradox type %3, which can't be read as %1")
                            .arg(names[c], paradoxPath)
                            .arg(typeOf[c]));
    }

    // Alpha fields are held in the table's code page.
    float codePage = 0;
    PX_get_value(doc, "codepage", &codePage);
    if (PX_set_parameter(doc, "targetencoding", "UTF-8") < 0)
        throw Error(QStringLiteral("cannot read the text of %1 (code page %2): %3")
                        .arg(paradoxPath)
                        .arg(int(codePage))
                        .arg(paradox.takeErrors()));

    Connection connection(tablePath);
    ImportBatch batch(connection, problem);
    Progress progress(QStringLiteral("importing"), showProgress);
    const int records = PX_get_num_records(doc);
    for (int r = 0; r < records; ++r) {
        const QString where = QStringLiteral("record %1").arg(r + 1);
        const Record record(doc, r);
        if (!record.isValid()) {
            batch.refuse(where, QStringLiteral("cannot be read: %1").arg(paradox.takeErrors()));
            continue;
        }
        ReadingRow row;
        QVariant *targets[] = {&row.id, &row.readNum, &row.useNum, &row.dat1, &row.dat2};
        QStringList errors;
        for (int c = 0; c < 5; ++c) {
            try {
                const Cell cell = cellOf(record.at(fieldOf[c]), typeOf[c]);
                switch (c) {
                case 0: *targets[c] = idValue(cell); break;
                case 1: *targets[c] = readingValue(cell); break;
                case 2: *targets[c] = consumptionValue(cell); break;
                default: *targets[c] = dateValue(cell); break;
                }
            } catch (const Error &error) {
                errors << QStringLiteral("%1: %2").arg(names[c], error.message());
            }
        }
        batch.add(where, row, errors);
        progress.update(r + 1, records);
    }
    return batch.finish();
}
