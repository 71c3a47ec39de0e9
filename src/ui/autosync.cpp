#include "ui/autosync.h"

#include "platform/clock.h"
#include "settings/firmsettings.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"
#include "ui/schedule.h"

namespace orva::ui {

AutoSyncTick::AutoSyncTick(sync::TdmlZelkTabs& module, FirmSettingsStore& store,
                           NextDueTable& table, ProgramValues values, QString settingsDir)
    : m_module(module),
      m_store(store),
      m_table(table),
      m_values(std::move(values)),
      m_settingsDir(std::move(settingsDir)) {}

void AutoSyncTick::attempt(TickAttempt a, const QString& outcome) {
    a.outcome = outcome;
    if (m_report)
        m_report(a);
}

namespace {
QString attemptText(const sync::SyncNowOutcome& o) {
    switch (o.status) {
        case sync::SyncNowStatus::Synchronised:
            return QStringLiteral("synchronised");
        case sync::SyncNowStatus::TooManyFirms:
            return QStringLiteral("more than 10 firms");
        case sync::SyncNowStatus::NoDatabase:
        case sync::SyncNowStatus::NoFirmRecord:
            return QStringLiteral("the firm record cannot be read");
        case sync::SyncNowStatus::Locked:
            return o.reason;
        default:
            return QStringLiteral("run failed");
    }
}
}  // namespace

int AutoSyncTick::tmrSynchTimer() {
    const QStringList schedules = m_store.entries(FirmSection::IDSchedule);
    // A run in progress (its progress steps let the timer through) finishes first.
    if (schedules.isEmpty() || m_module.runBusy())
        return 0;
    sync::SyncNow action(m_module, m_store, m_values, m_settingsDir,
                         sync::SyncNowOptions{true, {}, {}, {}});
    bool markSet = false;
    QString markDirectory;
    int attempts = 0;
    auto recompute = [this](int i) {
        m_table.RecomputeDueTimes(m_store, i, m_module.clock().now());
    };

    for (int i = 0; i < schedules.size(); ++i) {
        if (m_stop && m_stop())
            break;
        if (!m_table.isDue(i, m_module.clock().now()))
            continue;
        ++attempts;
        TickAttempt a{i, m_store.keyAt(FirmSection::IDSchedule, i), action.directoryOf(i), {}};
        if (!markSet) {
            // One mark for the whole tick: it goes into the first due firm's database and is
            // cleared there at the end.
            QString ignored;
            m_module.OpenFirmDatabase(a.directory, &ignored);
            if (!action.setMark()) {
                // Only a mark held by someone else is "in use"; a locked or read-only
                // database is reported as what it is.
                const sync::MarkOutcome& refusal = m_module.administratorMarkOutcome();
                recompute(i);
                attempt(a, refusal.result == sync::MarkResult::HeldByOther
                               ? QStringLiteral("the in-use mark is held elsewhere")
                               : sync::markRefusalText(refusal));
                break;
            }
            markSet = true;
            markDirectory = a.directory;
        }
        sync::SyncNowOutcome outcome = action.prepare(i);
        if (outcome.status == sync::SyncNowStatus::Synchronised) {
            outcome = action.run(i);
            if (outcome.status == sync::SyncNowStatus::Synchronised)
                m_store.SaveFirmSettings();
        }
        recompute(i);
        attempt(a, attemptText(outcome));
        if (outcome.status != sync::SyncNowStatus::Synchronised &&
            outcome.status != sync::SyncNowStatus::RunFailed)
            break;  // what stopped this firm stops the others until the next tick
    }
    if (markSet)
        action.releaseMark(markDirectory);
    return attempts;
}

}  // namespace orva::ui
