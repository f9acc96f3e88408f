// The server's COPY protocol, for meter-table's import and export.
#include "postgrescopy.h"

#include "connection.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>

namespace {

// What is sent in one piece while appending, and the most rows whose refusal a COPY batch has
// to name: a failed batch is told when it ends.
constexpr qsizetype sendBytes = 256 * 1024;
constexpr qint64 batchRows = 50000;

// The server's own words for a failed result: its primary message, as the engine shows it.
QString resultText(const PGresult *result, PGconn *handle)
{
    const char *primary =
        result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary)
        return QString::fromUtf8(primary);
    return QString::fromUtf8(pq().PQerrorMessage(handle)).trimmed();
}

// The data line of a failed COPY FROM that the server names in its context ("COPY readings,
// line 3, column readnum: ..."), from 1; 0 when it names none.
qint64 failedLine(const PGresult *result)
{
    const char *context = result ? pq().PQresultErrorField(result, PG_DIAG_CONTEXT) : nullptr;
    if (!context)
        return 0;
    // The COPY's own line of the context, which a trigger's lines come before.
    static const QRegularExpression line(QStringLiteral("^COPY [^,\\n]*,\\s*\\D*(\\d+)"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(context));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

void discardResults(PGconn *handle)
{
    while (PGresult *result = pq().PQgetResult(handle))
        pq().PQclear(result);
}

void requireUtf8(PGconn *handle)
{
    if (qstrcmp(pq().pg_encoding_to_char(pq().PQclientEncoding(handle)), "UTF8") != 0)
        throw Error(Messages::tr("the server connection does not speak UTF-8"));
}

// A value in COPY's text format: \N for none, a backslash before the characters that end a
// field or a line.
void appendText(QByteArray &line, QByteArrayView text)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char escaped = c == '\\'   ? '\\'
                             : c == '\n' ? 'n'
                             : c == '\r' ? 'r'
                             : c == '\t' ? 't'
                                         : 0;
        if (!escaped)
            continue;
        line.append(text.sliced(plain, i - plain));
        line.append('\\').append(escaped);
        plain = i + 1;
    }
    line.append(text.sliced(plain));
}

void appendValue(QByteArray &line, const QVariant &value)
{
    if (value.isNull()) {
        line.append("\\N");
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        line.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        line.append(QByteArray::number(value.toULongLong()));
        return;
    case QMetaType::QDate:
        line.append(value.toDate().toString(Qt::ISODate).toUtf8());
        return;
    case QMetaType::QByteArray: // a text already in UTF-8
        appendText(line, value.toByteArray());
        return;
    default:
        appendText(line, value.toString().toUtf8());
    }
}

// Rows in batches of COPY FROM STDIN. Each batch is one statement, under the connection's
// statement time limit as each INSERT was; the server checks every row as it takes it (types,
// constraints, triggers) and tells the first refused one when the batch ends.
class CopyAppender : public RowAppender {
public:
    CopyAppender(PGconn *handle, const QStringList &names)
        : m_handle(handle),
          m_statement(QStringLiteral("COPY %1 (%2) FROM STDIN")
                          .arg(quoteIdentifier(readingsTable), names.join(QLatin1String(", ")))
                          .toUtf8())
    {
        requireUtf8(m_handle);
        m_buffer.reserve(sendBytes + 4096);
    }

    ~CopyAppender() override
    {
        if (m_copying) { // an import given up halfway: the server drops the batch
            pq().PQputCopyEnd(m_handle, "import abandoned");
            discardResults(m_handle);
        }
    }

    void append(const QVariantList &values) override
    {
        if (m_refusal)
            return;
        if (!m_copying && !start())
            return;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_buffer.append('\t');
            appendValue(m_buffer, values[i]);
        }
        m_buffer.append('\n');
        ++m_rows;
        if (m_buffer.size() >= sendBytes)
            send();
        if (m_rows - m_batchStart >= batchRows)
            endBatch();
    }

    std::optional<AppendRefusal> flush() override
    {
        if (m_copying)
            endBatch();
        return m_refusal;
    }

