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
#include <QProcess>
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

// Every recording's reading: never lower than the user's previous one, however often the tables
// are recorded into (a reading equal to the previous one is stored, with no consumption).
const QString greatestReading = QStringLiteral("2147483647");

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
        const RecordingInput input{QStringLiteral("U%1").arg(run * 7 + 3), greatestReading,
                                   QDate(2004, 4, 1), today};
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

// Another program's write: one row stored through a connection of its own.
class OtherWriter {
public:
    OtherWriter(const TableAddress &table)
    {
        if (table.isServer()) {
            m_server = PQconnectdb(table.connection().toUtf8().constData());
        } else {
            sqlite3_open_v2(QFile::encodeName(table.path()).constData(), &m_file,
                            SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(m_file, 5000);
        }
    }
    ~OtherWriter()
    {
        if (m_server)
            PQfinish(m_server);
        sqlite3_close(m_file);
    }
    OtherWriter(const OtherWriter &) = delete;
    OtherWriter &operator=(const OtherWriter &) = delete;

    bool write()
    {
        const char *sql = "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES ('W', 1, "
                          "1, '2004-04-01', '2004-04-02')";
        if (m_server) {
            PGresult *result = PQexec(m_server, sql);
            const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
            return ok;
        }
        return sqlite3_exec(m_file, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *m_file = nullptr;
    PGconn *m_server = nullptr;
};

// A grid as the window shows it, over its own model.
struct Grid {
    ReadingsModel table;
    ReadingsGrid view;
    Grid()
    {
        view.setReadings(&table);
        for (const char *field : {"ID", "ReadNum", "UseNum", "Dat1", "Dat2"})
            view.addColumn(QString::fromLatin1(field), QString::fromLatin1(field), 100);
        view.resize(658, 334);
        view.show();
        QCoreApplication::processEvents();
    }
};

// One recording with the grid's refresh, with the new row current and in view; its processor
// time in microseconds, -1 when it failed.
qint64 recordWithGrid(const TableAddress &path, PreviousReadingQuery &lookup, Grid &grid,
                      const QString &user, qint64 *wall = nullptr)
{
    Display display;
    const RecordingInput input{user, greatestReading, QDate(2004, 4, 1), QDate::currentDate()};
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuBefore = cpuMicroseconds();
    try {
        if (recordReading(path, input, lookup, grid.table, display) != RecordingResult::Stored)
            return -1;
    } catch (const Error &error) {
        std::fprintf(stderr, "recording failed: %s\n", error.what());
        return -1;
    }
    // The grid as the window's event loop leaves it: what the recording changed is painted (Qt
    // paints what was marked for it), with the new row current and in view.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (wall)
        *wall = timer.nsecsElapsed() / 1000;
    const qint64 cpu = cpuMicroseconds() - cpuBefore;
    if (grid.view.currentRow() != grid.table.rowCount() - 1) {
        std::fprintf(stderr, "the grid's current row is %d, not the new row %d\n",
                     grid.view.currentRow(), grid.table.rowCount() - 1);
        return -1;
    }
    return cpu;
}

// In a fresh process: the processor time of its first recording, in microseconds.
int measureFirst(const TableAddress &path)
{
    PreviousReadingQuery lookup;
    Grid grid;
    const qint64 cpu = recordWithGrid(path, lookup, grid, QStringLiteral("U11"));
    if (cpu < 0)
        return 3;
    std::printf("%lld\n", cpu);
    return 0;
}

int measure(const TableAddress &path, int runs)
{
    qint64 bareCpu = 0;
    const qint64 bare = measureWithoutGrid(path, runs, bareCpu);
    if (bare < 0)
        return 3;
    PreviousReadingQuery lookup;
    Grid grid;
    std::vector<qint64> times;
    std::vector<qint64> cpus;
    // The first recording opens the grid; the others are what an operator's day is made of.
    for (int run = 0; run <= runs; ++run) {
        qint64 wall = 0;
        const qint64 cpu =
            recordWithGrid(path, lookup, grid, QStringLiteral("U%1").arg(run * 7 + 1), &wall);
        if (cpu < 0)
            return 4;
        if (run == 0)
            continue;
        times.push_back(wall);
        cpus.push_back(cpu);
    }

    // Another program stores a row before each recording, as another desk on the same table does.
    std::vector<qint64> shared;
    OtherWriter other(path);
    for (int run = 0; run < runs; ++run) {
        if (!other.write())
            return 5;
        const qint64 cpu =
            recordWithGrid(path, lookup, grid, QStringLiteral("U%1").arg(run * 7 + 2));
        if (cpu < 0)
            return 4;
        shared.push_back(cpu);
    }

    std::vector<qint64> jumps;
    QScrollBar *bar = grid.view.verticalScrollBar();
    for (int jump = 0; jump < runs; ++jump) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(QRandomGenerator::global()->bounded(bar->maximum() + 1));
        grid.view.repaint();
        QCoreApplication::processEvents();
        jumps.push_back(timer.nsecsElapsed() / 1000);
    }

    // Users U1 to U999 are in every table, their rows spread evenly over it.
    UserFinder finder(&grid.table);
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
            QCoreApplication::processEvents(); // the row found, current, in view and painted
            (step == UserFinder::Step::Latest ? finds : steps)
                .push_back(timer.nsecsElapsed() / 1000);
            if (foundRow < 0 || grid.view.currentRow() != foundRow ||
                grid.table.data(grid.table.index(foundRow, 0)).toString() != user)
                return 5;
        }
    }
    std::printf("%lld %lld %lld %lld %lld %lld %lld %lld\n", median(times), median(jumps), bare,
                median(cpus), bareCpu, median(shared), median(finds), median(steps));
    return 0;
}

