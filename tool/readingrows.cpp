#include "readingrows.h"

#include "columns.h"
#include "dates.h"
#include "integers.h"

#include <QDate>
#include <QSqlError>

const QStringList &readingColumnNames()
{
    static const QStringList names{Column::ID, Column::ReadNum, Column::UseNum, Column::Dat1,
                                   Column::Dat2};
    return names;
}

QVariant readingFromText(const QString &text)
{
    return QVariant(qint64(toInt32(text))); // empty is refused: the table needs a reading
}

QVariant consumptionFromText(const QString &text)
{
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<qint64>());
    return QVariant(toInt64(text));
}

QVariant isoDateFromText(const QString &text)
{
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (text.size() != 10 || !date.isValid())
        throw notADate(text);
    return date.toString(Qt::ISODate);
}

ReadingWriter::ReadingWriter(Connection &connection) : m_connection(connection)
{
    const Columns columns = m_connection.readingsColumns();
    QStringList names;
    for (const QString &name : readingColumnNames())
        names << quoteIdentifier(
            columns.at(columns.require(QStringLiteral("readings"), name)).name);
    m_idColumn = names.first();

    m_connection.beginWrite();
    m_open = true;
    m_insert = QSqlQuery(m_connection.database());
    const QString sql =
        QStringLiteral(
            "INSERT INTO %1 (%2) VALUES (CAST(:id AS TEXT), :readNum, :useNum, :dat1, :dat2)")
            .arg(quoteIdentifier(readingsTable), names.join(QLatin1String(", ")));
    if (!m_insert.prepare(sql))
        throw Error(engineText(m_insert.lastError()));
}

ReadingWriter::~ReadingWriter()
{
    m_insert.finish();
    if (m_open)
        m_connection.rollback();
}

bool ReadingWriter::hasUser(const QString &id)
{
    QSqlQuery query =
        m_connection.run(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = CAST(? AS TEXT) LIMIT 1")
                             .arg(quoteIdentifier(readingsTable), m_idColumn),
                         {m_connection.textValue(id)});
    return nextRow(query);
}

void ReadingWriter::append(const ReadingRow &row)
{
    m_connection.checkValues({row.id, row.readNum, row.useNum, row.dat1, row.dat2});
    m_insert.bindValue(QStringLiteral(":id"), m_connection.textValue(row.id));
    m_insert.bindValue(QStringLiteral(":readNum"), row.readNum);
    m_insert.bindValue(QStringLiteral(":useNum"), row.useNum);
    m_insert.bindValue(QStringLiteral(":dat1"), row.dat1);
    m_insert.bindValue(QStringLiteral(":dat2"), row.dat2);
    if (!m_insert.exec())
        throw Error(engineText(m_insert.lastError()));
}

void ReadingWriter::commit()
{
    m_insert.finish();
    m_open = false;
    m_connection.commit();
}

ImportBatch::ImportBatch(Connection &connection, std::function<void(const QString &)> problem)
    : m_writer(connection), m_problem(std::move(problem))
{
}

void ImportBatch::add(const QString &where, const ReadingRow &row, const QStringList &errors)
{
    if (!errors.isEmpty()) {
        refuse(where, errors.join(QLatin1String("; ")));
        return;
    }
    if (m_refused > 0)
        return;
    try {
        m_writer.append(row);
        ++m_stored;
    } catch (const Error &error) {
        refuse(where, error.message());
    }
}

void ImportBatch::refuse(const QString &where, const QString &why)
{
    ++m_refused;
    m_problem(where + QStringLiteral(": ") + why);
}

qint64 ImportBatch::finish(bool commit)
{
    if (m_refused > 0)
        throw Error(QStringLiteral("nothing imported: %1 %2 refused")
                        .arg(m_refused)
                        .arg(m_refused == 1 ? QStringLiteral("row") : QStringLiteral("rows")));
    if (commit)
        m_writer.commit();
    return m_stored;
}
