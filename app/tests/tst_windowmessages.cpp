// What the error box says when the window can't do what it was asked, in the operator's language:
// the failure's own text first, exactly as the engine or the fixed rule gives it, then a line
// that says what is wrong and what to do next.
#include "errordisplay.h"
#include "readingsgrid.h"
#include "tablefixture.h"
#include "windowdriver.h"
#include "writeprotection.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

namespace {

void record(const Window &w, const QString &user, const QString &reading)
{
    w.type("Edit1", user);
    w.type("Edit2", reading);
    QTest::mouseClick(w.button2(), Qt::LeftButton);
}

// A drive letter that no share is connected at here, for a table on a share that is not there.
#ifdef Q_OS_WIN
const QString absentShare = QStringLiteral("Q:/");
#else
const QString absentShare = QStringLiteral("/mnt/q");
#endif

} // namespace

class TestWindowMessages : public QObject {
    Q_OBJECT

private slots:
    void failureIsExplained_data();
    void failureIsExplained();
    void ownMessageSpeaksTheOperatorsLanguage_data();
    void ownMessageSpeaksTheOperatorsLanguage();
};

void TestWindowMessages::failureIsExplained_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("setup");
    // The box's first line, exactly; the engine may say either where both are listed.
    QTest::addColumn<QStringList>("first");
    // The line after it: %1 the table's path, %2 its folder, %3 the share.
    QTest::addColumn<QString>("second");

    const QString c = QStringLiteral("C"), chinese = QStringLiteral("zh_CN");
    const QStringList notInteger{QStringLiteral("'' is not a valid integer value.")};
    const QStringList cantOpen{QStringLiteral("unable to open database file.")};
    const QStringList notADatabase{QStringLiteral("file is not a database.")};
    // A folder the user may not write: SQLite can't make its journal there. Which words it uses
    // for that depends on why (permission bits, or an immutable folder for root).
    const QStringList cantWrite{QStringLiteral("attempt to write a readonly database."),
                                QStringLiteral("unable to open database file.")};

    QTest::newRow("no first reading, C")
        << c << "first reading" << notInteger
        << "User 'B' has no reading in the table yet, and a first reading can't be recorded "
           "here: enter it with meter-table add-user ID READING, then record the later ones "
           "here.";
    QTest::newRow("no first reading, zh_CN")
        << chinese << "first reading" << notInteger
        << "用户 'B' 在读数表中还没有读数，首次读数不能在这里录入：请用 meter-table add-user ID "
           "READING 录入首次读数，以后的读数再在这里录入。";
    QTest::newRow("no table file, C")
        << c << "no file" << cantOpen
        << "There is no table file %1: an administrator prepares it with meter-table init and "
           "gives every user a first reading with meter-table add-user.";
    QTest::newRow("no table file, zh_CN")
        << chinese << "no file" << cantOpen
        << "没有读数表文件 %1：请管理员用 meter-table init 准备读数表，并用 meter-table add-user "
           "为每个用户录入首次读数。";
    QTest::newRow("no folder, C")
        << c << "no folder" << cantOpen
        << "The folder %2 of the table %1 does not exist: an administrator makes it, writable "
           "for every clerk who records, and prepares the table with meter-table init.";
    QTest::newRow("no folder, zh_CN")
        << chinese << "no folder" << cantOpen
        << "读数表 %1 的文件夹 %2 不存在：请管理员建立该文件夹，让每个录入员都可以写入，并用 "
           "meter-table init 准备读数表。";
    QTest::newRow("share not connected, C")
        << c << "no share" << cantOpen
        << "The table %1 is on the share %3, which is not connected: connect the site's shared "
           "drive there, then try again.";
    QTest::newRow("share not connected, zh_CN")
        << chinese << "no share" << cantOpen
        << "读数表 %1 在共享盘 %3 上，而该共享盘没有连接：请把站点的共享盘连接到那里，然后再试。";
    QTest::newRow("not a database, C")
        << c << "not a database" << notADatabase
        << "%1 is not a readings table: it is not an SQLite database.";
    QTest::newRow("not a database, zh_CN")
        << chinese << "not a database" << notADatabase << "%1 不是读数表：它不是 SQLite 数据库。";
    QTest::newRow("folder not writable, C")
        << c << "folder not writable" << cantWrite
        << "The folder %2 can't be written by this user: SQLite writes its journal beside the "
           "table while it stores a row. An administrator makes the folder writable for every "
           "clerk who records.";
    QTest::newRow("folder not writable, zh_CN")
        << chinese << "folder not writable" << cantWrite
        << "当前用户不能写入文件夹 %2：SQLite 存入一行时要在读数表旁边写日志文件。请管理员让每个"
           "录入员都可以写入该文件夹。";
}

