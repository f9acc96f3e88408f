// Bad table files met by the window: each shows its error box, and the window records again once
// the file is put right.
#include "engine.h"
#include "error.h"
#include "openfile.h"
#include "readingsgrid.h"
#include "sitesetting.h"
#include "tablefixture.h"
#include "tablepath.h"
#include "windowdriver.h"
#include "writers.h"

#ifdef METER_SERVER_ENGINE
#include "pqlibrary.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

class TestWindowFiles : public QObject {
    Q_OBJECT

private slots:
    // First: a later test may name a server, which loads libpq for good.
    void recordingOnTheFileLoadsNoLibpq();
    void missingLibpqIsNamed();
    void badFileShowsErrorBox_data();
    void badFileShowsErrorBox();
    void badSiteSettingRecordsNowhere_data();
    void badSiteSettingRecordsNowhere();
};

namespace {

// Whether a file whose name starts with `name` is mapped into this process.
bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("can't read /proc/self/maps");
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return true;
    return false;
}

} // namespace

// A desk on the file never loads libpq, nor the libraries it brings: only a named server does.
void TestWindowFiles::recordingOnTheFileLoadsNoLibpq()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the process's mapped files in /proc");
#endif
    TableFixture table(QString{});
    table.exec(TableFixture::shippedSchema() +
               "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);");
    {
        Window w(table.path());
        BoxAnswerer boxes;
        recordFor(w, "A", "1250");
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("50"));
        QCOMPARE(grid(w)->model()->rowCount(), 2);
        QVERIFY(!mapped("libpq.so"));
    }
    QVERIFY(!mapped("libpq.so"));
    QCOMPARE(table.count("ID = 'A' AND ReadNum = 1250"), 1);

    // The check sees libpq once a server is named.
    if (!hasServerEngine())
        return;
    checkServerConnection(QStringLiteral("host=db.site dbname=meter"));
    QVERIFY(mapped("libpq.so.5"));
}

// A site that names a server on a desk without libpq reads why, and nothing crashes.
void TestWindowFiles::missingLibpqIsNamed()
{
#ifndef METER_SERVER_ENGINE
    QSKIP("a build without the server engine never looks for libpq");
#else
    try {
        loadPqLibrary(QStringLiteral("meter-no-such-library"), 5);
        QFAIL("a missing library loaded");
    } catch (const Error &error) {
        const QString start =
            QStringLiteral("the server engine needs libpq (libpq.so.5), which is not installed: ");
        QVERIFY2(error.message().startsWith(start), qPrintable(error.message()));
        QVERIFY2(error.message().size() > start.size(), "no reason given");
    }
#endif
}

void TestWindowFiles::badFileShowsErrorBox_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("gridRows"); // the failed recording's own row shows in the grid

    // %1: the table's path.
    QTest::newRow("a folder at the path")
        << "folder"
        << "unable to open database file.\n%1 is a folder, not a table file." << 0;
    QTest::newRow("not a database")
        << "text"
        << "file is not a database.\n%1 is not a readings table: it is not an SQLite database."
        << 0;
    QTest::newRow("no Dat2 column")
        << "CREATE TABLE readings (ID TEXT, ReadNum INTEGER, UseNum INTEGER, Dat1 DATE);"
           "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);"
        << "Query1: Field 'Dat2' not found." << 2;
    QTest::newRow("locked by another program") << "locked"
                                               << "database is locked." << 0;
}

void TestWindowFiles::badFileShowsErrorBox()
{
    QFETCH(QString, setup);
    QFETCH(QString, shown);
    QFETCH(int, gridRows);

    TableFixture table(QString{});
    const QString good =
        TableFixture::shippedSchema() + "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);";
    std::unique_ptr<LockHolder> holder;
    if (setup == "folder") {
        QVERIFY(QDir().mkdir(table.path()));
    } else if (setup == "text") {
        QFile file(table.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not the readings\n");
    } else if (setup == "locked") {
        table.exec(good);
        holder = std::make_unique<LockHolder>(table.path(), QStringLiteral("exclusive"));
        QVERIFY(holder->isLocked());
    } else {
        table.exec(setup);
    }

    Window w(table.path());
    auto *grid = w.control<ReadingsGrid>("DBGrid1");
    {
        BoxAnswerer boxes;
        w.type("Edit1", "A");
        w.type("Edit2", "1250");
        QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].buttons, 1);
        QCOMPARE(boxes.boxes[0].text,
                 shown.contains("%1") ? shown.arg(QDir::toNativeSeparators(table.path())) : shown);
        QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("Edit3"));
        QCOMPARE(grid->model()->rowCount(), gridRows);
    }

    // Put right, the same window records: the operator only tries again.
    if (holder) {
        holder->release();
    } else {
        QDir().rmdir(table.path());
        if (QFileInfo(table.path()).isFile())
            MOVE_TABLE_FILE_OR_SKIP(QFile::remove(table.path()));
        table.exec(good);
    }
    BoxAnswerer boxes;
    QTest::keyClick(w.edit("Edit2"), Qt::Key_Return);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("1200"));
    QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("50"));
    QCOMPARE(table.count("ID = 'A' AND ReadNum = 1250"), 1);
    QCOMPARE(grid->model()->rowCount(), 2);
}

void TestWindowFiles::badSiteSettingRecordsNowhere_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("shown"); // after "site setting FILE: "
    QTest::newRow("a mistyped key")
        << QByteArray("[server]\nconection=host=db.site\n")
        << "[server] conection: not a setting of this program; the file holds only [server] "
           "connection.";
    QTest::newRow("an empty connection")
        << QByteArray("[server]\nconnection=\n")
        << "[server] connection: empty; name the server there, or remove the setting to keep the "
           "table in the file at the fixed path.";
    QTest::newRow("not a settings file")
        << QByteArray("[server\nconnection=host=db.site\n")
        << "can't be read as a settings file ([group] lines and key=value lines)"; // no full stop
                                                                                   // after ")"
}

// The window reads the setting at each recording (nothing at start-up): a setting that can't be
// read as written shows its error box, naming the file and the key, and nothing is recorded,
// on the server or in the file at the fixed path, at every try until it is mended.
void TestWindowFiles::badSiteSettingRecordsNowhere()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the site setting in the registry, not in a file (tst_sitesetting reads "
          "it there, and the installer check refuses a server named in it)");
#endif
    QFETCH(QByteArray, setting);
    QFETCH(QString, shown);
    QTemporaryDir system;
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, system.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system.path());
    QVERIFY(QDir(system.path()).mkdir(QStringLiteral("meter-entry")));
    const QString file = system.filePath(QStringLiteral("meter-entry/meter-entry.conf"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(setting);
    out.close();

    Window w; // starts without a word: the setting is read when a reading is recorded
    for (int attempt = 0; attempt < 2; ++attempt) {
        BoxAnswerer boxes;
        w.type("Edit1", "A");
        w.type("Edit2", "1250");
        QTest::mouseClick(w.button2(), Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("site setting %1: %2").arg(QDir::toNativeSeparators(file), shown));
        QCOMPARE(w.edit("Edit4")->text(), QStringLiteral("Edit4"));
        QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("Edit3"));
    }
    QVERIFY(!QFileInfo::exists(localPath(fixedTablePath) + QStringLiteral("-journal")));
}

QTEST_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
