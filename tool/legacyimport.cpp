#include "legacyimport.h"

#include "columns.h"
#include "connection.h"
#include "integers.h"
#include "progress.h"
#include "readingrows.h"
#include "textencoding.h"

#include <QDate>
#include <QFile>

#include "paradoxapi.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <chrono>
#include <future>
#include <thread>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Paradox dates count days from 1 January of year 1, which is Julian day 1721425 + 1.
constexpr qint64 paradoxDateToJulianDay = 1721425;

// How long pxlib may take to open a file before the file is refused.
constexpr int openTimeLimitSeconds = 20;
// Records that can't be read before the import stops: a damaged file would name them all.
constexpr int maxUnreadableRecords = 10;

quint32 littleEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// The header's claims checked against the file's size before pxlib reads it: a record count
// the file can't hold would have every missing record read, and reported, one by one.
void checkHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Messages::tr("cannot read %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    const QByteArray header = file.read(0x58); // the fixed part of a table's header
    const auto bad = [&](const QString &why) {
        return Error(Messages::tr("%1 is not a Paradox table: %2").arg(path, why));
    };
    if (header.size() < 0x58)
        throw bad(Messages::tr("the file is shorter than a header (%1 bytes)").arg(size));
    const quint32 recordSize = littleEndian(header, 0x00, 2);
    const quint32 headerSize = littleEndian(header, 0x02, 2);
    const quint32 blockKb = quint8(header[0x05]);
    const quint32 records = littleEndian(header, 0x06, 4);
    const qint64 blockSize = qint64(blockKb) * 1024;
    if (blockKb < 1 || blockKb > 32)
        throw bad(Messages::tr("the header gives a block size of %1 KB").arg(blockKb));
    if (headerSize < 0x58 || headerSize > size)
        throw bad(Messages::tr("the header gives a header size of %1 bytes for a file of %2")
                      .arg(headerSize)
                      .arg(size));
    if (recordSize < 1 || recordSize > blockSize - 6)
        throw bad(Messages::tr("the header gives a record size of %1 bytes").arg(recordSize));
    const qint64 blocks = (size - headerSize) / blockSize;
    const qint64 capacity = blocks * ((blockSize - 6) / recordSize);
    if (qint64(records) > capacity)
        throw bad(Messages::tr("the header counts %1 records, but the file holds at most %2")
                      .arg(records)
                      .arg(capacity));
}

// Opens a file for reading by its name as the system spells it.
FILE *openForReading(const QString &path)
{
#ifdef Q_OS_WIN
    return ::_wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"rb");
#else
    return std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
}

// A trial open of the file with pxlib, its fields and all; whether it opened.
bool pxlibOpens(FILE *file)
{
    pxdoc_t *doc = file ? PX_new3([](pxdoc_t *, int, const char *, void *) {}, nullptr, nullptr,
                                  nullptr, nullptr)
                        : nullptr;
    const bool opened = doc && PX_open_fp(doc, file) >= 0;
    if (opened) {
        for (int i = 0; i < PX_get_num_fields(doc); ++i)
            PX_get_field(doc, i);
        PX_close(doc);
    }
    if (doc)
        PX_delete(doc);
    return opened;
}

