#include "cli/commandparser.h"
#include "cli/commands.h"
#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "ui/schedule.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace orva::cli {

namespace {

// One recorded firm in the user's terms rather than the settings file's.
struct FirmView {
    int position = 0;  // 1-based
    QString key;
    QString name;
    QString directory;
    QString scheduleKind;  // "none", "daily", "weekly" or "unreadable"
    QString scheduleDay;   // weekly only
    QTime scheduleTime;
    QString storedSchedule;  // as stored, for an unreadable one
    QDateTime lastRun;       // invalid: never
    QDateTime nextDue;       // invalid: not scheduled
};

QList<FirmView> firmViews(const FirmSettingsStore& store, const QDateTime& now) {
    ui::NextDueTable due;
    due.RecomputeDueTimes(store, -1, now);
    QList<FirmView> views;
    for (const FirmOverviewEntry& e : store.overview()) {
        FirmView v;
        v.position = e.position + 1;
        v.key = e.key;
        v.name = e.name;
        v.directory = e.directory;
        v.storedSchedule = e.schedule;
        ui::ScheduleState state;
        if (e.schedule == QStringLiteral("NULL")) {
            v.scheduleKind = QStringLiteral("none");
        } else if (!state.LoadSchedule(store, e.position)) {
            v.scheduleKind = QStringLiteral("unreadable");
        } else {
            v.scheduleKind = state.daily ? QStringLiteral("daily") : QStringLiteral("weekly");
            if (!state.daily)
                v.scheduleDay = ui::ScheduleState::dayNames().value(state.dayIndex);
            v.scheduleTime = state.time;
        }
        const std::optional<double> serial =
            e.lastSynch == QStringLiteral("NEW") ? std::nullopt : serialFromText(e.lastSynch);
        if (serial)
            v.lastRun = fromSerial(*serial);
        if (v.scheduleKind == QStringLiteral("daily") || v.scheduleKind == QStringLiteral("weekly"))
            v.nextDue = due.dueTime(e.position);
        views << v;
    }
    return views;
}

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

QString timeText(const QDateTime& t, const QString& otherwise) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : otherwise;
}

QJsonValue isoOrNull(const QDateTime& t) {
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue();
}

QJsonObject toJson(const FirmView& v) {
    QJsonObject schedule{{QStringLiteral("kind"), v.scheduleKind}};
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
                       {QStringLiteral("lastRun"), isoOrNull(v.lastRun)},
                       {QStringLiteral("nextDue"), isoOrNull(v.nextDue)}};
}

}  // namespace

int firmsCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("print the firms as a JSON array"));
    const CommandUsage usage{
        QStringLiteral("firms"),
        QStringLiteral("firms [--json]"),
        QStringLiteral("Lists the recorded firms: position and name, firm key, data directory, "
                       "schedule, last run and next due time."),
        {jsonOption},
        0,
        0};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;
    const QList<FirmView> views = firmViews(store, QDateTime::currentDateTime());
    if (parser.isSet(jsonOption)) {
        QJsonArray list;
        for (const FirmView& v : views) list.append(toJson(v));
        ctx.out << QJsonDocument(list).toJson(QJsonDocument::Indented);
        return kOk;
    }
    for (const FirmView& v : views) {
        ctx.out << v.position << " - " << v.name.toUpper() << "\n"
                << "  Firm key:   " << v.key << "\n"
                << "  Directory:  " << QDir::toNativeSeparators(v.directory) << "\n"
                << "  Schedule:   " << scheduleText(v) << "\n"
                << "  Last run:   " << timeText(v.lastRun, QStringLiteral("never")) << "\n"
                << "  Next due:   " << timeText(v.nextDue, QStringLiteral("-")) << "\n";
    }
    if (views.isEmpty())
        ctx.err << "No firms are recorded in " << QDir::toNativeSeparators(store.settingsFilePath())
                << ".\n";
    return kOk;
}

}  // namespace orva::cli
