#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

// The context of meter-table's own texts for Qt's translation tools: a text written as
// MeterTable::tr("...") is gathered into the catalogues in translations/ and shown in the
// operator's language.
struct MeterTable {
    Q_DECLARE_TR_FUNCTIONS(MeterTable)
};

// meter-table's exit codes.
enum MeterTableExit { ExitOk = 0, ExitRefused = 1, ExitUsage = 2 };

// The command table in outline, for the test that keeps the manual page in step with it: each
// command's name, its arguments as --help names them ("FILE.csv", "[DATE]") and the long names
// of its own options.
struct CommandOutline {
    QString name;
    QStringList arguments;
    QStringList options;
};
QList<CommandOutline> meterTableCommands();
// The names of the options every command takes, short and long, and --version.
QStringList meterTableCommonOptions();

// Runs meter-table with its command line (arguments[0] is the program): parses it (the common
// options before the command or after it), runs the command and tells the outcome on `out` and
// `err`. Returns the exit code: 0 done, 1 refused or a problem found, 2 a usage error.
// `showProgress` draws progress on stderr for long work.
int runMeterTable(const QStringList &arguments, QTextStream &out, QTextStream &err,
                  bool showProgress = false);
