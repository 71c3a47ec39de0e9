#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/clock.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/syncrun.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>

namespace orva::cli {

namespace {
const QString kConfirm = QStringLiteral(
    "Continuing with this process will send refreshed validation information to\r\nthe Internet server "
    "and download any available transactions for this firm.\r\n\r\nAre you sure you want to continue "
    "with this process?");

}  // namespace

int syncCommand(const QStringList& args, CliContext& ctx) {
    QStringList rest = args;
    const bool silent = rest.removeAll(QStringLiteral("--silent")) > 0;
    if (rest.removeAll(QStringLiteral("--yes")) > 0)
        ctx.answers = 1;
    if (rest.removeAll(QStringLiteral("--no")) > 0)
        ctx.answers = 2;
    if (rest.size() != 1) {
        ctx.err << "Usage: orvaadmin-cli sync FIRM [--yes|--no] [--silent]\n";
        return kUsage;
    }
    SingleInstance lock(ctx.settingsDir);
    if (!lockSettings(lock, ctx))
        return kBusy;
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
    if (!module.SetAdministratorInUse(true)) {
        prompter.showMessage(QStringLiteral("The Ledgerwell database is currently in use. \rPlease try later or login "
                                            "to Ledgerwell as a Supervisor and reset the user if the message is in error."),
                             QStringLiteral("Error"));
        return kBusy;
    }
    QString error;
    bool ok = false;
    try {
        ok = run.RunSync(position, silent, ctx.values.forcedTimeFile.isEmpty() || silent
                                               ? QString()
                                               : ctx.values.forcedTimeFile);
    } catch (const std::exception& e) {
        ctx.err << e.what() << "\n";
    }
    if (!module.ZelkWin().isConnected())
        module.OpenFirmDatabase(dataDir, &error);  // a silent run closes it; the mark must go
    module.SetAdministratorInUse(false);
    module.CloseFirmDatabase();
    const QString logPath = module.syncLog().logFilePath();
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            ctx.out << QString::fromUtf8(log.readAll());
    }
    return ok ? kOk : kFailed;
}

}  // namespace orva::cli
