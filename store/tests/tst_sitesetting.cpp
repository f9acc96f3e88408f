// The site setting: which engine the program's table is on.
#include "error.h"
#include "sitesetting.h"
#include "tablepath.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSiteSetting : public QObject {
    Q_OBJECT

private slots:
    void address_data();
    void address();
};

void TestSiteSetting::address_data()
{
    QTest::addColumn<QString>("content"); // the settings file; null: no file
    QTest::addColumn<QString>("server");  // the connection string; empty: the fixed path
    QTest::addColumn<QString>("error");

    QTest::newRow("no file") << QString() << ""
                             << "";
    QTest::newRow("empty file") << ""
                                << ""
                                << "";
    QTest::newRow("no server group") << "[other]\nconnection=host=x\n"
                                     << ""
                                     << "";
    QTest::newRow("empty connection") << "[server]\nconnection=\n"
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
    QTest::newRow("password") << "[server]\nconnection=host=db.site password=secret\n"
                              << ""
                              << "The server connection string must not hold a password: keep it "
                                 "in the .pgpass file or the service file";
    QTest::newRow("password in a URI")
        << "[server]\nconnection=postgresql://clerk:secret@db.site/meter\n"
        << ""
        << "The server connection string must not hold a password: keep it in the .pgpass file or "
           "the service file";
    QTest::newRow("unreadable") << "[server]\nconnection=host='db.site\n"
                                << ""
                                << "The server connection string can't be read: unterminated "
                                   "quoted string in connection info string";
}

void TestSiteSetting::address()
{
    QFETCH(QString, content);
    QFETCH(QString, server);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("meter-entry.conf"));
    if (!content.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content.toUtf8());
    }

#ifndef METER_SERVER_ENGINE
    // A build without the server engine refuses every server named, whatever the string says.
    if (!server.isEmpty() || !error.isEmpty()) {
        server.clear();
        error = QStringLiteral("a PostgreSQL server is named, but this build of the program has "
                               "no server engine: it keeps the readings table only in the file ") +
                localPath(fixedTablePath);
    }
#endif

    QString failure;
    TableAddress address;
    try {
        address = siteTableAddress(file);
    } catch (const Error &e) {
        failure = e.message();
    }
    QCOMPARE(failure, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(address.isServer(), !server.isEmpty());
    QCOMPARE(address.connection(), server);
    QCOMPARE(address.path(), server.isEmpty() ? localPath(fixedTablePath) : QString());
}

QTEST_GUILESS_MAIN(TestSiteSetting)
#include "tst_sitesetting.moc"
