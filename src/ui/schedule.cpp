#include "ui/schedule.h"

#include "settings/firmsettings.h"

#include <QStringList>
#include <optional>

namespace orva::ui {

namespace {

const QString kDailyMarker = QStringLiteral("Daily ");
const QString kNull = QStringLiteral("NULL");
const QString kLoadError = QStringLiteral(
    "An error occurred while loading the auto sync schedule for this firm.  Auto-Sync times "
    "may need to be reset.");

// The abbreviations are matched case-sensitively and in this order: the first one found
// decides the weekday, so "Sun" wins over any later day in a hand-edited value.
const QStringList& dayAbbreviations() {
    static const QStringList list{
        QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    return list;
}

// Index (0 = Sunday) of the first abbreviation found in the value, or -1.
int weekdayIn(const QString& value) {
    const QStringList& days = dayAbbreviations();
    for (int i = 0; i < days.size(); ++i)
        if (value.contains(days[i]))
            return i;
    return -1;
}

// A small reader for the time part of a stored value. It follows the classic
// "[AM|PM] h[:mm[:ss]] [AM|PM]" shape with blanks anywhere between the parts, and knows
// only the English AM/PM markers, so a value reads the same on every machine whatever its
// regional settings (QTime::fromString and QLocale would not).
class TimeReader {
public:
    explicit TimeReader(const QString& text) : m_s(text) {}

    std::optional<QTime> read() {
        int base = marker();
        int hour = 0, minute = 0, second = 0;
        if (!number(hour))
            return std::nullopt;
        if (character(u':')) {
            if (!number(minute))
                return std::nullopt;
            if (character(u':') && !number(second))
                return std::nullopt;
        }
        if (base < 0)
            base = marker();
        if (base >= 0) {
            // A 12-hour clock has no hour 0 and nothing above 12.
            if (hour == 0 || hour > 12)
                return std::nullopt;
            hour = hour % 12 + base;
        }
        blanks();
        if (m_pos != m_s.size())
            return std::nullopt;
        if (!QTime::isValid(hour, minute, second))
            return std::nullopt;
        return QTime(hour, minute, second);
    }

private:
    void blanks() {
        while (m_pos < m_s.size() && m_s[m_pos] == u' ') ++m_pos;
    }
    bool character(QChar c) {
        blanks();
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // 0 for AM, 12 for PM, -1 when neither follows.
    int marker() {
        blanks();
        const QStringView rest = QStringView(m_s).mid(m_pos);
        if (rest.startsWith(QLatin1String("AM"), Qt::CaseInsensitive)) {
            m_pos += 2;
            return 0;
        }
        if (rest.startsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
            m_pos += 2;
            return 12;
        }
        return -1;
    }
    bool number(int& out) {
        blanks();
        const qsizetype start = m_pos;
        int n = 0;
        // Bounded so absurd digit strings fail as bad times instead of overflowing.
        while (m_pos < m_s.size() && m_s[m_pos].isDigit() && m_s[m_pos].unicode() < 128 &&
               m_pos - start < 4) {
            n = n * 10 + (m_s[m_pos].unicode() - '0');
            ++m_pos;
        }
        if (m_pos == start)
            return false;
        out = n;
        return true;
    }

    QString m_s;
    qsizetype m_pos = 0;
};

std::optional<QTime> readTime(const QString& text) {
    return TimeReader(text).read();
}

QDateTime at(const QDateTime& now, const QDate& date, const QTime& time) {
    QDateTime t(now);
    t.setDate(date);
    t.setTime(time);
    return t;
}

}  // namespace

QString formatScheduleTime(const QTime& time) {
    const int h = time.hour();
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return QStringLiteral(" %1:%2 %3 ")
        .arg(h12, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QDateTime NextDueTime(const QString& value, const QDateTime& now) {
    if (value.contains(kNull))
        return now.addDays(1000);

    const qsizetype dailyAt = value.indexOf(kDailyMarker);
    if (dailyAt >= 0) {
        const std::optional<QTime> time = readTime(QString(value).remove(dailyAt, 6));
        if (!time)
            return {};
        const QDateTime t = at(now, now.date(), *time);
        // Strictly later only: a schedule falling exactly on `now` is due now.
        return now > t ? t.addDays(1) : t;
    }

    const int day = weekdayIn(value);
    if (day < 0)
        return {};
    const QString abbreviation = dayAbbreviations()[day];
    const std::optional<QTime> time =
        readTime(QString(value).remove(value.indexOf(abbreviation), 3));
    if (!time)
        return {};
    QDateTime t = at(now, NextWeekdayDate(value, now.date()), *time);
    if (now < t)
        t = t.addDays(-7);
    if (now > t)
        t = t.addDays(7);
    return t;
}

QDate NextWeekdayDate(const QString& value, const QDate& today) {
    const int day = weekdayIn(value);
    if (day < 0 || !today.isValid())
        return {};
    const int i = day + 1;                    // 1 = Sunday ... 7 = Saturday
    const int j = today.dayOfWeek() % 7 + 1;  // Qt counts Monday = 1 ... Sunday = 7
    const int ahead = i > j ? i - j : i < j ? i - j + 7 : 0;
    return today.addDays(ahead);
}

void NextDueTable::RecomputeDueTimes(const FirmSettingsStore& store, int position,
                                     const QDateTime& now) {
    const QStringList& entries = store.entries(FirmSection::IDSchedule);
    if (position == -1) {
        // Slots without an entry are cleared too, so a firm removed from the end of the
        // section leaves no due time behind.
        for (int i = 0; i < kSlots; ++i)
            m_due[i] = i < entries.size() ? NextDueTime(entryValue(entries[i]), now) : QDateTime();
        return;
    }
    if (position < 0 || position >= kSlots)
        return;
    m_due[position] =
        position < entries.size() ? NextDueTime(entryValue(entries[position]), now) : QDateTime();
}

QDateTime NextDueTable::dueTime(int position) const {
    if (position < 0 || position >= kSlots)
        return {};
    return m_due[position];
}

bool NextDueTable::isDue(int position, const QDateTime& now) const {
    const QDateTime due = dueTime(position);
    return due.isValid() && due <= now;
}

const QStringList& ScheduleState::dayNames() {
    static const QStringList list{QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                                  QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                                  QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                  QStringLiteral("Saturday")};
    return list;
}

QString ScheduleState::noScheduleText() {
    return QStringLiteral("Currently, no auto sync schedule is defined.");
}

bool ScheduleState::LoadSchedule(const FirmSettingsStore& store, int position, QString* error) {
    const QStringList& entries = store.entries(FirmSection::IDSchedule);
    const auto fail = [error] {
        if (error)
            *error = kLoadError;
        return false;
    };
    if (position < 0 || position >= entries.size())
        return fail();
    const QString value = entryValue(entries[position]);

    if (value == kNull) {
        daily = true;
        time = QTime(3, 0);
        description = noScheduleText();
        return true;
    }
    if (value.contains(kDailyMarker)) {
        daily = true;
        // The first six characters go, wherever "Daily " was found: a hand-edited value
        // with text before it then fails to read instead of being guessed at.
        const std::optional<QTime> t = readTime(value.mid(6).left(13));
        if (!t)
            return fail();
        time = *t;
    } else if (!value.isEmpty()) {
        daily = false;
        const std::optional<QTime> t = readTime(value.mid(4, 13));
        if (!t)
            return fail();
        time = *t;
        const QString abbreviation = value.left(3);
        const QStringList& names = dayNames();
        for (int i = 0; i < names.size(); ++i)
            if (names[i].contains(abbreviation))
                dayIndex = i;  // the last matching name wins
    }
    DescribeSchedule(daily);
    return true;
}

void ScheduleState::DescribeSchedule(bool dailySelected) {
    if (dailySelected) {
        description = QStringLiteral("Auto sync will occur daily at ") + formatScheduleTime(time);
        return;
    }
    const QString day =
        dayIndex >= 0 && dayIndex < dayNames().size() ? dayNames()[dayIndex] : QString();
    description = QStringLiteral("Auto sync will occur weekly on ") + day + QStringLiteral(" at ") +
                  formatScheduleTime(time);
}

QString ScheduleState::scheduleValue() const {
    // The description, not the frequency, says whether a schedule exists: until the user
    // confirms the dialog once, it still holds the no-schedule sentence.
    if (description == noScheduleText())
        return kNull;
    if (daily)
        return kDailyMarker + formatScheduleTime(time);
    const QString day =
        dayIndex >= 0 && dayIndex < dayNames().size() ? dayNames()[dayIndex] : QString();
    return day.left(3) + QStringLiteral(" ") + formatScheduleTime(time);
}

void ScheduleState::StoreSchedule(FirmSettingsStore& store, int position, NextDueTable& table,
                                  const QDateTime& now) {
    QStringList& entries = store.entries(FirmSection::IDSchedule);
    if (position < 0 || position >= entries.size())
        return;
    entries[position] = entryKey(entries[position]) + QStringLiteral("=") + scheduleValue();
    table.RecomputeDueTimes(store, position, now);
}

void ScheduleState::capture() {
    m_capturedDaily = daily;
    m_capturedDay = dayIndex;
    m_capturedTime = time;
}

void ScheduleState::cancel() {
    daily = m_capturedDaily;
    dayIndex = m_capturedDay;
    time = m_capturedTime;
}

}  // namespace orva::ui
