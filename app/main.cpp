// meter-entry: records electricity meter readings into the readings table.
#include "application.h"
#include "arguments.h"
#include "error.h"
#include "sitesetting.h"
#include "standardoutput.h"
#include "startup.h"
#include "translations.h"
#include "unit1.h"

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    useParentConsole();
    setBinaryStandardOutput();
    // The command line is answered, and a missing display told, before the window's application
    // object exists: that one needs a display, and without one Qt would abort.
    QString unreachable; // told in the operator's language if the display named can't be reached
    {
        QCoreApplication startup(argc, argv);
        installTranslations(startup);
        // An argument the locale's encoding can't read is refused, as meter-table refuses it.
        QStringList arguments;
        try {
            arguments = commandLineArguments(argc, argv);
        } catch (const Error &error) {
            std::fprintf(stderr, "meter-entry: %s\n", error.what());
            return 2;
        }
        if (const int code = Startup::answerCommandLine(arguments); code >= 0)
            return code;
        if (const QString missing = Startup::missingDisplay(); !missing.isEmpty()) {
            std::fprintf(stderr, "meter-entry: %s\n", missing.toLocal8Bit().constData());
            return 1;
        }
        unreachable = Startup::unreachableDisplay();
        // Whoever starts the window learns at once what keeps it from its table; a site setting
        // that can't be read is told by the first recording, as the window reads it there.
        try {
            if (const QString problem = Startup::tableProblem(siteTableAddress());
                !problem.isEmpty())
                std::fprintf(stderr, "meter-entry: %s\n", problem.toLocal8Bit().constData());
        } catch (const Error &) {
        }
    }
    std::optional<DisplayConnection> connecting(std::in_place, unreachable);
    Application application(argc, argv);
    connecting.reset();
    nameApplication();
    installTranslations(application);
    // Closing the window ends the loop; the window and its components go before the application.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
