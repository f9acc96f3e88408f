#include "csvtransfer.h"

#include "bulkrows.h"
#include "connection.h"
#include "engine.h"
#include "progress.h"
#include "readingrows.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// libcsv hands fields and record ends to C callbacks. They only collect: no exception may cross
// libcsv's C frames, so the records are checked after each csv_parse call returns.
class CsvReader {
public:
    struct Record {
        qint64 line = 0; // where the record starts
        std::vector<QByteArray> fields;
    };

    CsvReader()
    {
        csv_init(&m_parser, CSV_STRICT | CSV_STRICT_FINI);
        // RFC 4180: blanks belong to the field (libcsv trims them by default).
        csv_set_space_func(&m_parser, [](unsigned char) { return 0; });
    }
    ~CsvReader() { csv_free(&m_parser); }
    CsvReader(const CsvReader &) = delete;
    CsvReader &operator=(const CsvReader &) = delete;

    // Feeds one physical line (with its line end); returns false on malformed quoting.
    bool feedLine(const QByteArray &line, qint64 number)
    {
        if (!m_inRecord)
            m_current.line = number;
        m_events = 0;
        const size_t fed =
            csv_parse(&m_parser, line.constData(), size_t(line.size()), &field, &recordEnd, this);
        if (fed != size_t(line.size()))
            return false;
        const bool blank = line == "\n" || line == "\r\n";
        if (m_events > 0)
            m_inRecord = !m_lastWasEnd;
        else if (!blank)
            m_inRecord = true;
        return true;
    }

    // At the end of the file; returns false when a quoted field is left open.
    bool finish() { return csv_fini(&m_parser, &field, &recordEnd, this) == 0; }

    qint64 currentLine() const { return m_current.line; }
    std::vector<Record> takeRecords() { return std::exchange(m_done, {}); }

private:
    static void field(void *text, size_t size, void *data)
    {
        auto *self = static_cast<CsvReader *>(data);
        self->m_current.fields.emplace_back(static_cast<const char *>(text), qsizetype(size));
        self->m_lastWasEnd = false;
        ++self->m_events;
    }
    static void recordEnd(int, void *data)
    {
        auto *self = static_cast<CsvReader *>(data);
        self->m_done.push_back(std::move(self->m_current));
        self->m_current = Record{self->m_current.line, {}};
        self->m_lastWasEnd = true;
        ++self->m_events;
    }

    csv_parser m_parser{};
    Record m_current;
    std::vector<Record> m_done;
    bool m_inRecord = false;
    bool m_lastWasEnd = false;
    int m_events = 0;
};

QString lineName(qint64 line)
{
    return QLatin1String("line ") + QString::number(line);
}

// The header's columns in the file's order, as indexes into readingColumnNames(); throws Error.
std::vector<int> headerOrder(std::vector<QByteArray> fields, const TextEncoding &encoding)
{
    const QStringList &names = readingColumnNames();
    const QString expected = Messages::tr("the header must name the columns %1, each once")
                                 .arg(names.join(QLatin1String(", ")));
    std::vector<int> order;
    for (const QByteArray &field : fields) {
        QString name;
        encoding.decode(field, name);
        int index = -1;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            throw Error(Messages::tr("unknown column '%1'; %2").arg(name, expected));
        if (std::find(order.begin(), order.end(), index) != order.end())
            throw Error(Messages::tr("column '%1' named twice; %2").arg(name, expected));
        order.push_back(index);
    }
    if (order.size() != size_t(names.size()))
        throw Error(Messages::tr("%1 columns named; %2").arg(order.size()).arg(expected));
    return order;
}

// The most characters a field may hold: what the window's text boxes can show and edit.
constexpr qsizetype maxFieldLength = 32767;

// One data row by the column rules; what each refused column says goes into `errors`.
ReadingRow rowFromFields(const std::vector<QByteArray> &fields, const std::vector<int> &order,
                         const TextEncoding &encoding, QStringList &errors)
{
    ReadingRow row;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString &name = readingColumnNames()[order[i]];
        QString text;
        // A character takes at most 4 bytes, so a longer field is refused undecoded.
        if (fields[i].size() > 4 * maxFieldLength) {
            errors << Messages::tr("%1: longer than %2 characters").arg(name).arg(maxFieldLength);
            continue;
        }
        if (!encoding.decode(fields[i], text)) {
            errors << Messages::tr("%1: not %2 text").arg(name, encoding.name());
            continue;
        }
        if (text.size() > maxFieldLength) {
            errors << Messages::tr("%1: longer than %2 characters").arg(name).arg(maxFieldLength);
            continue;
        }
        try {
            if (name == Column::ID)
                row.id = text;
            else if (name == Column::ReadNum)
                row.readNum = readingFromText(text);
            else if (name == Column::UseNum)
                row.useNum = consumptionFromText(text);
            else if (name == Column::Dat1)
                row.dat1 = isoDateFromText(text);
            else
                row.dat2 = isoDateFromText(text);
        } catch (const Error &error) {
            errors << QStringLiteral("%1: %2").arg(name, error.message());
        }
    }
    return row;
}

