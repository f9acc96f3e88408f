// Several desks recording into one readings table at once: N processes, each recording through
// the real procedure for a while, against the SQLite file or a PostgreSQL server. Prints the
// recordings stored per second, the 50th and 99th percentile time of one recording, how many
// failed on a lock, and checks the table after: no reported row lost, none stored twice, and
// every consumption computed from the user's row just before it (never from a stale reading).
//
//   desks_bench --engine sqlite|postgresql [--desks 8] [--seconds 60] [--data DIR]
//
// On postgresql the server is the one libpq's PG* environment names (scripts/bench-desks.sh
// starts a throwaway one); the table is a fresh schema in its database.
#include "previousreading.h"
#include "readingsmodel.h"
#include "recording.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// With 20 own and 4 shared users, a desk goes round 24 users, so one recording in six is for a
// user the other desks record too.
constexpr int ownUsers = 20;   // each desk's own meters
constexpr int sharedUsers = 4; // meters every desk records, so desks meet on one user

// Keeps the consumption because the report line carries it and main looks for that very row in the
// table. The text stays until the next call, so it is read after a stored result.
struct Display : RecordingDisplay {
    void showPreviousReading(const QString &) override {}
    void showConsumption(const QString &text) override { consumption = text; }
    QString consumption;
};

// The steady clock counts from the same start in all processes of one machine, so a desk can
// subtract the base its parent took. A wall clock could be set back during the run and make
// readings fall.
qint64 monotonicMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The order is relied on: seedSql splits the list at ownUsers. Desk 3 gets D3-0 to D3-19, then S0
// to S3. No name may hold a space, as main splits the report lines at spaces.
QStringList usersOf(int desk)
{
    QStringList users;
    for (int u = 0; u < ownUsers; ++u)
        users << QStringLiteral("D%1-%2").arg(desk).arg(u);
    for (int u = 0; u < sharedUsers; ++u)
        users << QStringLiteral("S%1").arg(u);
    return users;
}

