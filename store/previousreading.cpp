#include "previousreading.h"

#include "connection.h"
#include "engine.h"

PreviousReadingQuery::PreviousReadingQuery(QString name) : m_name(std::move(name)) {}

PreviousReadingQuery::~PreviousReadingQuery() = default;

void PreviousReadingQuery::close()
{
    m_rows.clear();
    m_open = false;
}

void PreviousReadingQuery::setLookup(const TableAddress &table, const QString &user)
{
    close();
    if (!m_connection || m_connection->address() != table)
        m_connection = std::make_unique<Connection>(table);
    m_user = user;
}

void PreviousReadingQuery::open()
{
    close();
    // The columns are read again only when the definition or the connection may have changed.
    const QString schema = m_connection->engine().schemaVersion(*m_connection);
    if (schema.isEmpty() || schema != m_schema || m_connection->generation() != m_generation) {
        m_schema.clear();
        Columns columns = m_connection->readingsColumns();
        if (!columns.sameAs(m_columns)) // a statement prepared before may no longer match them
            m_connection->forgetKept();
        m_columns = std::move(columns);
    }
    m_id = m_columns.at(m_columns.require(m_name, Column::ID)).name;
    const ColumnInfo &readNum = m_columns.at(m_columns.require(m_name, Column::ReadNum));
    m_readNum = readNum.name;
    // The greatest reading is found by MAX over the column, which must compare numbers as
    // numbers: in a text column "9000" is greater than "10500".
    if (!comparesAsNumbers(readNum.declaredType))
        throw Error(
            Messages::tr("%1: Field '%2' is declared '%3', so its readings compare as text, "
                         "not as numbers; the table must declare it INTEGER")
                .arg(m_name, m_readNum, readNum.declaredType));

    // Every column by name: a generated or hidden column is never read in its place.
    QStringList names;
    for (int c = 0; c < m_columns.size(); ++c)
        names << quoteIdentifier(m_columns.at(c).name);
    // With the index on (ID, ReadNum) both the greatest reading and its rows are index seeks.
    QSqlQuery &query = m_connection->runKept(
        QStringLiteral(
            "SELECT %4 FROM %1 WHERE %2 = ? AND %3 = (SELECT MAX(%3) FROM %1 WHERE %2 = ?)")
            .arg(quoteIdentifier(readingsTable), quoteIdentifier(m_id), quoteIdentifier(m_readNum),
                 names.join(QLatin1String(", "))),
        {m_user, m_user});
    while (nextRow(query))
        m_rows.append(query.record());
    query.finish();
    m_schema = schema;
    m_generation = m_connection->generation();
    m_open = true;
}

QString PreviousReadingQuery::fieldText(const QString &column) const
{
    const int index = m_columns.require(m_name, column);
    if (m_rows.isEmpty())
        return QString();
    return displayText(m_columns.at(index).kind, m_rows.first().value(index));
}

Unchanged PreviousReadingQuery::unchanged() const
{
    const QVariant found = m_rows.isEmpty() ? QVariant() : m_rows.first().value(m_readNum);
    return {m_id, m_readNum, m_user, found,
            Messages::tr("The previous reading of user '%1' changed meanwhile; record again")
                .arg(m_user)};
}
