/*
 * Picks the engine for a table's address and holds text helpers that don't belong to one engine,
 * among them the cut of long values.
 */
#include "engine.h"

#include "tablepath.h"

#include <QSqlDriver>
#include <QSqlQuery>

std::unique_ptr<Engine> Engine::create(const TableAddress &address)
{
    return address.isServer() ? postgresEngine(address.connection()) : sqliteEngine(address.path());
}

QString leftCharacters(const QString &text, int length, bool *cut)
{
    qsizetype units = 0;
    for (int characters = 0; characters < length && units < text.size(); ++characters) {
        // A surrogate pair is one character of two units, a lone surrogate one of one unit: with
        // length 2, a letter, an emoji and a letter are cut after 3 units.
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    if (cut)
        *cut = units < text.size();
    return text.left(units);
}

QString stepFailureText(const QSqlQuery &query, const QSqlError &error, int limitMs)
{
    if (query.driver() && query.driver()->dbmsType() == QSqlDriver::SQLite)
        return sqliteStepFailure(error, limitMs);
    return engineText(error);
}

QString noServerEngineText()
{
    return Messages::tr("a PostgreSQL server is named, but this build of the program has no "
                        "server engine: it keeps the readings table only in the file %1")
        .arg(localPath(fixedTablePath));
}
