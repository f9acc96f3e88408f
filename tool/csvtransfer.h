#pragma once

#include "tablecommands.h"
#include "textencoding.h"

// CSV as meter-table reads and writes it: UTF-8 unless told otherwise, a header row naming the five
// columns (in any order and letter case on import), RFC 4180 quoting, integers in decimal, dates in
// ISO form, an empty field for an empty column.

struct ImportOptions {
    TextEncoding encoding;
    bool dryRun = false; // check every row as for real, then store nothing
};

struct ExportOptions {
    TextEncoding encoding;
    bool byteOrderMark = false; // which some spreadsheet programs need to tell the encoding
};

// Appends every row of the CSV file to `table`, all or nothing, in one
// transaction. Each refused line is told to `problem` as "line N: ..." (the file's line number,
// the header being line 1); then Error is thrown and nothing is stored. Returns the rows stored.
// A dry run returns the rows that would have been stored.
qint64 importCsv(const QString &csvPath, const TableAddress &table, const Say &problem,
                 bool showProgress = false, const ImportOptions &options = {});

// Writes the five columns of every row to `csvPath` (stdout when empty or "-"). Reads the table
// in short steps, so memory stays bounded and meter-entry can go on recording meanwhile (rows
// recorded during an export may or may not be in it). A file is replaced only once it is
// complete. Returns the rows written.
// Throws Error, writing no file, when a value has no form in the chosen encoding.
qint64 exportCsv(const TableAddress &table, const QString &csvPath, bool showProgress = false,
                 const ExportOptions &options = {});
