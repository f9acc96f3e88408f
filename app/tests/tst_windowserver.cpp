// The window on a PostgreSQL server: what only a server does to it (a commit whose answer is
// lost). Skipped without a server, failed without one under METER_REQUIRE_SERVER.
#include "tablefixture.h"
#include "tcpproxy.h"
#include "unconfirmed.h"
#include "unit1.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "windowdriver.h"

class TestWindowServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void closingTellsWhatTheServerHolds_data();
    void closingTellsWhatTheServerHolds();

private:
    QTemporaryDir m_dataHome; // the desk's local application data, this run's own
};

void TestWindowServer::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

void TestWindowServer::init()
{
    QFile::remove(UnconfirmedRecordings::filePath());
}

void TestWindowServer::closingTellsWhatTheServerHolds_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("back"); // the server is in reach again when the window closes
    QTest::addColumn<QString>("notConfirmed"); // a part of the recording's error box
    QTest::addColumn<QString>("told");

    const QString english = QStringLiteral("The server did not confirm the recording. Recording it "
                                           "again stores it only if it was not stored.");
    QTest::newRow("server back") << "C" << true << english
                                 << "The recording of 1250 for user 'A' is stored on the server.";
    QTest::newRow("server back, zh_CN")
        << "zh_CN" << true << "服务器没有确认这次录入。重新录入时，只有在尚未存入的情况下才会存入。"
        << "用户 'A' 的读数 1250 已存入服务器。";
    QTest::newRow("server still away")
        << "C" << false << english
        << "The server has not confirmed the recording of 1250 for user 'A' (%1). Recording it "
           "again stores it only if it was not stored.";
}

void TestWindowServer::closingTellsWhatTheServerHolds()
{
    QFETCH(QString, language);
    QFETCH(bool, back);
    QFETCH(QString, notConfirmed);
    QFETCH(QString, told);
    const ProgramLanguage speaking(language);
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address =
        TableAddress::server(QStringLiteral("host=127.0.0.1 port=%1 sslmode=disable %2")
                                 .arg(QString::number(proxy.port()), table.connection()));
    {
        Window w(address);
        BoxAnswerer answerer;
        w.type("Edit1", "A");
        w.type("Edit2", "1250");
        // The commit goes through, its answer is lost, and the server can't be asked.
        proxy.setMode(TcpProxy::Mode::LoseCommitAnswerThenDown);
        QTest::mouseClick(w.button2(), Qt::LeftButton);
        QCOMPARE(answerer.boxes.size(), 1);
        QVERIFY2(answerer.boxes.last().text.endsWith("\n" + notConfirmed),
                 qPrintable(answerer.boxes.last().text));
        QTRY_COMPARE(table.count(), 2);

        if (back)
            proxy.setMode(TcpProxy::Mode::Forward);
        QVERIFY(w.form.close());
        // With the server still away, the grid's own read may meet the lost connection first
        // and say so in an error box; the last box is what the server holds.
        QVERIFY(answerer.boxes.size() >= 2);
        for (qsizetype i = 1; i + 1 < answerer.boxes.size(); ++i) {
            QVERIFY(!back);
            QCOMPARE(answerer.boxes[i].icon, QMessageBox::Critical);
            QVERIFY2(answerer.boxes[i].text.contains(QLatin1String("server")),
                     qPrintable(answerer.boxes[i].text));
        }
        const Box &box = answerer.boxes.last();
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        if (back) {
            QCOMPARE(box.text, told);
        } else {
            const QString why =
                box.text.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
            QVERIFY(!why.isEmpty());
            QCOMPARE(box.text, told.arg(why));
        }
        QCOMPARE(UnconfirmedRecordings::anyKept(), !back);
    }
    if (back)
        return;

    // Started again with the server in reach: recording the same reading stores nothing twice.
    proxy.setMode(TcpProxy::Mode::Forward);
    Window again(address);
    BoxAnswerer answerer;
    again.type("Edit1", "A");
    again.type("Edit2", "1250");
    QTest::mouseClick(again.button2(), Qt::LeftButton);
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(again.edit("Edit3")->text(), QStringLiteral("50"));
    QCOMPARE(table.rows("SELECT ID, ReadNum, UseNum FROM readings ORDER BY rowid"),
             (QStringList{"A|1200|0", "A|1250|50"}));
    QVERIFY(!UnconfirmedRecordings::anyKept());
}

QTEST_MAIN(TestWindowServer)
#include "tst_windowserver.moc"
