#include "tablefixture.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace {

struct Db {
    explicit Db(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &handle) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~Db() { sqlite3_close(handle); }
    sqlite3 *handle = nullptr;
};

} // namespace

QString TableFixture::shippedSchema()
{
    QFile file(QStringLiteral(METER_SCHEMA_FILE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the schema file");
    return QString::fromUtf8(file.readAll());
}

TableFixture::TableFixture() : TableFixture(shippedSchema()) {}

TableFixture::TableFixture(const QString &sql)
{
    if (!sql.isEmpty())
        exec(sql);
}

void TableFixture::exec(const QString &sql) const
{
    Db db(path());
    char *message = nullptr;
    if (sqlite3_exec(db.handle, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        qFatal("fixture SQL failed: %s", qPrintable(text));
    }
}

void TableFixture::addReading(const QString &id, qint64 reading, const QString &dat1) const
{
    // Bound, so that any user text (quotes, NUL characters) goes in as it is.
    Db db(path());
    sqlite3_stmt *statement = nullptr;
    const char *sql = "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES (?, ?, 0, ?, ?)";
    if (sqlite3_prepare_v2(db.handle, sql, -1, &statement, nullptr) != SQLITE_OK)
        qFatal("fixture insert failed: %s", sqlite3_errmsg(db.handle));
    const QByteArray idUtf8 = id.toUtf8();
    const QByteArray dateUtf8 = dat1.toUtf8();
    sqlite3_bind_text(statement, 1, idUtf8.constData(), int(idUtf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, reading);
    sqlite3_bind_text(statement, 3, dateUtf8.constData(), int(dateUtf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 4, dateUtf8.constData(), int(dateUtf8.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE)
        qFatal("fixture insert failed: %s", sqlite3_errmsg(db.handle));
    sqlite3_finalize(statement);
}

QStringList TableFixture::rows(const QString &sql) const
{
    Db db(path());
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.handle, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        qFatal("fixture query failed: %s", sqlite3_errmsg(db.handle));
    QStringList result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                values << QStringLiteral("NULL");
            else
                values << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
        }
        result << values.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    return result;
}

int TableFixture::count(const QString &where) const
{
    const QString sql = QStringLiteral("SELECT count(*) FROM readings") +
                        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    return rows(sql).value(0).toInt();
}
