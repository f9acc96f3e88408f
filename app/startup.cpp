/*
 * Settles what can be settled before the window opens: the command line, the display and the
 * table. The checks for a display and a table report through a string that is empty when nothing
 * stands in the way, while the command line yields an exit code. DisplayConnection covers the
 * stretch where Qt connects to the display: it holds Qt's messages back while it lives and passes
 * them on when destroyed. A fatal message in that time ends the process with one prepared line and
 * exit code 1.
 */
#include "startup.h"

#include "meterversion.h"
#include "opendiagnosis.h"
#include "sitesetting.h"
#include "tablepath.h"

#include <QDir>
#include <QList>
#include <QPair>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int usageError(const QString &message)
{
    // Both texts go in with one arg() call, so a typed argument such as --%2 is shown as it is and
    // not filled in by the second text.
    print(stderr, QStringLiteral("meter-entry: %1\n%2\n")
                      .arg(message, Startup::tr("Try 'meter-entry --help'.")));
    return 2;
}

} // namespace

// Returns the exit code to end with, or -1 when no arguments follow the program name and the start
// should go on.
int Startup::answerCommandLine(const QStringList &arguments)
{
    const QLatin1String help("--help"), shortHelp("-h"), version("--version");
    // Any argument the program doesn't know is refused, whatever else is given with it.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == help || argument == shortHelp || argument == version)
            continue;
        if (argument.startsWith(QLatin1Char('-')))
            return usageError(tr("unknown option '%1'").arg(argument));
        return usageError(tr("unexpected argument '%1'").arg(argument));
    }
    // The first known option wins: --help --version prints the help alone, and --version --bogus
    // never gets here, having returned 2 above.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == version) {
            print(stdout, QStringLiteral("meter-entry %1\n").arg(QLatin1String(METER_VERSION)));
            return 0;
        }
        if (argument == help || argument == shortHelp) {
            print(stdout,
                  tr("Usage: meter-entry [--help] [--version]\n\n"
                     "Opens the window that records electricity meter readings into the readings "
                     "table:\nthe PostgreSQL server named by the site setting\n  %1\n"
                     "([server] connection=CONNINFO), else the file at the fixed path\n  %2\n"
                     "The table is prepared with meter-table; meter-entry(1) tells more.\n\n"
                     "  -h, --help  tell how to use the program, and end\n"
                     "  --version   name the program's version, and end\n\n"
                     "Exit codes: 0 done, 1 no display to open the window on, 2 a usage error "
                     "(an unknown argument, or one that is not text in the locale's encoding).\n")
                      .arg(QDir::toNativeSeparators(siteSettingFile()),
                           QDir::toNativeSeparators(localPath(fixedTablePath))));
            return 0;
        }
    }
    return -1;
}

// Windows and macOS always have their desktop; elsewhere Qt needs an X11 or Wayland display, or
// a platform named outright (QT_QPA_PLATFORM=offscreen, for one).
QString Startup::missingDisplay()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return {};
#else
    // A variable that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return tr("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                  "set); start meter-entry in a desktop session");
    return {};
#endif
}

// For a server this is always empty: no connection is tried here.
QString Startup::tableProblem(const TableAddress &table)
{
    if (table.isServer())
        return {};
    return tableFileProblem(table.path());
}

QString Startup::unreachableDisplay()
{
    const QString display = qEnvironmentVariableIsEmpty("DISPLAY")
                                ? qEnvironmentVariable("WAYLAND_DISPLAY")
                                : qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) // a platform named outright, that Qt can't start
        return tr("the window can't be opened on the platform '%1' that QT_QPA_PLATFORM names")
            .arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
    return tr("the display '%1' can't be reached to open the window on; start meter-entry in a "
              "desktop session, or name a running display in DISPLAY")
        .arg(display);
}

namespace {

// Kept at file level because Qt's message handler is a plain function with no object to reach.
QString unreachableLine;
QList<QPair<QtMsgType, QString>> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        // Qt would abort next: the operator reads one line, and the exit code says "no display".
        std::fputs(
            QStringLiteral("meter-entry: %1\n").arg(unreachableLine).toLocal8Bit().constData(),
            stderr);
        // _Exit runs no destructors or exit handlers and need not flush streams, so the line is
        // flushed by hand. Messages held so far are dropped.
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.append({type, message});
}

} // namespace

DisplayConnection::DisplayConnection(QString line)
{
    // Set before the handler goes in, which may need it at once.
    unreachableLine = std::move(line);
    qInstallMessageHandler(holdMessage);
}

DisplayConnection::~DisplayConnection()
{
    // Qt's default handler must be back before the replay: qt_message_output calls the installed
    // handler, and holdMessage would only store the messages again.
    qInstallMessageHandler(nullptr);
    const QList<QPair<QtMsgType, QString>> held = std::exchange(heldMessages, {});
    for (const auto &message : held)
        qt_message_output(message.first, QMessageLogContext(), message.second);
}
