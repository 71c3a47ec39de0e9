/*
 * Moves a firm's database between its file and a PostgreSQL server, and passes the "password"
 * action on to databasePasswordCommand. databaseCommand checks the arguments, fills a MoveRequest
 * and leaves the work to lw::moveDatabase. That call comes back through the request's callbacks:
 * markedInUse for the in-use mark, one for the line printed per copied table, and one for a
 * request to stop. The status it returns is turned into an exit code by exitCodeOf, or into the
 * closing report when the move succeeded.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "datalayer/connection.h"
#include "datalayer/databasemove.h"
#include "datalayer/datadir.h"
#include "datalayer/table.h"
#include "platform/termination.h"
#include "sync/inusemark.h"

#include <QDir>

namespace orva::cli {

namespace {

// Why the firm counts as in use while its database is held for exclusive use: a mark set by a
// synchronisation (or the product) that is not running right now still means that somebody
// meant to keep the firm as it is. Empty when it is free.
QString markedInUse(lw::TmdnConnection& conn, const QString& dataDir, CliContext& ctx) {
    lw::TmdnTable firm(&conn);
    lw::TmdnTable staff(&conn);
    firm.setTableName(QStringLiteral("FIRM"));
    staff.setTableName(QStringLiteral("STAFF"));
    const sync::MarkState mark = sync::AdministratorMark(conn, firm, staff).read();
    // An unreadable mark does not block the move: the user gets a warning, and the empty string
    // returned counts as free.
    if (!mark.readable) {
        // Exclusive use already shows that no program has the firm open.
        ctx.err << "Warning! The firm's in-use mark cannot be read ("
                << ConsolePrompter::plain(mark.error) << "); the move goes on.\n";
        return {};
    }
    if (!mark.set)
        return {};
    QString text =
        QStringLiteral("The firm is marked in use (administrator %1). ").arg(mark.empId) +
        sync::markHolderText(mark.owner, mark.ownerState);
    // The unlock hint is held back while the mark's owner is running, since clearing the mark then
    // would take it from a program that still relies on it.
    if (mark.ownerState != sync::OwnerState::Running)
        text += QStringLiteral(
                    " If nothing works on the firm, 'orvaadmin-cli unlock %1' clears "
                    "the mark.")
                    .arg(QDir::toNativeSeparators(dataDir));
    return ConsolePrompter::plain(text);
}

// Sorts the outcomes by what the user can do: kUsage for a source or target that does not fit,
// kBusy for a firm in use, kFailed for the rest. The switch has no default, so a compiler that
// checks enum switches can point out a status added later; until it gets a case, it ends as
// kFailed.
int exitCodeOf(lw::MoveStatus status) {
    switch (status) {
        case lw::MoveStatus::Moved:
            return kOk;
        case lw::MoveStatus::Unusable:
        case lw::MoveStatus::TargetNotEmpty:
            return kUsage;
        case lw::MoveStatus::InUse:
            return kBusy;
        case lw::MoveStatus::Stopped:
            // A stop caused by a termination request keeps that request's own exit code. Zero
            // means none was recorded, and returning it would make a stopped move look successful.
            return terminationExitCode() != 0 ? terminationExitCode() : kFailed;
        case lw::MoveStatus::NoFirm:
        case lw::MoveStatus::Failed:
            break;
    }
    return kFailed;
}

}  // namespace

int databaseCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption toServer(
        QStringLiteral("to-server"),
        QStringLiteral("move the database into the empty server database CONNECTION (a libpq "
                       "connection string or a service name, without a password)"),
        QStringLiteral("CONNECTION"));
    const QCommandLineOption toFile(
        QStringLiteral("to-file"),
        QStringLiteral("move the database from its server into a new LEDGERWELL.add file"));
    const CommandUsage usage{
        QStringLiteral("database move"),
        QStringLiteral("database move DATADIR (--to-server CONNECTION | --to-file)"),
        QStringLiteral(
            "Moves the firm's Ledgerwell database in DATADIR between its file and a PostgreSQL "
            "server: the dictionary and every table are copied, the row counts compared, and "
            "only then is DATADIR/LEDGERWELL.add switched; the old one stays in DATADIR as "
            "LEDGERWELL-before-move-to-...add. Refused while the firm is in use."),
        {toServer, toFile},
        1,
        1};
    // This comes before the parser for "move" is set up, because the password action has options
    // of its own. mid(1) drops the action word, so the other command sees just its own arguments.
    if (args.value(0) == QStringLiteral("password"))
        return databasePasswordCommand(args.mid(1), ctx);
    QCommandLineParser parser;
    if (args.value(0) != QStringLiteral("move")) {
        // "database --help" is the help of both its actions.
        const QStringList options = args.mid(0, args.indexOf(QStringLiteral("--")));
        // Words after "--" are not options. For "database -- --help" the index is 0, the list is
        // empty and the unknown action is reported. Without a "--" the index is -1, and mid(0, -1)
        // keeps the whole list.
        if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
            // The result of this first help is dropped; the exit code comes from the second one.
            parseCommand(parser, usage, {QStringLiteral("--help")}, ctx);
            ctx.out << "\n";
            return databasePasswordCommand({QStringLiteral("--help")}, ctx);
        }
        ctx.err << "orvaadmin-cli database: "
                << (args.isEmpty() ? QStringLiteral("which action? They are: move, password.")
                                   : QStringLiteral("unknown action \"%1\".").arg(args.first()))
                << "\nUsage: orvaadmin-cli [switches] database move DATADIR (--to-server "
                   "CONNECTION | --to-file)\n"
                   "       orvaadmin-cli [switches] database password [--clear] DATADIR\n"
                   "Try 'orvaadmin-cli database --help'.\n";
        return kUsage;
    }
    if (const std::optional<int> done = parseCommand(parser, usage, args.mid(1), ctx))
        return *done;
    // The two are equal when both options are given or neither is, so one test refuses both cases.
    if (parser.isSet(toServer) == parser.isSet(toFile))
        return usageError(usage, QStringLiteral("give either --to-server CONNECTION or --to-file."),
                          ctx);
    // A connection string of nothing but blanks is refused here, before a request is built from
    // it.
    if (parser.isSet(toServer) && parser.value(toServer).trimmed().isEmpty())
        return usageError(usage, QStringLiteral("--to-server needs a connection string."), ctx);

    // Made absolute once, so that the request, the messages and the unlock hint name the same
    // directory wherever the command was started.
    const QString dataDir = QDir(parser.positionalArguments().first()).absolutePath();
    lw::MoveRequest request;
    request.directory = dataDir;
    request.to = parser.isSet(toServer) ? lw::Backend::Postgres : lw::Backend::Sqlite;
    request.conninfo = parser.value(toServer);
    request.systemPassword = ctx.config.systemAccountPassword;
    // The callbacks capture by reference. That holds because dataDir, headed and the request are
    // locals of this function and outlive the moveDatabase call.
    request.inUse = [&](lw::TmdnConnection& conn) { return markedInUse(conn, dataDir, ctx); };
    // Quiet mode drops the heading and the table lines. Warnings, errors and the closing report
    // are printed all the same.
    const bool quiet = ctx.verbosity == 0;
    bool headed = false;
    request.tableCopied = [&](const QString& table, qint64 rows) {
        if (quiet)
            return;
        // The heading waits for the first copied table, so a move that is refused before copying
        // does not announce a copy.
        if (!headed) {
            ctx.out << "Copying the firm's database in " << QDir::toNativeSeparators(dataDir)
                    << (request.to == lw::Backend::Postgres ? " to the server" : " into a file")
                    << ":\n";
            headed = true;
        }
        // Names are padded to 16 characters and counts to 9, which keeps the columns aligned; a
        // longer value is not cut, it just shifts its line.
        ctx.out << "  " << table.leftJustified(16) << " " << QString::number(rows).rightJustified(9)
                << (rows == 1 ? " row" : " rows") << "\n";
        ctx.out.flush();
    };
    // Installed before the move starts, so that a request to stop that arrives during the copy can
    // be seen through stopRequested.
    installTerminationHandler();
    request.stopRequested = [] { return terminationRequested(); };

    const lw::MoveResult result = lw::moveDatabase(request);
    // Any status but Moved ends here, so the report below may rely on the row counts and the
    // backup file of a finished move.
    if (result.status != lw::MoveStatus::Moved) {
        ctx.err << result.message << "\n";
        return exitCodeOf(result.status);
    }
    if (result.textsWithoutNul > 0)
        ctx.err << "Warning! " << result.textsWithoutNul
                << " text value(s) held NUL characters, which a server cannot keep; they were "
                   "copied without them, as the program stores them there.\n";
    const QString live = QDir(dataDir).filePath(lw::dictionaryFileName());
    ctx.out << "Copied " << result.tables << " tables with " << result.rows
            << " rows; every table's row count matches.\n";
    // The two directions leave different things behind. After a move to a file the old data also
    // remains on the server, and the user is told to drop it.
    if (request.to == lw::Backend::Postgres)
        ctx.out << QDir::toNativeSeparators(live) << " now names the server database; the "
                << "database file is kept as " << QDir::toNativeSeparators(result.backupFile)
                << ".\n";
    else
        ctx.out << QDir::toNativeSeparators(live) << " is now the database file; the file that "
                << "named the server is kept as " << QDir::toNativeSeparators(result.backupFile)
                << ", and the server database still holds the old copy until you drop it.\n";
    return kOk;
}

}  // namespace orva::cli
