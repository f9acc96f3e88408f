// The site setting: which engine the program's table is on, and every setting that can't be read
// as written refused, naming the file and the key.
#include "engine.h"
#include "error.h"
#include "failure.h"
#include "sitesetting.h"
#include "tablepath.h"
#include "writeprotection.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestSiteSetting : public QObject {
    Q_OBJECT

private slots:
    void address_data();
    void address();
    void theSystemsOneFile();
    void unreadableFileIsRefused();
};

void TestSiteSetting::address_data()
{
    QTest::addColumn<QString>("content"); // the settings file; null: no file
    QTest::addColumn<QString>("server");  // the connection string; empty: the fixed path
    QTest::addColumn<QString>("error");   // %1: the file

    QTest::newRow("no file") << QString() << ""
                             << "";
    QTest::newRow("empty file") << ""
                                << ""
                                << "";
    QTest::newRow("only a comment") << "; the desks keep the file\n"
                                    << ""
                                    << "";
    QTest::newRow("connection string")
        << "[server]\nconnection=host=db.site dbname=meter user=clerk\n"
        << "host=db.site dbname=meter user=clerk"
        << "";
    QTest::newRow("service") << "[server]\nconnection=service=meter\n"
                             << "service=meter"
                             << "";
    QTest::newRow("several hosts") << "[server]\nconnection=host=db1,db2 dbname=meter\n"
                                   << "host=db1,db2 dbname=meter"
                                   << "";
    QTest::newRow("URI") << "[server]\nconnection=postgresql://clerk@db.site/meter\n"
                         << "postgresql://clerk@db.site/meter"
                         << "";

    // Not as written: refused, never taken for "no server".
    const QString unknown = "site setting %1: %2: not a setting of this program; the file holds "
                            "only [server] connection";
    QTest::newRow("a mistyped key") << "[server]\nconection=host=db.site\n"
                                    << "" << unknown.arg("%1", "[server] conection");
    QTest::newRow("a key beside the connection") << "[server]\nconnection=host=db.site\ntimeout=5\n"
                                                 << "" << unknown.arg("%1", "[server] timeout");
    QTest::newRow("another group") << "[other]\nconnection=host=x\n"
                                   << "" << unknown.arg("%1", "[other] connection");
    QTest::newRow("the group in other letters") << "[Server]\nconnection=host=x\n"
                                                << "" << unknown.arg("%1", "[Server] connection");
    QTest::newRow("outside any group") << "connection=host=x\n"
                                       << "" << unknown.arg("%1", "connection (outside any group)");
    QTest::newRow("empty connection")
        << "[server]\nconnection=\n"
        << ""
        << "site setting %1: [server] connection: empty; name the server there, or remove the "
           "setting to keep the table in the file at the fixed path";
    QTest::newRow("blank connection")
        << "[server]\nconnection=   \n"
        << ""
        << "site setting %1: [server] connection: empty; name the server there, or remove the "
           "setting to keep the table in the file at the fixed path";
    const QString unparsed = "site setting %1: can't be read as a settings file ([group] lines "
                             "and key=value lines)";
    QTest::newRow("a group not closed") << "[server\nconnection=host=x\n"
                                        << "" << unparsed;
    QTest::newRow("a line without a value") << "[server]\nconnection\n"
                                            << "" << unparsed;
    QTest::newRow("a comment after #") << "# the site's server\n[server]\nconnection=host=x\n"
                                       << "" << unparsed;
    QTest::newRow("a value continued on the next line")
        << "[server]\nconnection=host=db.site \\\n  dbname=meter\n"
        << "host=db.site   dbname=meter"
        << "";
    QTest::newRow("password") << "[server]\nconnection=host=db.site password=secret\n"
                              << ""
                              << "site setting %1: [server] connection: The server connection "
                                 "string must not hold a password: keep it in the .pgpass file "
                                 "or the service file";
    QTest::newRow("password in a URI")
        << "[server]\nconnection=postgresql://clerk:secret@db.site/meter\n"
        << ""
        << "site setting %1: [server] connection: The server connection string must not hold a "
           "password: keep it in the .pgpass file or the service file";
    QTest::newRow("unreadable") << "[server]\nconnection=host='db.site\n"
                                << ""
                                << "site setting %1: [server] connection: The server connection "
                                   "string can't be read: unterminated quoted string in "
                                   "connection info string";
}

