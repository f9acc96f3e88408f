#pragma once

#include "tablecommands.h"

// Appends every record of a readings table kept in the legacy Paradox format (a .db file with
// the fields ID, ReadNum, UseNum, Dat1 and Dat2, matched without regard to letter case) to the
// `table`, all or nothing, in one transaction. The Paradox file is only read.
//
// Fields may be alpha, short, long, number or date, as a legacy table holds them: alpha text
// goes through the same column rules as everything else (a date in alpha text is read in the
// system's short date format or ISO), numbers must be whole, a reading must fit in 32 bits.
// Alpha text is converted from the table's code page. Each refused record is told to `problem`
// as "record N: ..." (counting from 1); then Error is thrown and nothing is stored. Returns the
// rows stored.
qint64 importLegacy(const QString &paradoxPath, const TableAddress &table, const Say &problem,
                    bool showProgress = false);
