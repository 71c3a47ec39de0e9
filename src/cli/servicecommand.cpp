/*
 * Runs the scheduled synchronisations in one long-lived process until a stop is requested.
 * serviceCommand takes the settings lock, installs the termination handler and loads the store,
 * then hands over to runServiceLoop, which computes the due times, reports them and alternates
 * between a timer tick and a pause. Clock, sleeper and stop check are passed in, so the loop
 * itself does not depend on real time or signals. The lock is held for as long as the loop runs.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "cli/serviceloop.h"
#include "platform/clock.h"
#include "platform/journalline.h"
#include "platform/singleinstance.h"
#include "platform/termination.h"
#include "settings/firmsettings.h"
#include "sync/zelktabs.h"
#include "ui/autosync.h"
#include "ui/schedule.h"

#include <QThread>

namespace orva::cli {

namespace {
// Pause between two ticks, counted from the end of a tick, so a long run pushes the next check
// back.
constexpr int kTickMs = 5000;
// Upper bound of one sleep, and so roughly the longest a stop request goes unnoticed while
// waiting.
constexpr int kSliceMs = 100;

// Waits in short slices so a stop request ends a lock wait at once; a run itself is never
// interrupted.
class StoppableSleeper : public Sleeper {
public:
    // The last slice is shortened to fit: 250 ms is slept as 100, 100 and 50. Zero or a negative
    // value returns at once. Callers cannot tell an early return from a full wait and must check
    // for the stop themselves.
    void sleepMs(int ms) override {
        for (int waited = 0; waited < ms && !terminationRequested(); waited += kSliceMs)
            QThread::msleep(static_cast<unsigned long>(std::min(kSliceMs, ms - waited)));
    }
};
}  // namespace

int serviceCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("service"),
        QStringLiteral("service"),
        QStringLiteral("Runs scheduled synchronisations until SIGTERM or Ctrl+C, one line per "
                       "attempt on standard error."),
        {},
        0,
        0};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    SingleInstance instance(ctx.settingsDir);
    if (const int refused =
            lockSettings(instance, ctx, QStringLiteral("the service does not start")))
        return refused;
    // Installed before the loop, whose stop check polls terminationRequested().
    installTerminationHandler();
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;

    // The same sleeper serves the module's waits and the pause between ticks, so a stop request
    // shortens both.
    StoppableSleeper sleeper;
    return runServiceLoop(ctx, store, SystemClock::instance(), sleeper,
                          [] { return terminationRequested(); });
}

// Returns only after stopRequested() has become true, and then with kOk; a failed attempt is
// reported and does not end the loop. The store must already be loaded.
int runServiceLoop(CliContext& ctx, FirmSettingsStore& store, Clock& clock, Sleeper& sleeper,
                   const std::function<bool()>& stopRequested) {
    // Nobody is there to answer, so the prompter is set to No and is told that it has no terminal.
    ConsolePrompter prompter(ctx.err, ConsolePrompter::Answers::No, false, false);
    sync::TdmlZelkTabs module(ctx.config, ctx.settingsDir, prompter, clock, sleeper);
    module.setDebugMode(ctx.values.debugMode);
    module.setProxy(ctx.proxy);
    ui::NextDueTable table;
    // The table must be filled before the startup report below reads it and before the first tick
    // uses it.
    table.RecomputeDueTimes(store, -1, clock.now());
    ui::AutoSyncTick tick(module, store, table, ctx.values, ctx.settingsDir);
    tick.setStopCheck(stopRequested);
    // The journal stamps every line itself; a terminal or a log file needs the time here.
    const bool journal = writesToJournal(fileno(stderr));
    // The lambda captures by reference, so ctx, clock and journal must outlive tick; as parameters
    // and an earlier local they do.
    tick.setAttemptReporter([&](const ui::TickAttempt& a) {
        const QString stamp =
            journal ? QString() : clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
        // Only this exact outcome text counts as information; any other wording is logged with
        // error priority.
        const LinePriority priority =
            a.outcome == QStringLiteral("synchronised") ? LinePriority::Info : LinePriority::Error;
        ctx.err << journalText(priority,
                               QStringLiteral("%1firm %2 %3 (%4): %5\n")
                                   .arg(stamp)
                                   .arg(a.position + 1)
                                   .arg(a.firmKey, a.directory, a.outcome),
                               journal);
        // The stream is buffered, and without the flush a line could stay unseen while the service
        // waits.
        ctx.err.flush();
    });
    QString started = QStringLiteral(
                          "Service started for %1 firm(s); stop it with SIGTERM or "
                          "Ctrl+C.\n")
                          .arg(store.firmCount());
    // Which firm runs when, so a wrong schedule shows at once rather than by a missing run.
    // By the schedule section's positions, as the ticks go through the firms.
    const int scheduled = static_cast<int>(store.entries(FirmSection::IDSchedule).size());
    // The directory is looked up by key rather than by i, so it belongs to the right firm even if
    // the sections are ordered differently.
    for (int i = 0; i < scheduled; ++i) {
        const QString key = store.keyAt(FirmSection::IDSchedule, i);
        const QDateTime due = table.dueTime(i);
        started += QStringLiteral("firm %1 %2 (%3): %4\n")
                       .arg(i + 1)
                       .arg(key, store.GetFirmEntry(key, FirmSection::IDDirectory),
                            due.isValid() ? QStringLiteral("next due ") +
                                                due.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                          : QStringLiteral("not scheduled"));
    }
    ctx.err << journalText(LinePriority::Info, started, journal);
    ctx.err.flush();
    // A stop request that arrives during a tick takes effect once the tick returns:
    // StoppableSleeper then skips the pause, and this condition ends the loop.
    while (!stopRequested()) {
        tick.tmrSynchTimer();
        sleeper.sleepMs(kTickMs);
    }
    ctx.err << journalText(LinePriority::Info, QStringLiteral("Service stopped.\n"), journal);
    return kOk;
}

}  // namespace orva::cli
