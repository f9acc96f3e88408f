// Times one whole recording, from the lookup to the read-back and the grid showing the new row
// as its current row, on generated readings tables of growing size, beside the same recording
// without a grid; then the time to show the grid scrolled to random places; the time to find a
// user's latest row as the find bar does (made current and shown) and to step to the user's
// previous row (Shift+F3); and the peak memory of the process that records.
//
//   recording_bench [--engine sqlite|postgresql] [--data DIR] [--sizes 1000,1000000,10000000]
//   [--runs N]
//
// Tables are generated once into DIR and reused. Each size is measured in a fresh child process,
// so its peak memory is its own. On postgresql the tables are schemas bench_SIZE in the database
// that libpq's PG* environment names, generated once there.
#include "previousreading.h"
#include "readingsgrid.h"
#include "readingsmodel.h"
#include "recording.h"
#include "userfinder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int usersAtMost = 100000;

qint64 sqliteValue(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

bool execute(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "generating failed: %s\n", message);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A table of `rows` readings spread over at most 100 000 users, each user's readings rising.
bool prepareTable(const QString &path, qint64 rows, const QString &schema)
{
    if (QFile::exists(path)) {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        const qint64 count = sqliteValue(db, "SELECT max(rowid) FROM readings");
        sqlite3_close(db);
        if (count >= rows)
            return true;
        QFile::remove(path);
    }
    std::fprintf(stderr, "generating %lld rows into %s ...\n", rows, qPrintable(path));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path + ".part").constData(), &db);
    QString tableOnly = schema;
    tableOnly.truncate(schema.indexOf(QLatin1String("CREATE INDEX")));
    const qint64 users = std::min<qint64>(rows, usersAtMost);
    const bool ok =
        execute(db,
                QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") + tableOnly) &&
        execute(db, QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < %1) INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) "
                        "SELECT 'U' || (i % %2), i, 1, '2004-04-01', '2004-04-02' FROM n;")
                        .arg(rows)
                        .arg(users)) &&
        execute(db, schema.mid(schema.indexOf(QLatin1String("CREATE INDEX"))));
    sqlite3_close(db);
    return ok && QFile::rename(path + ".part", path);
}

bool serverExecute(PGconn *conn, const QString &sql)
{
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    const bool ok =
        PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "generating failed: %s\n", PQresultErrorMessage(result));
    PQclear(result);
    return ok;
}

// The same table on the server, in a schema of its own; returns the connection string that
// reaches it, or an empty string.
QString prepareServerTable(qint64 rows, const QString &schema)
{
    PGconn *conn = PQconnectdb("");
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "no server: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return QString();
    }
    const QString name = QStringLiteral("bench_%1").arg(rows);
    PGresult *found = PQexec(
        conn, QStringLiteral("SELECT max(RowKey) FROM %1.readings").arg(name).toUtf8().constData());
    const bool ready = PQresultStatus(found) == PGRES_TUPLES_OK && !PQgetisnull(found, 0, 0) &&
                       QByteArray(PQgetvalue(found, 0, 0)).toLongLong() >= rows;
    PQclear(found);
    bool ok = true;
    if (!ready) {
        std::fprintf(stderr, "generating %lld rows into schema %s ...\n", rows, qPrintable(name));
        const int index = schema.indexOf(QLatin1String("CREATE INDEX"));
        ok = serverExecute(
                 conn, QStringLiteral(
                           "SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; "
                           "CREATE SCHEMA %1; SET search_path = %1;")
                               .arg(name) +
                           schema.left(index)) &&
             serverExecute(
                 conn,
                 QStringLiteral(
                     "SET search_path = %1; INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) "
                     "SELECT 'U' || (i % %3), i, 1, '2004-04-01', '2004-04-02' "
                     "FROM generate_series(1, %2) AS i;")
                     .arg(name)
                     .arg(rows)
                     .arg(std::min<qint64>(rows, usersAtMost))) &&
             serverExecute(conn, QStringLiteral("SET search_path = %1; ").arg(name) +
                                     schema.mid(index)) &&
             serverExecute(conn, QStringLiteral("VACUUM ANALYZE %1.readings").arg(name));
    }
    PQfinish(conn);
    return ok ? QStringLiteral("options='-csearch_path=%1'").arg(name) : QString();
}

