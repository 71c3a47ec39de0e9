#pragma once
// One tick of the auto-sync timer: every firm whose schedule has come due is synchronised
// unattended, in position order, under one in-use mark per tick. The desktop program's
// timer and the service mode of orvaadmin-cli both call it; switching the timer off for the
// tick and on again is theirs.

#include "settings/commandline.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace orva {
class FirmSettingsStore;
}

namespace orva::sync {
class TdmlZelkTabs;
}

namespace orva::ui {

class NextDueTable;

struct TickAttempt {
    int position = -1;
    QString firmKey;
    QString directory;
    QString outcome;  // "synchronised", "run failed", or what stopped it
};

class AutoSyncTick {
public:
    AutoSyncTick(sync::TdmlZelkTabs& module, FirmSettingsStore& store, NextDueTable& table,
                 ProgramValues values, QString settingsDir);

    // Called once per attempt, when its outcome is known.
    void setAttemptReporter(std::function<void(const TickAttempt&)> report) {
        m_report = std::move(report);
    }
    // Asked between firms: true ends the tick early (a run in progress always finishes).
    void setStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }

    // tmrSynchTimer's work. Returns the number of firms attempted.
    int tmrSynchTimer();

private:
    void attempt(TickAttempt a, const QString& outcome);

    sync::TdmlZelkTabs& m_module;
    FirmSettingsStore& m_store;
    NextDueTable& m_table;
    ProgramValues m_values;
    QString m_settingsDir;
    std::function<void(const TickAttempt&)> m_report;
    std::function<bool()> m_stop;
};

}  // namespace orva::ui
