// Power cuts while recording: every reading reported stored is in the table after the restart,
// once, and the file passes SQLite's integrity check. A killed process keeps what the kernel
// was given; a power cut loses what the disk was not made to keep, so the cut is simulated
// beneath SQLite (powercutvfs.h).
//
// METER_POWERCUT_SECONDS sets how long it runs (3 by default), METER_POWERCUT_SEED the random
// seed (printed, so that a failing run can be repeated).
#include "powercutvfs.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTest>

#include <memory>

class TestPowerCut : public QObject {
    Q_OBJECT

private slots:
    void everyStoredReadingSurvivesAPowerCut();
};

void TestPowerCut::everyStoredReadingSurvivesAPowerCut()
{
    const int seconds = qEnvironmentVariableIsSet("METER_POWERCUT_SECONDS")
                            ? qEnvironmentVariableIntValue("METER_POWERCUT_SECONDS")
                            : 3;
    const quint32 seed = qEnvironmentVariableIsSet("METER_POWERCUT_SEED")
                             ? quint32(qEnvironmentVariableIntValue("METER_POWERCUT_SEED"))
                             : QRandomGenerator::system()->generate();
    qInfo("seed %u (METER_POWERCUT_SEED), %d seconds", seed, seconds);
    QRandomGenerator random(seed);

    const int users = 5;
    TableFixture table;
    for (int user = 0; user < users; ++user)
        table.addReading(QStringLiteral("U%1").arg(user), 0);
    PowerCutVfs vfs; // from here every connection in this process writes through it

    QHash<QString, qint64> lastTried;    // each user's readings rise by one per recording
    QHash<QString, bool> reportedStored; // "user|reading" -> whether "stored" was reported
    qint64 cuts = 0, reported = 0, foundUnreported = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000 || cuts < 5) {
        vfs.cutAfter(1 + random.bounded(80));
        {
            Recorder recorder;
            while (!vfs.isCut()) {
                const QString user = QStringLiteral("U%1").arg(random.bounded(users));
                const qint64 reading = ++lastTried[user];
                const QString result =
                    recorder.record(table.path(), user, QString::number(reading));
                const QString key = QStringLiteral("%1|%2").arg(user).arg(reading);
                reportedStored.insert(key, result == QLatin1String("stored"));
                if (result == QLatin1String("stored"))
                    ++reported;
                else if (!vfs.isCut())
                    QFAIL(qPrintable(QStringLiteral("%1 %2: %3 (%4)")
                                         .arg(user)
                                         .arg(reading)
                                         .arg(result, recorder.error)));
            }
        } // every connection closed, as when the machine went down
        const QString what = vfs.crash(random);
        ++cuts;

        QCOMPARE(table.rows(QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});
        QHash<QString, int> found;
        for (const QString &row :
             table.rows(QStringLiteral("SELECT ID, ReadNum FROM readings WHERE ReadNum > 0")))
            ++found[row];
        for (auto it = reportedStored.cbegin(); it != reportedStored.cend(); ++it) {
            const int times = found.value(it.key());
            if (it.value() && times != 1)
                QFAIL(qPrintable(QStringLiteral("cut %1 (%2): %3 reported stored, found %4 times")
                                     .arg(cuts)
                                     .arg(what, it.key())
                                     .arg(times)));
            if (times > 1)
                QFAIL(qPrintable(QStringLiteral("cut %1: %2 stored %3 times")
                                     .arg(cuts)
                                     .arg(it.key())
                                     .arg(times)));
        }
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (!reportedStored.contains(it.key()))
                QFAIL(qPrintable(
                    QStringLiteral("cut %1: %2 found but never recorded").arg(cuts).arg(it.key())));
    }
    for (auto it = reportedStored.cbegin(); it != reportedStored.cend(); ++it)
        if (!it.value() &&
            table.count(QStringLiteral("ID || '|' || ReadNum = '%1'").arg(it.key())) == 1)
            ++foundUnreported;
    qInfo("%lld power cuts, %lld readings reported stored, %lld found after the cuts; %lld not "
          "reported stored but found; %lld changes to the disk",
          cuts, reported, reported, foundUnreported, vfs.changes());
    qInfo("%s", qPrintable(vfs.totals()));
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"
