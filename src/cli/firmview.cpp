/*
 * Turns the settings of each firm, together with its newest run log, into a FirmView and renders
 * that as text or JSON. firmViews does all the reading and deciding; printFirm and firmJson only
 * format the result, so the two outputs cannot disagree about a firm. Missing facts travel as
 * invalid dates or empty optionals, and become words such as "never" in text and null in JSON.
 */
#include "cli/firmview.h"

#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "ui/schedule.h"

#include <QDir>
#include <QJsonValue>

namespace orva::cli {

namespace {

// Relies on scheduleKind being one of the four words firmViews assigns. Whatever is not daily,
// weekly or none falls through to the unreadable text, which quotes the stored value so the user
// can see what was rejected.
QString scheduleText(const FirmView& v) {
    const QString time = v.scheduleTime.toString(QStringLiteral("HH:mm"));
    if (v.scheduleKind == QStringLiteral("daily"))
        return QStringLiteral("daily at ") + time;
    if (v.scheduleKind == QStringLiteral("weekly"))
        return QStringLiteral("weekly on %1 at %2").arg(v.scheduleDay, time);
    if (v.scheduleKind == QStringLiteral("none"))
        return QStringLiteral("not scheduled");
    return QStringLiteral("unreadable (\"%1\"); set it again with 'orvaadmin-cli schedule'")
        .arg(v.storedSchedule);
}

// The caller supplies the wording for an invalid time because its meaning differs: a missing
// success is "never", a missing due time is "-".
QString timeText(const QDateTime& t, const QString& otherwise) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : otherwise;
}

// One line: the outcome, and for a failure what the log says went wrong.
QString lastRunText(const std::optional<LastRun>& run) {
    if (!run)
        return QStringLiteral("never");
    const QString when = timeText(run->time, QStringLiteral("(time unknown)"));
    switch (run->result) {
        case LastRun::Result::Success:
            return when + QStringLiteral(", succeeded");
        case LastRun::Result::Failure: {
            QString why = run->downloadStatus;
            // The download status comes first and the separating space is added only if there is
            // one: "A" and "B" give "A Upload: B", while an empty download status gives "Upload:
            // B".
            if (!run->uploadStatus.isEmpty())
                why += (why.isEmpty() ? QString() : QStringLiteral(" ")) +
                       QStringLiteral("Upload: ") + run->uploadStatus;
            why.replace(u'\n', u' ');
            return when + QStringLiteral(", failed: ") + why.simplified();
        }
        case LastRun::Result::Unknown:
            break;
    }
    return when + QStringLiteral(", result unknown (the log cannot be read)");
}

// A default QJsonValue is null, so scripts can tell a missing time from a text value.
QJsonValue isoOrNull(const QDateTime& t) {
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue();
}

QJsonValue lastRunJson(const std::optional<LastRun>& run) {
    if (!run)
        return QJsonValue();
    // Known only from the settings: no log to quote.
    const bool logged = !run->logPath.isEmpty();
    // Without a log the statuses are null, meaning not known; an empty string means that a log
    // exists but gave no such status.
    return QJsonObject{
        {QStringLiteral("time"), isoOrNull(run->time)},
        {QStringLiteral("result"), resultWord(run->result)},
        {QStringLiteral("downloadStatus"), logged ? QJsonValue(run->downloadStatus) : QJsonValue()},
        {QStringLiteral("uploadStatus"), logged ? QJsonValue(run->uploadStatus) : QJsonValue()},
        {QStringLiteral("log"), logged ? QJsonValue(run->logPath) : QJsonValue()}};
}

}  // namespace

