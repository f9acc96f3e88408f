#include "application.h"

#include "errordisplay.h"

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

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