struct Display : RecordingDisplay {
    void showPreviousReading(const QString &) override {}
    void showConsumption(const QString &text) override { consumption = text; }
    QString consumption;
};

// The processor time this process has used, in microseconds: what a recording costs beside the
// waits for the disk, which vary from run to run.
qint64 cpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

qint64 median(std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// In the child: records `runs` readings as the window would, one after the other on the same two
// queries with the grid showing the table, and prints the median time of one recording and of
// one jump of the grid to a random place, in microseconds.
// The median time of one recording without a grid, and its median processor time, in
// microseconds; -1 when one failed.
qint64 measureWithoutGrid(const TableAddress &path, int runs, qint64 &cpu)
{
    std::vector<qint64> cpus;
    PreviousReadingQuery lookup;
    ReadingsModel table;
    Display display;
    std::vector<qint64> times;
    const QDate today = QDate::currentDate();
    for (int run = 0; run < runs; ++run) {
        const RecordingInput input{QStringLiteral("U%1").arg(run * 7 + 3),
                                   QString::number(1000000000 + run), QDate(2004, 4, 1), today};
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = cpuMicroseconds();
        try {
            if (recordReading(path, input, lookup, table, display) != RecordingResult::Stored)
                return -1;
        } catch (const Error &error) {
            std::fprintf(stderr, "recording failed: %s\n", error.what());
            return -1;
        }
        QCoreApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1000);
        cpus.push_back(cpuMicroseconds() - cpuBefore);
    }
    cpu = median(cpus);
    return median(times);
}

int measure(const TableAddress &path, int runs)
{
    qint64 bareCpu = 0;
    const qint64 bare = measureWithoutGrid(path, runs, bareCpu);
    if (bare < 0)
        return 3;
    PreviousReadingQuery lookup;
    ReadingsModel table;
    ReadingsGrid grid;
    grid.setReadings(&table);
    for (const char *field : {"ID", "ReadNum", "UseNum", "Dat1", "Dat2"})
        grid.addColumn(QString::fromLatin1(field), QString::fromLatin1(field), 100);
    grid.resize(658, 334);
    grid.show();
    QCoreApplication::processEvents();

    Display display;
    std::vector<qint64> times;
    std::vector<qint64> cpus;
    const QDate today = QDate::currentDate();
    for (int run = 0; run < runs; ++run) {
        const RecordingInput input{QStringLiteral("U%1").arg(run * 7 + 1),
                                   QString::number(1000000000 + run), QDate(2004, 4, 1), today};
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuBefore = cpuMicroseconds();
        try {
            if (recordReading(path, input, lookup, table, display) != RecordingResult::Stored)
                return 3;
        } catch (const Error &error) {
            std::fprintf(stderr, "recording failed: %s\n", error.what());
            return 3;
        }
        QCoreApplication::processEvents();
        grid.repaint(); // the refreshed grid, with the new row current and in view
        times.push_back(timer.nsecsElapsed() / 1000);
        cpus.push_back(cpuMicroseconds() - cpuBefore);
        if (grid.currentRow() != table.rowCount() - 1)
            return 4;
    }

    std::vector<qint64> jumps;
    QScrollBar *bar = grid.verticalScrollBar();
    for (int jump = 0; jump < runs; ++jump) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(QRandomGenerator::global()->bounded(bar->maximum() + 1));
        grid.repaint();
        QCoreApplication::processEvents();
        jumps.push_back(timer.nsecsElapsed() / 1000);
    }

    // Users U1 to U999 are in every table, their rows spread evenly over it.
    UserFinder finder(&table);
    int foundRow = -1;
    QObject::connect(&finder, &UserFinder::found, [&](int row, bool) { foundRow = row; });
    std::vector<qint64> finds;
    std::vector<qint64> steps;
    for (int run = 0; run < runs; ++run) {
        const QString user =
            QStringLiteral("U%1").arg(1 + QRandomGenerator::global()->bounded(999));
        for (const UserFinder::Step step : {UserFinder::Step::Latest, UserFinder::Step::Previous}) {
            foundRow = -1;
            QElapsedTimer timer;
            timer.start();
            finder.find(user, step);
            grid.repaint(); // the row found, current and in view
            QCoreApplication::processEvents();
            (step == UserFinder::Step::Latest ? finds : steps)
                .push_back(timer.nsecsElapsed() / 1000);
            if (foundRow < 0 || grid.currentRow() != foundRow ||
                table.data(table.index(foundRow, 0)).toString() != user)
                return 5;
        }
    }
    std::printf("%lld %lld %lld %lld %lld %lld %lld\n", median(times), median(jumps), bare,
                median(cpus), bareCpu, median(finds), median(steps));
    return 0;
}

