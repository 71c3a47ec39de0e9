#pragma once
// Schedule values ("NULL", "Daily  03:00 AM ", "Wed  11:30 PM "), their description, the
// rule that turns a value into the next moment the firm is due, the next-due table, and the
// widget-free state behind the schedule dialog.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>

namespace orva {
class FirmSettingsStore;
}

namespace orva::ui {

// " hh:mm AM/PM ": a blank, the 12-hour time, a blank, AM or PM, a blank (10 characters).
QString formatScheduleTime(const QTime& time);

// The next due moment of a value at `now`; an invalid QDateTime means "never due" (the 0 of
// the table).
QDateTime NextDueTime(const QString& value, const QDateTime& now);
// The date of the next occurrence, today included, of the weekday named in the value.
QDate NextWeekdayDate(const QString& value, const QDate& today);

// One due time per position of the IDSchedule section (positions 0 to 50).
class NextDueTable {
public:
    static constexpr int kSlots = 51;
    // -1: every entry of IDSchedule; otherwise that position only.
    void RecomputeDueTimes(const FirmSettingsStore& store, int position, const QDateTime& now);
    QDateTime dueTime(int position) const;  // invalid outside the table or when never due
    bool isDue(int position, const QDateTime& now) const;

private:
    std::array<QDateTime, kSlots> m_due{};
};

// The state of the schedule dialog without the dialog.
class ScheduleState {
public:
    static const QStringList& dayNames();  // "Sunday" ... "Saturday"
    static QString noScheduleText();       // "Currently, no auto sync schedule is defined."

    bool daily = true;
    int dayIndex = 0;  // into dayNames()
    QTime time{3, 0};
    QString description = noScheduleText();

    // Sets the state from the firm's stored value; false (with the message in `error`) when
    // it cannot be read, the state then stays as far as it was set.
    bool LoadSchedule(const FirmSettingsStore& store, int position, QString* error = nullptr);
    void DescribeSchedule(bool dailySelected);
    // The value the state stands for.
    QString scheduleValue() const;
    // Writes the value at the position (key unchanged) and recomputes that due time.
    void StoreSchedule(FirmSettingsStore& store, int position, NextDueTable& table,
                       const QDateTime& now);

    // What Cancel restores: captured when the dialog is shown.
    void capture();
    void cancel();

private:
    bool m_capturedDaily = true;
    int m_capturedDay = 0;
    QTime m_capturedTime{3, 0};
};

}  // namespace orva::ui
