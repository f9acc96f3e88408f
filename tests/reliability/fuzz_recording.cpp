// Fuzzes the recording procedure's inputs: any user text (quotes, percent signs, NUL characters,
// any Unicode, very long) and any reading text. Nothing may crash, no input may change what the
// SQL does (the table's schema and other rows stay as they were), and the outcome is the one the
// rules give: a stored row holds exactly the user text, the reading and the consumption.
#include "integers.h"
#include "recorder.h"
#include "tablefixture.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::abort();
}

// The fuzzer's own connection to the table, for seeding and checking, apart from the code under
// test. No statement is left open between two calls.
class Table {
public:
    Table()
    {
        if (sqlite3_open(QFile::encodeName(m_fixture.path()).constData(), &m_db) != SQLITE_OK)
            fail(QStringLiteral("cannot open the table"));
        exec("PRAGMA synchronous = OFF"); // only the fuzzer's own writes; the program's stay FULL
        // Rows that no recording may touch, with texts that an injection would aim at.
        exec("INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES "
             "('A', 1200, 0, '2004-04-01', '2004-04-01'), ('x'' OR ''1''=''1', 5, 0, NULL, NULL), "
             "('%', 7, 7, NULL, NULL), ('', 3, 0, NULL, NULL)");
        m_schema = text("SELECT group_concat(type || name || tbl_name || ifnull(sql, ''), ';') "
                        "FROM (SELECT * FROM sqlite_master ORDER BY name)");
        m_kept = keptRows();
    }

    QString path() const { return m_fixture.path(); }
    QString folder() const { return m_fixture.folder(); }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QStringLiteral("fuzzer SQL failed: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

    // The first column of the first row, as text (NUL characters kept).
    QString text(const char *sql, const QString &bound = QString(), bool bind = false)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(QStringLiteral("fuzzer query failed: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        if (bind)
            bindText(statement, bound);
        QString result;
        if (sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            const void *units = sqlite3_column_text16(statement, 0);
            result = QString(static_cast<const QChar *>(units),
                             sqlite3_column_bytes16(statement, 0) / 2);
        }
        sqlite3_finalize(statement);
        return result;
    }

    void addUser(const QString &user)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO readings (ID, ReadNum, UseNum) VALUES (?, 0, 0)", -1,
                           &statement, nullptr);
        bindText(statement, user);
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail(QStringLiteral("cannot seed the user: %1")
                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        sqlite3_finalize(statement);
    }

    // The engine takes a text handed to it as UTF-16 that starts with U+FEFF or U+FFFE for one
    // with a byte order mark: it drops those two bytes and may read the rest in the other byte
    // order. A U+FEFF in front is dropped instead, so the user text arrives as the program's does.
    static void bindText(sqlite3_stmt *statement, const QString &value)
    {
        const QString marked = QChar(0xFEFF) + value;
        sqlite3_bind_text16(statement, 1, marked.utf16(), int(marked.size() * 2), SQLITE_TRANSIENT);
    }

    QString keptRows()
    {
        return text(
            "SELECT group_concat(quote(ID) || quote(ReadNum) || quote(UseNum) || quote(Dat1) "
            "|| quote(Dat2), ';') FROM (SELECT * FROM readings WHERE rowid <= 4 ORDER BY rowid)");
    }

    // After each input: the schema and the kept rows are as they were; the rest goes.
    void checkAndReset()
    {
        if (text("SELECT group_concat(type || name || tbl_name || ifnull(sql, ''), ';') "
                 "FROM (SELECT * FROM sqlite_master ORDER BY name)") != m_schema)
            fail(QStringLiteral("the schema changed"));
        if (keptRows() != m_kept)
            fail(QStringLiteral("rows that were not recorded changed"));
        exec("DELETE FROM readings WHERE rowid > 4");
    }

    QString previousReading(const QString &user)
    {
        return text("SELECT max(ReadNum) FROM readings WHERE ID = ?", user, true);
    }
    int rowsAdded() { return text("SELECT count(*) FROM readings WHERE rowid > 4").toInt(); }
    // The last row, its ID as the hex of its stored UTF-8 bytes: read back as text, the engine
    // would show the noncharacters U+FFFE and U+FFFF as U+FFFD.
    QString lastRow()
    {
        return text(
            "SELECT hex(ID) || '|' || ReadNum || '|' || UseNum || '|' || Dat1 || '|' || Dat2 "
            "FROM readings ORDER BY rowid DESC LIMIT 1");
    }

private:
    TableFixture m_fixture;
    sqlite3 *m_db = nullptr;
    QString m_schema;
    QString m_kept;
};

// Made once and never destroyed: the fuzzer ends the process with exit(), after Qt's own globals
// are gone. Only the table's folder is removed then, without Qt.
QCoreApplication *application = nullptr;
Table *table = nullptr;
Recorder *recorder = nullptr; // kept from input to input, as the window keeps its queries
QByteArray tableFile;
QByteArray tableFolder;

void removeTable()
{
    std::remove(tableFile.constData());
    std::remove((tableFile + "-journal").constData());
    std::remove(tableFolder.constData());
}

QString decode(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    return QString::fromStdU16String(units);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    table = new Table;
    recorder = new Recorder;
    tableFile = QFile::encodeName(table->path());
    tableFolder = QFile::encodeName(table->folder());
    std::atexit(removeTable);
    return 0;
}

// Layout: a flags byte (bit 0: the user text is UTF-16, else UTF-8; bit 1: the user has an
// earlier row; bit 2: the user text is repeated to some 100 thousand characters), a length byte,
// that many bytes of user text, and the reading text in UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t userBytes = std::min<size_t>(data[1], size - 2);
    QString user = decode(data + 2, userBytes, flags & 1);
    const QString reading = decode(data + 2 + userBytes, size - 2 - userBytes, false);
    if ((flags & 4) && !user.isEmpty())
        user = user.repeated(100000 / user.size() + 1);

