// Two programs recording into one table at once lose nothing, and a lock held too long ends in a
// clear error, never a hang; the operator's retry then stores the reading.
#include "recorder.h"
#include "tablefixture.h"
#include "writers.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// What a recording that waited too long for another program's lock says, in the engine's words.
QString lockedMessage(const TableFixture &table)
{
    return table.isServer() ? QStringLiteral("canceling statement due to lock timeout")
                            : QStringLiteral("database is locked");
}

} // namespace

class TestWriters : public QObject {
    Q_OBJECT

private slots:
    void twoWritersLoseNothing();
    void lockHeldLongerThanTheWait();
};

void TestWriters::twoWritersLoseNothing()
{
    TableFixture table;
    // Each writer has users of its own, and both record for the shared ones.
    const QStringList shared = {"S0", "S1"};
    const QStringList users0 = QStringList{"A0", "A1", "A2"} + shared;
    const QStringList users1 = QStringList{"B0", "B1", "B2"} + shared;
    for (const QString &user : QStringList{users0 + users1})
        if (table.count(QStringLiteral("ID = '%1'").arg(user)) == 0)
            table.addReading(user, 0);
    const int seeded = table.count();
    constexpr int perWriter = 1000;

    QProcess writer0;
    QProcess writer1;
    writer0.start(recorderProgram(), recordArguments(table.address(), 0, perWriter, users0));
    writer1.start(recorderProgram(), recordArguments(table.address(), 1, perWriter, users1));
    // Bounded: a writer stuck on a lock would fail here instead of hanging the suite.
    const bool finished0 = writer0.waitForFinished(240000);
    const bool finished1 = writer1.waitForFinished(240000);
    if (!finished0 || !finished1) {
        writer0.kill();
        writer1.kill();
        QFAIL("a writer did not finish in time");
    }
    QCOMPARE(writer0.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer1.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer0.exitCode(), 0);
    QCOMPARE(writer1.exitCode(), 0);

    const QList<Outcome> all = parseOutcomes(writer0.readAllStandardOutput()) +
                               parseOutcomes(writer1.readAllStandardOutput());
    QCOMPARE(all.size(), 2 * perWriter);
    QList<Outcome> stored;
    int refused = 0;
    int superseded = 0;
    int locked = 0;
    for (const Outcome &o : all) {
        if (o.kind == QLatin1String("stored")) {
            stored.append(o);
        } else if (o.kind == QLatin1String("refused")) {
            // Only a shared user can have a higher reading from the other writer.
            QVERIFY2(shared.contains(o.user), qPrintable(o.user));
            ++refused;
        } else if (o.detail.contains(QLatin1String("changed meanwhile"))) {
            // The other writer stored a reading for the same user since this one's lookup.
            QVERIFY2(shared.contains(o.user), qPrintable(o.user));
            ++superseded;
        } else {
            QCOMPARE(o.detail, lockedMessage(table));
            ++locked;
        }
    }

    // Every user's rows stay whole: each consumption is its reading minus the row before it.
    const TableCheck check = checkTable(table, stored);
    qInfo("%d recordings by two writers at once: %d stored, %d refused as lower than the other "
          "writer's, %d refused as the other writer had just recorded the user, %d failed on the "
          "lock; %d rows checked",
          int(all.size()), int(stored.size()), refused, superseded, locked, check.rows);
    QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(QLatin1Char('\n'))));
    QCOMPARE(check.rows, seeded + int(stored.size()));
    QCOMPARE(check.reported, int(stored.size()));
}

void TestWriters::lockHeldLongerThanTheWait()
{
    TableFixture table;
    table.addReading("A", 1200);
    Recorder r;

    // Another program is in the middle of writing: the lookup still reads, the insert waits.
    LockHolder holder(table.address(), QStringLiteral("reserved"));
    QVERIFY(holder.isLocked());
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(r.record(table.address(), "A", "1250"), QStringLiteral("error"));
    const qint64 ms = waited.elapsed();
    QCOMPARE(r.error, lockedMessage(table));
    QVERIFY2(ms >= 4000 && ms < 30000, qPrintable(QString::number(ms)));
    QCOMPARE(r.boxes.edit4, QStringLiteral("1200"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("Edit3"));
    QCOMPARE(r.query1.state(), ReadingsModel::State::Insert); // unposted, as any refused post

    // The other program finishes; the operator records again and it is stored, once.
    holder.release();
    QCOMPARE(r.record(table.address(), "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(table.rows("SELECT ID, ReadNum FROM readings ORDER BY rowid"),
             (QStringList{"A|1200", "A|1250"}));
}

QTEST_GUILESS_MAIN(TestWriters)
#include "tst_writers.moc"
