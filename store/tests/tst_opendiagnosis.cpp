// What the file system tells about a table file the engine can't use: which of the share, the
// folder or the file is the problem. Each case is made on real files in a temporary folder.
#include "opendiagnosis.h"
#include "tablefixture.h"
#include "writeprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTest>

#include <optional>

class TestOpenDiagnosis : public QObject {
    Q_OBJECT

private slots:
    void shareOfADrivePath_data();
    void shareOfADrivePath();
    void problemIsNamed_data();
    void problemIsNamed();
};

void TestOpenDiagnosis::shareOfADrivePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("share");

#ifdef Q_OS_WIN
    // A drive letter is the share there.
    QTest::newRow("the fixed path") << "F:\\mervak\\mervak\\test.db"
                                    << "F:/";
    QTest::newRow("another drive") << "Z:\\test.db"
                                   << "Z:/";
#else
    QTest::newRow("the fixed path") << "/mnt/f/mervak/mervak/test.db"
                                    << "/mnt/f";
    QTest::newRow("another drive") << "/mnt/z/test.db"
                                   << "/mnt/z";
#endif
    QTest::newRow("a folder under /mnt, no drive") << "/mnt/share/test.db" << QString();
    QTest::newRow("a local path") << "/srv/meter/test.db" << QString();
    QTest::newRow("a relative path") << "test.db" << QString();
}

void TestOpenDiagnosis::shareOfADrivePath()
{
    QFETCH(QString, path);
    QFETCH(QString, share);
    QCOMPARE(shareOf(path), share);
}

void TestOpenDiagnosis::problemIsNamed_data()
{
    QTest::addColumn<QString>("setup");
    // %1 the path, %2 its folder, %3 the share; empty for none
    QTest::addColumn<QString>("problem");

    QTest::newRow("a good table") << "good" << QString();
    QTest::newRow("an empty file") << "empty" << QString(); // SQLite's empty database
    QTest::newRow("no file") << "no file"
                             << "There is no table file %1: an administrator prepares it with "
                                "meter-table init and gives every user a first reading with "
                                "meter-table add-user.";
    QTest::newRow("no folder, not on a share")
        << "no folder"
        << "The folder %2 of the table %1 does not exist: an administrator makes it, writable for "
           "every clerk who records, and prepares the table with meter-table init.";
    QTest::newRow("no folder, on a share that is there")
        << "no folder, share mounted"
        << "The folder %2 of the table %1 does not exist: an administrator makes it, writable for "
           "every clerk who records, and prepares the table with meter-table init.";
    QTest::newRow("no folder, the share a plain folder")
        << "no folder, share unmounted"
        << "The table %1 is on the share %3, which is not connected: connect the site's "
           "shared drive there, then try again.";
    QTest::newRow("a file for the folder") << "file for folder"
                                           << "%2 is not a folder, so the table %1 can't be in it.";
    QTest::newRow("a folder for the file") << "folder for file"
                                           << "%1 is a folder, not a table file.";
    QTest::newRow("not SQLite") << "text"
                                << "%1 is not a readings table: it is not an SQLite database.";
    QTest::newRow("a file it may not write")
        << "file not writable"
        << "This user may read the table file %1 but not write it: an administrator gives every "
           "clerk who records the right to write it.";
    QTest::newRow("a folder it may not write")
        << "folder not writable"
        << "The folder %2 can't be written by this user: SQLite writes its journal beside the "
           "table while it stores a row. An administrator makes the folder writable for every "
           "clerk who records.";
}

void TestOpenDiagnosis::problemIsNamed()
{
    QFETCH(QString, setup);
    QFETCH(QString, problem);
#ifdef Q_OS_WIN
    // A share there is a drive, not a folder that something is mounted on; and a folder's
    // read-only attribute does not keep files from being made in it.
    if (setup == "no folder, share unmounted" || setup == "folder not writable")
        QSKIP("no such case on Windows");
#endif

    const TableFixture table;
    QString path = table.path();
    QString share;
    std::optional<WriteProtection> protection;
    if (setup == "empty") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (setup == "no file") {
        QVERIFY(QFile::remove(path));
    } else if (setup.startsWith("no folder")) {
        path = table.folder() + "/share/mervak/test.db";
        if (setup.endsWith("mounted")) {
            // The share: a plain folder is no mount; the temporary folder's own file system is.
            QVERIFY(QDir(table.folder()).mkdir("share"));
            share = setup.endsWith("unmounted") ? table.folder() + "/share"
                                                : QStorageInfo(table.folder()).rootPath();
        }
    } else if (setup == "file for folder") {
        QFile file(table.folder() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = file.fileName() + "/test.db";
    } else if (setup == "folder for file") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    } else if (setup == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("ID,ReadNum,UseNum,Dat1,Dat2\n");
    } else if (setup.endsWith("not writable")) {
        protection.emplace(setup.startsWith("file") ? path : table.folder());
        if (!protection->apply())
            QSKIP("this file system can't keep root from writing (chattr +i)");
    }

    const QString found = tableFileProblem(path, share);
    const QString diagnosis = tableFileDiagnosis(path, share);
    protection.reset();
    // The messages name paths as the system writes them.
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    path = QDir::toNativeSeparators(path);
    share = QDir::toNativeSeparators(share);
    QCOMPARE(found,
             QString(problem).replace("%1", path).replace("%2", folder).replace("%3", share));
    // The line for the error box always names the file, also when nothing else is wrong.
    QCOMPARE(diagnosis,
             problem.isEmpty() ? QStringLiteral("The table file is %1.").arg(path) : found);
}

QTEST_GUILESS_MAIN(TestOpenDiagnosis)
#include "tst_opendiagnosis.moc"
