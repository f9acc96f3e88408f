/*
 * Turns field texts into column values and appends reading rows to a table in one transaction.
 * ReadingWriter begins the transaction in its constructor and rolls it back in its destructor
 * unless commit() came first. ImportBatch hands it the rows and keeps the numbers of those not yet
 * flushed, because the engine may refuse a row only at a flush and the refusal must be traced to
 * its record. After a first refusal no row is appended, though rows with errors of their own are
 * still reported, and finish() throws.
 */
#include "readingrows.h"

#include "columns.h"
#include "dates.h"
#include "engine.h"
#include "integers.h"

#include <QDate>
#include <QSqlError>

#include <utility>

QVariant readingFromText(const QString &text)
{
    return QVariant(qint64(toInt32(text))); // empty is refused: the table needs a reading
}

QVariant consumptionFromText(const QString &text)
{
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<qint64>());
    return QVariant(toInt64(text));
}

QVariant isoDateFromText(const QString &text)
{
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    const QDate date = fromIsoDate(text);
    if (text.size() != 10 || !date.isValid())
        throw notADate(text);
    // YYYY-MM-DD in ASCII digits is the stored form already: kept as it stands.
    for (qsizetype i = 0; i < 10; ++i)
        if (i == 4 || i == 7 ? text[i] != QLatin1Char('-')
                             : text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return toIsoDate(date);
    return text;
}

ReadingWriter::ReadingWriter(Connection &connection) : m_connection(connection)
{
    const Columns columns = m_connection.readingsColumns();
    QStringList names;
    // Names are quoted as the table spells them, in the order of readingColumnNames(). The VALUES
    // list and append() depend on that order: the ID is first and alone is cast to text.
    for (const QString &name : readingColumnNames())
        names << quoteIdentifier(
            columns.at(columns.require(QStringLiteral("readings"), name)).name);
    m_idColumn = names.first();

    m_connection.beginWrite();
    m_open = true;
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (CAST(? AS TEXT), ?, ?, ?, ?)")
            .arg(quoteIdentifier(readingsTable), names.join(QLatin1String(", ")));
    // A constructor that throws gets no destructor call, so the transaction begun above has to be
    // rolled back here.
    try {
        m_rows = m_connection.engine().appender(m_connection, names, insert);
    } catch (...) {
        m_connection.rollback();
        throw;
    }
}

ReadingWriter::~ReadingWriter()
{
    m_rows.reset();
    if (m_open)
        m_connection.rollback();
}

bool ReadingWriter::hasUser(const QString &id)
{
    QSqlQuery query =
        m_connection.run(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = CAST(? AS TEXT) LIMIT 1")
                             .arg(quoteIdentifier(readingsTable), m_idColumn),
                         {id}); // run() binds it by the engine's text rule
    return nextRow(query);
}

void ReadingWriter::append(const ReadingRow &row)
{
    QVariantList values{row.id, row.readNum, row.useNum, row.dat1, row.dat2};
    m_connection.checkValues(values);
    m_rows->append(values);
}

std::optional<AppendRefusal> ReadingWriter::flush()
{
    return m_rows->flush();
}

void ReadingWriter::commit()
{
    // Throwing here leaves m_open set, so the destructor still rolls back.
    if (const std::optional<AppendRefusal> refusal = flush())
        throw Error(refusal->text, refusal->explanation);
    m_rows.reset();
    m_open = false;
    m_connection.commit();
}

namespace {

// How many rows an import appends between two looks at what the engine refused: the names of
// so many rows are kept to report a refused one.
constexpr qsizetype confirmEvery = 50000;

} // namespace

ImportBatch::ImportBatch(Connection &connection, std::function<void(const QString &)> problem,
                         QString unit)
    : m_writer(connection), m_problem(std::move(problem)), m_unit(std::move(unit))
{
}

QString ImportBatch::nameOf(qint64 number) const
{
    return m_unit + QLatin1Char(' ') + QString::number(number);
}

void ImportBatch::add(qint64 number, const ReadingRow &row, const QStringList &errors)
{
    if (!errors.isEmpty()) {
        refuse(number, errors.join(QLatin1String("; ")));
        return;
    }
    // One refusal already means that nothing will be stored, so good rows are skipped from here
    // on.
    if (m_refused > 0)
        return;
    try {
        m_writer.append(row);
    } catch (const Error &error) {
        // A row the engine refused before this one stops the import there: this one is then
        // never reached.
        if (!engineRefused())
            report(nameOf(number), error.message());
        return;
    }
    ++m_stored;
    m_unconfirmed.push_back(number);
    // The result can be ignored: a refusal raises m_refused, which stops the next add().
    if (qsizetype(m_unconfirmed.size()) >= confirmEvery)
        engineRefused();
}

void ImportBatch::refuse(qint64 number, const QString &why)
{
    refuse(nameOf(number), why);
}

void ImportBatch::refuse(const QString &where, const QString &why)
{
    if (m_refused == 0)
        engineRefused(); // the rows before this one come first
    report(where, why);
}

void ImportBatch::report(const QString &where, const QString &why)
{
    ++m_refused;
    m_problem(where + QStringLiteral(": ") + why);
}

bool ImportBatch::engineRefused()
{
    if (m_refused > 0)
        return false;
    const std::optional<AppendRefusal> refusal = m_writer.flush();
    const std::vector<qint64> rows = std::exchange(m_unconfirmed, {});
    const qint64 first = std::exchange(m_confirmed, m_stored);
    if (!refusal)
        return false;
    // The refusal's row counts from 0 over all rows appended, and `first` is how many were
    // confirmed before this flush. With 50000 confirmed, row 50007 gives 7, the eighth number
    // kept. Outside the kept range only the unit is named.
    const qint64 at = refusal->row - first;
    report(at >= 0 && at < qint64(rows.size()) ? nameOf(rows[size_t(at)]) : m_unit, refusal->text);
    return true;
}

qint64 ImportBatch::finish(bool commit)
{
    // Rows since the last full batch have not been flushed yet; a refusal among them must count
    // before the check below.
    if (m_refused == 0)
        engineRefused();
    if (m_refused > 0)
        throw Error(m_refused == 1
                        ? Messages::tr("nothing imported: 1 row refused")
                        : Messages::tr("nothing imported: %1 rows refused").arg(m_refused));
    // Without a commit the count is still returned, and the writer's destructor undoes the rows.
    if (commit)
        m_writer.commit();
    return m_stored;
}
