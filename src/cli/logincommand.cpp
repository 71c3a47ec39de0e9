#include "cli/commandparser.h"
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
    const CommandSpec spec{
        QStringLiteral("login"),
        QStringLiteral("login DATADIR LOGIN"),
        QStringLiteral("Checks an administrator's login to the firm in DATADIR and records the "
                       "firm.\nThe password is read from the terminal without echo, else as one "
                       "line from standard input."),
        {},
        2,
        2};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, spec, args, ctx))
        return *done;
    const QStringList words = parser.positionalArguments();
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
        sync::TryLogin(module, store, words[0], words[1], password, &state);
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
        return kConfiguration;
    }
    ctx.out << "Recorded " << state.firmName << " " << state.firmKey << " (" << state.dataDirectory
            << ") for " << state.loginName << "\n";
    return kOk;
}

}  // namespace orva::cli
