#include "binarystdout.h"
#include "cli.h"
#include "progress.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setBinaryStdout();
    QCoreApplication::setApplicationName(QStringLiteral("meter-table"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code =
        runMeterTable(QCoreApplication::arguments(), out, err, Progress::stderrIsTerminal());
    out.flush();
    err.flush();
    return code;
}