private:
    bool start()
    {
        PGresult *result = pq().PQexec(m_handle, m_statement.constData());
        const bool copying = pq().PQresultStatus(result) == PGRES_COPY_IN;
        if (!copying) // no right to write, a column missing: the row at hand is refused
            m_refusal = AppendRefusal{m_rows, resultText(result, m_handle), QString()};
        pq().PQclear(result);
        if (!copying)
            discardResults(m_handle);
        m_copying = copying;
        m_batchStart = m_rows;
        return copying;
    }

    void send()
    {
        if (pq().PQputCopyData(m_handle, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw Error(QString::fromUtf8(pq().PQerrorMessage(m_handle)).trimmed());
        m_buffer.clear();
    }

    void endBatch()
    {
        if (!m_buffer.isEmpty())
            send();
        m_copying = false;
        if (pq().PQputCopyEnd(m_handle, nullptr) != 1)
            throw Error(QString::fromUtf8(pq().PQerrorMessage(m_handle)).trimmed());
        PGresult *result = pq().PQgetResult(m_handle);
        if (pq().PQresultStatus(result) != PGRES_COMMAND_OK) {
            // The server names the batch's line; a failure of no line is the batch's first row.
            const qint64 line = failedLine(result);
            const qint64 row =
                m_batchStart + qBound(qint64(0), line - 1, m_rows - m_batchStart - 1);
            m_refusal = AppendRefusal{row, resultText(result, m_handle), QString()};
        }
        pq().PQclear(result);
        discardResults(m_handle);
        m_batchStart = m_rows;
    }

    PGconn *m_handle;
    QByteArray m_statement;
    QByteArray m_buffer;
    bool m_copying = false;
    qint64 m_rows = 0;
    qint64 m_batchStart = 0;
    std::optional<AppendRefusal> m_refusal;
};

// Whether COPY writes a column of this type as the driver's value reads: the types the server
// schema uses, and texts.
bool copiedAsDriverReads(const QString &type)
{
    static const QStringList same{QStringLiteral("text"), QStringLiteral("integer"),
                                  QStringLiteral("bigint"), QStringLiteral("smallint"),
                                  QStringLiteral("date")};
    return same.contains(type) || type.startsWith(QLatin1String("character"));
}

// One COPY TO STDOUT of the whole table: a snapshot, read as the server sends it. The
// statement has no time limit (a large table takes minutes); it keeps no writer waiting.
class CopyReader : public RowReader {
public:
    CopyReader(Connection &connection, PGconn *handle, const QVector<ColumnInfo> &columns)
        : m_connection(connection), m_handle(handle), m_limit(connection.timeLimit()),
          m_texts(columns.size() + 1), m_values(columns.size() + 1)
    {
        requireUtf8(m_handle);
        QStringList selected{m_connection.rowKey()};
        for (const ColumnInfo &column : columns)
            selected << quoteIdentifier(column.name);
        const QByteArray sql = QStringLiteral("COPY (SELECT %1 FROM %2 ORDER BY %3) TO STDOUT")
                                   .arg(selected.join(QLatin1String(", ")),
                                        quoteIdentifier(readingsTable), m_connection.rowKey())
                                   .toUtf8();
        m_connection.setTimeLimit(0);
        PGresult *result = pq().PQexec(m_handle, sql.constData());
        m_copying = pq().PQresultStatus(result) == PGRES_COPY_OUT;
        const QString failure = m_copying ? QString() : resultText(result, m_handle);
        pq().PQclear(result);
        if (!m_copying) {
            discardResults(m_handle);
            m_connection.setTimeLimit(m_limit);
            throw Error(failure);
        }
    }

    ~CopyReader() override
    {
        if (m_line)
            pq().PQfreemem(m_line);
        if (m_copying) { // given up halfway: the server is asked to stop, the rest dropped
            if (PGcancel *cancel = pq().PQgetCancel(m_handle)) {
                char message[256];
                pq().PQcancel(cancel, message, sizeof message);
                pq().PQfreeCancel(cancel);
            }
            char *rest = nullptr;
            while (pq().PQgetCopyData(m_handle, &rest, 0) >= 0)
                pq().PQfreemem(rest);
            discardResults(m_handle);
        }
        if (m_limitChanged)
            m_connection.setTimeLimit(m_limit);
    }

    bool next() override
    {
        if (m_line) {
            pq().PQfreemem(m_line);
            m_line = nullptr;
        }
        if (!m_copying)
            return false;
        const int size = pq().PQgetCopyData(m_handle, &m_line, 0);
        if (size == -2)
            throw Error(QString::fromUtf8(pq().PQerrorMessage(m_handle)).trimmed());
        if (size == -1) {
            m_copying = false;
            PGresult *result = pq().PQgetResult(m_handle);
            const bool done = pq().PQresultStatus(result) == PGRES_COMMAND_OK;
            const QString failure = done ? QString() : resultText(result, m_handle);
            pq().PQclear(result);
            discardResults(m_handle);
            m_limitChanged = false;
            m_connection.setTimeLimit(m_limit);
            if (!done)
                throw Error(failure);
            return false;
        }
        split(QByteArrayView(m_line, size));
        const QByteArrayView key = m_values[0].bytes;
        if (std::from_chars(key.data(), key.data() + key.size(), m_key).ec != std::errc())
            throw Error(Messages::tr("the server sent a row without its key"));
        return true;
    }

    qint64 key() const override { return m_key; }
    RowValue value(int column) const override { return m_values[column + 1]; }

private:
    // One line of COPY's text format into its fields.
    void split(QByteArrayView line)
    {
        if (line.endsWith('\n'))
            line.chop(1);
        qsizetype start = 0;
        for (qsizetype c = 0; c < m_values.size(); ++c) {
            qsizetype end = line.indexOf('\t', start);
            if (end < 0)
                end = line.size();
            if (c + 1 < m_values.size() && end == line.size())
                throw Error(Messages::tr("the server sent a row of too few columns"));
            m_values[c] = field(c, line.sliced(start, end - start));
            start = end + 1;
        }
    }

    RowValue field(qsizetype c, QByteArrayView text)
    {
        if (text == "\\N")
            return {};
        if (!text.contains('\\'))
            return {RowValue::Kind::Text, text};
        QByteArray &plain = m_texts[c];
        plain.clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char ch = text[i];
            if (ch == '\\' && i + 1 < text.size()) {
                ch = text[++i];
                ch = ch == 'n'   ? '\n'
                     : ch == 'r' ? '\r'
                     : ch == 't' ? '\t'
                     : ch == 'b' ? '\b'
                     : ch == 'f' ? '\f'
                     : ch == 'v' ? '\v'
                                 : ch;
            }
            plain.append(ch);
        }
        return {RowValue::Kind::Text, plain};
    }

    Connection &m_connection;
    PGconn *m_handle;
    int m_limit;
    bool m_limitChanged = true;
    bool m_copying = false;
    char *m_line = nullptr;
    qint64 m_key = 0;
    QVector<QByteArray> m_texts;
    QVector<RowValue> m_values;
};

} // namespace

std::unique_ptr<RowAppender> copyAppender(Connection &, PGconn *handle, const QStringList &names)
{
    if (!handle)
        throw Error(Messages::tr("the server driver gives no handle to its connection"));
    return std::make_unique<CopyAppender>(handle, names);
}

std::unique_ptr<RowReader> copyReader(Connection &connection, PGconn *handle,
                                      const QVector<ColumnInfo> &columns)
{
    for (const ColumnInfo &column : columns)
        if (!copiedAsDriverReads(column.declaredType))
            return nullptr;
    if (!handle)
        throw Error(Messages::tr("the server driver gives no handle to its connection"));
    return std::make_unique<CopyReader>(connection, handle, columns);
}
