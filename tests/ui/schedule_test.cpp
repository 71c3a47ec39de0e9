/*
 * Pins down how auto sync schedules are written, read and turned into due times. A schedule is one
 * text per firm, such as "Daily  03:00 AM ", "Wed  11:30 PM " or NULL, stored as key=value at the
 * firm's position in a settings section. NextDueTime turns such a text and a current time into the
 * next date and time. ScheduleState loads, describes and stores the values of one firm, and
 * NextDueTable keeps the computed times by position. Current times are passed in as arguments, so
 * no result depends on the clock.
 */
#include "ui/schedule.h"

#include "settings/firmsettings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::ui;
using orva::test::IsolatedTest;

namespace {

// 15 January 2025 is a Wednesday; January keeps daylight-saving changes out of the way.
QDateTime at(int day, int hour, int minute, int second = 0) {
    // The day is a day of January 2025: at(15, 3, 0) is Wednesday the 15th at 03:00, at(19, 0, 0)
    // the midnight that starts Sunday.
    return QDateTime(QDate(2025, 1, day), QTime(hour, minute, second));
}

QString key(int i) {
    return QStringLiteral("{KEY-%1}").arg(i);
}

// Gives each test a new settings store. The base SetUp runs first, since home() comes from that
// fixture.
class ScheduleStore : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        m_store = std::make_unique<FirmSettingsStore>(home(), QByteArray("schedule key"));
    }
    FirmSettingsStore& store() { return *m_store; }
    // Hands out a reference into the store, so tests can edit single entries and the code under
    // test sees the change.
    QStringList& schedules() { return store().entries(FirmSection::IDSchedule); }
    // Replaces the whole section. The value at index i gets key(i), so a second value of NULL
    // becomes the entry {KEY-1}=NULL.
    void setSchedules(const QStringList& values) {
        schedules().clear();
        for (int i = 0; i < values.size(); ++i)
            schedules() << key(i) + QStringLiteral("=") + values[i];
    }

private:
    std::unique_ptr<FirmSettingsStore> m_store;
};

}  // namespace

TEST(ScheduleTime, TextIsTenCharactersOnATwelveHourClock) {
    // The spaces at both ends belong to the text; the leading one explains the two spaces after
    // Daily or a day name in stored values. Hour 0 is written as 12 AM, hour 12 stays 12 PM, and
    // 13:07 becomes 01:07 PM.
    const struct {
        QTime time;
        const char* text;
    } cases[] = {
        {QTime(0, 0), " 12:00 AM "},      {QTime(0, 5), " 12:05 AM "},
        {QTime(3, 0), " 03:00 AM "},      {QTime(11, 59), " 11:59 AM "},
        {QTime(12, 0), " 12:00 PM "},     {QTime(12, 59), " 12:59 PM "},
        {QTime(13, 7), " 01:07 PM "},     {QTime(23, 30), " 11:30 PM "},
        {QTime(9, 41, 59), " 09:41 AM "},  // seconds are not part of a schedule
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatScheduleTime(c.time), QLatin1String(c.text)) << c.text;
}

