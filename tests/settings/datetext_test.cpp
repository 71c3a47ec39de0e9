/*
 * Checks conversion between date-times, day-count serial numbers and their text, and the fixed
 * month-first date formats. Serials are tested in both directions against known dates, then
 * through text and back. The parsing functions return an optional, empty for text they reject, and
 * the format checks run under a German default locale to show that the output does not follow it.
 */
#include "settings/datetext.h"

#include <gtest/gtest.h>

using namespace orva;

// The whole part counts days from 30 December 1899 and the fraction is the part of the day gone
// by: 46005.75 is 14 December 2025 plus 0.75 × 24 hours, so 18:00.
TEST(DateTextTest, SerialNumbers) {
    struct Case {
        double serial;
        QDateTime when;
        const char* text;
    };
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0)), "0"},
        {46005.5, QDateTime(QDate(2025, 12, 14), QTime(12, 0)), "46005.5"},
        {46005.75, QDateTime(QDate(2025, 12, 14), QTime(18, 0)), "46005.75"},
        {36526.0, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "36526"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromSerial(c.serial), c.when) << c.text;
        EXPECT_DOUBLE_EQ(toSerial(c.when), c.serial) << c.text;
        EXPECT_EQ(serialToText(c.serial), QString::fromLatin1(c.text));
    }
    // A time with seconds survives text and back to the second.
    const QDateTime t(QDate(2026, 12, 16), QTime(23, 59, 59));
    // One second is about 0.0000116 of a day, so the text must carry enough decimals for 23:59:59
    // not to slip to a neighbouring second.
    EXPECT_EQ(fromSerial(*serialFromText(serialToText(toSerial(t)))), t);
}

TEST(DateTextTest, ReadingNumbers) {
    EXPECT_DOUBLE_EQ(*serialFromText(QStringLiteral("46005,5")), 46005.5);  // another workstation
    EXPECT_FALSE(serialFromText(QStringLiteral("NEW")).has_value());
    EXPECT_FALSE(serialFromText(QString()).has_value());
    // A number at the start is not enough; the whole text has to be numeric.
    EXPECT_FALSE(serialFromText(QStringLiteral("12abc")).has_value());
}

TEST(DateTextTest, FixedFormatsWhateverTheLocale) {
    // The default locale is process-wide. A formatter that relied on it would write 1.25 with a
    // decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatDate(QDate(2026, 3, 7)), QStringLiteral("03/07/2026"));
    // The twelve-hour clock has no hour 0: 00:05:09 is written as 12:05:09 AM, noon as 12 PM, and
    // 23:01 as 11:01 PM.
    EXPECT_EQ(formatDateTime12(QDateTime(QDate(2026, 3, 7), QTime(0, 5, 9))),
              QStringLiteral("03/07/2026 12:05:09 AM"));
    EXPECT_EQ(formatDateTime12(QDateTime(QDate(2026, 3, 7), QTime(12, 0))),
              QStringLiteral("03/07/2026 12:00:00 PM"));
    EXPECT_EQ(formatDateTime12(QDateTime(QDate(2026, 3, 7), QTime(23, 1))),
              QStringLiteral("03/07/2026 11:01:00 PM"));
    EXPECT_EQ(serialToText(1.25), QStringLiteral("1.25"));
    EXPECT_EQ(parseDate(QStringLiteral("12/31/2026")), QDate(2026, 12, 31));
    EXPECT_EQ(parseDate(QStringLiteral("1/2/2026")), QDate(2026, 1, 2));
    // The month comes first, so 31 is out of range and the text is rejected, not read with day and
    // month swapped.
    EXPECT_FALSE(parseDate(QStringLiteral("31/12/2026")).has_value());
    EXPECT_FALSE(parseDate(QStringLiteral("2026-12-31")).has_value());
    forceProgramDateFormat();
}
