#include "sitesetting.h"

#include "error.h"
#include "tablepath.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#ifdef METER_SERVER_ENGINE
#include <libpq-fe.h>
#endif

#include <memory>

namespace {

const QString connectionKey = QStringLiteral("server/connection");

// A key as the file spells it: "[server] connection", or the bare key outside any group.
QString keyText(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("%1 (outside any group)").arg(key)
                     : QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
}

// Whether the settings live in a file (on Windows the system's live in the registry).
bool keptInAFile(const QSettings &settings)
{
#ifdef Q_OS_WIN
    return settings.format() == QSettings::IniFormat;
#else
    return settings.format() == QSettings::IniFormat ||
           settings.format() == QSettings::NativeFormat;
#endif
}

// What keeps the settings file from being read as written, by the lines QSettings reads (a
// value continued by a backslash at the line's end, comments after ';'); empty when nothing
// does or there is no file. QSettings reports a format error only when it parses the file,
// not when it reuses what it parsed before, so each reading checks the lines itself.
QString fileProblem(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("can't be read (%1); every desk's user must be able to read it")
            .arg(file.errorString());
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString malformed =
        QStringLiteral("can't be read as a settings file ([group] lines and key=value lines)");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        while (line.trimmed().endsWith(QLatin1Char('\\')) && i + 1 < lines.size())
            line = line.trimmed().chopped(1) + lines[++i];
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.contains(QLatin1Char(']')))
                return malformed;
            continue;
        }
        if (line.indexOf(QLatin1Char('=')) <= 0)
            return malformed;
    }
    return {};
}

// The connection string the settings hold, refusing anything that can't be read as written:
// a mistyped key would otherwise be passed over, and that desk would record into the file
// while the others record on the server.
QString connectionFrom(QSettings &settings)
{
    const QString file = QDir::toNativeSeparators(settings.fileName());
    const auto refuse = [&](const QString &what) {
        return Error(QStringLiteral("site setting %1: %2").arg(file, what));
    };
    if (keptInAFile(settings))
        if (const QString problem = fileProblem(settings.fileName()); !problem.isEmpty())
            throw refuse(problem);
    const QStringList keys = settings.allKeys(); // reads the file, and sets its status
    if (settings.status() == QSettings::AccessError)
        throw refuse(QStringLiteral("can't be read; every desk's user must be able to read it"));
    if (settings.status() == QSettings::FormatError)
        throw refuse(QStringLiteral("can't be read as a settings file ([group] lines and "
                                    "key=value lines)"));
    for (const QString &key : keys)
        if (key != connectionKey)
            throw refuse(QStringLiteral("%1: not a setting of this program; the file holds only "
                                        "[server] connection")
                             .arg(keyText(key)));
    if (keys.isEmpty())
        return QString(); // no setting: the file at the fixed path

    // The INI format reads an unquoted value with commas (host=a,b) as a list.
    const QVariant value = settings.value(connectionKey);
    const QString connection = (value.metaType() == QMetaType::fromType<QStringList>()
                                    ? value.toStringList().join(QLatin1Char(','))
                                    : value.toString())
                                   .trimmed();
    if (connection.isEmpty())
        throw refuse(QStringLiteral("[server] connection: empty; name the server there, or "
                                    "remove the setting to keep the table in the file at the "
                                    "fixed path"));
    try {
        checkServerConnection(connection);
    } catch (const Error &error) {
        throw refuse(QStringLiteral("[server] connection: %1").arg(error.message()));
    }
    return connection;
}

TableAddress addressFor(const QString &connection)
{
    return connection.isEmpty() ? TableAddress(localPath(fixedTablePath))
                                : TableAddress::server(connection);
}

} // namespace

#ifdef METER_SERVER_ENGINE // without the server engine, noserverengine.cpp refuses every server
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

namespace {

// The system's settings of the two programs: the one file, not the organization's beside it.
std::unique_ptr<QSettings> systemSettings()
{
    auto settings = std::make_unique<QSettings>(
        QSettings::SystemScope, QStringLiteral("meter-entry"), QStringLiteral("meter-entry"));
    settings->setFallbacksEnabled(false);
    return settings;
}

} // namespace

QString siteSettingFile()
{
    return systemSettings()->fileName();
}

QString siteServerConnection()
{
    return connectionFrom(*systemSettings());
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
