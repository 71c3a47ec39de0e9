#pragma once
// The sample firm's calendar: 24 monthly periods, January 2025 to December 2026.

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace lwsample {

constexpr int kPeriods = 24;
constexpr int kCurrentPeriod = 18;  // June 2026
constexpr int kLastClosedPeriod = kCurrentPeriod - 1;
constexpr int kLastQuarterEndPeriod = 15;  // March 2026
constexpr int kPriorYearEndPeriod = 12;
constexpr int kCurrentYearEndPeriod = 24;

inline QDate periodEnd(int periodNum) {
    const QDate first = QDate(2025, 1, 1).addMonths(periodNum - 1);
    return QDate(first.year(), first.month(), first.daysInMonth());
}

// Time covers the current year's periods up to the current one.
inline const QDate kFirstTimeDate(2026, 1, 2);
inline const QDate kLastTimeDate = periodEnd(kCurrentPeriod);

// A wall-clock time as stored. Kept free of any time zone: the stored text is the same,
// and local-time conversions would slow the large sizes down noticeably.
inline QDateTime at(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace lwsample
