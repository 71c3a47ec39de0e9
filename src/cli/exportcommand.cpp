/*
 * Writes a firm's synchronisation XML files to a local directory instead of uploading them.
 * exportCommand opens the firm through a TdmlZelkTabs module, looks up its selection criteria in
 * the settings by the firm's key, and hands both to ExportSelection, which ExportAllTables uses
 * for the tables. The firm must be open before the lookup, because the key comes from the module's
 * state. Results go to standard output, errors and warnings to standard error.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "settings/firmsettings.h"
#include "sync/exporttables.h"
#include "sync/zelktabs.h"

#include <QDir>

namespace orva::cli {

namespace {
// Gives the index of the first entry whose key matches, ignoring case, or -1 when the firm is not
// recorded. The index is what ExportSelection takes to find the firm's settings.
int positionOf(const FirmSettingsStore& store, const QString& firmKey) {
    const QStringList& list = store.entries(FirmSection::IDLastSynch);
    for (int i = 0; i < list.size(); ++i)
        if (entryKey(list[i]).compare(firmKey, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
}  // namespace

int exportCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption outOption(
        QStringLiteral("out"),
        QStringLiteral("write the files to DIR (default ./orvaadmin-export)"),
        QStringLiteral("DIR"), QStringLiteral("orvaadmin-export"));
    const CommandUsage usage{
        QStringLiteral("export"),
        QStringLiteral("export DATADIR [--out DIR]"),
        QStringLiteral("Writes the XML files that a synchronisation would upload for the firm in "
                       "DATADIR."),
        {outOption},
        1,
        1};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    const QString outDir = parser.value(outOption);
    // Leaving out --out gives the default, so an empty value means that it was passed as such, as
    // in --out "".
    if (outDir.isEmpty())
        return usageError(usage, QStringLiteral("--out needs a directory."), ctx);
    const QString dataDir = parser.positionalArguments().first();
    // mkpath also creates missing parents and succeeds when the directory exists. Doing it first
    // means a bad target is reported before the firm is opened.
    if (!QDir().mkpath(outDir)) {
        ctx.err << "Cannot create the directory " << outDir << ".\n";
        return kFailed;
    }

    // The answer is cast by number, so the type of ctx.answers must keep the same order as
    // ConsolePrompter::Answers: Ask 0, Yes 1, No 2.
    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), stderrIsTerminal());
    prompter.setQuiet(ctx.verbosity == 0);
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, SystemClock::instance(),
                              SystemSleeper::instance());
    module.setDebugMode(ctx.values.debugMode);
    if (!module.CheckDataVersion(dataDir))
        return kFailed;
    if (!openFirm(module, dataDir, ctx))
        return kFailed;

    // The firm's own selection criteria when it is recorded here, else none.
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;
    const QString firmKey = module.state().firmId;
    const int position = positionOf(store, firmKey);
    // An unrecorded firm is still exported. The store is cleared so that another firm's criteria
    // cannot be applied to it, and the -1 is raised to 0 below to give a valid index.
    if (position < 0) {
        ctx.err
            << "The firm is not recorded in the settings: exporting without selection criteria.\n";
        store.ClearFirmSettings();
    }

    // Warnings are logged as they occur and also collected here, so they can be repeated together
    // after the results.
    QStringList warnings;
    auto logWarning = sync::warningLogger(module);
    sync::ExportSelection selection(module.ZelkWin(), store, firmKey, std::max(position, 0),
                                    lw::FirmOptions::fromBytes(module.state().firmOptions), firmKey,
                                    [&](const QString& text) {
                                        warnings << text;
                                        logWarning(text);
                                    });
    // Without a download there is no server flag: the local one stands in for it.
    selection.setServerRefreshFlag(selection.ReadLocalRefreshFlag());

    const QList<sync::TableExportResult> results = sync::ExportAllTables(
        module, selection, QDir(outDir).absolutePath(), ctx.config.accountNumber);
    // A single blank is not empty, so setStatus does not ignore it; it ends a progress bar still
    // open before the results are printed.
    prompter.setStatus(QStringLiteral(" "), false);
    int failed = 0;
    // One failed table does not hide the others: each result is reported, and a single failure is
    // enough for kFailed at the end.
    for (const sync::TableExportResult& r : results) {
        if (r.error.isEmpty()) {
            ctx.out << r.file << "\t" << r.rows << " rows\n";
        } else {
            ctx.err << r.table << ": " << ConsolePrompter::plain(r.error) << "\n";
            ++failed;
        }
    }
    ctx.out << "Client action: " << selection.clientAction() << "\n";
    for (const QString& w : warnings) ctx.err << "Warning: " << ConsolePrompter::plain(w) << "\n";
    module.CloseFirmDatabase();
    return failed == 0 ? kOk : kFailed;
}

}  // namespace orva::cli
