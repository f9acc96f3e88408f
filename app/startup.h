#pragma once

#include "tableaddress.h"

#include <QCoreApplication>
#include <QString>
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

    // What keeps the table at `table` from being used, as the file system shows it (the file, its
    // folder or the share), in one line; an empty text when nothing does, or on a server. The
    // window opens regardless, and its first recording tells the same in the error box.
    static QString tableProblem(const TableAddress &table);

    // The line that tells that the display named (DISPLAY, else WAYLAND_DISPLAY, else the
    // platform QT_QPA_PLATFORM names) can't be reached, in the operator's language: made while the
    // translations are at hand, and told by DisplayConnection if connecting fails.
    static QString unreachableDisplay();
};

// For as long as it lives, the window's application object connects to the display. Qt's
// platform plugin ends the program when it can't reach the display named (a warning, then a
// fatal message and abort). Qt's messages are held back meanwhile: a fatal one ends the program
// with `line` on stderr and exit code 1; otherwise they go out as they came once it is gone.
class DisplayConnection {
public:
    explicit DisplayConnection(QString line);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection &) = delete;
    DisplayConnection &operator=(const DisplayConnection &) = delete;
};
