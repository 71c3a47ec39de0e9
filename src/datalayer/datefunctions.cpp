/*
 * Calculates planned dates from day and month numbers that may not fit the calendar. Results built
 * from a year, month and day go through safeDate, which shortens the day to the month's length and
 * limits the year; day offsets get the same year limits from inRange. The fiscal year functions
 * chain these helpers, so a null date from one step passes through the next.
 */
#include "datalayer/datefunctions.h"

namespace orva::lw {

namespace {
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

QDate inRange(const QDate& d) {
    return d.isValid() && d.year() >= kFirstYear && d.year() <= kLastYear ? d : QDate();
}
}  // namespace

QDate safeDate(int year, int month, int day) {
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1)
        return {};
    // Day 31 in February gives 28 for 2023 and 29 for 2024.
    const int last = QDate(year, month, 1).daysInMonth();
    return QDate(year, month, day > last ? last : day);
}

QDate addMonthsOnDay(const QDate& date, int months, int day) {
    if (!date.isValid())
        return {};
    // Months counted from year 0 so that negative additions carry correctly.
    const qint64 total = qint64(date.year()) * 12 + (date.month() - 1) + months;
    // Division and remainder below work only for totals from 0 up. Two months before January 2024
    // is 24286, which gives year 2023 and remainder 10, so November.
    if (total < 0)
        return {};
    return safeDate(int(total / 12), int(total % 12) + 1, day);
}

QDate nextOccurrence(const QDate& templateDate, const QDate& reference) {
    if (!templateDate.isValid() || !reference.isValid())
        return {};
    const QDate same = safeDate(reference.year(), templateDate.month(), templateDate.day());
    // 29 February seen from 1 March 2023 gives 28 February 2023, which is too early, so the result
    // is 29 February 2024.
    if (same.isValid() && same >= reference)
        return same;
    return safeDate(reference.year() + 1, templateDate.month(), templateDate.day());
}

QDate addDaysOrNone(const QDate& date, qint64 days) {
    return date.isValid() ? inRange(date.addDays(days)) : QDate();
}

QDate addYearsOrNone(const QDate& date, int years) {
    if (!date.isValid())
        return {};
    return safeDate(date.year() + years, date.month(), date.day());
}

QDate moveForwardByYears(const QDate& date, const QDate& notBefore) {
    if (!date.isValid() || !notBefore.isValid())
        return {};
    if (date >= notBefore)
        return date;
    // Each try is taken from the original date, so 29 February comes back in leap years.
    for (int years = qMax(1, notBefore.year() - date.year()); years <= kLastYear; ++years) {
        // The first try lands in notBefore's year, or in the next year if the date already lies in
        // that year, so a second try is enough. From 29 February 2020 to 1 March 2023, three years
        // give 28 February 2023 and four give 29 February 2024.
        const QDate moved = addYearsOrNone(date, years);
        if (!moved.isValid())
            return {};
        if (moved >= notBefore)
            return moved;
    }
    return {};
}

QDate laterOf(const QDate& a, const QDate& b) {
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return a > b ? a : b;
}

int foldMonth(int month) {
    // Shifting by one keeps multiples of 12 in December: 24 becomes 12, not 0.
    return month > 12 ? (month - 1) % 12 + 1 : month;
}

QDate yearEndIn(const QDate& yearEnd, int year) {
    return yearEnd.isValid() ? safeDate(year, yearEnd.month(), yearEnd.day()) : QDate();
}

QDate monthsAfterYearEnd(const QDate& yearEnd, int year, int months, int day) {
    // With a 31 December year end, year 2023, 4 months and day 31 give 30 April 2024.
    return addMonthsOnDay(yearEndIn(yearEnd, year), months, day);
}

QDate daysBeforeYearEnd(const QDate& yearEnd, int year, int days) {
    // Widened before negating, so that even the smallest int can be negated.
    return addDaysOrNone(yearEndIn(yearEnd, year), -qint64(days));
}

}  // namespace orva::lw
