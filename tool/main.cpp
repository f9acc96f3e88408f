#include "cli.h"
#include "progress.h"
#include "translations.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meter-table"));
    installTranslations(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code =
        runMeterTable(QCoreApplication::arguments(), out, err, Progress::stderrIsTerminal());
    out.flush();
    err.flush();
    return code;
}
