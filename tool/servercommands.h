#pragma once

#include "tableaddress.h"
#include "tablecommands.h"

// meter-table's commands on a PostgreSQL server (the same rules as on the SQLite file).

// Creates the readings table from the shipped server schema in the server's database (or the
// schema first on its search path). Refuses when a readings table is there already.
void initServerTable(const TableAddress &server);

// The shipped server schema, as built into meter-table.
QString shippedServerSchemaText();

// Reports what the program relies on in the server's table, one "ok: ..." or "problem: ..."
// line each: the five columns and their types, the row key, the index on (ID, ReadNum).
// Returns whether there was no problem; throws Error when the server can't be reached.
bool checkServerTable(const TableAddress &server, const Say &say);

// Copies every row of the SQLite readings table in `file` into the server's readings table,
// which must be empty, in one transaction: each row checked by the same rules as an import
// (bad rows reported by rowid, then nothing copied), the rows kept in their order, and before
// the commit the server's rows read back and compared by count and by a SHA-256 checksum of
// their values. Returns the number of rows copied; throws Error with nothing stored.
qint64 copyToServer(const QString &file, const TableAddress &server, const Say &problem,
                    const Say &say);
