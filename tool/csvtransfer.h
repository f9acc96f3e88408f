#pragma once

#include "tablecommands.h"

// CSV as meter-table reads and writes it: UTF-8, a header row naming the five columns (in any
// order and letter case on import), RFC 4180 quoting, integers in decimal, dates in ISO form,
// an empty field for an empty column.

// Appends every row of the CSV file to `table`, all or nothing, in one
// transaction. Each refused line is told to `problem` as "line N: ..." (the file's line number,
// the header being line 1); then Error is thrown and nothing is stored. Returns the rows stored.
qint64 importCsv(const QString &csvPath, const TableAddress &table, const Say &problem,
                 bool showProgress = false);

// Writes the five columns of every row to `csvPath` (stdout when empty or "-"). Reads the table
// in short steps, so memory stays bounded and meter-entry can go on recording meanwhile (rows
// recorded during an export may or may not be in it). A file is replaced only once it is
// complete. Returns the rows written.
qint64 exportCsv(const TableAddress &table, const QString &csvPath, bool showProgress = false);
