#pragma once

#include "bulkrows.h"

#include <sqlite3.h>

#include <memory>

class Connection;

// The SQLite file's own way with many rows, on the driver's connection (sqliteengine.cpp hands
// it in): one statement prepared once and stepped through SQLite's own calls, values bound and
// read as SQLite holds them, without a driver's value for each.

// Appends rows by `insert` (one ? per value), each checked by the file as it is stored.
std::unique_ptr<RowAppender> sqliteAppender(Connection &connection, sqlite3 *handle,
                                            const QString &insert);

// Reads `columns` of every row in rowid order, in short steps that hold no lock between them.
std::unique_ptr<RowReader> sqliteReader(Connection &connection, sqlite3 *handle,
                                        const QVector<ColumnInfo> &columns);
