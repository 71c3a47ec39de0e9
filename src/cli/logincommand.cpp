#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "datalayer/datadir.h"
#include "platform/clock.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/login.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFileInfo>

namespace orva::cli {

namespace {

// A firm key names one firm; recorded again from another directory it would silently take
// the firm's schedule and runs there (a copy of the data, a restored backup). Nothing when
// the login is to be recorded; otherwise the exit code, everything said already.
std::optional<int> confirmMovedFirm(const FirmSettingsStore& recorded,
                                    const sync::LoginState& state, ConsolePrompter& prompter,
                                    CliContext& ctx) {
    const QString before = recorded.GetFirmEntry(state.firmKey, FirmSection::IDDirectory);
    if (before.isEmpty() || AddBackslash(QDir::cleanPath(before))
                                    .compare(AddBackslash(QDir::cleanPath(state.dataDirectory)),
                                             Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const QString what =
        QStringLiteral("The firm %1 (%2) is already recorded for the data directory %3.")
            .arg(state.firmName, state.firmKey, QDir::toNativeSeparators(before));
    if (ctx.answers == 0 && !interactiveTerminal()) {
        ctx.err << what << "\nNothing was recorded. Pass --yes to record it for "
                << QDir::toNativeSeparators(state.dataDirectory)
                << " instead, or 'orvaadmin-cli remove " << state.firmKey
                << "' to remove the old record first.\n";
        return kUsage;
    }
    if (prompter.askYesNo(what + QStringLiteral("\nRecord it for %1 instead?")
                                     .arg(QDir::toNativeSeparators(state.dataDirectory)),
                          QString()))
        return std::nullopt;
    ctx.err << "Nothing was recorded.\n";
    return kOk;
}

}  // namespace

int loginCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("login"),
        QStringLiteral("login DATADIR LOGIN [--yes|--no]"),
        QStringLiteral("Checks an administrator's login to the firm in DATADIR and records the "
                       "firm.\nThe password is read on the terminal without echo, else as one "
                       "line from standard input.\nA firm already recorded for another "
                       "directory is moved only after asking (or with --yes)."),
        {},
        2,
        2,
        true};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    const QStringList words = parser.positionalArguments();
    SingleInstance lock(ctx.settingsDir);
    if (const int refused = lockSettings(lock, ctx))
        return refused;
    // Nobody should type a password only to learn that the settings cannot take the firm, or
    // that the directory was mistyped. The settings as recorded before this login also tell
    // whether it would move a firm.
    FirmSettingsStore recorded(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(recorded, ctx))
        return kConfiguration;
    // The login's own checks say the same again for a directory that changes meanwhile. (A
    // path too long for the product is left to the login, which says so.)
    const QFileInfo dir(words[0].trimmed());
    const bool tooLong = StripBackslash(words[0]).size() > 68;
    if (!tooLong && !dir.isDir()) {
        ctx.err << "This directory does not exist: " << QDir::toNativeSeparators(words[0]) << "\n";
        return kFailed;
    }
    if (!tooLong && !QFileInfo::exists(QDir(dir.filePath()).filePath(lw::dictionaryFileName()))) {
        ctx.err << "This directory does not contain Meridane Ledgerwell data: "
                << QDir::toNativeSeparators(dir.absoluteFilePath()) << "\n";
        return kFailed;
    }
    ctx.err.flush();
    const SecretLine typed = ctx.readPassword(QStringLiteral("Password: "));
    if (typed.stoppedBy != 0) {
        ctx.err << "Stopped; nothing was recorded.\n";
        return 128 + typed.stoppedBy;
    }
    const QString& password = typed.text;
    if (password.isEmpty()) {
        ctx.err << "No password was given (an empty line or no input); nothing was recorded.\n";
        return kUsage;
    }

    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    prompter.setQuiet(ctx.verbosity == 0);
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    sync::LoginState state;
    const sync::LoginOutcome outcome =
        sync::TryLogin(module, store, words[0], words[1], password, &state);
    module.CloseFirmDatabase();
    if (module.fatal().requested) {
        ctx.err << ConsolePrompter::plain(module.fatal().reason) << "\n";
        return kFailed;
    }
    if (outcome == sync::LoginOutcome::SettingsUnusable)
        return kConfiguration;
    if (outcome != sync::LoginOutcome::Success)
        return outcome == sync::LoginOutcome::FirmLimit ? kBusy : kFailed;
    if (const std::optional<int> kept = confirmMovedFirm(recorded, state, prompter, ctx))
        return *kept;
    if (!store.SaveFirmSettings()) {
        reportUnsaved(store, ctx);
        return kConfiguration;
    }
    ctx.out << "Recorded " << state.firmName << " " << state.firmKey << " (" << state.dataDirectory
            << ") for " << state.loginName << "\n";
    return kOk;
}

}  // namespace orva::cli