struct Figures {
    double medianMs = 0;
    double jumpMs = 0;
    double peakMb = 0;
    double bareMs = 0;
    double cpuMs = 0;
    double bareCpuMs = 0;
    double sharedCpuMs = 0; // with another program's write before each recording
    double firstCpuMs = 0;  // the first recording of a fresh process
    double floorCpuMs = -1; // the same statements from Python's sqlite3
    double findMs = 0;      // Enter in the find bar: the user's latest row current
    double stepMs = 0;      // Shift+F3 from there: the user's previous row
};

// Runs this program with `arguments` and returns the numbers its one line of output holds, and
// its peak memory; false when it failed.
bool runChild(const QStringList &arguments, QList<QByteArray> &values, double *peakMb = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        std::vector<QByteArray> bytes;
        for (const QString &argument : arguments)
            bytes.push_back(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &argument : bytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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
    values = QByteArray(buffer).simplified().split(' ');
    if (peakMb)
        *peakMb = usage.ru_maxrss / 1024.0;
    return true;
}

double ms(const QByteArray &microseconds)
{
    return microseconds.toLongLong() / 1000.0;
}

bool measureSize(const QString &self, const QString &engine, const QString &path, int runs,
                 const QString &floor, Figures &figures)
{
    QList<QByteArray> values;
    if (!runChild({self, QStringLiteral("--child"), engine, path, QString::number(runs)}, values,
                  &figures.peakMb))
        return false;
    figures.medianMs = ms(values.value(0));
    figures.jumpMs = ms(values.value(1));
    figures.bareMs = ms(values.value(2));
    figures.cpuMs = ms(values.value(3));
    figures.bareCpuMs = ms(values.value(4));
    figures.sharedCpuMs = ms(values.value(5));
    figures.findMs = ms(values.value(6));
    figures.stepMs = ms(values.value(7));
    // The first recording after start, each in a fresh process.
    std::vector<qint64> firsts;
    for (int run = 0; run < 5; ++run) {
        if (!runChild({self, QStringLiteral("--first"), engine, path}, values))
            return false;
        firsts.push_back(values.value(0).toLongLong());
    }
    figures.firstCpuMs = median(firsts) / 1000.0;
    if (!floor.isEmpty() && engine == QLatin1String("sqlite")) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {floor, path, QString::number(runs)});
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            return false;
        figures.floorCpuMs = ms(python.readAllStandardOutput().trimmed());
    }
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
    const auto address = [&](const QString &engine, const QString &path) {
        return engine == QLatin1String("postgresql") ? TableAddress::server(path)
                                                     : TableAddress(path);
    };
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return measure(address(args[2], args[3]), args[4].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("--first"))
        return measureFirst(address(args[2], args[3]));

    QString dataDir = QDir::currentPath() + QStringLiteral("/bench-data");
    QList<qint64> sizes{1000, 1000000, 10000000};
    int runs = 41;
    QString engine = QStringLiteral("sqlite");
    QString floor; // the floor's script
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--engine"))
            engine = args[i + 1];
        else if (args[i] == QLatin1String("--data"))
            dataDir = args[i + 1];
        else if (args[i] == QLatin1String("--floor"))
            floor = args[i + 1];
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

    std::printf("%s\n%10s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", qPrintable(engine),
                "rows", "grid", "bare", "floor", "shared", "first", "wall", "bare wall", "jump",
                "find", "step", "peak MB");
    std::printf("%10s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "", "cpu ms", "cpu ms", "cpu ms",
                "cpu ms", "cpu ms", "ms", "ms", "ms", "ms", "ms");
    std::vector<std::pair<qint64, Figures>> measured;
    for (const qint64 size : sizes) {
        QString path = QStringLiteral("%1/readings-%2.db").arg(dataDir).arg(size);
        Figures figures;
        const bool prepared = server ? !(path = prepareServerTable(size, schema)).isEmpty()
                                     : prepareTable(path, size, schema);
        if (!prepared ||
            !measureSize(app.applicationFilePath(), engine, path, runs, floor, figures)) {
            std::fprintf(stderr, "measuring %lld rows failed\n", size);
            return 1;
        }
        std::printf("%10lld %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.1f\n",
                    size, figures.cpuMs, figures.bareCpuMs, figures.floorCpuMs, figures.sharedCpuMs,
                    figures.firstCpuMs, figures.medianMs, figures.bareMs, figures.jumpMs,
                    figures.findMs, figures.stepMs, figures.peakMb);
        std::fflush(stdout);
        measured.emplace_back(size, figures);
    }

    // Each target beside its peer or floor, as a ratio of processor times.
    const Figures &smallest = measured.front().second;
    const qint64 smallestSize = measured.front().first;
    std::printf("\ntargets (processor time per recording)\n");
    for (const auto &[size, f] : measured) {
        std::printf("%10lld  grid / without grid %5.2fx (at most 2)", size, f.cpuMs / f.bareCpuMs);
        if (f.floorCpuMs > 0)
            std::printf("   grid / floor %5.2fx (at most 2.5)", f.cpuMs / f.floorCpuMs);
        std::printf("\n%10s  another writer / quiet at %lld %5.2fx (at most 1.5)", "", smallestSize,
                    f.sharedCpuMs / smallest.cpuMs);
        std::printf("   first / first at %lld %5.2fx (at most 2)\n", smallestSize,
                    f.firstCpuMs / smallest.firstCpuMs);
    }
    return 0;
}
