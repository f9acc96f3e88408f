#pragma once

#include <QApplication>

// The application object. Its notify() is the last stop for an exception that a handler let
// through: it shows it in the error box and the loop goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Names the program to the desktop, so that a shell ties its window to the installed desktop
// entry: the Wayland app id is the entry's file name, and the X11 WM_CLASS class is "meter-entry",
// the entry's StartupWMClass.
void nameApplication();
