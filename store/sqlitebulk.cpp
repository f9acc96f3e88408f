// Many rows at once on the SQLite file, through SQLite's own calls.
#include "sqlitebulk.h"

#include "connection.h"
#include "engine.h"

#include <limits>

namespace {

// One prepared statement, finalized with its owner.
class Statement {
public:
    // If preparing fails, the constructor throws and the destructor does not run. Nothing leaks,
    // because SQLite leaves the statement pointer null on failure.
    Statement(sqlite3 *handle, const QString &sql) : m_handle(handle)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(handle, text.constData(), int(text.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    sqlite3 *handle() const { return m_handle; }
    // This is the connection's latest error, so it must be read before another call on the same
    // handle replaces it.
    QString errorText() const { return QString::fromUtf8(sqlite3_errmsg(m_handle)); }

private:
    sqlite3 *m_handle;
    sqlite3_stmt *m_statement = nullptr;
};

// Binds a value as the driver would store it: a byte array as a blob, a whole number as an
// integer, anything else as its text. Bytes bound are kept in `storage` until the statement has
// run, so SQLite needs no copy of its own.
void bind(sqlite3_stmt *statement, int index, const QVariant &value, QByteArray &storage)
{
    if (value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case QMetaType::QByteArray:
        storage = value.toByteArray();
        sqlite3_bind_blob64(statement, index, storage.constData(), sqlite3_uint64(storage.size()),
                            SQLITE_STATIC);
        return;
    default:
        // An empty text still has a non-null pointer here, so it is stored as an empty text; a
        // null pointer would make SQLite bind NULL.
        storage = value.toString().toUtf8();
        sqlite3_bind_text64(statement, index, storage.constData(), sqlite3_uint64(storage.size()),
                            SQLITE_STATIC, SQLITE_UTF8);
    }
}

class SqliteAppender : public RowAppender {
public:
    SqliteAppender(sqlite3 *handle, const QString &insert) : m_insert(handle, insert) {}

    void append(const QVariantList &values) override
    {
        // The first refusal sticks: later rows are passed over, so the refusal reported is the one
        // that came first.
        if (m_refusal)
            return;
        sqlite3_stmt *statement = m_insert.get();
        // Each value needs its own slot, because SQLite reads the bytes only when the statement is
        // stepped; one shared buffer would be overwritten by the next value.
        m_bound.resize(values.size());
        for (int i = 0; i < values.size(); ++i)
            bind(statement, i + 1, values[i], m_bound[i]);
        // The refusal carries the number of rows before the refused one: if two rows were stored
        // and the third fails, it holds 2. The error text is taken before the reset below.
        if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
            m_refusal = AppendRefusal{
                m_rows, m_insert.errorText(),
                sqliteFileExplanation(
                    rc, QString::fromUtf8(sqlite3_db_filename(m_insert.handle(), "main")))};
        // SQLite accepts new bindings only after a reset, so without it the next row's values
        // would be refused.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement); // nothing points into m_bound past this row
        ++m_rows;
    }

    // Nothing is buffered, since append() steps each row at once; this only reports the refusal,
    // if there was one.
    std::optional<AppendRefusal> flush() override { return m_refusal; }

private:
    Statement m_insert;
    QVector<QByteArray> m_bound;
    qint64 m_rows = 0;
    std::optional<AppendRefusal> m_refusal;
};

// Short keyset steps over one prepared statement: each step's statement ends before the next
// starts, so no read lock is held for the whole read and other programs go on writing. The
// values come out as the driver would give them: a text, a blob's bytes, integers in decimal,
// a real as Qt writes a double.
class SqliteReader : public RowReader {
public:
    SqliteReader(Connection &connection, sqlite3 *handle, const QVector<ColumnInfo> &columns)
        : m_connection(connection), m_texts(columns.size()), m_strings(columns.size()),
          m_values(columns.size()), m_step(handle, [&] {
              QStringList selected;
              for (const ColumnInfo &column : columns)
                  selected << quoteIdentifier(column.name);
              // The key is selected first, so the caller's column c is result column c + 1.
              // Ordering by the key lets the next step seek straight past the last row delivered.
              return QStringLiteral("SELECT %4, %1 FROM %2 WHERE %4 > ? ORDER BY %4 LIMIT %3")
                  .arg(selected.join(QLatin1String(", ")), quoteIdentifier(readingsTable))
                  .arg(stepRows)
                  .arg(connection.rowKey());
          }())
    {
    }

    // Delivers one row per call and starts a new step when one runs out. With 10000 rows the steps
    // give 4096, 4096 and 1808, and the short one ends the read; with exactly 8192 a third step
    // finds no row and ends it. Views given out by value() hold only until the next call, which
    // moves the statement on.
    bool next() override
    {
        sqlite3_stmt *statement = m_step.get();
        for (;;) {
            if (m_running) {
                const int rc = sqlite3_step(statement);
                if (rc == SQLITE_ROW) {
                    ++m_got;
                    m_key = sqlite3_column_int64(statement, 0);
                    for (int c = 0; c < m_values.size(); ++c)
                        load(c);
                    return true;
                }
                // The reset comes before any return, throw or new step, as it ends the statement
                // and its read lock. The error text survives it, because resetting a failed
                // statement reports the same error again.
                sqlite3_reset(statement);
                m_running = false;
                // The connection's clock restarts with each step's statement, so the time limit
                // applies to a single step and not to the whole read.
                if (rc != SQLITE_DONE)
                    throw Error(rc == SQLITE_INTERRUPT && m_connection.timeLimit() > 0
                                    ? timeLimitText(m_connection.timeLimit())
                                    : m_step.errorText());
                if (m_got < stepRows)
                    return false;
            }
            sqlite3_bind_int64(statement, 1, m_key);
            m_running = true;
            m_got = 0;
        }
    }

    qint64 key() const override { return m_key; }
    RowValue value(int column) const override { return m_values[column]; }

private:
    static constexpr int stepRows = 4096;

    void load(int c)
    {
        sqlite3_stmt *statement = m_step.get();
        const int i = c + 1;
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
            m_values[c] = {};
            return;
        // SQLite holds a number here and not text, so the digits are kept in m_texts for the view
        // to point at.
        case SQLITE_INTEGER:
            m_texts[c] = QByteArray::number(sqlite3_column_int64(statement, i));
            m_values[c] = {RowValue::Kind::Text, m_texts[c]};
            return;
        case SQLITE_FLOAT:
            m_strings[c] = QVariant(sqlite3_column_double(statement, i)).toString();
            m_values[c] = {RowValue::Kind::Text, {}, &m_strings[c]};
            return;
        // An empty blob comes as a null pointer with length 0 and stays a value of kind Bytes,
        // distinct from NULL.
        case SQLITE_BLOB: {
            const char *bytes = static_cast<const char *>(sqlite3_column_blob(statement, i));
            m_values[c] = {RowValue::Kind::Bytes,
                           QByteArrayView(bytes, sqlite3_column_bytes(statement, i))};
            return;
        }
        default: {
            // The text is asked for before its length, since this call may convert the value and
            // so change its byte count.
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            const QByteArrayView utf8(text, sqlite3_column_bytes(statement, i));
            if (utf8.isValidUtf8()) {
                m_values[c] = {RowValue::Kind::Text, utf8};
                return;
            }
            // Not UTF-8: read as the driver reads it, through SQLite's UTF-16.
            const void *text16 = sqlite3_column_text16(statement, i);
            // The conversion to UTF-16 may invalidate the UTF-8 pointer above, so the text is
            // copied. The length is in bytes: 10 bytes make 5 QChars.
            m_strings[c] = QString(static_cast<const QChar *>(text16),
                                   sqlite3_column_bytes16(statement, i) / qsizetype(sizeof(QChar)));
            m_values[c] = {RowValue::Kind::Text, {}, &m_strings[c]};
        }
        }
    }

    Connection &m_connection;
    QVector<QByteArray> m_texts;
    // Sized once in the constructor and never resized, because m_values holds pointers to these
    // elements.
    QVector<QString> m_strings;
    QVector<RowValue> m_values;
    Statement m_step;
    bool m_running = false;
    int m_got = stepRows;
    // Starts at the lowest number so that the first step also takes in negative row numbers.
    qint64 m_key = std::numeric_limits<qint64>::min();
};

} // namespace

std::unique_ptr<RowAppender> sqliteAppender(Connection &, sqlite3 *handle, const QString &insert)
{
    if (!handle)
        throw Error(Messages::tr("the SQLite driver gives no handle to its connection"));
    return std::make_unique<SqliteAppender>(handle, insert);
}

// The reader keeps a reference to the connection and a statement on its handle, so it must be
// destroyed before the connection is closed.
std::unique_ptr<RowReader> sqliteReader(Connection &connection, sqlite3 *handle,
                                        const QVector<ColumnInfo> &columns)
{
    if (!handle)
        throw Error(Messages::tr("the SQLite driver gives no handle to its connection"));
    return std::make_unique<SqliteReader>(connection, handle, columns);
}