TEST(NextDueTime, FollowsTheDueRule) {
    // A time equal to now still counts as the next one; one second later it moves on by a day or a
    // week. For "Wed  11:30 PM " asked on Wednesday the 15th, 23:30 gives the 15th and 23:45 gives
    // the 22nd. The cases on the 31st check that the result rolls over into February.
    const struct {
        const char* value;
        QDateTime now;
        QDateTime due;
    } cases[] = {
        // Daily at 03:00: a minute early, exactly on time, a minute late.
        {"Daily  03:00 AM ", at(15, 2, 59), at(15, 3, 0)},
        {"Daily  03:00 AM ", at(15, 3, 0), at(15, 3, 0)},
        {"Daily  03:00 AM ", at(15, 3, 1), at(16, 3, 0)},
        {"Daily  03:00 AM ", at(15, 3, 0, 1), at(16, 3, 0)},
        {"Daily  03:00 AM ", at(31, 23, 59), QDateTime(QDate(2025, 2, 1), QTime(3, 0))},
        {"Daily  12:00 PM ", at(15, 11, 0), at(15, 12, 0)},
        {"Daily  12:00 AM ", at(15, 0, 0), at(15, 0, 0)},
        {"Daily  12:00 AM ", at(15, 0, 1), at(16, 0, 0)},
        // Weekly on Wednesday at 23:30, asked on Wednesday evening and on Thursday.
        {"Wed  11:30 PM ", at(15, 23, 0), at(15, 23, 30)},
        {"Wed  11:30 PM ", at(15, 23, 30), at(15, 23, 30)},
        {"Wed  11:30 PM ", at(15, 23, 45), at(22, 23, 30)},
        {"Wed  11:30 PM ", at(16, 0, 10), at(22, 23, 30)},
        {"Wed  11:30 PM ", at(16, 23, 45), at(22, 23, 30)},
        {"Wed  11:30 PM ", at(14, 23, 45), at(15, 23, 30)},
        {"Sun  12:00 AM ", at(18, 12, 0), at(19, 0, 0)},
        {"Sat  12:00 AM ", at(19, 0, 0), at(25, 0, 0)},
        {"Fri  06:15 PM ", at(31, 18, 16), QDateTime(QDate(2025, 2, 7), QTime(18, 15))},
        // Hand-edited values that still read as times.
        {"Daily 15:30", at(15, 16, 0), at(16, 15, 30)},
        {"Daily  3:05:30 pm ", at(15, 9, 0), at(15, 15, 5, 30)},
        {"Mon 7 AM", at(15, 9, 0), at(20, 7, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextDueTime(QLatin1String(c.value), c.now), c.due)
            << c.value << " at " << c.now.toString(Qt::ISODate).toStdString();
}

TEST(NextDueTime, NullLiesAThousandDaysAheadAndUnreadableValuesAreNeverDue) {
    // The time of day is deliberately uneven: addDays keeps it, so the NULL result has to carry
    // 10:20:30 as well.
    const QDateTime now = at(15, 10, 20, 30);
    // NULL anywhere in the value decides, even after a readable daily time.
    for (const char* value : {"NULL", "xNULL", "Daily  03:00 AM NULL"})
        EXPECT_EQ(NextDueTime(QLatin1String(value), now), now.addDays(1000)) << value;

    // Day words are case-sensitive and have to be in the short form. With AM or PM the hour must
    // fit a twelve-hour clock, so 13:00 PM and 00:30 AM are refused, and so are 24:00 and minute
    // 60. Text before or after the schedule spoils it too. An unreadable value gives an invalid
    // QDateTime.
    for (const char* value :
         {"", "garbage", "Daily", "daily  03:00 AM ", "wed  11:30 PM ", "Wednesday 11:30 PM",
          "Daily  13:00 PM ", "Daily  00:30 AM ", "Daily  24:00 ", "Daily  03:60 AM ", "Wed  ",
          "Daily  03:00 AM x", "xDaily  03:00 AM "})
        EXPECT_FALSE(NextDueTime(QLatin1String(value), now).isValid()) << value;
}

TEST(ScheduleWeekday, NextWeekdayDateCountsForwardIncludingToday) {
    const QDate wednesday(2025, 1, 15);
    const QDate sunday(2025, 1, 19);
    // The distance runs from 0 to 6 days. From a Wednesday, "Wed" is today and "Tue" is 6 days
    // ahead, because yesterday's weekday comes round again last.
    const struct {
        const char* value;
        QDate today;
        int ahead;
    } cases[] = {
        {"Sun", wednesday, 4},
        {"Mon", wednesday, 5},
        {"Tue", wednesday, 6},
        {"Wed", wednesday, 0},
        {"Thu", wednesday, 1},
        {"Fri", wednesday, 2},
        {"Sat", wednesday, 3},
        {"Sun", sunday, 0},
        {"Sat", sunday, 6},
        {"Mon", sunday, 1},
        // The first abbreviation in Sunday-to-Saturday order decides.
        {"Sat Mon", wednesday, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextWeekdayDate(QLatin1String(c.value), c.today), c.today.addDays(c.ahead))
            << c.value << " from " << c.today.toString(Qt::ISODate).toStdString();
    // A daily value holds no weekday abbreviation, so there is no date to find.
    EXPECT_FALSE(NextWeekdayDate(QStringLiteral("Daily  03:00 AM "), wednesday).isValid());
}

TEST(ScheduleState, ValueAndDescriptionOfEachForm) {
    // Until DescribeSchedule has been called the value stays NULL, whatever the other fields hold.
    // Day indexes count from Sunday as 0, so 3 is Wednesday. For a daily schedule the day is
    // ignored, as the case with index 6 shows.
    const struct {
        bool described;
        bool daily;
        int day;
        QTime time;
        const char* value;
        const char* description;
    } cases[] = {
        {false, true, 0, QTime(3, 0), "NULL", "Currently, no auto sync schedule is defined."},
        {false, false, 3, QTime(23, 30), "NULL", "Currently, no auto sync schedule is defined."},
        {true, true, 0, QTime(3, 0), "Daily  03:00 AM ",
         "Auto sync will occur daily at  03:00 AM "},
        {true, true, 6, QTime(12, 0), "Daily  12:00 PM ",
         "Auto sync will occur daily at  12:00 PM "},
        {true, false, 3, QTime(23, 30), "Wed  11:30 PM ",
         "Auto sync will occur weekly on Wednesday at  11:30 PM "},
        {true, false, 0, QTime(0, 0), "Sun  12:00 AM ",
         "Auto sync will occur weekly on Sunday at  12:00 AM "},
        {true, false, 6, QTime(12, 0), "Sat  12:00 PM ",
         "Auto sync will occur weekly on Saturday at  12:00 PM "},
    };
    for (const auto& c : cases) {
        ScheduleState s;
        s.daily = c.daily;
        s.dayIndex = c.day;
        s.time = c.time;
        if (c.described)
            s.DescribeSchedule(c.daily);
        EXPECT_EQ(s.description, QLatin1String(c.description)) << c.value;
        EXPECT_EQ(s.scheduleValue(), QLatin1String(c.value)) << c.description;
    }
    // The description follows the frequency it is asked for, not the stored flag.
    ScheduleState s;
    s.daily = true;
    // Index 2 is Tuesday, which has to appear in the text although the stored flag says daily.
    s.dayIndex = 2;
    s.time = QTime(8, 0);
    s.DescribeSchedule(false);
    EXPECT_EQ(s.description,
              QStringLiteral("Auto sync will occur weekly on Tuesday at  08:00 AM "));
}

TEST_F(ScheduleStore, LoadSetsTheStateOrStopsWhereReadingFailed) {
    const QString error = QStringLiteral(
        "An error occurred while loading the auto sync schedule for this firm.  Auto-Sync times "
        "may need to be reset.");
    const QString before = QStringLiteral("before");
    // The expected fields show how far reading got. "Daily  99:00 AM " sets the daily flag before
    // its time fails, so the flag is true while 07:15 remains. "abcDaily  03:00 AM " contains
    // "Daily ", so the flag is set, but dropping six characters leaves "ly  03:00 AM ", which is
    // no time. NULL puts the frequency and time at daily, 03:00 and keeps the day.
    const struct {
        const char* value;
        bool ok;
        bool daily;
        int day;
        QTime time;
        const char* description;  // nullptr: untouched
    } cases[] = {
        {"NULL", true, true, 5, QTime(3, 0), "Currently, no auto sync schedule is defined."},
        {"Daily  03:00 AM ", true, true, 5, QTime(3, 0),
         "Auto sync will occur daily at  03:00 AM "},
        {"Daily  12:00 AM ", true, true, 5, QTime(0, 0),
         "Auto sync will occur daily at  12:00 AM "},
        {"Wed  11:30 PM ", true, false, 3, QTime(23, 30),
         "Auto sync will occur weekly on Wednesday at  11:30 PM "},
        {"Sun  12:00 PM ", true, false, 0, QTime(12, 0),
         "Auto sync will occur weekly on Sunday at  12:00 PM "},
        // No day name holds "Xyz": the day stays, the rest is read.
        {"Xyz  10:00 AM ", true, false, 5, QTime(10, 0),
         "Auto sync will occur weekly on Friday at  10:00 AM "},
        // Every day name holds "day": the last one wins.
        {"day  10:00 AM ", true, false, 6, QTime(10, 0),
         "Auto sync will occur weekly on Saturday at  10:00 AM "},
        // An empty value only redescribes the current state.
        {"", true, false, 5, QTime(7, 15), "Auto sync will occur weekly on Friday at  07:15 AM "},
        // Failures keep what was already set and leave the description alone.
        {"Daily  99:00 AM ", false, true, 5, QTime(7, 15), nullptr},
        {"Wednesday 11:30 PM", false, false, 5, QTime(7, 15), nullptr},
        // The first six characters are dropped, wherever "Daily " stands.
        {"abcDaily  03:00 AM ", false, true, 5, QTime(7, 15), nullptr},
    };
    for (const auto& c : cases) {
        // The tested value sits at position 1 behind a NULL entry, so reading the wrong position
        // would show.
        setSchedules({QStringLiteral("NULL"), QLatin1String(c.value)});
        ScheduleState s;
        // The starting values differ from what NULL sets for frequency and time, so a field that
        // was left alone can be told from one that was written.
        s.daily = false;
        s.dayIndex = 5;
        s.time = QTime(7, 15);
        s.description = before;
        QString message;
        EXPECT_EQ(s.LoadSchedule(store(), 1, &message), c.ok) << c.value;
        // The message is filled on failure and stays empty on success.
        EXPECT_EQ(message, c.ok ? QString() : error) << c.value;
        EXPECT_EQ(s.daily, c.daily) << c.value;
        EXPECT_EQ(s.dayIndex, c.day) << c.value;
        EXPECT_EQ(s.time, c.time) << c.value;
        EXPECT_EQ(s.description, c.description ? QLatin1String(c.description) : before) << c.value;
    }

    // One entry makes 0 the sole valid position; -1 and 1 lie just outside on either side.
    setSchedules({QStringLiteral("Daily  03:00 AM ")});
    for (int position : {-1, 1}) {
        ScheduleState s;
        s.description = before;
        QString message;
        EXPECT_FALSE(s.LoadSchedule(store(), position, &message)) << position;
        EXPECT_EQ(message, error);
        EXPECT_EQ(s.description, before);
    }
}

TEST_F(ScheduleStore, LoadThenStoreWritesTheIdenticalEntry) {
    const QStringList values{
        QStringLiteral("NULL"),
        QStringLiteral("Daily  03:00 AM "),
        QStringLiteral("Daily  12:00 PM "),
        QStringLiteral("Sun  12:00 AM "),
        QStringLiteral("Mon  01:05 PM "),
        QStringLiteral("Tue  11:59 PM "),
        QStringLiteral("Wed  11:30 PM "),
        QStringLiteral("Thu  06:00 AM "),
        QStringLiteral("Fri  12:30 PM "),
        QStringLiteral("Sat  09:45 AM "),
    };
    setSchedules(values);
    // A copy, not a reference: the loop below rewrites the section, and the comparison needs the
    // entries as they were.
    const QStringList original = schedules();
    NextDueTable table;
    for (int i = 0; i < values.size(); ++i) {
        // A fresh state for each entry, so nothing carries over from the one loaded before.
        ScheduleState s;
        ASSERT_TRUE(s.LoadSchedule(store(), i)) << values[i].toStdString();
        // The length test leaves out NULL, which has four characters. The remaining weekly values
        // must load as not daily, with a day whose full name starts with the stored three letters.
        if (values[i].size() > 4 && !values[i].startsWith(QLatin1String("Daily"))) {
            EXPECT_FALSE(s.daily) << values[i].toStdString();
            EXPECT_TRUE(ScheduleState::dayNames()[s.dayIndex].startsWith(values[i].left(3)))
                << values[i].toStdString();
        }
        // Storing without any edit has to reproduce the entry character for character, spaces
        // included. The time passed here affects the due table, not the text.
        s.StoreSchedule(store(), i, table, at(15, 12, 0));
    }
    EXPECT_EQ(schedules(), original);
}

TEST(ScheduleState, CancelRestoresFrequencyDayAndTime) {
    const struct {
        bool daily;
        int day;
        QTime time;
    } shown[] = {{true, 0, QTime(3, 0)}, {false, 4, QTime(23, 30)}};
    for (const auto& c : shown) {
        ScheduleState s;
        s.daily = c.daily;
        s.dayIndex = c.day;
        s.time = c.time;
        // The snapshot has to be taken before the edits below, as cancel() goes back to what
        // capture() saw.
        s.capture();
        s.daily = !c.daily;
        // Picks a different day for both cases: 0 becomes 6 and 4 becomes 2. An original day of 3
        // would map to itself and prove nothing.
        s.dayIndex = 6 - c.day;
        s.time = QTime(17, 45);
        s.description = QStringLiteral("edited");
        s.cancel();
        EXPECT_EQ(s.daily, c.daily);
        EXPECT_EQ(s.dayIndex, c.day);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.description, QStringLiteral("edited"));  // Cancel leaves it to the caller
    }
}

TEST_F(ScheduleStore, TableHoldsOneSlotPerPosition) {
    setSchedules({QStringLiteral("Daily  03:00 AM "), QStringLiteral("NULL"),
                  QStringLiteral("garbage"), QStringLiteral("Wed  11:30 PM ")});
    // Exactly the time of the first schedule, so slot 0 gets today and not tomorrow.
    const QDateTime now = at(15, 3, 0);
    NextDueTable table;
    // Position -1 recomputes the slots of all firms in the section.
    table.RecomputeDueTimes(store(), -1, now);
    EXPECT_EQ(table.dueTime(0), at(15, 3, 0));
    EXPECT_EQ(table.dueTime(1), now.addDays(1000));
    EXPECT_FALSE(table.dueTime(2).isValid());
    EXPECT_EQ(table.dueTime(3), at(15, 23, 30));
    // Position 4 lies behind the last of the four entries and has no due time.
    EXPECT_FALSE(table.dueTime(4).isValid());

    // A firm is due from its slot's time onwards. Slot 0 is still due five days later, since
    // asking does not advance it. The unreadable entry at 2 and the positions without a time are
    // not due, and -1 and 51 are accepted as questions and answered with false.
    const struct {
        int position;
        QDateTime now;
        bool due;
    } dueCases[] = {
        {0, at(15, 2, 59, 59), false}, {0, at(15, 3, 0), true},    {0, at(20, 3, 0), true},
        {1, at(31, 23, 59), false},    {2, at(31, 23, 59), false}, {3, at(15, 23, 29), false},
        {3, at(15, 23, 30), true},     {4, at(31, 23, 59), false}, {-1, at(31, 23, 59), false},
        {51, at(31, 23, 59), false},
    };
    for (const auto& c : dueCases)
        EXPECT_EQ(table.isDue(c.position, c.now), c.due)
            << c.position << " at " << c.now.toString(Qt::ISODate).toStdString();

    // One position is recomputed alone; the others keep their slots.
    schedules()[0] = key(0) + QStringLiteral("=Daily  04:00 AM ");
    schedules()[3] = key(3) + QStringLiteral("=Thu  01:00 AM ");
    table.RecomputeDueTimes(store(), 3, at(15, 4, 0));
    // Slot 0 keeps 03:00 although its entry now says 04:00, because position 3 alone was
    // recomputed. That slot moves to Thursday the 16th at 01:00.
    EXPECT_EQ(table.dueTime(0), at(15, 3, 0));
    EXPECT_EQ(table.dueTime(3), at(16, 1, 0));

    // Storing through the dialog state replaces the value, keeps the key and the position
    // of every firm, and recomputes that slot only.
    ScheduleState s;
    s.daily = false;
    s.dayIndex = 5;
    s.time = QTime(18, 0);
    // Needed before storing: without a description the state's value would still be NULL.
    s.DescribeSchedule(false);
    s.StoreSchedule(store(), 2, table, at(15, 12, 0));
    EXPECT_EQ(schedules(), (QStringList{key(0) + QStringLiteral("=Daily  04:00 AM "),
                                        key(1) + QStringLiteral("=NULL"),
                                        key(2) + QStringLiteral("=Fri  06:00 PM "),
                                        key(3) + QStringLiteral("=Thu  01:00 AM ")}));
    // Counted from Wednesday the 15th at noon, the next Friday is the 17th.
    EXPECT_EQ(table.dueTime(2), at(17, 18, 0));
    // The edited entry of firm 0 has still not reached its slot; the full rebuild below picks it
    // up.
    EXPECT_EQ(table.dueTime(0), at(15, 3, 0));

    // A rebuild for all firms follows the section as it is now: a firm removed from the end
    // leaves no due time behind.
    schedules().removeLast();
    table.RecomputeDueTimes(store(), -1, at(15, 12, 0));
    // At noon on the 15th today's 04:00 has passed, so the daily time falls on the 16th.
    EXPECT_EQ(table.dueTime(0), at(16, 4, 0));
    EXPECT_FALSE(table.dueTime(3).isValid());
}

TEST_F(ScheduleStore, PositionsAboveFiftyGetNoSlot) {
    QStringList values;
    // Fifty-three entries take positions 0 to 52, two more than the 51 slots can hold.
    for (int i = 0; i < 53; ++i) values << QStringLiteral("Daily  03:00 AM ");
    setSchedules(values);
    const QDateTime now = at(15, 2, 0);
    NextDueTable table;
    table.RecomputeDueTimes(store(), -1, now);
    EXPECT_EQ(NextDueTable::kSlots, 51);
    EXPECT_EQ(table.dueTime(0), at(15, 3, 0));
    // Position 50 is the last one with a slot and has to work like any other.
    EXPECT_EQ(table.dueTime(50), at(15, 3, 0));
    EXPECT_TRUE(table.isDue(50, at(15, 3, 0)));
    for (int position : {51, 52}) {
        // Recomputing such a position by itself must be harmless too: it gets no time and is not
        // due even weeks later.
        table.RecomputeDueTimes(store(), position, now);
        EXPECT_FALSE(table.dueTime(position).isValid()) << position;
        EXPECT_FALSE(table.isDue(position, at(31, 0, 0))) << position;
    }
}