// Opens the file with pxlib on the side first: a damaged header can keep pxlib busy for
// minutes, and a trial that takes too long has the file refused. On POSIX the trial is a child
// process, stopped at the limit; Windows has no fork, so there it is a thread, left to end with
// the program.
void checkPxlibOpens(const QString &path)
{
    const auto tooSlow = [&] {
        return Error(
            Messages::tr("%1 is not a Paradox table: reading its header did not finish within %2 "
                         "seconds")
                .arg(path)
                .arg(openTimeLimitSeconds));
    };
#ifdef Q_OS_WIN
    std::promise<void> opened;
    std::future<void> done = opened.get_future();
    std::thread([path, opened = std::move(opened)]() mutable {
        FILE *file = openForReading(path);
        pxlibOpens(file);
        if (file)
            std::fclose(file);
        opened.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(openTimeLimitSeconds)) != std::future_status::ready)
        throw tooSlow();
#else
    const QByteArray name = QFile::encodeName(path);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return; // no child to be had: the open runs without the limit
    if (child == 0) {
        ::alarm(openTimeLimitSeconds); // its default action ends the child
        PX_boot();
        ::_exit(pxlibOpens(std::fopen(name.constData(), "rb")) ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        throw tooSlow();
#endif
}

// One opened Paradox file; pxlib's errors are kept as text for the message.
class ParadoxFile {
public:
    explicit ParadoxFile(const QString &path)
    {
        static const bool booted = (PX_boot(), true);
        Q_UNUSED(booted);
        checkHeader(path);
        checkPxlibOpens(path);
        // Opened here, read-only, so that pxlib can never write to a site's legacy file.
        m_file = openForReading(path);
        if (!m_file)
            throw Error(Messages::tr("cannot read %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        m_doc = PX_new3(&ParadoxFile::onError, nullptr, nullptr, nullptr, this);
        if (!m_doc || PX_open_fp(m_doc, m_file) < 0) {
            const QString why = takeErrors();
            release(); // the destructor does not run for a constructor that throws
            throw Error(Messages::tr("%1 is not a Paradox table: %2").arg(path, why));
        }
        m_opened = true;
    }
    ~ParadoxFile() { release(); }
    ParadoxFile(const ParadoxFile &) = delete;
    ParadoxFile &operator=(const ParadoxFile &) = delete;

    pxdoc_t *doc() const { return m_doc; }
    QString takeErrors() { return std::exchange(m_errors, QString()).trimmed(); }

private:
    void release()
    {
        if (m_doc) {
            if (m_opened)
                PX_close(m_doc);
            PX_delete(m_doc);
            m_doc = nullptr;
        }
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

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

// One record's bytes. Paradox marks an empty field by all-zero bytes; pxlib 0.6.8's
// PX_retrieve_record does not tell every empty field (an empty number reads as 0), so fields
// are taken from the raw record and decoded one by one.
class Record {
public:
    explicit Record(pxdoc_t *doc) : m_doc(doc), m_bytes(PX_get_recordsize(doc), '\0') {}

    bool read(int recno) { return PX_get_record(m_doc, recno, m_bytes.data()) != nullptr; }

    struct Field {
        char *data;
        int length;
        int type;
        bool empty;
    };

    Field field(int offset, const pxfield_t &definition)
    {
        char *data = m_bytes.data() + offset;
        bool empty = true;
        for (int i = 0; i < definition.px_flen && empty; ++i)
            empty = data[i] == 0;
        return {data, definition.px_flen, definition.px_ftype, empty};
    }

private:
    pxdoc_t *m_doc;
    QByteArray m_bytes;
};

enum class Kind { Text, Whole, Number, Date, Unsupported };

Kind kindOf(int type)
{
    switch (type) {
    case pxfAlpha:
        return Kind::Text;
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
        return Kind::Whole;
    case pxfNumber:
        return Kind::Number;
    case pxfDate:
        return Kind::Date;
    default:
        return Kind::Unsupported;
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

// How an alpha field's bytes become text: pxlib recodes them to UTF-8 where it was built with a
// converter (Debian's, with iconv); the mingw build has none and hands out the table's own
// bytes, which the program then converts from the table's code page itself.
using AlphaDecoder = std::optional<TextEncoding>;

QString alphaText(const char *text, const AlphaDecoder &decoder)
{
    if (!decoder)
        return QString::fromUtf8(text);
    QString decoded;
    decoder->decode(QByteArray(text), decoded); // what can't be read comes out replaced
    return decoded;
}

Cell cellOf(pxdoc_t *doc, const Record::Field &field, const AlphaDecoder &decoder)
{
    Cell cell;
    cell.kind = kindOf(field.type);
    if (field.empty)
        return cell;
    cell.empty = false;
    switch (cell.kind) {
    case Kind::Text: {
        char *text = nullptr;
        if (PX_get_data_alpha(doc, field.data, field.length, &text) > 0 && text) {
            cell.text = alphaText(text, decoder); // ended by a NUL
            doc->free(doc, text);
        }
        cell.empty = cell.text.isEmpty(); // Paradox keeps no difference between blank and empty
        break;
    }
    case Kind::Whole:
        if (field.type == pxfShort) {
            short value = 0;
            PX_get_data_short(doc, field.data, field.length, &value);
            cell.whole = value;
        } else {
            long value = 0;
            PX_get_data_long(doc, field.data, field.length, &value);
            cell.whole = value;
        }
        break;
    case Kind::Number: {
        double number = 0;
        PX_get_data_double(doc, field.data, field.length, &number);
        cell.kind = Kind::Whole;
        if (!std::isfinite(number) || number != std::floor(number) ||
            std::fabs(number) > 9007199254740992.0)
            throw Error(Messages::tr("%1 is not a whole number").arg(number, 0, 'g', 17));
        cell.whole = qint64(number);
        break;
    }
    case Kind::Date: {
        long days = 0;
        PX_get_data_long(doc, field.data, field.length, &days);
        cell.date = QDate::fromJulianDay(days + paradoxDateToJulianDay);
        if (!cell.date.isValid())
            throw Error(Messages::tr("day %1 is not a date").arg(days));
        break;
    }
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
        throw Error(Messages::tr("the reading is empty"));
    if (cell.kind == Kind::Text)
        return readingFromText(cell.text);
    if (cell.whole < std::numeric_limits<qint32>::min() ||
        cell.whole > std::numeric_limits<qint32>::max())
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

bool isDateColumn(const QString &column)
{
    return column == Column::Dat1 || column == Column::Dat2;
}

bool fits(const QString &column, Kind kind)
{
    if (kind == Kind::Unsupported)
        return false;
    if (isDateColumn(column))
        return kind != Kind::Whole && kind != Kind::Number;
    return kind != Kind::Date;
}

// A field's value by the rule of the column it goes into; throws Error.
void assign(ReadingRow &row, const QString &column, const Cell &cell)
{
    if (column == Column::ID)
        row.id = idValue(cell);
    else if (column == Column::ReadNum)
        row.readNum = readingValue(cell);
    else if (column == Column::UseNum)
        row.useNum = consumptionValue(cell);
    else if (column == Column::Dat1)
        row.dat1 = dateValue(cell);
    else
        row.dat2 = dateValue(cell);
}

// Where a column's field is in the Paradox table.
struct LegacyField {
    QString column;
    int index = -1;
    int type = 0;
    int offset = 0;
};

} // namespace

qint64 importLegacy(const QString &paradoxPath, const TableAddress &table, const Say &problem,
                    bool showProgress)
{
    ParadoxFile paradox(paradoxPath);
    pxdoc_t *doc = paradox.doc();

    // The five fields by name, and whether their types can be read as the columns.
    const QStringList &names = readingColumnNames();
    std::vector<LegacyField> fields;
    for (const QString &name : names)
        fields.push_back({name});
    const int fieldCount = PX_get_num_fields(doc);
    const int recordSize = PX_get_recordsize(doc);
    for (int i = 0, offset = 0; i < fieldCount; offset += PX_get_field(doc, i)->px_flen, ++i) {
        const pxfield_t *field = PX_get_field(doc, i);
        if (field->px_flen < 0 || offset + field->px_flen > recordSize)
            throw Error(
                Messages::tr("%1 is not a Paradox table: its fields overrun its %2-byte records")
                    .arg(paradoxPath)
                    .arg(recordSize));
        const QString name = QString::fromLatin1(field->px_fname);
        for (LegacyField &wanted : fields)
            if (wanted.column.compare(name, Qt::CaseInsensitive) == 0)
                wanted = {wanted.column, i, field->px_ftype, offset};
    }
    for (const LegacyField &field : fields) {
        if (field.index < 0)
            throw Error(
                Messages::tr("%1 has no field %2; a legacy readings table has the fields %3")
                    .arg(paradoxPath, field.column, names.join(QLatin1String(", "))));
        if (!fits(field.column, kindOf(field.type)))
            throw Error(
                Messages::tr("field %1 of %2 has Paradox type %3, which can't be read as %1")
                    .arg(field.column, paradoxPath)
                    .arg(field.type));
    }

    // Alpha fields are held in the table's code page.
    float codePage = 0;
    PX_get_value(doc, "codepage", &codePage);
    AlphaDecoder decoder;
    if (PX_has_recode_support() == 0) {
        try {
            decoder.emplace(QStringLiteral("CP%1").arg(int(codePage)));
        } catch (const Error &error) {
            throw Error(Messages::tr("cannot read the text of %1 (code page %2): %3")
                            .arg(paradoxPath)
                            .arg(int(codePage))
                            .arg(error.message()));
        }
    } else if (PX_set_parameter(doc, "targetencoding", "UTF-8") < 0) {
        throw Error(Messages::tr("cannot read the text of %1 (code page %2): %3")
                        .arg(paradoxPath)
                        .arg(int(codePage))
                        .arg(paradox.takeErrors()));
    }

    Connection connection(table);
    ImportBatch batch(connection, problem, QStringLiteral("record"));
    Progress progress(QStringLiteral("importing"), showProgress);
    const int records = PX_get_num_records(doc);
    Record record(doc);
    int unreadable = 0;
    for (int r = 0; r < records; ++r) {
        if (!record.read(r)) {
            batch.refuse(r + 1, Messages::tr("cannot be read: %1").arg(paradox.takeErrors()));
            if (++unreadable == maxUnreadableRecords) {
                batch.refuse(
                    Messages::tr("records %1 to %2").arg(r + 2).arg(records),
                    Messages::tr("not read: the import stops after %1 records that can't be read")
                        .arg(maxUnreadableRecords));
                break;
            }
            continue;
        }
        ReadingRow row;
        QStringList errors;
        for (const LegacyField &field : fields) {
            try {
                assign(row, field.column,
                       cellOf(doc, record.field(field.offset, *PX_get_field(doc, field.index)),
                              decoder));
            } catch (const Error &error) {
                errors << QStringLiteral("%1: %2").arg(field.column, error.message());
            }
        }
        batch.add(r + 1, row, errors);
        progress.update(r + 1, records);
    }
    return batch.finish();
}
