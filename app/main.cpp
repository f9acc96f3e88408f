// meter-entry: records electricity meter readings into the readings table.
#include "application.h"
#include "binarystdout.h"
#include "qttranslations.h"
#include "tablepath.h"
#include "unit1.h"

#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace {

// On Windows this is a window program, which has no console: --help and --version write to the
// console it was started from, unless its output already goes to a file or a pipe.
void writeToParentConsole()
{
#ifdef Q_OS_WIN
    if (::_get_osfhandle(::_fileno(stdout)) < 0 && ::AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
#endif
}

// --help and --version are answered before the application object exists, so that they print
// and end without a display and without opening the window. Returns -1 for anything else.
int answerWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("meter-entry %s\n", METER_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: meter-entry [--help] [--version]\n\n"
                "Opens the window that records electricity meter readings into the readings "
                "table\n%s\n(a fixed path; the table is prepared with meter-table).\n\n"
                "  -h, --help  tell how to use the program, and end\n"
                "  --version   name the program's version, and end\n",
                localPath(fixedTablePath).toLocal8Bit().constData());
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    writeToParentConsole();
    setBinaryStdout();
    if (const int code = answerWithoutWindow(argc, argv); code >= 0)
        return code;
    Application application(argc, argv);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(METER_APP_ID));
    installQtTranslations(application);
    // Closing the window ends the loop; the window and its components go before the application.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
