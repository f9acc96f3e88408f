// A second program at the table, for the crash and lock tests. Two modes:
//
//   recorder record PATH WRITER COUNT CLOCK_BASE_US USER...
//     Records COUNT readings through the real recording procedure, cycling through the users,
//     and prints one line per recording once the procedure has returned, flushed at once:
//       stored USER READING CONSUMPTION   (what the window reports as stored)
//       refused USER READING
//       error USER READING MESSAGE
//     Readings come from the machine's monotonic clock (10 µs steps since CLOCK_BASE_US), doubled
//     plus WRITER (0 or 1): they rise from run to run and never collide between two writers.
//
//   recorder hold PATH exclusive|reserved
//     Holds a lock on the file with its own SQLite connection, prints "locked", and lets go when
//     a line or end of file arrives on standard input (at the latest after 60 s). "exclusive"
//     keeps readers out; "reserved" has an unfinished insert, so readers pass and writers wait.
//
// PATH may also be "server:" and a connection string: the table on a PostgreSQL server, where
// "hold" locks the table with its own libpq connection in the same two ways.
#include "recorder.h"
#include "servertable.h"
#include "standardoutput.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#ifdef Q_OS_WIN
#include <future>
#include <thread>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

const QString serverPrefix = QStringLiteral("server:");

TableAddress tableAt(const QString &target)
{
    return target.startsWith(serverPrefix) ? TableAddress::server(target.mid(serverPrefix.size()))
                                           : TableAddress(target);
}

// A line or the end of standard input, or 60 s, whichever comes first.
void waitForRelease()
{
#ifdef Q_OS_WIN
    // Windows can't poll a pipe: a thread reads, and is left behind if nothing comes.
    std::promise<void> arrived;
    std::future<void> done = arrived.get_future();
    std::thread([arrived = std::move(arrived)]() mutable {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            line[0] = '\0';
        arrived.set_value();
    }).detach();
    done.wait_for(std::chrono::seconds(60));
#else
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, 60000);
#endif
}

qint64 monotonicMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int record(const QStringList &args)
{
    if (args.size() < 5)
        return 2;
    const TableAddress path = tableAt(args[0]);
    const int writer = args[1].toInt();
    const int count = args[2].toInt();
    const qint64 base = args[3].toLongLong();
    const QStringList users = args.mid(4);

    Recorder recorder;
    qint64 last = -1;
    for (int i = 0; i < count; ++i) {
        const QString &user = users[i % users.size()];
        last = std::max(last + 1, (monotonicMicroseconds() - base) / 10);
        const QString reading = QString::number(2 * last + writer);
        const QString outcome = recorder.record(path, user, reading);
        QString line = outcome + QLatin1Char(' ') + user + QLatin1Char(' ') + reading;
        if (outcome == QLatin1String("stored"))
            line += QLatin1Char(' ') + recorder.boxes.edit3;
        else if (outcome == QLatin1String("error"))
            line += QLatin1Char(' ') +
                    QString(recorder.error + QLatin1Char('\n') + recorder.explanation)
                        .trimmed()
                        .replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fputs(line.append(QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int hold(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    if (args[0].startsWith(serverPrefix))
        return ServerTable::holdLock(args[0].mid(serverPrefix.size()),
                                     args[1] == QLatin1String("exclusive"), waitForRelease);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(args[0]).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    const char *sql =
        args[1] == QLatin1String("exclusive")
            ? "BEGIN EXCLUSIVE"
            : "BEGIN IMMEDIATE; INSERT INTO readings (ID, ReadNum) VALUES ('held', 1)";
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "lock: %s\n", message);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);

    waitForRelease();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setBinaryStandardOutput();
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("record"))
        return record(args.mid(1));
    if (args.value(0) == QLatin1String("hold"))
        return hold(args.mid(1));
    std::fputs("usage: recorder record PATH WRITER COUNT CLOCK_BASE_US USER...\n"
               "       recorder hold PATH exclusive|reserved\n",
               stderr);
    return 2;
}
