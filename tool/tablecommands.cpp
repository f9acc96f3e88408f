#include "tablecommands.h"

#include "connection.h"
#include "engine.h"
#include "opendiagnosis.h"
#include "readingrows.h"
#include "tablereport.h"

#include <QFile>

QString shippedSchemaText()
{
    QFile file(QStringLiteral(":/meter-table/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Messages::tr("the schema is missing from this build of meter-table"));
    return QString::fromUtf8(file.readAll());
}

QString shippedServerSchemaText()
{
    QFile file(QStringLiteral(":/meter-table/schema-postgresql.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Messages::tr("the server schema is missing from this build of meter-table"));
    return QString::fromUtf8(file.readAll());
}

void initTable(const TableAddress &table)
{
    Connection connection(table);
    connection.engine().createReadingsTable(connection, table.isServer() ? shippedServerSchemaText()
                                                                         : shippedSchemaText());
}

void addUser(const TableAddress &table, const QString &id, const QString &reading,
             const QString &readingDate, const QDate &today)
{
    const QString todayText = today.toString(Qt::ISODate);
    ReadingRow row;
    row.id = id;
    row.readNum = readingFromText(reading);
    row.useNum = qint64(0);
    row.dat1 = readingDate.isEmpty() ? QVariant(todayText) : isoDateFromText(readingDate);
    row.dat2 = todayText;

    Connection connection(table);
    ReadingWriter writer(connection);
    if (writer.hasUser(id))
        throw Error(Messages::tr("user '%1' already has readings; add-user enters only a first "
                                 "reading, later ones are recorded in meter-entry")
                        .arg(id));
    writer.append(row);
    writer.commit();
}

bool checkTable(const TableAddress &table, const Say &say)
{
    Connection connection(table);
    TableReport report(say);
    connection.engine().checkTable(connection, report);
    return report.problems() == 0;
}
