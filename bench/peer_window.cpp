// The main window on a given table, for scripts/bench-peer.sh to drive with real key presses
// beside another program: as the program starts it, with the user box filled in, so that each
// recording is a reading typed into the focused reading box and Enter.
// Usage: bench_peer_window TABLE USER
#include "application.h"
#include "translations.h"
#include "unit1.h"

#include <QLineEdit>

#include <cstdio>

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_peer_window TABLE USER\n");
        return 2;
    }
    nameApplication();
    installTranslations(application);
    TForm1 Form1(TableAddress(QString::fromLocal8Bit(argv[1])));
    Form1.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLocal8Bit(argv[2]));
    Form1.show();
    return application.exec();
}
