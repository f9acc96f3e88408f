#pragma once

#include <QTest>

// Removes or renames a table file that a running program may hold open (`moved` does it and
// says whether it could). Windows refuses to while the file is open, so there a table can't be
// replaced under a running program, and the case is skipped.
#ifdef Q_OS_WIN
#define MOVE_TABLE_FILE_OR_SKIP(moved)                                                             \
    do {                                                                                           \
        if (!(moved))                                                                              \
            QSKIP("Windows refuses to remove or rename a file that is open");                      \
    } while (false)
#else
#define MOVE_TABLE_FILE_OR_SKIP(moved) QVERIFY(moved)
#endif