// One desk: records for `seconds`, one line per recording:
//   OUTCOME USER READING MICROSECONDS [CONSUMPTION | MESSAGE]
int desk(const TableAddress &table, int index, int desks, int seconds, qint64 base)
{
    // The query, the grid's rows and the display are kept for the whole run, as in one open
    // window, rather than made anew for each recording.
    const QStringList users = usersOf(index);
    PreviousReadingQuery lookup;
    ReadingsModel rows;
    Display display;
    const QDate today = QDate::currentDate();
    QElapsedTimer running;
    running.start();
    // Starting at -1 lets the first step be 0 or more.
    qint64 last = -1;
    for (int i = 0; running.elapsed() < seconds * 1000LL; ++i) {
        const QString user = users[i % users.size()];
        // Rising readings that never collide between desks.
        last = std::max(last + 1, (monotonicMicroseconds() - base) / 10);
        // The step counts 10-microsecond ticks since the common base, or one more than the last
        // step within the same tick. Multiplying by the number of desks leaves a remainder for the
        // index: with 8 desks, step 100 gives 803 on desk 3 and 804 on desk 4. Shared users'
        // readings thus rise roughly with time across desks, and one overtaken by a higher reading
        // can be refused.
        const QString reading = QString::number(last * desks + index);
        QElapsedTimer timer;
        timer.start();
        QString line;
        try {
            const RecordingResult result = recordReading(
                table, {user, reading, QDate(2004, 4, 1), today}, lookup, rows, display);
            line = result == RecordingResult::Stored ? QStringLiteral("stored")
                                                     : QStringLiteral("refused");
            line += QStringLiteral(" %1 %2 %3").arg(user, reading).arg(timer.nsecsElapsed() / 1000);
            if (result == RecordingResult::Stored)
                line += QLatin1Char(' ') + display.consumption;
        } catch (const Error &error) {
            // The message goes last because it may hold spaces, and main joins the fields from the
            // fifth on again. Line breaks become spaces, since main takes each line as one
            // recording. Filling it in last also keeps a percent sign in it from being taken for a
            // place marker.
            line = QStringLiteral("error %1 %2 %3 %4")
                       .arg(user, reading)
                       .arg(timer.nsecsElapsed() / 1000)
                       .arg(QString(error.message()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
        std::puts(line.toUtf8().constData());
    }
    // Under main the output is a pipe and so gathered in a buffer; this hands over what is left of
    // it.
    std::fflush(stdout);
    return 0;
}

// Rows of the table as (key, ID, ReadNum, UseNum), in key order.
struct Row {
    // The rowid on SQLite, RowKey on the server. The check for stale readings takes ascending keys
    // as the order in which rows were stored.
    qint64 key;
    QString id;
    qint64 reading;
    qint64 consumption;
};

bool pgExec(PGconn *conn, const QString &sql)
{
    // One string may hold several statements. PQexec stops at the first that fails and returns the
    // last result, so a single status answers for them all.
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    const bool ok =
        PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(result));
    // The error text belongs to the result, so it is printed before the result is freed.
    PQclear(result);
    return ok;
}

// A file that can't be read gives an empty text. The setup then fails at the seed's INSERT, as the
// fresh database has no readings table.
QString readFile(const char *path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives each user exactly one row with reading 0, so every later recording has a row before it to
// be checked against. For 8 desks that is 8 * 20 + 4 = 164 rows, the count main subtracts as
// seeded.
QString seedSql(int desks)
{
    QStringList values;
    QStringList users;
    for (int d = 0; d < desks; ++d)
        users << usersOf(d).mid(0, ownUsers);
    // The shared users are the same in each desk's list, so they are taken once, from desk 0;
    // taking them per desk would seed them several times.
    users << usersOf(0).mid(ownUsers);
    for (const QString &user : users)
        values << QStringLiteral("('%1', 0, 0, '2004-04-01', '2004-04-01')").arg(user);
    return QStringLiteral("INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES %1;")
        .arg(values.join(QLatin1String(", ")));
}

std::vector<Row> sqliteRows(const QString &path)
{
    std::vector<Row> rows;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, ID, ReadNum, UseNum FROM readings ORDER BY rowid", -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back(
            {sqlite3_column_int64(statement, 0),
             QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))),
             sqlite3_column_int64(statement, 2), sqlite3_column_int64(statement, 3)});
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::vector<Row> serverRows(PGconn *conn)
{
    std::vector<Row> rows;
    // The table is named without a schema, so this needs the connection on which main set the
    // search path. Values arrive as text and are parsed below.
    PGresult *result =
        PQexec(conn, "SELECT RowKey, ID, ReadNum, UseNum FROM readings ORDER BY RowKey");
    for (int r = 0; r < PQntuples(result); ++r)
        rows.push_back({QByteArray(PQgetvalue(result, r, 0)).toLongLong(),
                        QString::fromUtf8(PQgetvalue(result, r, 1)),
                        QByteArray(PQgetvalue(result, r, 2)).toLongLong(),
                        QByteArray(PQgetvalue(result, r, 3)).toLongLong()});
    PQclear(result);
    return rows;
}

// What one sync of a small file costs in `dir`, the median of several: a recording on the file
// syncs a few times, so this bounds how fast desks can record there.
double syncCostMs(const QString &dir)
{
    const QByteArray probe = QFile::encodeName(dir + QStringLiteral("/sync-probe"));
    const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::vector<char> page(4096, 'x');
    std::vector<qint64> times;
    // An odd number of rounds has a true middle: of 31 sorted times, index 15. If a write or sync
    // fails early, the times gathered so far are used.
    for (int i = 0; i < 31; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Each round rewrites the same 4096 bytes at offset 0, so the file stays one page long.
        // The time covers the write and the sync together.
        if (::pwrite(fd, page.data(), page.size(), 0) != qint64(page.size()) || ::fsync(fd) != 0)
            break;
        times.push_back(timer.nsecsElapsed());
    }
    ::close(fd);
    ::unlink(probe.constData());
    if (times.empty())
        return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / 1e6;
}

// The kind of file system `dir` is on, as the figures depend on it.
QString fileSystemOf(const QString &dir)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(dir).constData(), &info) != 0)
        return QStringLiteral("unknown");
    switch (quint64(info.f_type)) {
    case 0x01021994:
        return QStringLiteral("tmpfs");
    case 0xEF53:
        return QStringLiteral("ext4");
    case 0x58465342:
        return QStringLiteral("xfs");
    case 0x9123683E:
        return QStringLiteral("btrfs");
    case 0x794C7630:
        return QStringLiteral("overlayfs");
    case 0x6969:
        return QStringLiteral("nfs");
    case 0xFF534D42:
        return QStringLiteral("cifs");
    default:
        return QStringLiteral("file system 0x%1").arg(quint64(info.f_type), 0, 16);
    }
}

