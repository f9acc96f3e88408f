#pragma once

#include <QCoreApplication>
#include <QStringList>

// What meter-entry settles before its window exists: the command line, and whether a window can
// open at all. Both run under a plain QCoreApplication, so they need no display.
class Startup {
    Q_DECLARE_TR_FUNCTIONS(MeterEntry)

public:
    // Answers --help and --version on stdout, and refuses every other argument on stderr as a
    // usage error. Returns the exit code (0, or 2 for a usage error), or -1 when the window is to
    // open.
    static int answerCommandLine(const QStringList &arguments);

    // Why no window can open here, in one line, or an empty text when one can. Without a display
    // Qt's platform plugin would abort the program; this asks before.
    static QString missingDisplay();
};
