// Bad table files met by the window: each shows its error box, and the window records again once
// the file is put right.
#include "readingsgrid.h"
#include "tablefixture.h"
#include "windowdriver.h"
#include "writers.h"

#include <QDir>
#include <QFile>

#include <memory>

class TestWindowFiles : public QObject {
    Q_OBJECT

private slots:
    void badFileShowsErrorBox_data();
    void badFileShowsErrorBox();
};

void TestWindowFiles::badFileShowsErrorBox_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("gridRows"); // the failed recording's own row shows in the grid

    QTest::newRow("a folder at the path") << "folder"
                                          << "unable to open database file." << 0;
    QTest::newRow("not a database") << "text"
                                    << "file is not a database." << 0;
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
        QCOMPARE(boxes.boxes[0].text, shown);
        QCOMPARE(w.edit("Edit3")->text(), QStringLiteral("Edit3"));
        QCOMPARE(grid->model()->rowCount(), gridRows);
    }

    // Put right, the same window records: the operator only tries again.
    if (holder) {
        holder->release();
    } else {
        QDir().rmdir(table.path());
        QFile::remove(table.path());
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

QTEST_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
