/*
 * Moves the rows of a SQLite readings table into an empty PostgreSQL one and compares the result
 * before keeping it. Rows are read by key in steps, converted by the import's text rules, hashed
 * and inserted; then the server's rows are read back, hashed the same way and compared. All of it
 * is one transaction on the server, begun before the lock and the emptiness check and committed
 * last, so a throw in between ends in the rollback. Both hashes depend on the same column order
 * and the same row order.
 */
#include "servercommands.h"

#include "columns.h"
#include "connection.h"
#include "readingrows.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>

#include <limits>

namespace {

// Rows read, written and read back in steps of this many, so memory stays bounded.
constexpr int batchRows = 500;

// The table's own spelling of the names, in the order of readingColumnNames(). The queries put the
// row key at position 0, so these land at positions 1 to 5, which the conversions and the
// read-back count on.
QStringList quotedNames(const Columns &columns)
{
    QStringList names;
    for (const QString &name : readingColumnNames())
        names << quoteIdentifier(columns.at(columns.require(readingsTable, name)).name);
    return names;
}

// One value as the checksum reads it, the same whichever engine it came from.
QByteArray canonical(const QVariant &value)
{
    if (value.isNull())
        return QByteArrayLiteral("\\N");
    // The same day may arrive as a QDate or as ISO text; both must come out as the same bytes,
    // such as 2024-03-05.
    if (value.metaType() == QMetaType::fromType<QDate>())
        return value.toDate().toString(Qt::ISODate).toUtf8();
    return value.toString().toUtf8();
}

void addToChecksum(QCryptographicHash &hash, const QVariantList &row)
{
    for (const QVariant &value : row) {
        const QByteArray text = canonical(value);
        // The size is in UTF-8 bytes. Values 12 and 3 add 2:12 and 1:3, while 1 and 23 add 1:1 and
        // 2:23, so a digit moved across columns changes the sum.
        hash.addData(QByteArray::number(text.size()) + ':' + text); // length first: no ambiguity
    }
}

} // namespace

qint64 copyToServer(const QString &file, const TableAddress &server, const Say &problem,
                    const Say &say)
{
    if (!QFile::exists(file))
        throw Error(Messages::tr("%1 does not exist").arg(file));
    Connection source(file);
    const QStringList from = quotedNames(source.readingsColumns());
    const QString sourceKey = source.rowKey();
    Connection target(server);
    const QStringList to = quotedNames(target.readingsColumns());
    const QString table = quoteIdentifier(readingsTable);

    target.begin();
    try {
        // Desks wait (and fail after their lock timeout) until the copy is done.
        target.run(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(table)).finish();
        // Asked only once the lock is held, so no other session can insert between this look and
        // the commit.
        QSqlQuery existing = target.run(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table));
        if (nextRow(existing))
            throw Error(Messages::tr("the server's readings table is not empty; copy moves a table "
                                     "into an empty one only"));
        existing.finish();

        // Rows in the file's order, in steps, each converted by the import's rules.
        QCryptographicHash sent(QCryptographicHash::Sha256);
        qint64 copied = 0;
        qint64 refused = 0;
        qint64 after = std::numeric_limits<qint64>::min();
        const QString insert =
            QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, to.join(QLatin1String(", ")));
        for (;;) {
            QSqlQuery rows =
                source.run(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT %4")
                               .arg(sourceKey, from.join(QLatin1String(", ")), table)
                               .arg(batchRows),
                           {after});
            QVariantList values;
            int inBatch = 0;
            int read = 0;
            while (nextRow(rows)) {
                ++read;
                after = rows.value(0).toLongLong();
                QVariantList row;
                QStringList errors;
                // A refused value still adds a null, which keeps the later columns in their places
                // and lets one line name every bad column of the row.
                const auto convert = [&](int column, QVariant (*rule)(const QString &)) {
                    const QVariant stored = rows.value(column);
                    try {
                        row << (stored.isNull() ? QVariant() : rule(stored.toString()));
                    } catch (const Error &error) {
                        errors << error.message();
                        row << QVariant();
                    }
                };
                row << (rows.value(1).isNull() ? QVariant() : QVariant(rows.value(1).toString()));
                convert(2, readingFromText);
                convert(3, consumptionFromText);
                convert(4, isoDateFromText);
                convert(5, isoDateFromText);
                // Tests the stored values, not the converted row: there a refused reading is null
                // too and would be reported twice.
                if (rows.value(1).isNull() || rows.value(2).isNull())
                    errors << Messages::tr("ID and ReadNum are required");
                if (!errors.isEmpty()) {
                    ++refused;
                    problem(QStringLiteral("rowid %1: %2")
                                .arg(after)
                                .arg(errors.join(QLatin1String("; "))));
                    continue;
                }
                // Taken before textValue() prepares the ID for binding, as the checksum must see
                // the plain text that the server later gives back.
                addToChecksum(sent, row);
                row[0] = target.textValue(row[0]); // bound by the engine's text rule
                values << row;
                ++inBatch;
            }
            rows.finish();
            // After the first refusal the rest are only checked, and what earlier steps inserted
            // goes with the rollback. One statement binds five values a row, 2500 for a full step;
            // PostgreSQL accepts at most 65535, which bounds batchRows at 13107.
            if (inBatch > 0 && refused == 0) {
                QStringList tuples(inBatch, QStringLiteral("(CAST(? AS TEXT), ?, ?, ?, ?)"));
                target.run(insert + tuples.join(QLatin1String(", ")), values).finish();
                copied += inBatch;
            }
            // Counts rows read, not rows kept, or a refused row would end the loop early. With
            // 1000 rows the third step reads none, inserts nothing and stops.
            if (read < batchRows)
                break;
        }
        if (refused > 0)
            throw Error(refused == 1
                            ? Messages::tr("nothing copied: 1 row refused")
                            : Messages::tr("nothing copied: %1 rows refused").arg(refused));

        // Read back what the server holds now, in key order, and compare before committing.
        QCryptographicHash stored(QCryptographicHash::Sha256);
        qint64 readBack = 0;
        qint64 key = std::numeric_limits<qint64>::min();
        for (;;) {
            QSqlQuery rows =
                target.run(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT %4")
                               .arg(target.rowKey(), to.join(QLatin1String(", ")), table)
                               .arg(batchRows),
                           {key});
            int n = 0;
            while (nextRow(rows)) {
                key = rows.value(0).toLongLong();
                QVariantList row;
                // No rule is applied here: the values are hashed as the server returns them, in
                // its key order, which must therefore follow the order of the inserts.
                for (int c = 1; c <= 5; ++c)
                    row << rows.value(c);
                addToChecksum(stored, row);
                ++n;
            }
            readBack += n;
            if (n < batchRows)
                break;
        }
        const QString sentSum = QString::fromLatin1(sent.result().toHex());
        const QString storedSum = QString::fromLatin1(stored.result().toHex());
        if (readBack != copied || sentSum != storedSum)
            throw Error(Messages::tr("nothing copied: the server holds %1 rows with checksum %2, "
                                     "the file %3 rows with checksum %4")
                            .arg(readBack)
                            .arg(storedSum)
                            .arg(copied)
                            .arg(sentSum));
        target.commit();
        say(QStringLiteral(
                "copied %1 rows; the server's rows match the file's: %2 rows, SHA-256 %3")
                .arg(copied)
                .arg(readBack)
                .arg(storedSum));
        return copied;
    } catch (...) {
        target.rollback();
        throw;
    }
}