// Takes microseconds by value, so sorting leaves the caller's list alone, and returns
// milliseconds. For 250 values and p 0.99 the index is 247.5 cut to 247, the 248th smallest; the
// upper bound keeps p = 1 on the last value.
double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))] / 1000.0;
}

} // namespace

// The program plays two parts: started plainly it prepares the table, starts itself once per desk
// with --desk, gathers their lines and checks the table; started with --desk it is one of those
// desks.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--desk")) {
        // --desk sqlite|postgresql TARGET INDEX DESKS SECONDS BASE
        const TableAddress table = args[2] == QLatin1String("postgresql")
                                       ? TableAddress::server(args[3])
                                       : TableAddress(args[3]);
        // The places of these arguments must match the list main passes when it starts a desk.
        return desk(table, args[4].toInt(), args[5].toInt(), args[6].toInt(), args[7].toLongLong());
    }

    QString engine = QStringLiteral("sqlite");
    QString dataDir = QDir::currentPath() + QStringLiteral("/bench-data");
    int desks = 8;
    int seconds = 60;
    // Options are read in pairs. An unknown name is skipped with its value, and a last name
    // without a value is ignored: "--desks 4 --seconds" leaves 60 seconds.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--engine"))
            engine = args[i + 1];
        else if (args[i] == QLatin1String("--desks"))
            desks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--data"))
            dataDir = args[i + 1];
    }
    const bool server = engine == QLatin1String("postgresql");

    // A fresh table with a first reading for every user.
    QString target;
    PGconn *conn = nullptr;
    if (server) {
        // This connection stays open until the rows are read at the end, as its search path leads
        // serverRows to the fresh schema.
        conn = PQconnectdb("");
        if (PQstatus(conn) != CONNECTION_OK) {
            std::fprintf(stderr, "no server: %s", PQerrorMessage(conn));
            return 2;
        }
        const QString schema = QStringLiteral("bench_desks");
        if (!pgExec(conn,
                    QStringLiteral(
                        "SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; "
                        "CREATE SCHEMA %1; SET search_path = %1;")
                            .arg(schema) +
                        readFile(METER_SERVER_SCHEMA_FILE) + seedSql(desks)))
            return 2;
        // The search path set above holds for this connection alone. Each desk opens its own, so
        // the schema travels in the connection string, while host and user come from the
        // environment the desks inherit.
        target = QStringLiteral("options='-csearch_path=%1'").arg(schema);
    } else {
        QDir().mkpath(dataDir);
        target = dataDir + QStringLiteral("/desks.db");
        // Rows left by an earlier run would be counted as not reported.
        QFile::remove(target);
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(target).constData(), &db);
        const QString sql = readFile(METER_SCHEMA_FILE) + seedSql(desks);
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return 2;
        sqlite3_close(db);
    }

    // Where the rows go to disk, and what a sync costs there.
    QString storage = dataDir;
    if (server) {
        PGresult *result = PQexec(conn, "SHOW data_directory"); // readable by a superuser only
        storage = PQresultStatus(result) == PGRES_TUPLES_OK
                      ? QString::fromUtf8(PQgetvalue(result, 0, 0))
                      : QString();
        PQclear(result);
    }
    if (storage.isEmpty())
        std::printf("%s on a storage not known here\n", qPrintable(engine));
    else
        std::printf("%s on %s (%s): one sync of a small file takes %.3f ms (median of 31)\n",
                    qPrintable(engine), qPrintable(storage), qPrintable(fileSystemOf(storage)),
                    syncCostMs(storage));
    // Shows the line before the long run even when the output goes to a file or a pipe.
    std::fflush(stdout);

    // Taken once, before the first desk starts, and given to them all: readings then start small,
    // aren't negative and are comparable between desks.
    const qint64 base = monotonicMicroseconds();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int d = 0; d < desks; ++d) {
        auto process = std::make_unique<QProcess>();
        // Error output passes straight through, which leaves standard output to the report lines
        // main parses.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(app.applicationFilePath(),
                       {QStringLiteral("--desk"), engine, target, QString::number(d),
                        QString::number(desks), QString::number(seconds), QString::number(base)});
        processes.push_back(std::move(process));
    }
    struct Reported {
        QString user;
        qint64 reading;
        qint64 consumption;
    };
    std::vector<Reported> stored;
    std::vector<qint64> latencies;
    int refused = 0, superseded = 0, lockFailures = 0, otherErrors = 0;
    QHash<QString, int> errorTexts;
    for (auto &process : processes) {
        // A desk looks at the clock between recordings, so its last one may run past the end while
        // waiting for a lock. The limit is the run time plus two minutes: 180000 ms for 60
        // seconds.
        process->waitForFinished(seconds * 1000 + 120000);
        for (const QByteArray &raw : process->readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const QStringList f = line.split(QLatin1Char(' '));
            // Skips the empty piece that split leaves after the last line break.
            if (f.size() < 4)
                continue;
            // Refused and failed recordings count here too, so the total and the percentiles cover
            // them as well as the stored ones.
            latencies.push_back(f[3].toLongLong());
            if (f[0] == QLatin1String("stored")) {
                stored.push_back({f[1], f[2].toLongLong(), f.value(4).toLongLong()});
            } else if (f[0] == QLatin1String("refused")) {
                ++refused;
            } else {
                const QString message = f.mid(4).join(QLatin1Char(' '));
                if (message.contains(QLatin1String("changed meanwhile")))
                    ++superseded;
                else if (message.contains(QLatin1String("locked")) ||
                         message.contains(QLatin1String("lock timeout")))
                    ++lockFailures;
                else {
                    ++otherErrors;
                    ++errorTexts[message];
                }
            }
        }
    }

    // The table after: each reported row there once, as shown; each consumption from the row
    // just before it of the same user.
    const std::vector<Row> rows = server ? serverRows(conn) : sqliteRows(target);
    QHash<QString, int> found;
    QHash<QString, qint64> previous;
    int stale = 0;
    for (const Row &row : rows) {
        // A user's first row is the seeded one and has nothing before it. If S0 holds 0, 803 and
        // then 1204, the last must show 401; 1204 there would mean it was computed from the seed,
        // and counts as stale.
        const auto before = previous.constFind(row.id);
        if (before != previous.constEnd() && row.consumption != row.reading - *before)
            ++stale;
        previous[row.id] = row.reading;
        found[QStringLiteral("%1 %2 %3").arg(row.id).arg(row.reading).arg(row.consumption)] += 1;
    }
    int lost = 0, twice = 0;
    for (const Reported &r : stored) {
        // Desks never produce the same reading twice, so more than one match is one recording
        // stored again, not two alike.
        const int n =
            found.value(QStringLiteral("%1 %2 %3").arg(r.user).arg(r.reading).arg(r.consumption));
        lost += n == 0;
        twice += n > 1;
    }
    const int seeded = desks * ownUsers + sharedUsers;
    // Above zero when the table holds rows no desk reported as stored, such as one whose recording
    // ended in an error after all; below zero when reported rows are missing.
    const int unreported = int(rows.size()) - seeded - int(stored.size());
    if (conn)
        PQfinish(conn);

    std::printf("%s, %d desks, %d s: %zu recordings, %zu stored (%.1f per second), p50 %.2f ms, "
                "p99 %.2f ms; refused as lower %d, as changed meanwhile %d; lock failures %d, "
                "other errors %d; rows lost %d, stored twice %d, not reported %d, "
                "computed from a stale reading %d\n",
                qPrintable(engine), desks, seconds, latencies.size(), stored.size(),
                double(stored.size()) / seconds, percentile(latencies, 0.50),
                percentile(latencies, 0.99), refused, superseded, lockFailures, otherErrors, lost,
                twice, unreported, stale);
    for (auto it = errorTexts.cbegin(); it != errorTexts.cend(); ++it)
        std::printf("  %d x %s\n", it.value(), qPrintable(it.key()));
    // Only the state of the table decides between 0 and 1; refusals, lock failures and other
    // errors are printed but don't fail the run. A setup that fails returns 2 earlier.
    return lost == 0 && twice == 0 && stale == 0 && unreported == 0 ? 0 : 1;
}
