#pragma once
// Date arithmetic for planned dates. Templates hold day and month numbers that need not
// form a real date (31 February, month 14), and any operand may be "no date" (a null
// QDate); these functions never raise and pass "no date" on instead of producing nonsense.

#include <QDate>

namespace orva::lw {

// The date, with a day beyond the month's end moved to the month's last day. A month
// outside 1 to 12, a day below 1 or a year outside 1 to 9999 gives a null date.
QDate safeDate(int year, int month, int day);

// `months` added to the date's month (carrying into years, either direction), on `day` of
// the resulting month as by safeDate. Null for a null date.
QDate addMonthsOnDay(const QDate& date, int months, int day);

// The template date's month and day in the reference's year, or in the following year when
// that falls before the reference. Null when either date is null.
QDate nextOccurrence(const QDate& templateDate, const QDate& reference);

// Null stays null; so does a result outside the years 1 to 9999.
QDate addDaysOrNone(const QDate& date, qint64 days);
// 29 February lands on 28 February in a year without it.
QDate addYearsOrNone(const QDate& date, int years);

// The date moved forward by whole years until it is on or after `notBefore`; unchanged when
// it already is. Null when either date is null.
QDate moveForwardByYears(const QDate& date, const QDate& notBefore);

// The later of two dates, a null date counting as absent.
QDate laterOf(const QDate& a, const QDate& b);

// A Month number above 12 folded into 1 to 12 (14 becomes 2); other values unchanged.
int foldMonth(int month);

// Fiscal year ends: only the month and day of a client's year end matter.
// The year end falling in `year`.
QDate yearEndIn(const QDate& yearEnd, int year);
// `months` after the year end falling in `year`, on `day`.
QDate monthsAfterYearEnd(const QDate& yearEnd, int year, int months, int day);
// `days` before the year end falling in `year`.
QDate daysBeforeYearEnd(const QDate& yearEnd, int year, int days);

}  // namespace orva::lw
