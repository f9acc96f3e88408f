/*
 * Sets up the Qt application, then hands the decoded arguments and both output streams to the
 * command runner, whose return value becomes the exit status; an Error that escapes it is printed
 * on stderr and leaves the status at ExitUsage.
 */
#include "arguments.h"
#include "cli.h"
#include "error.h"
#include "printable.h"
#include "progress.h"
#include "standardoutput.h"
#include "translations.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setBinaryStandardOutput();
    QCoreApplication::setApplicationName(QStringLiteral("meter-table"));
    installTranslations(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    int code = ExitUsage;
    try {
        // Decoded by the terminal's encoding: an ID typed there is stored as typed, or refused.
        code =
            runMeterTable(commandLineArguments(argc, argv), out, err, Progress::stderrIsTerminal());
    } catch (const Error &error) {
        err << "meter-table: " << printable(error.message()) << Qt::endl;
    }
    out.flush();
    err.flush();
    return code;
}
