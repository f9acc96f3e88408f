// A recording reported stored survives the program being killed at any moment, and a kill never
// leaves a half-written row or a damaged file.
#include "connection.h"
#include "tablefixture.h"
#include "writers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

namespace {

// Bounds of the kill loop: whichever comes first.
constexpr int maxKills = 300;
constexpr qint64 maxMilliseconds = 60000;

QString pragma(Connection &connection, const QString &name)
{
    QSqlQuery query = connection.run(QStringLiteral("PRAGMA ") + name);
    return query.next() ? query.value(0).toString() : QString();
}

QString setting(Connection &connection, const QString &name)
{
    QSqlQuery query = connection.run(QStringLiteral("SHOW ") + name);
    return query.next() ? query.value(0).toString() : QString();
}

} // namespace

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void settings();
    void killedWriterLosesNothing();
};

void TestCrash::settings()
{
    TableFixture table;
    Connection connection(table.address());
    if (table.isServer()) {
        // The server's: a commit returns once the row is on the server's disk, and a lock is
        // waited for as long as on the file.
        QCOMPARE(setting(connection, "synchronous_commit"), QStringLiteral("on"));
        QCOMPARE(setting(connection, "lock_timeout"), QStringLiteral("5s"));
        return;
    }
    // What a stored row's survival rests on: every commit is on the disk before it returns
    // and so is the journal's removal (synchronous EXTRA = 3), and a crash mid-write is rolled
    // back from the journal (DELETE).
    QCOMPARE(pragma(connection, "synchronous"), QStringLiteral("3"));
    QCOMPARE(pragma(connection, "journal_mode"), QStringLiteral("delete"));
    QCOMPARE(pragma(connection, "busy_timeout"), QStringLiteral("5000"));
}

void TestCrash::killedWriterLosesNothing()
{
    TableFixture table;
    const QStringList users = {"U0", "U1", "U2", "U3"};
    for (const QString &user : users)
        table.addReading(user, 0);

    // The seed is printed so that a failing run can be repeated.
    const quint32 seed = qEnvironmentVariableIsSet("METER_CRASH_SEED")
                             ? quint32(qEnvironmentVariableIntValue("METER_CRASH_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);

    // A first run tells how long the program takes to start and to record, so that kills spread
    // over start-up, lookups, inserts and commits.
    QList<Outcome> stored;
    QElapsedTimer started;
    started.start();
    {
        QProcess first;
        first.start(recorderProgram(), recordArguments(table.address(), 0, 20, users));
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        stored = parseOutcomes(first.readAllStandardOutput());
        QCOMPARE(stored.size(), 20);
    }
    const int window = int(std::clamp<qint64>(started.elapsed() * 2, 50, 2000));

    int kills = 0;
    int hotJournals = 0; // kills that left a write half done, to be rolled back
    QElapsedTimer elapsed;
    elapsed.start();
    while (kills < maxKills && elapsed.elapsed() < maxMilliseconds) {
        QProcess writer;
        // Bounds only a fault reaches: under Wine on a busy machine a start can take seconds.
        writer.start(recorderProgram(), recordArguments(table.address(), 0, 1000000, users));
        QVERIFY(writer.waitForStarted(60000));
        const int delay = int(random.bounded(window));
        QVERIFY2(!writer.waitForFinished(delay),
                 qPrintable(QStringLiteral("the writer stopped by itself: %1")
                                .arg(QString::fromLocal8Bit(writer.readAllStandardError()))));
        writer.kill();
        QVERIFY(writer.waitForFinished(60000));
        ++kills;
        if (!table.isServer() && QFileInfo(table.path() + QStringLiteral("-journal")).size() > 0)
            ++hotJournals;
        for (const Outcome &outcome : parseOutcomes(writer.readAllStandardOutput())) {
            QCOMPARE(outcome.kind, QStringLiteral("stored"));
            stored.append(outcome);
        }
    }

    const TableCheck check = checkTable(table, stored);
    const int unreported = check.rows - int(users.size()) - int(stored.size());
    qInfo("seed %u: %d kills in %lld ms (%d mid-write, rolled back), %d rows reported stored, "
          "%d rows checked, %d stored but killed before being reported",
          seed, kills, elapsed.elapsed(), hotJournals, int(stored.size()), check.rows, unreported);
    QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(QLatin1Char('\n'))));
    QCOMPARE(check.reported, int(stored.size()));
    // At most the one recording in flight when killed is stored without being reported.
    QVERIFY(unreported >= 0 && unreported <= kills);
    QVERIFY2(stored.size() >= 100, "too few recordings between kills to prove anything");
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
