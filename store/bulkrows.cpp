// Reading many rows by a plain prepared statement: what every engine can do.
#include "bulkrows.h"

#include "connection.h"
#include "engine.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

// Short keyset steps over one prepared statement: each step's statement ends before the next
// starts, so no read lock is held for the whole read and other programs go on writing.
class SteppedReader : public RowReader {
public:
    SteppedReader(Connection &connection, const QVector<ColumnInfo> &columns)
        : m_connection(connection), m_texts(columns.size()), m_strings(columns.size()),
          m_values(columns.size())
    {
        QStringList selected;
        for (const ColumnInfo &column : columns)
            selected << quoteIdentifier(column.name);
        m_step = m_connection.prepare(
            QStringLiteral("SELECT %4, %1 FROM %2 WHERE %4 > ? ORDER BY %4 LIMIT %3")
                .arg(selected.join(QLatin1String(", ")), quoteIdentifier(readingsTable))
                .arg(stepRows)
                .arg(m_connection.rowKey()));
    }

    bool next() override
    {
        for (;;) {
            if (m_running) {
                if (nextRow(m_step)) {
                    ++m_got;
                    m_key = m_step.value(0).toLongLong();
                    for (int c = 0; c < m_values.size(); ++c)
                        load(c, m_step.value(c + 1));
                    return true;
                }
                m_step.finish();
                m_running = false;
                if (m_got < stepRows)
                    return false;
            }
            m_connection.exec(m_step, {m_key});
            m_running = true;
            m_got = 0;
        }
    }

    qint64 key() const override { return m_key; }
    RowValue value(int column) const override { return m_values[column]; }

private:
    static constexpr int stepRows = 4096;

    void load(int c, const QVariant &value)
    {
        if (value.isNull()) {
            m_values[c] = {};
        } else if (value.metaType() == QMetaType::fromType<QByteArray>()) {
            m_texts[c] = value.toByteArray(); // a blob goes out as its bytes
            m_values[c] = {RowValue::Kind::Bytes, m_texts[c]};
        } else {
            m_strings[c] = value.toString();
            m_values[c] = {RowValue::Kind::Text, {}, &m_strings[c]};
        }
    }

    Connection &m_connection;
    QSqlQuery m_step;
    bool m_running = false;
    int m_got = stepRows;
    qint64 m_key = std::numeric_limits<qint64>::min();
    QVector<QByteArray> m_texts;
    QVector<QString> m_strings;
    QVector<RowValue> m_values;
};

} // namespace

std::unique_ptr<RowReader> Engine::reader(Connection &connection,
                                          const QVector<ColumnInfo> &columns)
{
    return std::make_unique<SteppedReader>(connection, columns);
}
