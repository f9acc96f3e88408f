#include "sitesetting.h"

#include "error.h"
#include "tablepath.h"

#include <QSettings>

#ifdef METER_SERVER_ENGINE
#include <libpq-fe.h>
#endif

namespace {

const QString connectionKey = QStringLiteral("server/connection");

QString connectionFrom(QSettings &settings)
{
    // The INI format reads an unquoted value with commas (host=a,b) as a list.
    const QVariant value = settings.value(connectionKey);
    const QString connection = (value.metaType() == QMetaType::fromType<QStringList>()
                                    ? value.toStringList().join(QLatin1Char(','))
                                    : value.toString())
                                   .trimmed();
    if (!connection.isEmpty())
        checkServerConnection(connection);
    return connection;
}

TableAddress addressFor(const QString &connection)
{
    return connection.isEmpty() ? TableAddress(localPath(fixedTablePath))
                                : TableAddress::server(connection);
}

} // namespace

#ifdef METER_SERVER_ENGINE // without it, noserverengine.cpp refuses every server
void checkServerConnection(const QString &connection)
{
    const QByteArray text = connection.toUtf8();
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(text.constData(), &message);
    if (!options) {
        const QString reason =
            message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory");
        PQfreemem(message);
        throw Error(QStringLiteral("The server connection string can't be read: %1").arg(reason));
    }
    bool password = false;
    for (PQconninfoOption *option = options; option->keyword; ++option)
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            password = true;
    PQconninfoFree(options);
    // A password written here would sit in clear in a file every desk can read.
    if (password)
        throw Error(QStringLiteral("The server connection string must not hold a password: keep it "
                                   "in the .pgpass file or the service file"));
    // Qt's driver hands the string on with ';' turned into blanks.
    if (connection.contains(QLatin1Char(';')))
        throw Error(QStringLiteral("The server connection string must not hold a ';'"));
}
#endif

QString siteServerConnection()
{
    QSettings settings(QSettings::SystemScope, QStringLiteral("meter-entry"),
                       QStringLiteral("meter-entry"));
    return connectionFrom(settings);
}

QString siteServerConnection(const QString &settingsFile)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    return connectionFrom(settings);
}

TableAddress siteTableAddress()
{
    return addressFor(siteServerConnection());
}

TableAddress siteTableAddress(const QString &settingsFile)
{
    return addressFor(siteServerConnection(settingsFile));
}