// The encoding's byte order mark, or nothing for an encoding without one.
QByteArray byteOrderMarkOf(const TextEncoding &encoding)
{
    try {
        return encoding.byteOrderMark();
    } catch (const Error &) {
        return {};
    }
}

} // namespace

qint64 importCsv(const QString &csvPath, const TableAddress &table, const Say &problem,
                 bool showProgress, const ImportOptions &options)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Messages::tr("cannot read %1: %2").arg(csvPath, file.errorString()));
    const qint64 size = file.size();

    Connection connection(table);
    ImportBatch batch(connection, problem, QStringLiteral("line"));
    Progress progress(QStringLiteral("importing"), showProgress);
    CsvReader reader;
    std::vector<int> order;
    bool haveHeader = false;
    qint64 lineNumber = 0;
    const QByteArray byteOrderMark = byteOrderMarkOf(options.encoding);

    const auto takeRecords = [&] {
        for (CsvReader::Record &record : reader.takeRecords()) {
            if (!haveHeader) {
                try {
                    order = headerOrder(std::move(record.fields), options.encoding);
                } catch (const Error &error) {
                    // Without the header no row can be read: the import ends here.
                    throw Error(Messages::tr("%1: %2: nothing imported")
                                    .arg(lineName(record.line), error.message()));
                }
                haveHeader = true;
                continue;
            }
            if (record.fields.size() != order.size()) {
                batch.refuse(record.line, Messages::tr("%1 fields; a row has %2")
                                              .arg(record.fields.size())
                                              .arg(order.size()));
                continue;
            }
            QStringList errors;
            const ReadingRow row = rowFromFields(record.fields, order, options.encoding, errors);
            batch.add(record.line, row, errors);
        }
    };

    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            throw Error(Messages::tr("cannot read %1: %2").arg(csvPath, file.errorString()));
        ++lineNumber;
        if (lineNumber == 1 && !byteOrderMark.isEmpty() && line.startsWith(byteOrderMark))
            line.remove(0, byteOrderMark.size());
        if (!reader.feedLine(line, lineNumber)) {
            takeRecords();
            batch.refuse(lineNumber,
                         Messages::tr("malformed quoting (a quote inside an "
                                      "unquoted field, or text after a closing quote)"));
            return batch.finish(!options.dryRun); // the parser can't go on past it
        }
        takeRecords();
        progress.update(file.pos(), size);
    }
    if (!reader.finish())
        batch.refuse(reader.currentLine(), Messages::tr("a quoted field is not closed"));
    takeRecords();
    if (!haveHeader)
        throw Error(Messages::tr("%1 has no header row: nothing imported").arg(csvPath));
    return batch.finish(!options.dryRun);
}

