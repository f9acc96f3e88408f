/*
 * Implements the meter-table command line: a static list describes the commands, and one function
 * drives whichever is chosen. The same list yields the general help, a command's parser and usage
 * checks, and the outline for the manual page's test, so a command added to it shows up in all of
 * them. A command line is first reordered so that the command comes first, then parsed and
 * checked, then resolved to a table address and handed to the command's function. Usage mistakes
 * return 2 before that function runs. An Error thrown while the address is resolved or the command
 * runs is caught in one place and returns 1.
 */
#include "cli.h"

#include "csvtransfer.h"
#include "legacyimport.h"
#include "meterversion.h"
#include "printable.h"
#include "servercommands.h"
#include "sitesetting.h"
#include "tablecommands.h"
#include "tablepath.h"

#include <QCommandLineParser>
#include <QDir>

#include <algorithm>
#include <functional>

namespace {

const QString program = QStringLiteral("meter-table");

// What a command's function gets for one run. Parser and streams are references to objects of the
// running runMeterTable, so a Call must not be kept after the command returns.
struct Call {
    // Their count has already been checked against the command's argument list, so a function may
    // index its required arguments directly. Optional ones need args.value(), which gives an empty
    // string when they are absent.
    QStringList args;   // the positional arguments
    TableAddress table; // the table: --table, --server, or the site's
    const QCommandLineParser &parser;
    QTextStream &out;
    QTextStream &err;
    bool showProgress;
};

// One entry of the command table. The texts feed the help, while the arguments and options also
// decide what the parser accepts.
struct Command {
    QString name;
    QString synopsis;
    QString summary;
    QString details;
    // The bracket is more than decoration: runMeterTable counts the names that don't start with
    // '[' as required. Since only the count is checked, optional arguments have to come after the
    // required ones.
    QList<QPair<QString, QString>> arguments; // name (optional ones in brackets), description
    QList<QCommandLineOption> options;        // besides --table, --server and --help
    // Returns the exit code. A refusal is thrown as Error instead, which runMeterTable prints and
    // turns into ExitRefused.
    std::function<int(const Call &)> run;
};

QString defaultTable()
{
    return localPath(fixedTablePath);
}

// The returned function holds the stream by reference, so the stream must outlive it. Each line
// passes through printable() and is flushed at once, which lets problems appear while long work is
// still going on.
Say lines(QTextStream &stream)
{
    return [&stream](const QString &line) { stream << printable(line) << Qt::endl; };
}

// "1 row", "2 rows"
QString rowCount(qint64 rows)
{
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

// These names tie three places together: the option's definition, its lookup in the command's
// function and the early check in encodingProblem(). Sharing the constants keeps them from
// drifting apart.
const QString encodingName = QStringLiteral("encoding");
const QString dryRunName = QStringLiteral("dry-run");
const QString bomName = QStringLiteral("bom");

// The last argument is the parser's default, so parser.value(encodingName) gives "UTF-8" when the
// option is left out and the commands need no case for a missing encoding.
QCommandLineOption encodingOption(const QString &what)
{
    return QCommandLineOption(
        encodingName,
        MeterTable::tr("the %1 file's text encoding: UTF-8 (default), GB18030, "
                       "GBK or another name the system's converters know")
            .arg(what),
        QStringLiteral("NAME"), QStringLiteral("UTF-8"));
}

// The list is built on the first call and kept until the program ends, so pointers to its entries
// stay valid. Its translated texts are fixed at that moment too: a translator installed later
// doesn't change them.
const QList<Command> &commands()
{
    static const QList<Command> list{
        {QStringLiteral("init"),
         QStringLiteral("[--table PATH | --server CONNINFO]"),
         MeterTable::tr("Create a new readings table from the shipped schema."),
         MeterTable::tr(
             "Never touches an existing file, not even an empty one; the folder must exist."),
         {},
         {},
         [](const Call &call) {
             // Throws on refusal, so the "created" line is reached only after the table has been
             // made. The other commands report success in the same order.
             initTable(call.table);
             call.out << "created "
                      << (call.table.isServer() ? QStringLiteral("the readings table on the server")
                                                : QDir::toNativeSeparators(call.table.path()))
                      << Qt::endl;
             return int(ExitOk);
         }},
        {QStringLiteral("add-user"),
         QStringLiteral("[--table PATH | --server CONNINFO] ID READING [DATE]"),
         MeterTable::tr("Enter a user's first reading."),
         MeterTable::tr(
             "meter-entry records a reading against the user's previous one, so every user "
             "needs a first reading before the window can be used. It is stored with "
             "consumption (UseNum) 0, since nothing consumed is known before it; Dat1 is "
             "DATE or today, Dat2 today. READING is a 32-bit whole number by the same rule "
             "as in the window. A user who already has rows is refused. Put -- before an "
             "ID or READING that starts with '-'."),
         {{QStringLiteral("ID"), MeterTable::tr("the meter's user, taken as it stands")},
          {QStringLiteral("READING"), MeterTable::tr("the first reading")},
          {QStringLiteral("[DATE]"),
           MeterTable::tr("the reading date, YYYY-MM-DD (default today)")}},
         {},
         [](const Call &call) {
             // Without DATE, args.value(2) passes an empty string, whereas args[2] would be out of
             // range. ID and READING are sure to be there because they count as required.
             addUser(call.table, call.args[0], call.args[1], call.args.value(2));
             // Only the echoed reading is trimmed. The ID is shown with its blanks, as it was
             // given to addUser().
             call.out << "user '" << call.args[0] << "': first reading " << call.args[1].trimmed()
                      << " stored" << Qt::endl;
             return int(ExitOk);
         }},
        {QStringLiteral("import"),
         QStringLiteral(
             "[--table PATH | --server CONNINFO] [--encoding NAME] [--dry-run] FILE.csv"),
         MeterTable::tr("Append the rows of a CSV file to the table, all or nothing."),
         MeterTable::tr(
             "The file has a header row naming ID, ReadNum, UseNum, Dat1 and Dat2 (any "
             "order and letter case), RFC 4180 quoting; ReadNum a 32-bit whole number, "
             "UseNum a whole number or empty, dates YYYY-MM-DD or empty. Every bad line is "
             "reported by its line number (the header is line 1) and then nothing is "
             "imported. The rows go in one transaction: meter-entry waits meanwhile, also "
             "during a dry run."),
         {{QStringLiteral("FILE.csv"), MeterTable::tr("the CSV file to read")}},
         {encodingOption(QStringLiteral("CSV")),
          QCommandLineOption(dryRunName,
                             MeterTable::tr("check every line as for real, then import nothing"))},
         [](const Call &call) {
             ImportOptions options{TextEncoding(call.parser.value(encodingName)),
                                   call.parser.isSet(dryRunName)};
             // Refused lines go to the error stream as they are found, so standard output carries
             // just the closing summary.
             const qint64 rows =
                 importCsv(call.args[0], call.table, lines(call.err), call.showProgress, options);
             // In a dry run the count is of rows checked, so the message must not say that they
             // were imported.
             if (options.dryRun)
                 call.out << "checked " << rowCount(rows)
                          << ": all can be imported; nothing imported (dry run)" << Qt::endl;
             else
                 call.out << "imported " << rowCount(rows) << Qt::endl;
             return int(ExitOk);
         }},
        {QStringLiteral("export"),
         QStringLiteral("[--table PATH | --server CONNINFO] [--encoding NAME] [--bom] [FILE.csv]"),
         MeterTable::tr("Write every row of the table as CSV."),
         MeterTable::tr(
             "Same format as import; the five columns only. Without FILE.csv (or with -) "
             "the CSV goes to standard output. FILE.csv is replaced once it is complete; "
             "a value that has no form in the encoding is refused and no file is written. "
             "The table is read in short steps, so meter-entry can record meanwhile."),
         {{QStringLiteral("[FILE.csv]"),
           MeterTable::tr("the CSV file to write (default standard output)")}},
         {encodingOption(QStringLiteral("CSV")),
          QCommandLineOption(bomName,
                             MeterTable::tr("begin with a byte order mark, which some "
                                            "spreadsheet programs need to tell the encoding"))},
         [](const Call &call) {
             const ExportOptions options{TextEncoding(call.parser.value(encodingName)),
                                         call.parser.isSet(bomName)};
             // Empty when no file is named. exportCsv() takes both an empty name and "-" as
             // standard output.
             const QString file = call.args.value(0);
             const qint64 rows = exportCsv(call.table, file, call.showProgress, options);
             // With the CSV on standard output, this summary would end up as an extra line in the
             // data, so it is printed only when a file was written.
             if (!file.isEmpty() && file != QLatin1String("-"))
                 call.out << "exported " << rowCount(rows) << " to " << file << Qt::endl;
             return int(ExitOk);
         }},
        {QStringLiteral("import-legacy"),
         QStringLiteral("[--table PATH | --server CONNINFO] FILE.db"),
         MeterTable::tr("Append the records of a legacy Paradox readings table, all or nothing."),
         MeterTable::tr(
             "The Paradox table needs the fields ID, ReadNum, UseNum, Dat1 and Dat2 (alpha, "
             "short, long, number or date fields; other fields are left out). It is only "
             "read. Every bad record is reported by its number (from 1) and then nothing "
             "is imported."),
         {{QStringLiteral("FILE.db"), MeterTable::tr("the Paradox table to read")}},
         {},
         [](const Call &call) {
             const qint64 rows =
                 importLegacy(call.args[0], call.table, lines(call.err), call.showProgress);
             call.out << "imported " << rowCount(rows) << Qt::endl;
             return int(ExitOk);
         }},
        {QStringLiteral("check"),
         QStringLiteral("[--table PATH | --server CONNINFO]"),
         MeterTable::tr("Check what meter-entry relies on in the table."),
         MeterTable::tr(
             "Reports the five columns and their types, the index on (ID, ReadNum), that "
             "every reading is a 32-bit whole number (so each user's greatest reading is "
             "the numerically greatest), the journal mode and SQLite's integrity check, "
             "one line each; exits 1 on any problem."),
         {},
         {},
         [](const Call &call) {
             // The findings are this command's result, so they go to the output stream and not to
             // the error stream. A false result becomes exit code 1 without an Error being thrown.
             return checkTable(call.table, lines(call.out)) ? int(ExitOk) : int(ExitRefused);
         }},
        {QStringLiteral("copy"),
         QStringLiteral("[--server CONNINFO] FILE.db"),
         MeterTable::tr(
             "Move a site's SQLite readings table into the server's empty table, all or nothing."),
         MeterTable::tr(
             "Every row is checked by the import's rules and copied in the file's order, in one "
             "transaction; before it commits, the server's rows are read back and their count "
             "and SHA-256 checksum compared with the file's. The server is --server, or the one "
             "the site setting names. The file is only read."),
         {{QStringLiteral("FILE.db"), MeterTable::tr("the SQLite table file to copy")}},
         {},
         [](const Call &call) {
             // The address can be a file here, either from --table or because the site works on
             // one. That is known only once the address is resolved, so it counts as a refusal (1)
             // and not as a usage error (2).
             if (!call.table.isServer())
                 throw Error(
                     Messages::tr("copy moves a table into a PostgreSQL server: give --server "
                                  "CONNINFO, or name the server in the site setting"));
             // The two streams differ in purpose: the first takes the problems, the second the
             // report of the copy.
             copyToServer(call.args[0], call.table, lines(call.err), lines(call.out));
             return int(ExitOk);
         }},
    };
    return list;
}

// The options every command takes: help, the table file, the server's table.
QList<QCommandLineOption> commonOptions()
{
    // The order matters: runMeterTable picks help, table and server out of this list by the
    // indexes 0, 1 and 2. A new common option belongs at the end.
    return {QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                               MeterTable::tr("Tells how to use this command.")),
            QCommandLineOption({QStringLiteral("t"), QStringLiteral("table")},
                               MeterTable::tr("the readings table (default %1, or the server the "
                                              "site setting names)")
                                   .arg(defaultTable()),
                               QStringLiteral("PATH")),
            QCommandLineOption(QStringLiteral("server"),
                               MeterTable::tr("the readings table on a PostgreSQL server, by a "
                                              "libpq connection string without a password"),
                               QStringLiteral("CONNINFO"))};
}

QString exitCodesHelp()
{
    return MeterTable::tr("Exit codes: 0 done, 1 refused or a problem found, 2 usage error.\n");
}

QString generalHelp()
{
    QString text =
        MeterTable::tr("Usage: %1 [--table PATH | --server CONNINFO] COMMAND [ARGUMENTS]\n\n"
                       "Prepares, fills, checks and exports the readings table of meter-entry.\n\n"
                       "Commands:\n")
            .arg(program);
    for (const Command &command : commands())
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(command.name, command.synopsis, command.summary);
    // All three values go in through one arg() call, which fills the markers in a single pass.
    // With chained calls, a path that happened to contain "%2" would itself be filled in by the
    // next one.
    text += MeterTable::tr(
                "\nEvery command takes --table PATH (-t PATH), a readings table file, or --server\n"
                "CONNINFO, a server's readings table by a libpq connection string, before or\n"
                "after the command. Without either, it works on the table meter-entry records\n"
                "into: the PostgreSQL server named by the site setting\n"
                "  %1\n"
                "([server] connection=CONNINFO), else the file at the fixed path\n"
                "  %2\n"
                "'%3 COMMAND --help' tells more about a command; '%3 --version' names the "
                "version.\n")
                .arg(QDir::toNativeSeparators(siteSettingFile()), defaultTable(), program);
    return text + exitCodesHelp();
}

// What is wrong with the command's --encoding and --bom, if anything.
QString encodingProblem(const Command &command, const QCommandLineParser &parser)
{
    // Guards the lookups below: QCommandLineParser warns when asked for an option that was never
    // added to it, and most commands don't define these two.
    const auto takes = [&command](const QString &name) {
        return std::any_of(
            command.options.begin(), command.options.end(),
            [&name](const QCommandLineOption &option) { return option.names().contains(name); });
    };
    if (!takes(encodingName))
        return {};
    try {
        // Built only to see whether it throws. Done here, an unknown encoding name is a usage
        // error with exit code 2; left to the command's own function, it would come out as a
        // refusal with 1.
        const TextEncoding encoding(parser.value(encodingName));
        // Called for its exception alone: an encoding that has no byte order mark throws, and the
        // bytes are dropped here.
        if (takes(bomName) && parser.isSet(bomName))
            encoding.byteOrderMark();
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

// The options every command takes, as the command's parser names them.
bool takesAValue(const QString &argument)
{
    // In these spellings the value is the next word, so commandFirst() has to move two words
    // together.
    return argument == QLatin1String("-t") || argument == QLatin1String("--table") ||
           argument == QLatin1String("--server");
}
bool holdsItsValue(const QString &argument)
{
    // Here option and value are one word, as in "--table=FILE".
    return argument.startsWith(QLatin1String("--table=")) ||
           argument.startsWith(QLatin1String("--server="));
}

// The common options may come before the command ("meter-table -t FILE check"): they are moved
// behind it, where the command's parser reads them with its own.
QStringList commandFirst(const QStringList &arguments)
{
    QStringList leading;
    // Starts behind the program's name, which stays in front whatever is moved.
    qsizetype i = 1;
    while (i < arguments.size()) {
        if (takesAValue(arguments[i])) {
            // mid() stops at the end of the list, so a trailing "-t" without a value is taken
            // alone. The index then lies past the end, which the mid() calls below answer with
            // empty lists.
            leading << arguments.mid(i, 2);
            i += 2;
        } else if (holdsItsValue(arguments[i])) {
            leading << arguments[i++];
        } else {
            // The first word that isn't a table option is taken as the command, even if it is
            // "--help" or misspelt; runMeterTable sorts that out.
            break;
        }
    }
    if (leading.isEmpty())
        return arguments;
    // For "meter-table -t FILE check", i is 3 and the result is "meter-table check -t FILE". If no
    // command follows, the option itself lands at index 1, by which runMeterTable recognises the
    // missing command.
    return QStringList{arguments.value(0)} + arguments.mid(i, 1) + leading + arguments.mid(i + 1);
}

// Returns ExitUsage so that callers can report and leave in one statement. With a command given,
// the hint points to that command's help, as in "Try 'meter-table import --help'."
int usageError(QTextStream &err, const QString &message, const QString &command = QString())
{
    const QString invocation = command.isEmpty() ? program : program + QLatin1Char(' ') + command;
    err << invocation << ": " << message << '\n'
        << MeterTable::tr("Try '%1 --help'.").arg(invocation) << Qt::endl;
    return ExitUsage;
}

} // namespace

QList<CommandOutline> meterTableCommands()
{
    QList<CommandOutline> outline;
    for (const Command &command : commands()) {
        CommandOutline entry{command.name, {}, {}};
        for (const auto &argument : command.arguments)
            entry.arguments << argument.first;
        // Takes the last of an option's names, so an option with both a short and a long name must
        // list the long one last to appear correctly in the outline.
        for (const QCommandLineOption &option : command.options)
            entry.options << option.names().constLast();
        outline << entry;
    }
    return outline;
}

QStringList meterTableCommonOptions()
{
    QStringList names;
    for (const QCommandLineOption &option : commonOptions())
        names << option.names();
    // Added by hand because --version is not among the common options: runMeterTable answers it
    // itself, before any parser exists.
    return names << QStringLiteral("version");
}

int runMeterTable(const QStringList &commandLine, QTextStream &out, QTextStream &err,
                  bool showProgress)
{
    const QStringList arguments = commandFirst(commandLine);
    // value() gives an empty string when the line holds nothing but the program's name. That case
    // prints the general help to the error stream and counts as a usage error.
    const QString first = arguments.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        out << generalHelp() << Qt::flush;
        return ExitOk;
    }
    if (first == QLatin1String("--version")) {
        out << program << ' ' << QStringLiteral(METER_VERSION) << Qt::endl;
        return ExitOk;
    }
    if (first.isEmpty()) {
        err << generalHelp() << Qt::flush;
        return ExitUsage;
    }
    // After the reordering, a table option can stand first only when no command followed it.
    if (takesAValue(first) || holdsItsValue(first))
        return usageError(err, Messages::tr("no command after '%1'").arg(first));
    const Command *command = nullptr;
    for (const Command &candidate : commands())
        if (candidate.name == first)
            command = &candidate;
    if (!command)
        return usageError(err, MeterTable::tr("unknown command '%1'").arg(first));

    QCommandLineParser parser;
    parser.setApplicationDescription(command->summary + QLatin1Char('\n') + command->details);
    const QList<QCommandLineOption> common = commonOptions();
    // These are references into the local list, which therefore has to live as long as they are
    // used. The indexes follow the order in commonOptions().
    const QCommandLineOption &help = common[0];
    const QCommandLineOption &table = common[1];
    const QCommandLineOption &server = common[2];
    parser.addOptions(common);
    parser.addOptions(command->options);
    // For add-user, with ID, READING and [DATE], this comes to 2, while the list's size, 3, is the
    // upper limit checked below.
    int required = 0;
    for (const auto &argument : command->arguments) {
        parser.addPositionalArgument(argument.first, argument.second);
        if (!argument.first.startsWith(QLatin1Char('[')))
            ++required;
    }

    // The parser skips its first word as the program's name, so one is put in place of the program
    // and command cut off by mid(2). parse() only reports failure, unlike process(), which would
    // end the whole program on an error.
    if (!parser.parse(QStringList{program} + arguments.mid(2)))
        return usageError(err, parser.errorText(), command->name);
    // Comes before the count of arguments is checked, so "import --help" works without a file.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt names the program by the path it was started with; name the command instead.
        text = MeterTable::tr("Usage: %1 %2 %3\n").arg(program, command->name, command->synopsis) +
               text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        out << text << '\n' << exitCodesHelp() << Qt::flush;
        return ExitOk;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < required)
        return usageError(err, MeterTable::tr("too few arguments"), command->name);
    // The table is named by --table only: a stray word never becomes a table path.
    if (positional.size() > command->arguments.size())
        return usageError(
            err,
            MeterTable::tr("unexpected argument '%1'").arg(positional[command->arguments.size()]),
            command->name);
    if (parser.isSet(table) && parser.isSet(server))
        return usageError(err, MeterTable::tr("give --table or --server, not both"), command->name);
    // Catches a table named on both sides of the command, as in "-t A check -t B": both reach the
    // parser after the reordering, and value() would silently use just the last.
    if (parser.values(table).size() > 1 || parser.values(server).size() > 1)
        return usageError(err, MeterTable::tr("give the table once"), command->name);
    // An empty path is still a set option, as with "--table=", often from an unset shell variable.
    // It must not pass for an option left out, which would select the site's table.
    if (parser.isSet(table) && parser.value(table).isEmpty())
        return usageError(err, MeterTable::tr("--table needs a path"), command->name);
    if (parser.isSet(server) && parser.value(server).trimmed().isEmpty())
        return usageError(err, MeterTable::tr("--server needs a connection string"), command->name);
    if (const QString problem = encodingProblem(*command, parser); !problem.isEmpty())
        return usageError(err, problem, command->name);

    try {
        // With neither option, the table the window records into: the site's.
        TableAddress address;
        if (parser.isSet(table)) {
            address = TableAddress(parser.value(table));
        } else if (parser.isSet(server)) {
            // Runs inside the try block, so an Error from it is reported like a command's own
            // refusal and no address is made from that string.
            checkServerConnection(parser.value(server));
            address = TableAddress::server(parser.value(server).trimmed());
        } else {
            address = siteTableAddress();
        }
        // The temporary Call lasts until the function returns, and so do the parser and streams it
        // refers to.
        return command->run(Call{positional, address, parser, out, err, showProgress});
    } catch (const Error &error) {
        // Flushed first so that, where both streams reach the same terminal, what the command had
        // already written appears ahead of the error.
        out.flush();
        err << program << ": " << printable(error.message()) << Qt::endl;
        if (!error.explanation().isEmpty())
            err << program << ": " << printable(error.explanation()) << Qt::endl;
        return ExitRefused;
    }
}
