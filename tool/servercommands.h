#pragma once

#include "tableaddress.h"
#include "tablecommands.h"

// meter-table's command that only a PostgreSQL server has (init and check go to either engine
// through tablecommands.h).

// Copies every row of the SQLite readings table in `file` into the server's readings table,
// which must be empty, in one transaction: each row checked by the same rules as an import
// (bad rows reported by rowid, then nothing copied), the rows kept in their order, and before
// the commit the server's rows read back and compared by count and by a SHA-256 checksum of
// their values. Returns the number of rows copied; throws Error with nothing stored.
qint64 copyToServer(const QString &file, const TableAddress &server, const Say &problem,
                    const Say &say);
