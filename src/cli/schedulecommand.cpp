/*
 * Sets or clears the schedule of one recorded firm. The words after the firm are first parsed into
 * a Request without touching the settings; then the lock is taken, the store is loaded, a
 * ScheduleState is filled from the Request and stored, and the settings are saved. The lock comes
 * before the load so that the saved data is not based on a copy read before the lock was held.
 */
#include "cli/commands.h"

#include "cli/commandparser.h"

#include "platform/singleinstance.h"
#include "settings/firmsettings.h"
#include "ui/schedule.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <optional>

namespace orva::cli {

namespace {

// Accepts one or two hour digits but exactly two minute digits: "7:05" gives 07:05, while "7:5"
// and "24:00" give nothing.
std::optional<QTime> parseClock(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59)
        return std::nullopt;
    return QTime(h, min);
}

// Returns the index into dayNames(), the list that dayIndex refers to, or -1. Case is ignored.
// Only the full name or exactly three letters match, so "mon" is found but "mond" is not.
int parseDay(const QString& text) {
    const QStringList& names = ui::ScheduleState::dayNames();
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(text, Qt::CaseInsensitive) == 0 ||
            (text.size() == 3 && names[i].left(3).compare(text, Qt::CaseInsensitive) == 0))
            return i;
    }
    return -1;
}

// What the command line asks for, checked before any file is touched.
struct Request {
    enum Kind { Daily, Weekly, None } kind = None;
    int day = 0;
    QTime time;
};

// On failure returns nothing and puts the message for the user into *why; on success *why is left
// alone. args[0], the firm, is not examined here, because finding it needs the loaded store.
std::optional<Request> parseRequest(const QStringList& args, QString* why) {
    if (args.size() < 2) {
        *why = QStringLiteral("schedule needs a firm and a schedule.");
        return std::nullopt;
    }
    const QString mode = args[1].toLower();
    Request r;
    // Each mode is tested together with its exact word count. A surplus or missing word, as in
    // "none 08:00" or "daily" alone, therefore reaches the "Unrecognised schedule" message at the
    // end.
    if (mode == QStringLiteral("none") && args.size() == 2) {
        r.kind = Request::None;
        return r;
    }
    if (mode == QStringLiteral("daily") && args.size() == 3) {
        const std::optional<QTime> t = parseClock(args[2]);
        if (!t) {
            *why = QStringLiteral("Not a 24-hour time (HH:MM): ") + args[2];
            return std::nullopt;
        }
        r.kind = Request::Daily;
        r.time = *t;
        return r;
    }
    if (mode == QStringLiteral("weekly") && args.size() == 4) {
        // The day is checked before the time, so if both are wrong the message names the day.
        r.day = parseDay(args[2]);
        if (r.day < 0) {
            *why = QStringLiteral("Not a day of the week: ") + args[2];
            return std::nullopt;
        }
        const std::optional<QTime> t = parseClock(args[3]);
        if (!t) {
            *why = QStringLiteral("Not a 24-hour time (HH:MM): ") + args[3];
            return std::nullopt;
        }
        r.kind = Request::Weekly;
        r.time = *t;
        return r;
    }
    *why = QStringLiteral("Unrecognised schedule: ") + args.mid(1).join(u' ');
    return std::nullopt;
}

}  // namespace

int scheduleCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("schedule"),
        QStringLiteral("schedule FIRM (daily HH:MM | weekly DAY HH:MM | none)"),
        QStringLiteral("Sets when a recorded firm is synchronised automatically.\n"
                       "  FIRM   position (1, 2, ...), firm key or data directory\n"
                       "  HH:MM  24-hour time; DAY  a day name or its first three letters"),
        {},
        2,
        4};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    QString why;
    const QStringList words = parser.positionalArguments();
    // A mistyped schedule ends here with a usage error, even while another process holds the
    // settings lock.
    const std::optional<Request> request = parseRequest(words, &why);
    if (!request)
        return usageError(usage, why, ctx);

    // Held until the function returns, so it covers loading, changing and saving.
    SingleInstance lock(ctx.settingsDir);
    if (const int refused = lockSettings(lock, ctx))
        return refused;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    RecordedFirm firm;
    if (const int missing = loadRecordedFirm(store, words.first(), ctx, &firm))
        return missing;
    const int position = firm.position;
    // The position comes from the firm's record, but the schedule section may have fewer entries.
    // Without this check the indexing in the final output could run past the end.
    if (position >= store.entries(FirmSection::IDSchedule).size()) {
        ctx.err << "The firm has no schedule entry in the settings file.\n";
        return kConfiguration;
    }

    // The value is built by the same state the schedule dialog uses, so the command and
    // the desktop program write identical text.
    ui::ScheduleState state;
    if (request->kind == Request::None) {
        // The dialog has no way back to "no schedule" once one was stored; the command
        // deliberately offers it, by leaving the no-schedule sentence in place.
        state.description = ui::ScheduleState::noScheduleText();
    } else {
        // For a daily schedule dayIndex is simply the Request's default of 0. The description is
        // filled in both branches before StoreSchedule is called, and it is printed at the end.
        state.daily = request->kind == Request::Daily;
        state.dayIndex = request->day;
        state.time = request->time;
        state.DescribeSchedule(state.daily);
    }
    // Only the dialog's storing path needs a due table; this process does not run the timer.
    ui::NextDueTable table;
    // This changes the store in memory; the file is written by SaveFirmSettings. If saving fails,
    // the command reports that and does not print the new schedule.
    state.StoreSchedule(store, position, table, QDateTime::currentDateTime());
    if (!store.SaveFirmSettings()) {
        reportUnsaved(store, ctx);
        return kConfiguration;
    }
    // Read back from the store rather than rebuilt from the request, so the user sees the entry as
    // it was stored.
    ctx.out << "Schedule: " << entryValue(store.entries(FirmSection::IDSchedule)[position]) << "\n"
            << state.description << "\n";
    return kOk;
}

}  // namespace orva::cli
