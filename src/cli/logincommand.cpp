#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/clock.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "settings/firmsettings.h"
#include "sync/login.h"
#include "sync/zelktabs.h"

namespace orva::cli {

int loginCommand(const QStringList& args, CliContext& ctx) {
    if (args.size() != 2) {
        ctx.err << "Usage: orvaadmin-cli login DATADIR LOGIN   (the password is read from the "
                   "terminal)\n";
        return kUsage;
    }
    SingleInstance lock(ctx.settingsDir);
    if (const int refused = lockSettings(lock, ctx))
        return refused;
    if (interactiveTerminal())
        ctx.err << "Password: ";
    ctx.err.flush();
    const QString password = ctx.readPassword();

    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    sync::LoginState state;
    const sync::LoginOutcome outcome =
        sync::TryLogin(module, store, args[0], args[1], password, &state);
    module.CloseFirmDatabase();
    if (module.fatal().requested) {
        ctx.err << module.fatal().reason << "\n";
        return kFailed;
    }
    if (outcome == sync::LoginOutcome::SettingsUnusable)
        return kConfiguration;
    if (outcome != sync::LoginOutcome::Success)
        return outcome == sync::LoginOutcome::FirmLimit ? kBusy : kFailed;
    if (!store.SaveFirmSettings()) {
        ctx.err << "The settings could not be saved: " << store.errorString() << "\n";
        return kFailed;
    }
    ctx.out << "Recorded " << state.firmName << " " << state.firmKey << " (" << state.dataDirectory
            << ") for " << state.loginName << "\n";
    return kOk;
}

}  // namespace orva::cli