    if (flags & 2)
        table->addUser(user);
    const int seeded = table->rowsAdded();
    const QString previousText = table->previousReading(user);

    const QString outcome = recorder->record(table->path(), user, reading);

    // What the rules say should have happened.
    QString expected = QStringLiteral("stored");
    QString message;
    qint64 consumption = 0;
    try {
        const qint32 value = toInt32(reading);
        const qint32 previous = toInt32(previousText);
        if (value < previous)
            expected = QStringLiteral("refused");
        consumption = qint64(value) - previous;
    } catch (const Error &error) {
        expected = QStringLiteral("error");
        message = error.message();
    }
    if (outcome != expected || recorder->error != message)
        fail(QStringLiteral("outcome %1 (%2), expected %3 (%4)")
                 .arg(outcome, recorder->error, expected, message));
    if (recorder->boxes.edit4 != previousText)
        fail(QStringLiteral("the previous reading shown is not the user's: %1, the table holds %2")
                 .arg(recorder->boxes.edit4, previousText));

    const int added = table->rowsAdded() - seeded;
    if (added != (outcome == QLatin1String("stored") ? 1 : 0))
        fail(QStringLiteral("%1 rows added for outcome %2").arg(added).arg(outcome));
    if (outcome == QLatin1String("stored")) {
        // One arg() for all: a user text may itself hold "%2".
        const QString row =
            QStringLiteral("%1|%2|%3|2004-04-01|2026-12-15")
                .arg(QString::fromLatin1(user.toUtf8().toHex().toUpper()),
                     QString::number(toInt32(reading)), QString::number(consumption));
        // A user text that is not valid Unicode (a lone UTF-16 surrogate) can't be kept exactly by
        // the engine; it must still be stored harmlessly.
        if (table->lastRow() != row && user.isValidUtf16())
            fail(QStringLiteral("stored %1, recorded %2").arg(table->lastRow(), row));
    }
    table->checkAndReset();
    return 0;
}
