/*
 * Runs one synchronisation of a recorded firm and turns its outcome into messages and an exit
 * code. syncCommand makes sure the run can be confirmed, takes the settings lock, and only then
 * loads the store and looks the firm up. Prompter, engine module and options are joined in a
 * SyncNow action, whose status decides what follows: some outcomes return at once, the others go
 * on to the report of the mark, the log and a possible stop signal.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/clock.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "platform/termination.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace orva::cli {

namespace {
// Says why the mark could not be set and gives the exit code: refused while someone else
// holds it or the database is locked, failed when the database cannot be used.
int refuseMark(const sync::TdmlZelkTabs& module, Prompter& prompter, bool silent,
               const QString& firm, CliContext& ctx) {
    // The details come from the module, not from the SyncNow outcome, so the module must still
    // hold the result of the refused attempt.
    const sync::MarkOutcome& o = module.administratorMarkOutcome();
    if (silent)  // shown already when not
        prompter.showMessage(sync::markRefusalText(o), QStringLiteral("Error"));
    if (o.result == sync::MarkResult::HeldByOther) {
        const sync::OwnerState state = sync::judgeOwner(o.owner);
        ctx.err << ConsolePrompter::plain(sync::markHolderText(o.owner, state)) << "\n";
        // The hint is left out while the owner is judged to be running: clearing its mark would
        // let a second synchronisation start beside it.
        if (state != sync::OwnerState::Running)
            ctx.err << "If nobody is working on this firm, 'orvaadmin-cli unlock " << firm
                    << "' clears the mark.\n";
    }
    return o.result == sync::MarkResult::HeldByOther || o.result == sync::MarkResult::Locked
               ? kBusy
               : kFailed;
}

QString signalName(int signal) {
    // Any other number, 0 included, falls through to the neutral wording.
    return signal == SIGINT    ? QStringLiteral("SIGINT")
           : signal == SIGTERM ? QStringLiteral("SIGTERM")
                               : QStringLiteral("a stop request");
}

}  // namespace

int syncCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption silentOption(
        QStringLiteral("silent"),
        QStringLiteral("run as the schedule would, unattended: no question, outcomes to the log"));
    const CommandUsage usage{
        QStringLiteral("sync"),
        QStringLiteral("sync FIRM [--yes|--no] [--silent]"),
        QStringLiteral("Synchronises a recorded firm (position, firm key or data directory) with "
                       "the server.\nThe run is confirmed first: on the terminal, or by --yes."),
        {silentOption},
        1,
        1,
        true};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    const bool silent = parser.isSet(silentOption);
    const QString which = parser.positionalArguments().first();
    // From a script or cron job nobody can answer the question: a run that silently does
    // nothing would look like a success.
    if (!silent && ctx.answers == 0 && !interactiveTerminal())
        return usageError(usage,
                          QStringLiteral("there is no terminal to confirm the run on; pass --yes "
                                         "to synchronise without asking (or --silent to run as "
                                         "the schedule does)."),
                          ctx);
    // Taken before the store is loaded, so the settings are read under the lock. Declared ahead of
    // store, module and action, it also outlives them on each return path.
    SingleInstance lock(ctx.settingsDir);
    // Zero means the lock was taken; any other value is the exit code. loadRecordedFirm below
    // follows the same convention.
    if (const int refused = lockSettings(lock, ctx, QStringLiteral("no run was started")))
        return refused;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    RecordedFirm firm;
    if (const int missing = loadRecordedFirm(store, which, ctx, &firm))
        return missing;

    // Questions and messages go to the error stream, which leaves the output stream to the run's
    // log. In the preface set below, the server is cut to the first three parts between slashes
    // (scheme, an empty part, host), so the path of the download address is not shown.
    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    prompter.setQuiet(ctx.verbosity == 0);
    // The product's question names neither: a run against the wrong firm or server must be
    // recognisable before it is confirmed.
    prompter.setQuestionPreface(QStringLiteral("Firm: %1 (%2)\nServer: %3")
                                    .arg(store.GetFirmEntry(firm.key, FirmSection::IDFirm),
                                         QDir::toNativeSeparators(firm.dataDir),
                                         ctx.values.target.urlDownload.section(u'/', 0, 2)));
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    module.setDebugMode(ctx.values.debugMode);
    module.setProxy(ctx.proxy);
    sync::SyncNowOptions options;
    options.unattended = silent;
    options.forcedAnswerFile = ctx.values.forcedTimeFile;
    options.loginName = store.GetFirmEntry(firm.key, FirmSection::IDUser);
    // From here on SIGINT or SIGTERM end the run at its next stop point and the mark is still
    // released; before, they end the program at once, which then holds nothing.
    options.confirmed = [&module] {
        // The callback refers to the module by reference, so the module must stay declared before
        // the action that receives these options.
        installTerminationHandler();
        module.setStopRequest([] { return terminationRequested(); });
    };
    // The options are moved from here and must not be read afterwards.
    sync::SyncNow action(module, store, ctx.values, ctx.settingsDir, std::move(options));
    const sync::SyncNowOutcome outcome = action.syncFirm(firm.position);
    // Cases that return inside the switch skip the report below. The last three leave it, because
    // a log, an unreleased mark or a stop signal may still have to be told.
    switch (outcome.status) {
        case sync::SyncNowStatus::Busy:
            return kBusy;
        case sync::SyncNowStatus::TooManyFirms:
            if (silent)  // the log has it; whoever started the command is told as well
                prompter.showMessage(outcome.reason, QStringLiteral("Error"));
            return kBusy;
        case sync::SyncNowStatus::NoDatabase:
        case sync::SyncNowStatus::NoFirmRecord:
            reportUnopenedFirm(outcome.status == sync::SyncNowStatus::NoDatabase
                                   ? sync::FirmOpening::NoDatabase
                                   : sync::FirmOpening::NoFirmRecord,
                               firm.dataDir, outcome.reason, ctx);
            return kFailed;
        case sync::SyncNowStatus::Locked:
            ctx.err << ConsolePrompter::plain(outcome.reason) << "\n";
            return kBusy;
        case sync::SyncNowStatus::Declined:
            ctx.err << "No run was started.\n";
            // Answering no is a choice, not a failure, so a script sees success.
            return kOk;
        case sync::SyncNowStatus::MarkRefused:
            // The firm is passed as the user typed it, so that the suggested unlock command can be
            // repeated word for word.
            return refuseMark(module, prompter, silent, which, ctx);
        case sync::SyncNowStatus::Synchronised:
        case sync::SyncNowStatus::RunFailed:
        case sync::SyncNowStatus::NotStarted:
            break;
    }
    if (!outcome.reason.isEmpty())
        ctx.err << ConsolePrompter::plain(outcome.reason) << "\n";
    // This is a warning only: a run that synchronised still ends with kOk although its mark stayed
    // behind.
    if (!outcome.released)
        ctx.err << "Warning! The in-use mark was not released: "
                << ConsolePrompter::plain(sync::markRefusalText(module.administratorMarkOutcome()))
                << " 'orvaadmin-cli unlock " << which << "' clears it.\n";
    const QString logPath = module.syncLog().logFilePath();
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        // A log that cannot be opened is left out; the exit code does not depend on it.
        if (log.open(QIODevice::ReadOnly))
            ctx.out << QString::fromUtf8(log.readAll());
    }
    // Looked at before the status, so a signal that arrived during the run decides the exit code
    // even when the status is Synchronised.
    if (terminationRequested()) {
        ctx.err << "Stopped by " << signalName(terminationSignal())
                << (outcome.released ? "; the in-use mark was released.\n" : ".\n");
        // A code of 0 would pass for success, so kFailed takes its place.
        return terminationExitCode() != 0 ? terminationExitCode() : kFailed;
    }
    return outcome.status == sync::SyncNowStatus::Synchronised ? kOk : kFailed;
}

}  // namespace orva::cli