// The recording fails; its box holds the failure's own text with its full stop, then the line
// that explains it, and nothing else. The window then records once the cause is put right.
void TestWindowMessages::failureIsExplained()
{
    QFETCH(QString, language);
    QFETCH(QString, setup);
    QFETCH(QStringList, first);
    QFETCH(QString, second);
    const ProgramLanguage speaking(language);
#ifdef Q_OS_WIN
    if (setup == "folder not writable")
        QSKIP("a folder's read-only attribute does not keep files from being made in it there");
#endif

    TableFixture table;
    table.addReading("A", 1200);
    QString path = table.path();
    std::optional<WriteProtection> protection;
    if (setup == "no file") {
        QVERIFY(QFile::remove(path));
    } else if (setup == "no folder") {
        path = table.folder() + "/gone/test.db";
    } else if (setup == "no share") {
        if (QFileInfo::exists(absentShare))
            QSKIP("the share's drive is there on this machine");
        path = QDir(absentShare).filePath("mervak/mervak/test.db");
    } else if (setup == "not a database") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("ID,ReadNum\nA,1200\n");
    } else if (setup == "folder not writable") {
        protection.emplace(table.folder());
        if (!protection->apply())
            QSKIP("this file system can't keep root from writing a folder (chattr +i)");
    }

    Window w{TableAddress(path)};
    BoxAnswerer boxes;
    record(w, setup == "first reading" ? "B" : "A", "1250");
    protection.reset();

    QCOMPARE(boxes.boxes.size(), 1);
    const Box box = boxes.boxes[0];
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, applicationTitle());
    QCOMPARE(box.buttons, 1);
    const QStringList lines = box.text.split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(first.contains(lines[0]), qPrintable(lines[0]));
    QCOMPARE(lines[1], QString(second)
                           .replace("%1", QDir::toNativeSeparators(path))
                           .replace("%2", QDir::toNativeSeparators(QFileInfo(path).absolutePath()))
                           .replace("%3", QDir::toNativeSeparators(absentShare)));
    if (setup == "first reading" || setup == "folder not writable") {
        // Once the user has a reading, or the folder may be written, the same window records.
        if (setup == "first reading")
            table.addReading("B", 1000);
        record(w, setup == "first reading" ? "B" : "A", "1250");
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(w.edit("Edit3")->text(), setup == "first reading" ? "250" : "50");
    }
}

// The program's own texts, which no fixed wording binds, are the operator's language; the
// engine's and the fixed ones are not translated.
void TestWindowMessages::ownMessageSpeaksTheOperatorsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");

    QTest::newRow("C") << "C"
                       << "Another user changed or deleted this row meanwhile; it now shows as "
                          "the table holds it.";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "另一个用户在此期间修改或删除了这一行；现在显示的是读数表中的内容.";
}

// A cell edit of a row that another desk changed since the grid read it.
void TestWindowMessages::ownMessageSpeaksTheOperatorsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, shown);
    const ProgramLanguage speaking(language);

    TableFixture table;
    table.addReading("A", 100);
    table.addReading("B", 200);
    Window w(table.address());
    BoxAnswerer boxes;
    record(w, "A", "150");
    QCOMPARE(boxes.boxes.size(), 0);
    auto *grid = w.control<ReadingsGrid>("DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 3);

    grid->setFocus();
    grid->setCurrentIndex(grid->cell(1, 1));
    for (const QChar c : QStringLiteral("4321")) {
        QWidget *target = grid->indexWidget(grid->currentIndex());
        QTest::keyClicks(target ? target : grid, QString(c));
        if (c == QLatin1Char('4')) // the editor is open: another desk changes the row now
            table.exec("UPDATE readings SET ReadNum = 999 WHERE ID = 'B'");
    }
    w.form.close();
    QCoreApplication::processEvents();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].text, shown);
    QCOMPARE(table.rows("SELECT ReadNum FROM readings WHERE ID = 'B'"), QStringList{"999"});
}

QTEST_MAIN(TestWindowMessages)
#include "tst_windowmessages.moc"
