// The server engine's own faults, against a real PostgreSQL server: two desks storing one user
// at the same moment, a commit whose answer is lost, the server going away and coming back, a
// refused login, a missing table, and text the server can't hold.
#include "failure.h"
#include "pqlibrary.h"
#include "readingsmodel.h"
#include "recorder.h"
#include "tablefixture.h"
#include "tcpproxy.h"
#include "unconfirmed.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The table reached through the proxy.
TableAddress throughProxy(const TableFixture &table, const TcpProxy &proxy)
{
    return TableAddress::server(QStringLiteral("host=127.0.0.1 port=%1 sslmode=disable %2")
                                    .arg(proxy.port())
                                    .arg(table.connection()));
}

QStringList readings(const TableFixture &table)
{
    return table.rows(QStringLiteral("SELECT ID, ReadNum, UseNum FROM readings ORDER BY rowid"));
}

// Another program's session on the test table, run from the test's own thread.
class Session {
public:
    explicit Session(const TableFixture &table)
        : m_conn(pq().PQconnectdb(table.connection().toUtf8().constData()))
    {
        if (pq().PQstatus(m_conn) != CONNECTION_OK)
            qFatal("session: %s", pq().PQerrorMessage(m_conn));
    }
    ~Session() { pq().PQfinish(m_conn); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void exec(const char *sql)
    {
        PGresult *result = pq().PQexec(m_conn, sql);
        const ExecStatusType status = pq().PQresultStatus(result);
        pq().PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            qFatal("session: %s", pq().PQerrorMessage(m_conn));
    }

private:
    PGconn *m_conn;
};

// The lock that VACUUM FULL, ALTER TABLE and REINDEX take, held until released.
constexpr const char *administratorsLock = "BEGIN; LOCK TABLE readings IN ACCESS EXCLUSIVE MODE";

// How long the operator's statements wait for a lock; only a read that waits as they do gets there.
constexpr qint64 fullLockWaitMs = 5000;

} // namespace

class TestServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void anotherDeskStoringTheSameUserComesFirst();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void commitAnswerLostAndServerAway();
    void unconfirmedOutlivesOtherUsersAndARestart();
    void commitLostWithoutAWord();
    void serverAwayAndBack();
    void refusedLoginAndMissingTable();
    void textTheServerCantHold();
    void connectionStringAsURI();
    void administratorsLockNeverFreezesTheGrid();
    void aLockMetBeforeIsNotTakenForTheNextFailure();
    void rolledBackImportLeavesNoEmptyRows();

private:
    QTemporaryDir m_dataHome; // the desk's local application data, this run's own
};

void TestServer::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

void TestServer::init()
{
    QFile::remove(UnconfirmedRecordings::filePath());
}

