/*
 * Clears a firm's in-use mark by hand. firmDirectory turns the argument into a data directory, the
 * module opens that firm and reads its mark, and after a confirmed question the mark is cleared
 * and the act is logged. unlockCommand itself takes no settings lock, unlike the sync command.
 * Between reading and clearing the mark may change, so the result of the clearing is examined
 * again.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "datalayer/datadir.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "settings/firmsettings.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFileInfo>

namespace orva::cli {

namespace {
// A recorded firm (position, key or directory), or any data directory.
QString firmDirectory(const QString& which, CliContext& ctx, int* refused) {
    // A directory that contains a dictionary file is taken first, without loading the settings. An
    // argument of 2 therefore means the folder named 2 in the current directory if that folder
    // holds a dictionary, and the second meaning, a recorded position, only otherwise.
    if (QFileInfo::exists(QDir(which).filePath(lw::dictionaryFileName())))
        return which;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx)) {
        *refused = kConfiguration;
        return {};
    }
    const int position = findRecordedFirm(store, which);
    if (position < 0) {
        ctx.err << "No recorded firm matches \"" << which
                << "\", and it is no Ledgerwell data directory. 'orvaadmin-cli firms' lists the "
                   "recorded firms.\n";
        *refused = kUsage;
        return {};
    }
    // The position found for the firm also selects its entry in the directory section.
    return entryValue(store.entries(FirmSection::IDDirectory)[position]);
}

// Used for both the log entry and the final message, so the two name the owner alike.
QString setBy(const std::optional<sync::MarkOwner>& owner) {
    return owner ? QStringLiteral("set by ") + sync::describeOwner(*owner)
                 : QStringLiteral("set without an owner record");
}
}  // namespace

int unlockCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("unlock"),
        QStringLiteral("unlock FIRM [--yes|--no]"),
        QStringLiteral("Clears the in-use mark of a firm (recorded: position, firm key or data "
                       "directory; or any data directory) after asking, e.g. one left by a run "
                       "that was killed."),
        {},
        1,
        1,
        true};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    // firmDirectory writes this only when it fails, so it has to start as kOk; the returned path
    // is not tested.
    int refused = kOk;
    const QString dataDir = firmDirectory(parser.positionalArguments().first(), ctx, &refused);
    if (refused != kOk)
        return refused;

    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    prompter.setQuiet(ctx.verbosity == 0);
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    // The firm must be open before its name and its mark can be read from the module.
    if (!openFirm(module, dataDir, ctx))
        return kFailed;
    const QString firm =
        QStringLiteral("%1 (%2)").arg(module.state().firmName, QDir::toNativeSeparators(dataDir));
    // Three results are kept apart: a mark that cannot be read is a failure, one that is not set
    // is a success with nothing to do, and only a set one leads to the question.
    const sync::MarkState mark = module.readAdministratorMark();
    if (!mark.readable) {
        ctx.err << ConsolePrompter::plain(mark.error) << "\n";
        return kFailed;
    }
    if (!mark.set) {
        // An owner record without its mark must not vouch for a mark someone sets later.
        if (mark.owner)
            module.clearAdministratorMark(mark.owner);
        ctx.out << "The in-use mark of " << firm << " is not set; there is nothing to clear.\n";
        return kOk;
    }

    QString question =
        QStringLiteral("Clear the in-use mark of %1, administrator %2?\r").arg(firm, mark.empId) +
        sync::markHolderText(mark.owner, mark.ownerState);
    // A running owner does not prevent the clearing; the user is told the consequence and decides.
    if (mark.ownerState == sync::OwnerState::Running)
        question +=
            QStringLiteral("\rClearing it lets another synchronisation start beside that one.");
    if (!prompter.askYesNo(question, QStringLiteral("Confirm"))) {
        ctx.err << "Nothing was changed.\n";
        return kOk;
    }
    // The owner read before the question is handed back in. If that run ended and another one set
    // its own mark while the question waited, the result is Changed and the new mark stays.
    if (!module.clearAdministratorMark(mark.owner)) {
        const sync::MarkOutcome& o = module.administratorMarkOutcome();
        // Someone else reached the same goal first, so this counts as success.
        if (o.result == sync::MarkResult::NotSet) {
            ctx.out << "The in-use mark of " << firm
                    << " was cleared meanwhile; nothing was changed.\n";
            return kOk;
        }
        ctx.err << ConsolePrompter::plain(sync::markRefusalText(o)) << "\n";
        // Shows the owner found now, not the one named in the question.
        if (o.result == sync::MarkResult::Changed)
            ctx.err << ConsolePrompter::plain(
                           sync::markHolderText(o.owner, sync::judgeOwner(o.owner)))
                    << "\n";
        return o.result == sync::MarkResult::Changed || o.result == sync::MarkResult::Locked
                   ? kBusy
                   : kFailed;
    }
    // Built from the state read before the clearing, which still knows the administrator and the
    // owner.
    const QString done =
        QStringLiteral("The in-use mark of administrator %1 (%2) was cleared by hand.")
            .arg(mark.empId, setBy(mark.owner));
    // Only this entry is logged with type W; E is put back so that later entries do not carry it.
    module.state().messageType = u'W';
    module.LogException(QStringLiteral("unlock"), done);
    module.state().messageType = u'E';
    module.CloseFirmDatabase();
    ctx.out << "Cleared the in-use mark of " << firm << ", administrator " << mark.empId << " ("
            << setBy(mark.owner) << ").\n";
    return kOk;
}

}  // namespace orva::cli
