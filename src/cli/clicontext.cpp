/*
 * Turns the words given to orvaadmin-cli into one command call and an exit code. runCli reads the
 * switches in front of the command word, then builds a CliContext from the settings directory, the
 * program settings, the parsed switches and the connection settings, and hands it with the
 * remaining words to the matching command function. Each stage needs the one before it: the
 * settings files are found through the directory, and the address checks need the parsed switches.
 * The password reader is process-wide state behind passwordSource, and the log filter is
 * process-wide too, so both outlast a single runCli call.
 */
#include "cli/clicontext.h"

#include "cli/commands.h"
#include "platform/dirs.h"
#include "platform/terminal.h"
#include "settings/datetext.h"

#include <QLoggingCategory>

namespace orva::cli {

namespace {
// Written to `out` with kOk when --help asks for it, but to `err` with kUsage when no command was
// given, so a script that captures the results never takes the help text for output. The switches,
// commands and exit codes are spelled out here by hand and have to be changed together with the
// dispatch in runCli and with ExitCode.
const char* const kUsageText =
    "Usage: orvaadmin-cli [switches] COMMAND [ARGUMENTS]\n"
    "\n"
    "Roundtime Administration without a desktop.\n"
    "\n"
    "Commands:\n"
    "  firms [--json] list the recorded firms: schedule, last run and its result, next due\n"
    "                 time\n"
    "  status [--json]\n"
    "                 the settings directory, whether the desktop program or the service\n"
    "                 holds it, and each firm's last run, its result and next due time\n"
    "  remove FIRM    remove a firm, given by position (1, 2, ...), firm key or data\n"
    "                 directory, from the settings file\n"
    "  login DATADIR LOGIN [--yes|--no]\n"
    "                 check an administrator's login to the firm in DATADIR and record\n"
    "                 the firm (the password is read on the terminal or from standard\n"
    "                 input); a firm recorded for another directory is moved after asking\n"
    "  sync FIRM [--yes|--no] [--silent]\n"
    "                 synchronise a recorded firm (position, firm key or data directory);\n"
    "                 --silent runs it as the schedule would, unattended\n"
    "  service        run scheduled synchronisations until SIGTERM or Ctrl+C (one line per\n"
    "                 attempt on standard error)\n"
    "  schedule FIRM (daily HH:MM | weekly DAY HH:MM | none)\n"
    "                 set when a recorded firm is synchronised automatically (24-hour\n"
    "                 time; DAY a day name or its first three letters)\n"
    "  unlock FIRM [--yes|--no]\n"
    "                 clear the firm's in-use mark (after asking; the question names who\n"
    "                 set it when that is known), e.g. one left by a run that was killed\n"
    "  export DATADIR [--out DIR]\n"
    "                 write the XML files that a synchronisation would upload for the\n"
    "                 firm in DATADIR (default DIR: ./orvaadmin-export)\n"
    "  connection (show | set OPTIONS | clear [--yes|--no])\n"
    "                 show, change or clear the proxy and firewall settings every\n"
    "                 transfer goes through ('orvaadmin-cli connection' lists OPTIONS)\n"
    "  database move DATADIR (--to-server CONNECTION | --to-file)\n"
    "                 move the firm's database in DATADIR from its file into an empty\n"
    "                 PostgreSQL database (CONNECTION: a libpq connection string or service\n"
    "                 name, no password), or from its server back into a file; the old\n"
    "                 LEDGERWELL.add is kept beside the new one\n"
    "  database password [--clear] DATADIR\n"
    "                 store this user's password for the server database that DATADIR's\n"
    "                 LEDGERWELL.add names (asked without echo, or one line of standard\n"
    "                 input), sealed in the settings directory; --clear removes it\n"
    "\n"
    "Switches (the same as the desktop program's):\n"
    "  -gold -dev -test1 -test2 -ledgerwell -seattle -junk -staging\n"
    "                 choose the server\n"
    "  -custom URL    use the server at URL\n"
    "  -showurl       sync and service print the server's addresses before they start\n"
    "  -uploadinfo    sync prints what the server answers to the upload, as it arrives\n"
    "  -ForceFile     take the download from ForceTime.xml in the debug directory\n"
    "  -q, --quiet    only results, questions, warnings and errors: no status lines and\n"
    "                 no progress\n"
    "  -v, --verbose  also the program's internal log lines (orva.sync: ...)\n"
    "  --yes, --no    answer every question so (default: ask on a terminal; without one,\n"
    "                 sync refuses and other questions are answered No)\n"
    "  --insecure-http\n"
    "                 allow sync and service to use a plain-HTTP server address (-seattle,\n"
    "                 -junk, -custom http://...): everything, staff data included, then\n"
    "                 travels unencrypted\n"
    "  --help         show this text ('orvaadmin-cli COMMAND --help': the command's)\n"
    "  --version      show the version\n"
    "An unknown switch, or a -custom address that is not http(s)://host[:port]/..., is a\n"
    "usage error.\n"
    "\n"
    "Exit codes (every command):\n"
    "  0    done (also: answered No, nothing to do)\n"
    "  1    failed (the run, the firm's database, an export)\n"
    "  2    wrong usage (unknown command, switch or option, a missing or unknown firm,\n"
    "       sync, or login of a firm recorded for another directory, without a\n"
    "       terminal and without --yes; a server database for database move that\n"
    "       holds a password or is not empty)\n"
    "  3    refused: in use (another instance holds the settings, the firm is locked or\n"
    "       marked in use, the firm limit)\n"
    "  4    the settings directory or a settings file cannot be used\n"
    "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM\n"
    "\n"
    "The settings directory is $ORVAADMIN_HOME, else $XDG_CONFIG_HOME/OrvaAdmin.\n";
}  // namespace

namespace {
// Holds the one password reader of the process and returns it by reference, so that
// setPasswordSourceForTesting can replace it. As a static inside the function it is built on the
// first call and does not depend on the start-up order of other globals. CliContext stores a copy,
// so a replacement affects only contexts built after it.
std::function<SecretLine(const QString&)>& passwordSource() {
    static std::function<SecretLine(const QString&)> source = [](const QString& prompt) {
        return readSecretLine(prompt);
    };
    return source;
}
}  // namespace

// Levels 0 and 1 give the same filter; they differ only in what the commands print themselves.
// setFilterRules replaces the rules set by the previous call, which lets parseCommand call this
// again when a command has its own -q or -v after runCli has already set a level.
void applyVerbosity(int verbosity) {
    // Meant for whoever looks into a fault, not for the person at the command line.
    QLoggingCategory::setFilterRules(verbosity >= 2 ? QStringLiteral("orva.*=true")
                                                    : QStringLiteral("orva.*=false"));
}

void setPasswordSourceForTesting(std::function<QString()> source) {
    // The prompt is dropped, and stoppedBy is 0 because a test source is never interrupted by a
    // signal. The source is called once for each password asked for, so it has to return them in
    // the order the command asks. It stays in place until the next call.
    passwordSource() = [source = std::move(source)](const QString&) {
        return SecretLine{source(), 0};
    };
}

// Works in a fixed order: switches, settings directory, program settings, strict check of the
// switches, connection settings, command word, address check, dispatch. Every failure returns at
// once with its own exit code, so a command function runs only after all these checks have passed.
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    forceProgramDateFormat();
    QStringList switches;
    QStringList rest;
    int answers = 0;
    bool insecureHttp = false;
    int verbosity = 1;
    // Words are handled from left to right and the first decisive one ends the loop: "--help
    // --bogus" prints the help, while "--bogus --help" is a usage error. Help and version return
    // before the settings directory is looked up, so they work even where it cannot be used.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            out << kUsageText;
            return kOk;
        }
        if (a == QStringLiteral("--version")) {
            out << "orvaadmin-cli " << ORVA_VERSION << "\n";
            return kOk;
        }
        if (a == QStringLiteral("--yes") || a == QStringLiteral("--no")) {
            // Assignment, not a conflict check: of several --yes and --no in front of the command
            // the last one wins. parseCommand is stricter and rejects both together after the
            // command word.
            answers = a == QStringLiteral("--yes") ? 1 : 2;
            continue;
        }
        if (a == QStringLiteral("-q") || a == QStringLiteral("--quiet")) {
            verbosity = 0;
            continue;
        }
        if (a == QStringLiteral("-v") || a == QStringLiteral("--verbose")) {
            verbosity = 2;
            continue;
        }
        if (a == QStringLiteral("--insecure-http")) {
            insecureHttp = true;
            continue;
        }
        // Comes after all the double-dash options known here, so what is left is unknown.
        // Single-dash words are not judged at this point; they are collected for parseCommandLine.
        if (a.startsWith(QStringLiteral("--"))) {
            err << "Unknown option: " << a << "\nTry 'orvaadmin-cli --help'.\n";
            return kUsage;
        }
        // The first word without a leading dash is the command. It and everything after it go to
        // the command untouched, which is why "-v sync 1" and "sync 1 -v" are read by different
        // parsers.
        if (!a.startsWith(u'-')) {
            rest = arguments.mid(i);
            break;
        }
        switches << a;
        if (a.compare(QStringLiteral("-custom"), Qt::CaseInsensitive) == 0 &&
            i + 1 < arguments.size())
            switches << arguments[++i];
    }

    // Set before the first settings file is read, so log lines written while loading already
    // follow the chosen level.
    applyVerbosity(verbosity);
    QString dirError;
    const QString dir = settingsDirectory(&dirError);
    if (dir.isEmpty()) {
        err << dirError << "\n";
        return kConfiguration;
    }
    QString configError;
    // A problem with the program settings is only a warning: the command goes on with the
    // configuration that load returned.
    ProgramConfig config = ProgramConfig::load(ProgramConfig::defaultPath(dir), &configError);
    if (!configError.isEmpty())
        err << "Warning! " << configError << "\n";
    // The initialisers follow the field order of CliContext, so a field added there in the middle
    // needs its value added here at the same place. The two streams are held by reference and must
    // outlive the context.
    CliContext ctx{
        out,
        err,
        dir,
        config,
        parseCommandLine(switches, config, config.debugDirectoryIn(dir), SwitchCheck::Strict),
        answers,
        passwordSource(),
        ProxySettings(),
        verbosity};
    // Messages are printed even when errors follow, and they do not stop the command; only entries
    // in `errors` do.
    for (const QString& m : ctx.values.messages) err << m << "\n";
    // A typo must not send a run to the production server, nor a word to a custom one.
    if (!ctx.values.errors.isEmpty()) {
        for (const QString& e : ctx.values.errors) err << e << "\n";
        err << "Try 'orvaadmin-cli --help'.\n";
        return kUsage;
    }
    // The desktop's -silent starts it in the notification area; here it would do nothing
    // while looking like the unattended run it is not.
    if (ctx.values.minimised) {
        err << "-silent starts the desktop program in the notification area; for an unattended "
               "run use 'orvaadmin-cli sync FIRM --silent'.\n";
        return kUsage;
    }
    // Read at every start, not only passed on when the settings are changed: otherwise
    // scheduled runs after a restart would go direct, and a server without a desktop could
    // never use a proxy.
    ConnectSettingsStore connection(dir);
    if (!connection.load(&ctx.proxy))
        err << "Warning! " << connection.errorString() << "\n";

    if (rest.isEmpty()) {
        err << kUsageText;
        return kUsage;
    }
    // Taking the command word off leaves `rest` with the command's own arguments only, which is
    // what every command function expects as `args`.
    const QString command = rest.takeFirst();
    // The desktop program only warns; from a script or a cron job nobody would read the
    // warning, so sending in the clear must be asked for.
    const bool transfers =
        command == QStringLiteral("sync") || command == QStringLiteral("service");
    if (transfers && !insecureHttp &&
        ctx.values.target.urlDownload.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive)) {
        err << "The server address " << ctx.values.target.urlDownload.section(u'/', 0, 2)
            << " is not secured (http): everything this command sends, staff data included, would "
               "travel "
               "unencrypted.\nPass --insecure-http to use it anyway.\n";
        return kUsage;
    }
    // The addresses go to `err` because they are messages, not results. For the commands that
    // transfer nothing, -showurl prints nothing.
    if (transfers && ctx.values.showAddress) {
        const ServerTarget& t = ctx.values.target;
        err << "Test address:     " << t.urlTest << "\n"
            << "Download address: " << t.urlDownload << "\n"
            << "Upload address:   " << t.urlUpload << "\n";
    }
    if (command == QStringLiteral("firms"))
        return firmsCommand(rest, ctx);
    if (command == QStringLiteral("status"))
        return statusCommand(rest, ctx);
    if (command == QStringLiteral("remove"))
        return removeCommand(rest, ctx);
    if (command == QStringLiteral("export"))
        return exportCommand(rest, ctx);
    if (command == QStringLiteral("login"))
        return loginCommand(rest, ctx);
    if (command == QStringLiteral("sync"))
        return syncCommand(rest, ctx);
    if (command == QStringLiteral("schedule"))
        return scheduleCommand(rest, ctx);
    if (command == QStringLiteral("service"))
        return serviceCommand(rest, ctx);
    if (command == QStringLiteral("unlock"))
        return unlockCommand(rest, ctx);
    if (command == QStringLiteral("connection"))
        return connectionCommand(rest, ctx);
    if (command == QStringLiteral("database"))
        return databaseCommand(rest, ctx);
    // Reached only when no name above matched; the comparison is exact, so "Sync" is unknown as
    // well.
    err << "Unknown command: " << command << "\n"
        << "Try 'orvaadmin-cli --help'.\n";
    return kUsage;
}

}  // namespace orva::cli
