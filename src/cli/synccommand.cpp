#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/clock.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "platform/termination.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/syncrun.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace orva::cli {

namespace {
const QString kConfirm = QStringLiteral(
    "Continuing with this process will send refreshed validation information to\r\nthe Internet server "
    "and download any available transactions for this firm.\r\n\r\nAre you sure you want to continue "
    "with this process?");

// Says why the mark could not be set and gives the exit code: refused while someone else
// holds it or the database is locked, failed when the database cannot be used.
int refuseMark(const sync::TdmlZelkTabs& module, Prompter& prompter, const QString& firm, CliContext& ctx) {
    const sync::MarkOutcome& o = module.administratorMarkOutcome();
    prompter.showMessage(sync::markRefusalText(o), QStringLiteral("Error"));
    if (o.result == sync::MarkResult::HeldByOther) {
        const sync::OwnerState state = sync::judgeOwner(o.owner);
        ctx.err << sync::markHolderText(o.owner, state) << "\n";
        if (state != sync::OwnerState::Running)
            ctx.err << "If nobody is working on this firm, 'orvaadmin-cli unlock " << firm << "' clears the mark.\n";
    }
    return o.result == sync::MarkResult::HeldByOther || o.result == sync::MarkResult::Locked ? kBusy : kFailed;
}

QString signalName(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : signal == SIGTERM ? QStringLiteral("SIGTERM")
                                                                             : QStringLiteral("a stop request");
}

}  // namespace

int syncCommand(const QStringList& args, CliContext& ctx) {
    QStringList rest = takeAnswerFlags(args, ctx);
    const bool silent = rest.removeAll(QStringLiteral("--silent")) > 0;
    if (rest.size() != 1) {
        ctx.err << "Usage: orvaadmin-cli sync FIRM [--yes|--no] [--silent]\n";
        return kUsage;
    }
    SingleInstance lock(ctx.settingsDir);
    if (const int refused = lockSettings(lock, ctx))
        return refused == kBusy ? kBusy : kConfiguration;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;
    const int position = findRecordedFirm(store, rest.first());
    if (position < 0) {
        ctx.err << "No recorded firm matches \"" << rest.first() << "\".\n";
        return kUsage;
    }
    const QString key = store.keyAt(FirmSection::IDDirectory, position);
    const QString dataDir = entryValue(store.entries(FirmSection::IDDirectory)[position]);

    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    module.setDebugMode(ctx.values.debugMode);
    sync::TSyncRun run(module, store, ctx.values, ctx.settingsDir);
    run.setLoginName(store.GetFirmEntry(key, FirmSection::IDUser));

    if (store.firmCount() > kMaxFirms) {
        prompter.showMessage(QStringLiteral("There is a limit of 10 firms for an account."), QStringLiteral("Error"));
        return kBusy;
    }
    if (!openFirm(module, dataDir, ctx))
        return kFailed;
    module.ReadUserInfo(store.GetFirmEntry(key, FirmSection::IDUser));
    QString reason;
    if (silent) {
        // Unattended: the product's lock is waited out for a while before the run gives up.
        for (int check = 1; !module.CheckDatabaseLock(&reason) && check < 5; ++check)
            module.sleeper().sleepMs(60'000);
    }
    if (!module.CheckDatabaseLock(&reason)) {
        if (!silent)
            prompter.showMessage(reason + QStringLiteral(" You can try the synchronization at a later time."),
                                 QStringLiteral("Orva Administration"));
        module.state().messageType = u'E';
        module.LogException(QStringLiteral("sync"), reason);
        ctx.err << reason << "\n";
        return kBusy;
    }
    if (!silent && !prompter.askYesNo(kConfirm, QStringLiteral("Confirm"))) {
        ctx.err << "No run was started.\n";
        return kOk;
    }
    // From here on SIGINT or SIGTERM end the run at its next stop point and the mark is still
    // released; before, they end the program at once, which then holds nothing.
    installTerminationHandler();
    module.setStopRequest([] { return terminationRequested(); });
    if (!module.SetAdministratorInUse(true))
        return refuseMark(module, prompter, rest.first(), ctx);
    QString error;
    bool ok = false;
    if (!terminationRequested()) {
        try {
            ok = run.RunSync(position, silent, ctx.values.forcedTimeFile.isEmpty() || silent
                                                   ? QString()
                                                   : ctx.values.forcedTimeFile);
        } catch (const std::exception& e) {
            ctx.err << e.what() << "\n";
        }
    }
    if (!module.ZelkWin().isConnected())
        module.OpenFirmDatabase(dataDir, &error);  // a silent run closes it; the mark must go
    const bool released = module.SetAdministratorInUse(false);
    if (!released)
        ctx.err << "Warning! The in-use mark was not released: "
                << sync::markRefusalText(module.administratorMarkOutcome()) << " 'orvaadmin-cli unlock "
                << rest.first() << "' clears it.\n";
    module.CloseFirmDatabase();
    const QString logPath = module.syncLog().logFilePath();
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            ctx.out << QString::fromUtf8(log.readAll());
    }
    if (terminationRequested()) {
        ctx.err << "Stopped by " << signalName(terminationSignal())
                << (released ? "; the in-use mark was released.\n" : ".\n");
        return terminationExitCode() != 0 ? terminationExitCode() : kFailed;
    }
    return ok ? kOk : kFailed;
}

}  // namespace orva::cli
