#pragma once

#include "bulkrows.h"
#include "pqlibrary.h"

#include <memory>

class Connection;

// The server's COPY protocol, on the driver's own connection (postgresengine.cpp hands it in):
// rows go in and out as one stream of text lines instead of a statement and a round trip each.

// Appends rows of `names` (quoted) in batches of COPY ... FROM STDIN inside the open
// transaction.
std::unique_ptr<RowAppender> copyAppender(Connection &connection, PGconn *handle,
                                          const QStringList &names);

// Reads `columns` of every row, in key order, in one COPY ... TO STDOUT (the server's readers
// never keep its writers waiting). Null when a column's type is written out differently by COPY
// than by the driver, so that the caller reads such a table the driver's way.
std::unique_ptr<RowReader> copyReader(Connection &connection, PGconn *handle,
                                      const QVector<ColumnInfo> &columns);