void TestServer::anotherDeskStoringTheSameUserComesFirst()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);

    // Another desk is storing 1300 for A: it holds A's lock, and its row is not committed yet,
    // so this desk's lookup still finds 1200.
    std::atomic<bool> holding{false};
    std::thread other([&] {
        PGconn *conn = pq().PQconnectdb(table.connection().toUtf8().constData());
        pq().PQclear(pq().PQexec(
            conn, "BEGIN; SELECT pg_advisory_xact_lock(hashtextextended('A', 0)); "
                  "INSERT INTO readings (ID, ReadNum, UseNum) VALUES ('A', 1300, 100)"));
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        pq().PQclear(pq().PQexec(conn, "COMMIT"));
        pq().PQfinish(conn);
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Recorder r;
    const QString outcome = r.record(table.address(), "A", "1250");
    other.join();
    // Stored, 1250 would follow 1300 with a consumption computed from the superseded 1200.
    QCOMPARE(outcome, QStringLiteral("error"));
    QCOMPARE(r.error,
             QStringLiteral("The previous reading of user 'A' changed meanwhile; record again"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1300|100"}));

    QCOMPARE(r.record(table.address(), "A", "1350"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
}

void TestServer::commitAnswerLost_data()
{
    QTest::addColumn<TcpProxy::Mode>("mode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("afterFirst");

    // The commit reached the server: the desk finds its row by its key and reports it stored.
    QTest::newRow("commit done, answer lost")
        << TcpProxy::Mode::LoseCommitAnswer << "stored" << QStringList{"A|1200|0", "A|1250|50"};
    // The commit never arrived: nothing is stored, and recording again stores it once.
    QTest::newRow("commit lost") << TcpProxy::Mode::LoseCommit << "error"
                                 << QStringList{"A|1200|0"};
}

void TestServer::commitAnswerLost()
{
    QFETCH(TcpProxy::Mode, mode);
    QFETCH(QString, outcome);
    QFETCH(QStringList, afterFirst);

    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address = throughProxy(table, proxy);

    Recorder r;
    proxy.setMode(mode);
    QCOMPARE(r.record(address, "A", "1250"), outcome);
    QCOMPARE(readings(table), afterFirst);

    if (outcome == QLatin1String("stored")) {
        QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
        return;
    }
    QCOMPARE(r.explanation, QStringLiteral("The recording was not stored; record again."));
    // The operator records again: exactly one new row.
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1250|50"}));
}

void TestServer::commitAnswerLostAndServerAway()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address = throughProxy(table, proxy);

    // The commit goes through, the answer is lost, and the server can't be asked whether it
    // went through.
    Recorder r;
    proxy.setMode(TcpProxy::Mode::LoseCommitAnswerThenDown);
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("error"));
    QVERIFY2(r.explanation.contains(QLatin1String("The server did not confirm the recording")),
             qPrintable(r.explanation));
    // The server carries out the commit it received, in its own time.
    QTRY_COMPARE(readings(table), (QStringList{"A|1200|0", "A|1250|50"}));

    // While the server stays away, recording again fails and stores nothing.
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("error"));

    // Once it is back, recording the same reading again finds the row stored then: no second row,
    // in the table or in the grid.
    proxy.setMode(TcpProxy::Mode::Forward);
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1250|50"}));
    QCOMPARE(r.query1.rowCount(), 2);
    QCOMPARE(r.query1.currentRow(), 1);
    QCOMPARE(r.query1.fieldText("ReadNum"), QStringLiteral("1250"));
    QVERIFY(!UnconfirmedRecordings::anyKept());

    // And the next reading is an ordinary one.
    QCOMPARE(r.record(address, "A", "1300"), QStringLiteral("stored"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1250|50", "A|1300|50"}));
}

void TestServer::unconfirmedOutlivesOtherUsersAndARestart()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    table.addReading("B", 2000);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address = throughProxy(table, proxy);
    {
        Recorder r;
        proxy.setMode(TcpProxy::Mode::LoseCommitAnswerThenDown);
        QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("error"));
        QVERIFY2(r.explanation.contains(QLatin1String("The server did not confirm the recording")),
                 qPrintable(r.explanation));
        QTRY_COMPARE(table.count("ID = 'A'"), 2); // the server carried the commit out

        // Another user's recording leaves it unconfirmed.
        proxy.setMode(TcpProxy::Mode::Forward);
        QCOMPARE(r.record(address, "B", "2100"), QStringLiteral("stored"));
    }

    // The program is started again: the same reading recorded once more is the row stored then.
    Recorder again;
    QCOMPARE(again.record(address, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(again.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "B|2000|0", "A|1250|50", "B|2100|100"}));
    QCOMPARE(again.query1.rowCount(), 4);
    QCOMPARE(again.query1.fieldText("ReadNum"), QStringLiteral("1250"));
    QVERIFY(!UnconfirmedRecordings::anyKept());
}

void TestServer::commitLostWithoutAWord()
{
    // The network goes silent as the commit is sent: the server never gets it, and its session
    // stays open in the transaction, holding A's lock, until the server ends it.
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    table.addReading("B", 2000);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address = throughProxy(table, proxy);
    Recorder r;
    proxy.setMode(TcpProxy::Mode::LoseCommitSilentlyThenDown);
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("error"));
    QVERIFY2(r.explanation.contains(QLatin1String("The server did not confirm the recording")),
             qPrintable(r.explanation));

    // Back on the network, other users record at once: nothing waits for A's recording.
    proxy.setMode(TcpProxy::Mode::Forward);
    QCOMPARE(r.record(address, "B", "2100"), QStringLiteral("stored"));

    // A's own recording waits for the server to end the lost session (within seconds), finds
    // the earlier one not stored, and stores the reading once.
    QCOMPARE(r.record(address, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "B|2000|0", "B|2100|100", "A|1250|50"}));
    QVERIFY(!UnconfirmedRecordings::anyKept());
}

void TestServer::serverAwayAndBack()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    TcpProxy proxy(testServerHost(), testServerPort());
    const TableAddress address = throughProxy(table, proxy);

    Recorder r;
    QCOMPARE(r.record(address, "A", "1210"), QStringLiteral("stored"));

    // The network is cut between two recordings: the next one opens a new connection by itself.
    proxy.cutAll();
    QTest::qWait(100);
    QCOMPARE(r.record(address, "A", "1220"), QStringLiteral("stored"));

    // The server is away: an error box, nothing stored, the desk goes on.
    proxy.setMode(TcpProxy::Mode::Down);
    QCOMPARE(r.record(address, "A", "1230"), QStringLiteral("error"));
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(r.record(address, "A", "1230"), QStringLiteral("error"));

    // Back again: the next recording reconnects and stores.
    proxy.setMode(TcpProxy::Mode::Forward);
    QCOMPARE(r.record(address, "A", "1230"), QStringLiteral("stored"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1210|10", "A|1220|10", "A|1230|10"}));
}

void TestServer::refusedLoginAndMissingTable()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    Recorder r;
    QCOMPARE(
        r.record(TableAddress::server(QStringLiteral("user=nosuchclerk ") + table.connection()),
                 "A", "1250"),
        QStringLiteral("error"));
    QVERIFY2(r.error.contains(QLatin1String("nosuchclerk")), qPrintable(r.error));

    TableFixture empty(QString(), TableFixture::EngineKind::PostgreSQL);
    QCOMPARE(r.record(empty.address(), "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error, QStringLiteral("relation \"readings\" does not exist"));

    // The same desk records once the table is there.
    empty.exec(TableFixture::shippedServerSchema());
    empty.addReading("A", 1200);
    QCOMPARE(r.record(empty.address(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(table.count(), 1);
}

void TestServer::textTheServerCantHold()
{
    // The server's text has no NUL character; a user "A\0B" must never be taken for "A".
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    Recorder r;
    QCOMPARE(
        r.record(table.address(), QStringLiteral("A") + QChar(0) + QStringLiteral("B"), "1250"),
        QStringLiteral("error"));
    QCOMPARE(r.error, QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"));
    QCOMPARE(r.boxes.edit4, QStringLiteral("Edit4"));
    QCOMPARE(readings(table), QStringList{"A|1200|0"});
}

void TestServer::connectionStringAsURI()
{
    // A site may write its connection string as a URI; the rest comes from libpq's environment.
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.addReading("A", 1200);
    const QString schema = table.connection().section(QLatin1Char('='), 2).chopped(1);
    Recorder r;
    QCOMPARE(r.record(TableAddress::server(
                          QStringLiteral("postgresql:///?options=-csearch_path%3D") + schema),
                      "A", "1250"),
             QStringLiteral("stored"));
    QCOMPARE(readings(table), (QStringList{"A|1200|0", "A|1250|50"}));
}

void TestServer::administratorsLockNeverFreezesTheGrid()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.exec(
        "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM generate_series(1, 2000) i");
    ReadingsModel model;
    QStringList failures;
    QObject::connect(&model, &ReadingsModel::failed,
                     [&](const QString &message) { failures << message; });
    model.setStatement(table.address());
    model.open();
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("U1"));

    Session administrator(table);
    administrator.exec(administratorsLock);
    // A row not read yet shows a placeholder at once: the read waited the short wait of the
    // grid's reads, not the operator's full one.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(model.data(model.index(1500, 0)), QVariant());
    QVERIFY2(timer.elapsed() < fullLockWaitMs, qPrintable(QString::number(timer.elapsed())));

    // The operator's own write waits the full time, then says why.
    model.setCurrentRow(0);
    model.edit();
    model.setFieldText("ReadNum", "7");
    timer.restart();
    QCOMPARE(failureOf([&] { model.post(); }),
             QStringLiteral("canceling statement due to lock timeout"));
    QVERIFY2(timer.elapsed() >= fullLockWaitMs - 500, qPrintable(QString::number(timer.elapsed())));
    model.cancel();

    // Once the lock is gone, the placeholder fills in by itself.
    administrator.exec("ROLLBACK");
    QTRY_COMPARE(model.data(model.index(1500, 0)).toString(), QStringLiteral("U1501"));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
}

void TestServer::aLockMetBeforeIsNotTakenForTheNextFailure()
{
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.exec(
        "INSERT INTO readings (ID, ReadNum) SELECT 'U' || i, i FROM generate_series(1, 2000) i");
    TcpProxy proxy(testServerHost(), testServerPort());
    ReadingsModel model;
    QStringList failures;
    QObject::connect(&model, &ReadingsModel::failed,
                     [&](const QString &message) { failures << message; });
    model.setStatement(throughProxy(table, proxy));
    model.open();
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("U1"));
    {
        Session administrator(table);
        administrator.exec(administratorsLock);
        QCOMPARE(model.data(model.index(1500, 0)), QVariant()); // a lock: tried again later
        administrator.exec("ROLLBACK");
    }

    // Then the server goes out of reach: that failure shows, and is not retried as a lock.
    proxy.setMode(TcpProxy::Mode::Down);
    QCOMPARE(model.data(model.index(800, 0)), QVariant());
    QTRY_VERIFY(!failures.isEmpty());
    QVERIFY2(!failures.first().contains(QLatin1String("lock")), qPrintable(failures.first()));
}

void TestServer::rolledBackImportLeavesNoEmptyRows()
{
    // A large import rolled back used up its keys: the table's keys span far more than its rows.
    TableFixture table(TableFixture::EngineKind::PostgreSQL);
    table.exec(
        "INSERT INTO readings (ID, ReadNum) SELECT 'A' || i, i FROM generate_series(1, 1000) i");
    table.exec("BEGIN; INSERT INTO readings (ID, ReadNum) SELECT 'X', i "
               "FROM generate_series(1, 250000) i; ROLLBACK");
    table.exec(
        "INSERT INTO readings (ID, ReadNum) SELECT 'B' || i, i FROM generate_series(1, 1000) i");
    ReadingsModel model;
    model.setStatement(table.address());
    model.open();
    // The count is right before a row is read, and stays so as they are.
    QCOMPARE(model.rowCount(), 2000);
    QCOMPARE(model.data(model.index(1999, 0)).toString(), QStringLiteral("B1000"));
    QCOMPARE(model.data(model.index(1000, 0)).toString(), QStringLiteral("B1"));
    QCOMPARE(model.data(model.index(999, 0)).toString(), QStringLiteral("A1000"));
    QCOMPARE(model.rowCount(), 2000);
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
