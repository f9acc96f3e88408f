#pragma once

#include <QString>

// The file system layer the SQLite engine opens every table file through: SQLite's own (the
// process's default), except where a journal could make it touch another file. The folder of a
// shared table is writable by every clerk of the site, so a journal found there may have been
// planted: one that names a super-journal (the journal of a transaction over several databases,
// which this program never writes) would have SQLite read that file and delete it with the
// rights of whoever opens the table next. So:
// - a journal that names a super-journal is refused as SQLite opens it, read from the open file
//   itself: nothing of it is rolled back, and the read fails with the layer's refusal;
// - whatever a journal says (one rewritten after that check too), SQLite is never let look up
//   or open a file outside the table's family (the table, its -journal, -wal and -shm), nor
//   delete any file but a table's -journal and -wal. Each refusal is made at the call itself,
//   so there is no time between a check and the use.

// The layer's name for SQLite's "vfs=" parameter; registered on the first call.
const char *guardedVfsName();

// What the layer last refused on this thread, taken once; kind None when nothing was.
struct GuardRefusal {
    enum class Kind { None, ForeignFile, Delete };
    Kind kind = Kind::None;
    QString file; // the file SQLite was to look up, open or delete
};
GuardRefusal takeGuardRefusal();
