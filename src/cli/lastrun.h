#pragma once
// The last run of a firm as its newest synchronisation log tells it. The settings keep only
// the start of the last successful run; a failed or refused attempt leaves nothing but its
// log, and that is what someone checking on the schedule needs to see.

#include <QDateTime>
#include <QString>
#include <optional>

namespace orva::cli {

struct LastRun {
    enum class Result { Success, Failure, Unknown };
    QDateTime time;  // the log's transmission time (the file's when that line is unreadable)
    Result result = Result::Unknown;
    QString downloadStatus;  // as logged, its message-box line breaks as "\n"
    QString uploadStatus;
    QString logPath;
};

// The newest log in `dataDirectory`'s DataLogs folder; nothing when there is none.
std::optional<LastRun> lastRunOf(const QString& dataDirectory);

// "success", "failure" or "unknown": the words of the JSON output.
QString resultWord(LastRun::Result result);

}  // namespace orva::cli
