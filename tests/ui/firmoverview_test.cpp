/*
 * Compares the text lines built for firm entries with expected lists. A parameterized test checks
 * the five lines of one firm, and a separate test checks that the lines of two firms follow each
 * other in input order.
 */
#include "ui/firmoverview.h"

#include <gtest/gtest.h>

namespace orva::ui {
namespace {

// One firm and its expected lines in display order: numbered title, key, folder, schedule, last
// synchronization. The name becomes the test name suffix, so it must be unique and free of spaces.
struct Case {
    const char* name;
    FirmOverviewEntry firm;
    QStringList lines;
};

class FirmOverviewTest : public ::testing::TestWithParam<Case> {};

TEST_P(FirmOverviewTest, ShowsFiveLinesPerFirm) {
    EXPECT_EQ(firmOverviewLines(GetParam().firm), GetParam().lines);
}

const QString kKey = QStringLiteral("{11111111-1111-1111-1111-111111111111}");

// The title shows position + 1 and the upper-cased name. The last run is a day count from 30
// December 1899 with the time as a fraction: 46005 is 14 December 2025 and .5 is noon. Text that
// is not a number, such as garbage, shows NEW.
INSTANTIATE_TEST_SUITE_P(
    Firms, FirmOverviewTest,
    ::testing::Values(Case{"LastRunAndSchedule",
                           {0, kKey, QStringLiteral("Firm a"), QStringLiteral("/srv/f0/"),
                            QStringLiteral("Daily  03:00 AM "), QStringLiteral("46005.5")},
                           {QStringLiteral("1 - FIRM A"), kKey, QStringLiteral("/srv/f0/"),
                            QStringLiteral("Schedule: Daily  03:00 AM "),
                            QStringLiteral("Last synchronization: 12/14/2025 12:00:00 PM")}},
                      Case{"NeverRun",
                           {1, kKey, QStringLiteral("Müller & Söhne GmbH"), QStringLiteral("/d/"),
                            QStringLiteral("NULL"), QStringLiteral("NEW")},
                           {QStringLiteral("2 - MÜLLER & SÖHNE GMBH"), kKey, QStringLiteral("/d/"),
                            QStringLiteral("Schedule: NULL"),
                            QStringLiteral("Last synchronization: NEW")}},
                      Case{"LastRunNotANumber",
                           {9, kKey, QString(), QString(), QString(), QStringLiteral("garbage")},
                           {QStringLiteral("10 - "), kKey, QString(), QStringLiteral("Schedule: "),
                            QStringLiteral("Last synchronization: NEW")}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FirmOverviewListTest, KeepsTheOrderOfTheFirms) {
    FirmOverviewEntry a;
    a.key = QStringLiteral("{A}");
    a.name = QStringLiteral("a");
    FirmOverviewEntry b = a;
    b.position = 1;
    b.key = QStringLiteral("{B}");
    const QList<FirmOverviewEntry> firms = {a, b};
    const QStringList lines = firmOverviewLines(firms);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("1 - A"));
    // With five lines per firm, index 6 is 5 + 1: the key line of the second firm.
    EXPECT_EQ(lines[6], QStringLiteral("{B}"));
}

}  // namespace
}  // namespace orva::ui
