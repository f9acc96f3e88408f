#include "application.h"

#include "errordisplay.h"

#include <QFont>

namespace {

// The layout names the original's font, "MS Sans Serif": on Windows a bitmap font kept for old
// programs, which Qt does not draw. Windows itself draws that name as Microsoft Sans Serif, and
// Chinese in the system's CJK fonts; so does the program. Elsewhere fontconfig names the
// substitutes.
void nameFontSubstitutes()
{
#ifdef Q_OS_WIN
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")});
#endif
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    nameFontSubstitutes();
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("meter-entry"));
    QGuiApplication::setDesktopFileName(QStringLiteral(METER_APP_ID));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
