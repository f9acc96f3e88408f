/*
 * Runs recordings in other processes and checks the table they leave behind. A test starts the
 * recorder program with recordArguments(), turns its output into outcomes with parseOutcomes(),
 * and hands the stored ones to checkTable(), which compares them with the rows. LockHolder has the
 * same program hold a lock while the test records against it.
 */
#include "writers.h"

#include "tablefixture.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

#include <chrono>

QList<Outcome> parseOutcomes(const QByteArray &output)
{
    QList<Outcome> outcomes;
    // Text after the last newline is dropped, as a writer that ended early can leave half a line
    // whose reading is cut short.
    const qsizetype end = output.lastIndexOf('\n');
    if (end < 0)
        return outcomes;
    for (const QByteArray &line : output.left(end).split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
        // The third word is the reading and the rest, spaces kept, is the detail: "stored A 1250
        // 50" gives 1250 and "50".
        if (parts.size() < 3)
            continue;
        outcomes.append(
            {parts[0], parts[1], parts[2].toLongLong(), parts.mid(3).join(QLatin1Char(' '))});
    }
    return outcomes;
}

QString recorderTarget(const TableAddress &table)
{
    return table.isServer() ? QStringLiteral("server:") + table.connection() : table.path();
}

QStringList recordArguments(const TableAddress &table, int writer, int count,
                            const QStringList &users)
{
    using namespace std::chrono;
    // Read on each call, but only the first value initialises base, so two writers started by one
    // test process share it.
    const qint64 now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    // The same base for every run of a test: readings keep rising from run to run.
    static const qint64 base = now;
    return QStringList{QStringLiteral("record"), recorderTarget(table), QString::number(writer),
                       QString::number(count), QString::number(base)} +
           users;
}

QString recorderProgram()
{
    return QStringLiteral(RECORDER_PROGRAM);
}

LockHolder::LockHolder(const TableAddress &table, const QString &mode)
{
    m_process.start(recorderProgram(), {QStringLiteral("hold"), recorderTarget(table), mode});
    if (!m_process.waitForStarted(10000))
        return;
    QDeadlineTimer deadline(10000);
    // One wait may bring only part of a line, so this repeats until a whole line, the program's
    // exit or the deadline.
    while (m_process.state() == QProcess::Running && !m_process.canReadLine() &&
           !deadline.hasExpired())
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    m_locked = m_process.readLine().trimmed() == "locked";
}

LockHolder::~LockHolder()
{
    release();
}

// Returns at once when the process has ended, so the destructor can follow an explicit release.
void LockHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    m_locked = false;
}

TableCheck checkTable(const TableFixture &table, const QList<Outcome> &stored)
{
    TableCheck check;
    if (!table.isServer()) {
        const QStringList integrity = table.rows(QStringLiteral("PRAGMA integrity_check"));
        if (integrity != QStringList{QStringLiteral("ok")})
            check.faults
                << QStringLiteral("integrity check: %1").arg(integrity.join(QLatin1String("; ")));
    }

    // Each row as "ID|ReadNum|UseNum|Dat1|Dat2", in the order the rows were added.
    const QStringList rows = table.rows(
        QStringLiteral("SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings ORDER BY rowid"));
    check.rows = int(rows.size());

    QSet<QString> recordedUsers;
    for (const Outcome &o : stored)
        recordedUsers.insert(o.user);

    QHash<QString, int> found; // "user|reading" -> rows
    QHash<QString, QString> consumption;
    QHash<QString, qint64> previous;
    for (const QString &row : rows) {
        const QStringList v = row.split(QLatin1Char('|'));
        const QString key = v[0] + QLatin1Char('|') + v[1];
        ++found[key];
        consumption[key] = v[2];
        if (!recordedUsers.contains(v[0]))
            continue;
        const qint64 reading = v[1].toLongLong();
        // A user's first row has no predecessor and only sets the start: after 1200, a row of 1250
        // must show a consumption of 50.
        if (previous.contains(v[0])) {
            const QString expected = QStringLiteral("%1|%2|%3|2004-04-01|2026-12-15")
                                         .arg(v[0])
                                         .arg(reading)
                                         .arg(reading - previous[v[0]]);
            if (row != expected)
                check.faults << QStringLiteral("row %1, expected %2").arg(row, expected);
        }
        // Taken from the row even when it was faulty, so the next row is judged against its real
        // neighbour.
        previous[v[0]] = reading;
    }

    for (const Outcome &o : stored) {
        const QString key = o.user + QLatin1Char('|') + QString::number(o.reading);
        const int n = found.value(key);
        // Catches both a lost reading (0) and a doubled one (2 or more); past this point the key
        // has one row, so its consumption is unambiguous.
        if (n != 1)
            check.faults << QStringLiteral("%1 stored %2 times").arg(key).arg(n);
        else if (consumption.value(key) != o.detail)
            check.faults << QStringLiteral("%1 shown consumption %2, stored %3")
                                .arg(key, o.detail, consumption.value(key));
        else
            ++check.reported;
    }
    return check;
}