namespace {

// The system's own text for the failure just met ("No space left on device"), which Qt's
// buffered writes can lose on the way up.
QString systemErrorText(const QFileDevice &file)
{
    if (errno != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return file.errorString();
}

bool needsQuoting(QByteArrayView field)
{
    if (field.isEmpty())
        return true; // "" is an empty text; an empty field is no value
    if (field.front() == ' ' || field.back() == ' ' || field.front() == '\t' ||
        field.back() == '\t')
        return true; // some readers trim unquoted blanks
    for (const char c : field)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Returns false when the value has no form in the encoding.
bool appendField(QByteArray &line, const RowValue &value, const TextEncoding &encoding)
{
    QByteArray converted;
    QByteArrayView text;
    switch (value.kind) {
    case RowValue::Kind::Null:
        return true;
    case RowValue::Kind::Bytes: // a blob goes out as its bytes
        text = value.bytes;
        break;
    case RowValue::Kind::Text:
        if (value.text) {
            if (!encoding.encode(*value.text, converted))
                return false;
            text = converted;
        } else if (encoding.isUtf8()) {
            text = value.bytes; // the server's UTF-8 as it is
        } else if (!encoding.encode(QString::fromUtf8(value.bytes), converted)) {
            return false;
        } else {
            text = converted;
        }
        break;
    }
    if (!needsQuoting(text)) {
        line += text;
        return true;
    }
    if (text.isEmpty()) { // an empty text, or an empty blob, which has no bytes to point at
        line += "\"\"";
        return true;
    }
    const qsizetype start = line.size();
    line.resize(start + 2 * text.size() + 2); // every quote doubled, and the two around
    const size_t written = csv_write(line.data() + start, size_t(line.size() - start), text.data(),
                                     size_t(text.size()));
    line.resize(start + qsizetype(written));
    return true;
}

QString shownText(const RowValue &value)
{
    return value.text ? *value.text : QString::fromUtf8(value.bytes);
}

} // namespace

qint64 exportCsv(const TableAddress &table, const QString &csvPath, bool showProgress,
                 const ExportOptions &options)
{
    const bool toStdout = csvPath.isEmpty() || csvPath == QLatin1String("-");
    if (!toStdout && QFileInfo(csvPath).exists() && !table.isServer() &&
        QFileInfo(csvPath).canonicalFilePath() == QFileInfo(table.path()).canonicalFilePath())
        throw Error(Messages::tr("%1 is the table itself; name another CSV file").arg(csvPath));

    Connection connection(table);
    const Columns columns = connection.readingsColumns();
    QVector<ColumnInfo> selected; // each as the table spells it
    for (const QString &name : readingColumnNames())
        selected << columns.at(columns.require(QStringLiteral("readings"), name));

    std::unique_ptr<QFileDevice> out;
    if (toStdout) {
        auto file = std::make_unique<QFile>();
        if (!file->open(stdout, QIODevice::WriteOnly))
            throw Error(Messages::tr("cannot write to standard output"));
        out = std::move(file);
    } else {
        auto file = std::make_unique<QSaveFile>(csvPath);
        if (!file->open(QIODevice::WriteOnly))
            throw Error(Messages::tr("cannot write %1: %2").arg(csvPath, file->errorString()));
        out = std::move(file);
    }

    qint64 top = 0;
    {
        QSqlQuery last =
            connection.run(QStringLiteral("SELECT max(%2) FROM %1")
                               .arg(quoteIdentifier(readingsTable), connection.rowKey()));
        if (nextRow(last))
            top = last.value(0).toLongLong();
    }
    Progress progress(QStringLiteral("exporting"), showProgress);

    QByteArray line;
    if (!options.encoding.encode(
            readingColumnNames().join(QLatin1Char(',')) + QStringLiteral("\r\n"), line))
        throw Error(Messages::tr("the header has no form in %1").arg(options.encoding.name()));
    if (options.byteOrderMark)
        line.prepend(options.encoding.byteOrderMark());
    bool writeOk = out->write(line) == line.size();
    // The engine's way of reading every row (bulkrows.h): on the file short steps that hold no
    // lock for the whole export. A failed step (a damaged page) throws: the output file is then
    // left as it was.
    const std::unique_ptr<RowReader> reader = connection.engine().reader(connection, selected);
    qint64 rows = 0;
    qint64 lines = 1; // written so far, to name a refused row as import would
    while (writeOk && reader->next()) {
        line.clear();
        for (qsizetype c = 0; c < selected.size(); ++c) {
            if (c > 0)
                line += ',';
            const RowValue value = reader->value(int(c));
            if (!appendField(line, value, options.encoding))
                throw Error(
                    Messages::tr("line %1: %2: '%3' has no form in %4")
                        .arg(lines + 1)
                        .arg(readingColumnNames()[c], shownText(value), options.encoding.name()));
        }
        line += "\r\n";
        errno = 0;
        writeOk = out->write(line) == line.size();
        ++rows;
        lines += line.count('\n');
        if (rows % 4096 == 0)
            progress.update(reader->key(), top);
    }
    const QString target = toStdout ? Messages::tr("standard output") : csvPath;
    if (!writeOk)
        throw Error(Messages::tr("cannot write %1: %2").arg(target, systemErrorText(*out)));
    errno = 0;
    if (!out->flush())
        throw Error(Messages::tr("cannot write %1: %2").arg(target, systemErrorText(*out)));
    errno = 0;
    if (!toStdout && !static_cast<QSaveFile *>(out.get())->commit())
        throw Error(Messages::tr("cannot write %1: %2").arg(csvPath, systemErrorText(*out)));
    return rows;
}
