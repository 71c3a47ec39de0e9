#include "ui/autosync.h"

#include "platform/clock.h"
#include "settings/firmsettings.h"
#include "sync/syncrun.h"
#include "sync/zelktabs.h"
#include "ui/schedule.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoSync, "orva.ui.autosync")

namespace orva::ui {

namespace {
const QString kNoAction = QStringLiteral("No action taken.");
constexpr int kLockChecks = 5;
constexpr int kLockWaitMs = 60'000;
}  // namespace

AutoSyncTick::AutoSyncTick(sync::TdmlZelkTabs& module, FirmSettingsStore& store, NextDueTable& table,
                           ProgramValues values, QString settingsDir)
    : m_module(module), m_store(store), m_table(table), m_values(std::move(values)),
      m_settingsDir(std::move(settingsDir)) {}

void AutoSyncTick::logNoAction(const QString& downloadStatus) {
    m_module.syncLog().setLogTimeNow();
    try {
        m_module.syncLog().WriteSyncLog(m_module.state().dataDirectory, downloadStatus, kNoAction);
    } catch (const std::exception& e) {
        qCWarning(lcAutoSync) << "the synchronisation log could not be written:" << e.what();
    }
}

void AutoSyncTick::attempt(TickAttempt a, const QString& outcome) {
    a.outcome = outcome;
    if (m_report)
        m_report(a);
}

int AutoSyncTick::tmrSynchTimer() {
    const QStringList schedules = m_store.entries(FirmSection::IDSchedule);
    if (schedules.isEmpty())
        return 0;
    bool markSet = false;
    QString markDirectory;
    int attempts = 0;
    auto recompute = [this](int i) { m_table.RecomputeDueTimes(m_store, i, m_module.clock().now()); };

    for (int i = 0; i < schedules.size(); ++i) {
        if (m_stop && m_stop())
            break;
        if (!m_table.isDue(i, m_module.clock().now()))
            continue;
        ++attempts;
        TickAttempt a{i, m_store.keyAt(FirmSection::IDSchedule, i), {}, {}};
        const QStringList& dirs = m_store.entries(FirmSection::IDDirectory);
        a.directory = i < dirs.size() ? entryValue(dirs[i]) : QString();

        QString ignored;
        if (!markSet) {
            // The mark goes into the first due firm's database and is cleared there at the end.
            m_module.OpenFirmDatabase(a.directory, &ignored);
            if (!m_module.SetAdministratorInUse(true)) {
                // Only a mark held by someone else is "in use"; a locked or read-only
                // database is logged as what it is.
                const sync::MarkOutcome& refusal = m_module.administratorMarkOutcome();
                logNoAction(QStringLiteral("The synchronization did not complete. ") +
                            sync::markRefusalText(refusal));
                recompute(i);
                attempt(a, refusal.result == sync::MarkResult::HeldByOther
                               ? QStringLiteral("the in-use mark is held elsewhere")
                               : sync::markRefusalText(refusal));
                break;
            }
            markSet = true;
            markDirectory = a.directory;
        }
        m_module.OpenFirmDatabase(a.directory, &ignored);
        try {
            m_module.ReadFirmRecord();
        } catch (const std::exception& e) {
            m_module.CloseFirmDatabase();
            recompute(i);
            attempt(a, QStringLiteral("the firm record cannot be read"));
            break;
        }
        m_module.OpenFirmDatabase(a.directory, &ignored);
        if (dirs.size() > kMaxFirms) {
            logNoAction(QStringLiteral("There is a limit of 10 firms for an account."));
            recompute(i);
            attempt(a, QStringLiteral("more than 10 firms"));
            break;
        }
        QString reason;
        bool unlocked = false;
        for (int check = 0; check < kLockChecks && !unlocked; ++check) {
            unlocked = m_module.CheckDatabaseLock(&reason);
            if (!unlocked)
                m_module.sleeper().sleepMs(kLockWaitMs);
        }
        if (!unlocked) {
            logNoAction(QStringLiteral("The synchronization did not complete. ") + reason);
            m_module.state().messageType = u'E';
            m_module.LogException(QStringLiteral("tmrSynch"), reason);
            m_module.CloseFirmDatabase();
            recompute(i);
            attempt(a, reason);
            break;
        }
        m_module.ReadUserInfo(m_store.GetFirmEntry(a.firmKey, FirmSection::IDUser));
        sync::TSyncRun run(m_module, m_store, m_values, m_settingsDir);
        const bool ok = run.RunSync(i, true);
        if (ok)
            m_store.SaveFirmSettings();
        recompute(i);
        attempt(a, ok ? QStringLiteral("synchronised") : QStringLiteral("run failed"));
    }
    if (markSet) {
        QString ignored;
        m_module.OpenFirmDatabase(markDirectory, &ignored);
        m_module.SetAdministratorInUse(false);
        m_module.CloseFirmDatabase();
    }
    return attempts;
}

}  // namespace orva::ui