void TestSiteSetting::address()
{
    QFETCH(QString, content);
    QFETCH(QString, server);
    QFETCH(QString, error);
    // A build without the server engine refuses every server the setting names, whatever the
    // string says; a setting that can't be read as written is refused as before.
    if (!hasServerEngine() &&
        (!server.isEmpty() || error.contains(QLatin1String("The server connection string")))) {
        server.clear();
        error = QStringLiteral("site setting %1: [server] connection: ") + noServerEngineText();
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("meter-entry.conf"));
    if (!content.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content.toUtf8());
    }
#ifndef METER_SERVER_ENGINE
    // A build without the server engine refuses every server named, whatever the string says.
    if (!server.isEmpty() || error.contains(QLatin1String("[server] connection: The server"))) {
        server.clear();
        error = QStringLiteral("site setting %1: [server] connection: a PostgreSQL server is "
                               "named, but this build of the program has no server engine: it "
                               "keeps the readings table only in the file ") +
                localPath(fixedTablePath);
    }
#endif

    // Read twice, as the window reads it at each recording: the second reading is refused the
    // same (QSettings keeps what it parsed of a file).
    for (int reading = 0; reading < 2; ++reading) {
        QString failure;
        try {
            siteTableAddress(file);
        } catch (const Error &e) {
            failure = e.message();
        }
        QCOMPARE(failure, error.isEmpty() ? error : error.arg(QDir::toNativeSeparators(file)));
    }
    TableAddress address;
    try {
        address = siteTableAddress(file);
    } catch (const Error &) {
    }
    if (!error.isEmpty())
        return;
    QCOMPARE(address.isServer(), !server.isEmpty());
    QCOMPARE(address.connection(), server);
    QCOMPARE(address.path(), server.isEmpty() ? localPath(fixedTablePath) : QString());
}

// The programs read the setting in the system's place, that file alone: a file beside it that
// QSettings would fall back on (the organization's) is not read.
void TestSiteSetting::theSystemsOneFile()
{
#ifdef Q_OS_WIN
    // There the system's setting is the machine-wide registry key, written here as a site would
    // (Wine lets a test write it).
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\meter-entry\\meter-entry");
    QSettings registry(key, QSettings::NativeFormat);
    registry.remove(QString());
    QCOMPARE(siteTableAddress().path(), localPath(fixedTablePath));
    registry.setValue(QStringLiteral("server/conection"), QStringLiteral("service=meter"));
    registry.sync();
    QString refused;
    try {
        siteTableAddress();
    } catch (const Error &e) {
        refused = e.message();
    }
    registry.remove(QString());
    registry.sync();
    QVERIFY2(siteSettingFile().endsWith(key), qPrintable(siteSettingFile()));
    QCOMPARE(refused, QStringLiteral("site setting %1: [server] conection: not a setting of this "
                                     "program; the file holds only [server] connection")
                          .arg(siteSettingFile()));
    return;
#endif
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.path());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("meter-entry")));
    const QString file = dir.filePath(QStringLiteral("meter-entry/meter-entry.conf"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    write(dir.filePath(QStringLiteral("meter-entry.conf")), "[other]\nkey=value\n");
    write(file, "[server]\nconnection=service=meter\n");
    if (hasServerEngine())
        QCOMPARE(siteTableAddress().connection(), QStringLiteral("service=meter"));
    else // the server it names is refused, and the refusal names that file
        QCOMPARE(failureOf([] { siteTableAddress(); }),
                 QStringLiteral("site setting %1: [server] connection: %2")
                     .arg(QDir::toNativeSeparators(file), noServerEngineText()));

    write(file, "[server]\nconection=service=meter\n");
    QString failure;
    try {
        siteTableAddress();
    } catch (const Error &e) {
        failure = e.message();
    }
    QCOMPARE(failure, QStringLiteral("site setting %1: [server] conection: not a setting of this "
                                     "program; the file holds only [server] connection")
                          .arg(QDir::toNativeSeparators(file)));
}

void TestSiteSetting::unreadableFileIsRefused()
{
    if (ignoresPermissions())
        QSKIP("root reads a file whatever its permissions");
#ifdef Q_OS_WIN
    QSKIP("Windows has no read permission that Qt can take away (only the read-only attribute)");
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("meter-entry.conf"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[server]\nconnection=service=meter\n");
    out.close();
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    QString failure;
    try {
        siteTableAddress(file);
    } catch (const Error &e) {
        failure = e.message();
    }
    QCOMPARE(failure, QStringLiteral("site setting %1: can't be read (Permission denied); every "
                                     "desk's user must be able to read it")
                          .arg(QDir::toNativeSeparators(file)));
}

QTEST_GUILESS_MAIN(TestSiteSetting)
#include "tst_sitesetting.moc"
