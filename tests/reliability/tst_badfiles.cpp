// Every kind of bad table file the program can meet at its path: the recording fails with a
// clear message, stores nothing and leaves the file as it was; once the file is put right, the
// same queries record again, as the window does on the operator's next try.
#include "recorder.h"
#include "tablefixture.h"
#include "writers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

const QString goodRow = QStringLiteral(
    "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES ('A', 1200, 0, '2004-04-01', '2004-04-01');");

// Everything in the table's folder: each file's bytes, and each folder by name.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries.insert(path, QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)
                                 ? QByteArray("<folder>")
                                 : file.readAll());
    }
    return entries;
}

bool run(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args) == 0;
}

// A file that nobody may write. Root ignores permission bits, so for root the file is made
// immutable instead, which binds root too.
class WriteProtection {
public:
    explicit WriteProtection(QString path) : m_path(std::move(path)) {}
    ~WriteProtection() { lift(); }

    bool apply()
    {
        m_applied = ::geteuid() == 0
            ? run(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path})
            : QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        return m_applied;
    }
    void lift()
    {
        if (!m_applied)
            return;
        if (::geteuid() == 0)
            run(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        m_applied = false;
    }

private:
    QString m_path;
    bool m_applied = false;
};

} // namespace

class TestBadFiles : public QObject {
    Q_OBJECT

private slots:
    void badFile_data();
    void badFile();
};

void TestBadFiles::badFile_data()
{
    // setup: how the path is spoiled: "none", "folder", "empty", "text", "damaged",
    // "read-only", "locked", or SQL that makes the file.
    // repair: "replace" (a good table takes the file's place), "writable", "unlock", or SQL run
    // on the file as it is.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("edit4"); // the previous reading shown when the failure came
    QTest::addColumn<QString>("repair");

    const QString shipped = TableFixture::shippedSchema();
    // The five columns without the shipped schema's checks, less one.
    const auto without = [](const QString &column) {
        QStringList columns = {"ID TEXT", "ReadNum INTEGER", "UseNum INTEGER", "Dat1 DATE", "Dat2 DATE"};
        columns.removeIf([&](const QString &c) { return c.startsWith(column + ' '); });
        return QStringLiteral("CREATE TABLE readings (%1);").arg(columns.join(", "));
    };
    const QString unchecked = without(QString());
    const QString aRow = "INSERT INTO readings (ID, ReadNum) VALUES ('A', 1200);";

    QTest::newRow("no file at the path") << "none" << "unable to open database file" << "Edit4" << "replace";
    QTest::newRow("a folder at the path") << "folder" << "unable to open database file" << "Edit4" << "replace";
    QTest::newRow("empty file") << "empty" << "no such table: readings" << "Edit4" << "replace";
    QTest::newRow("not a database") << "text" << "file is not a database" << "Edit4" << "replace";
    QTest::newRow("damaged database") << "damaged" << "database disk image is malformed" << "Edit4" << "replace";
    QTest::newRow("no readings table")
        << "CREATE TABLE other (x);" << "no such table: readings" << "Edit4" << shipped + goodRow;
    QTest::newRow("no ID column")
        << without("ID") << "Query2: Field 'ID' not found" << "Edit4" << "replace";
    QTest::newRow("no ReadNum column")
        << without("ReadNum") << "Query2: Field 'ReadNum' not found" << "Edit4" << "replace";
    QTest::newRow("no UseNum column")
        << without("UseNum") + aRow << "Query1: Field 'UseNum' not found"
        << "1200" << "ALTER TABLE readings ADD COLUMN UseNum INTEGER;";
    QTest::newRow("no Dat1 column")
        << without("Dat1") + aRow << "Query1: Field 'Dat1' not found"
        << "1200" << "ALTER TABLE readings ADD COLUMN Dat1 DATE;";
    QTest::newRow("no Dat2 column")
        << without("Dat2") + aRow << "Query1: Field 'Dat2' not found"
        << "1200" << "ALTER TABLE readings ADD COLUMN Dat2 DATE;";
    QTest::newRow("ReadNum holds text")
        << unchecked + "INSERT INTO readings (ID, ReadNum) VALUES ('A', 'abc');"
        << "'abc' is not a valid integer value" << "abc" << "UPDATE readings SET ReadNum = 1200;";
    QTest::newRow("read-only file") << "read-only" << "attempt to write a readonly database" << "1200" << "writable";
    QTest::newRow("locked by another program") << "locked" << "database is locked" << "Edit4" << "unlock";
}

void TestBadFiles::badFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, edit4);
    QFETCH(QString, repair);

    TableFixture table(QString{});
    const QString path = table.path();
    const QString good = TableFixture::shippedSchema() + goodRow;
    WriteProtection protection(path);
    std::unique_ptr<LockHolder> holder;

    if (setup == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == "empty" || setup == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (setup == "text")
            file.write(QByteArray("these are not the readings you are looking for\n").repeated(200));
    } else if (setup == "damaged") {
        // A table over many pages, its file cut short (a copy that stopped half way).
        table.exec(TableFixture::shippedSchema() +
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO readings (ID, ReadNum) SELECT printf('user %06d', i), i FROM n;" +
                   goodRow);
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    } else if (setup == "read-only") {
        table.exec(good);
        if (!protection.apply())
            QSKIP("this file system cannot make a file immutable for root (chattr +i)");
    } else if (setup == "locked") {
        table.exec(good);
        holder = std::make_unique<LockHolder>(path, QStringLiteral("exclusive"));
        QVERIFY(holder->isLocked());
    } else if (setup != "none") {
        table.exec(setup);
    }
    const auto before = snapshot(table.folder());

    Recorder r;
    QCOMPARE(r.record(path, "A", "1250"), QStringLiteral("error"));
    QCOMPARE(r.error, message);
    QCOMPARE(r.boxes.edit4, edit4);
    QCOMPARE(r.boxes.edit3, QStringLiteral("Edit3"));
    // Nothing stored, nothing created, no journal left behind: the folder is as it was.
    QCOMPARE(snapshot(table.folder()), before);

    // Put right, the next recording through the same queries stores the reading, once.
    if (repair == "replace") {
        QDir().rmdir(path);
        QFile::remove(path);
        table.exec(good);
    } else if (repair == "writable") {
        protection.lift();
    } else if (repair == "unlock") {
        holder->release();
    } else {
        table.exec(repair);
    }
    QCOMPARE(r.record(path, "A", "1250"), QStringLiteral("stored"));
    QCOMPARE(r.error, QString());
    QCOMPARE(r.boxes.edit3, QStringLiteral("50"));
    QCOMPARE(table.count("ID = 'A' AND ReadNum = 1250"), 1);
}

QTEST_GUILESS_MAIN(TestBadFiles)
#include "tst_badfiles.moc"
