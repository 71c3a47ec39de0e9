#pragma once
// One recorded firm in the user's terms rather than the settings file's, as `firms` and
// `status` show it: in plain words for people, as JSON for scripts.

#include "cli/lastrun.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QTime>
#include <optional>

namespace orva {
class FirmSettingsStore;
}

namespace orva::cli {

struct FirmView {
    int position = 0;  // 1-based
    QString key;
    QString name;
    QString directory;
    QString scheduleKind;  // "none", "daily", "weekly" or "unreadable"
    QString scheduleDay;   // weekly only
    QTime scheduleTime;
    QString storedSchedule;          // as stored, for an unreadable one
    std::optional<LastRun> lastRun;  // from the newest run log; nothing: no log
    QDateTime lastSuccess;           // start of the last successful run; invalid: never
    QDateTime nextDue;               // invalid: not scheduled
};

QList<FirmView> firmViews(const FirmSettingsStore& store, const QDateTime& now);

// The lines of one firm, each ending in "\n".
void printFirm(const FirmView& view, QTextStream& out);

QJsonObject firmJson(const FirmView& view);

}  // namespace orva::cli