// Returns one view per entry of store.overview(), in that order. The store is only read; the run
// logs are looked up in each firm's directory.
QList<FirmView> firmViews(const FirmSettingsStore& store, const QDateTime& now) {
    ui::NextDueTable due;
    // Done once before the loop, so the due times of all firms are worked out from the same
    // moment.
    due.RecomputeDueTimes(store, -1, now);
    QList<FirmView> views;
    for (const FirmOverviewEntry& e : store.overview()) {
        FirmView v;
        // Only the displayed position counts from 1. The lookups below must keep using e.position,
        // which counts from 0.
        v.position = e.position + 1;
        v.key = e.key;
        v.name = e.name;
        v.directory = e.directory;
        v.storedSchedule = e.schedule;
        ui::ScheduleState state;
        // This has to be tested before LoadSchedule, so that a firm without a schedule is shown as
        // "none" and is never put through the parsing that could label it "unreadable".
        if (e.schedule == QStringLiteral("NULL")) {
            v.scheduleKind = QStringLiteral("none");
        } else if (!state.LoadSchedule(store, e.position)) {
            v.scheduleKind = QStringLiteral("unreadable");
        } else {
            v.scheduleKind = state.daily ? QStringLiteral("daily") : QStringLiteral("weekly");
            // value() yields an empty string for an index outside the list, where operator[] would
            // be out of bounds; firmJson then leaves out the day.
            if (!state.daily)
                v.scheduleDay = ui::ScheduleState::dayNames().value(state.dayIndex);
            v.scheduleTime = state.time;
        }
        // "NEW" stands for no successful run yet. Text that serialFromText cannot convert ends the
        // same way, with lastSuccess left invalid.
        const std::optional<double> serial =
            e.lastSynch == QStringLiteral("NEW") ? std::nullopt : serialFromText(e.lastSynch);
        if (serial)
            v.lastSuccess = fromSerial(*serial);
        // Example for the check below: a log from 08:00 and a recorded success at 09:00 give a
        // last run at 09:00 without a log path. With equal times the log is kept, since the
        // comparison is strict.
        v.lastRun = lastRunOf(e.directory);
        // A run's log is written after its start is recorded; a success newer than the newest
        // log (logs deleted, or kept elsewhere) is still the last run the settings know of.
        if (v.lastSuccess.isValid() && (!v.lastRun || v.lastRun->time < v.lastSuccess))
            v.lastRun = LastRun{v.lastSuccess, LastRun::Result::Success, {}, {}, {}};
        // For the other kinds nextDue stays invalid, which prints as "-" and becomes null in JSON.
        if (v.scheduleKind == QStringLiteral("daily") || v.scheduleKind == QStringLiteral("weekly"))
            v.nextDue = due.dueTime(e.position);
        views << v;
    }
    return views;
}

void printFirm(const FirmView& v, QTextStream& out) {
    out << v.position << " - " << v.name.toUpper() << "\n"
        << "  Firm key:     " << v.key << "\n"
        << "  Directory:    " << QDir::toNativeSeparators(v.directory) << "\n"
        << "  Schedule:     " << scheduleText(v) << "\n"
        << "  Last run:     " << lastRunText(v.lastRun) << "\n";
    // A run known only from the settings has an empty logPath, so the line is left out.
    if (v.lastRun && !v.lastRun->logPath.isEmpty())
        out << "  Run log:      " << QDir::toNativeSeparators(v.lastRun->logPath) << "\n";
    out << "  Last success: " << timeText(v.lastSuccess, QStringLiteral("never")) << "\n"
        << "  Next due:     " << timeText(v.nextDue, QStringLiteral("-")) << "\n";
}

QJsonObject firmJson(const FirmView& v) {
    QJsonObject schedule{{QStringLiteral("kind"), v.scheduleKind}};
    // The time is inserted only for a readable schedule, so a script must expect "time" and "day"
    // to be absent; "kind" is always there.
    if (v.scheduleTime.isValid() && v.scheduleKind != QStringLiteral("none") &&
        v.scheduleKind != QStringLiteral("unreadable"))
        schedule.insert(QStringLiteral("time"), v.scheduleTime.toString(QStringLiteral("HH:mm")));
    if (!v.scheduleDay.isEmpty())
        schedule.insert(QStringLiteral("day"), v.scheduleDay);
    return QJsonObject{{QStringLiteral("position"), v.position},
                       {QStringLiteral("key"), v.key},
                       {QStringLiteral("name"), v.name},
                       {QStringLiteral("directory"), v.directory},
                       {QStringLiteral("schedule"), schedule},
                       {QStringLiteral("lastRun"), lastRunJson(v.lastRun)},
                       {QStringLiteral("lastSuccess"), isoOrNull(v.lastSuccess)},
                       {QStringLiteral("nextDue"), isoOrNull(v.nextDue)}};
}

}  // namespace orva::cli