struct Figures {
    double medianMs = 0;
    double jumpMs = 0;
    double peakMb = 0;
    double bareMs = 0;
    double cpuMs = 0;
    double bareCpuMs = 0;
    double findMs = 0;
    double stepMs = 0;
};

bool runChild(const QString &self, const QString &kind, const QString &path, int runs,
              Figures &figures)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        const QByteArray exe = QFile::encodeName(self), file = QFile::encodeName(path),
                         count = QByteArray::number(runs), engine = kind.toUtf8();
        execl(exe.constData(), exe.constData(), "--child", engine.constData(), file.constData(),
              count.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[256] = {};
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const QList<QByteArray> values = QByteArray(buffer).simplified().split(' ');
    figures.medianMs = values.value(0).toLongLong() / 1000.0;
    figures.jumpMs = values.value(1).toLongLong() / 1000.0;
    figures.peakMb = usage.ru_maxrss / 1024.0;
    figures.bareMs = values.value(2).toLongLong() / 1000.0;
    figures.cpuMs = values.value(3).toLongLong() / 1000.0;
    figures.bareCpuMs = values.value(4).toLongLong() / 1000.0;
    figures.findMs = values.value(5).toLongLong() / 1000.0;
    figures.stepMs = values.value(6).toLongLong() / 1000.0;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The grid is drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return measure(args[2] == QLatin1String("postgresql") ? TableAddress::server(args[3])
                                                              : TableAddress(args[3]),
                       args[4].toInt());

    QString dataDir = QDir::currentPath() + QStringLiteral("/bench-data");
    QList<qint64> sizes{1000, 1000000, 10000000};
    int runs = 41;
    QString engine = QStringLiteral("sqlite");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--engine"))
            engine = args[i + 1];
        else if (args[i] == QLatin1String("--data"))
            dataDir = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString &size : args[i + 1].split(QLatin1Char(',')))
                sizes << size.toLongLong();
        }
    }
    QDir().mkpath(dataDir);
    const bool server = engine == QLatin1String("postgresql");
    QFile schemaFile(server ? QStringLiteral(METER_SERVER_SCHEMA_FILE)
                            : QStringLiteral(METER_SCHEMA_FILE));
    if (!schemaFile.open(QIODevice::ReadOnly))
        return 2;
    const QString schema = QString::fromUtf8(schemaFile.readAll());

    std::printf("%s\n%12s %14s %8s %14s %10s %16s %14s %9s %9s %9s\n", qPrintable(engine), "rows",
                "recording ms", "ratio", "without grid", "cpu ms", "cpu without grid",
                "grid jump ms", "find ms", "step ms", "peak MB");
    double baseline = 0;
    for (const qint64 size : sizes) {
        QString path = QStringLiteral("%1/readings-%2.db").arg(dataDir).arg(size);
        Figures figures;
        const bool prepared = server ? !(path = prepareServerTable(size, schema)).isEmpty()
                                     : prepareTable(path, size, schema);
        if (!prepared || !runChild(app.applicationFilePath(), engine, path, runs, figures)) {
            std::fprintf(stderr, "measuring %lld rows failed\n", size);
            return 1;
        }
        if (baseline == 0)
            baseline = figures.medianMs;
        std::printf("%12lld %14.3f %8.2f %14.3f %10.3f %16.3f %14.3f %9.3f %9.3f %9.1f\n", size,
                    figures.medianMs, figures.medianMs / baseline, figures.bareMs, figures.cpuMs,
                    figures.bareCpuMs, figures.jumpMs, figures.findMs, figures.stepMs,
                    figures.peakMb);
        std::fflush(stdout);
    }
    return 0;
}
