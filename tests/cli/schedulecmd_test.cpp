/*
 * Runs the schedule command on settings that hold three sample firms and checks both its output
 * and the file it leaves. The accepted cases each start from a freshly enciphered OrvaAdmin.ini,
 * then read the result through FirmSettingsStore and as deciphered bytes. Refused arguments, and a
 * settings directory held by another instance, must leave the file unchanged.
 */
#include "clirun.h"

#include "platform/singleinstance.h"
#include "settings/firmsettings.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
using Result = CliResult;

class ScheduleCommandTest : public IsolatedTest {
protected:
    Result run(QStringList args) {
        args.prepend(QStringLiteral("schedule"));
        return runCliCaptured(args);
    }
    QString iniPath() const { return home() + QStringLiteral("OrvaAdmin.ini"); }
    void writeThreeFirms() { writeFile(iniPath(), classicCipher(threeFirmIni(), false)); }
};

// Skipping empty parts turns "" into an empty list, so the first refused case runs schedule with
// no arguments at all.
QStringList split(const char* args) {
    return QString::fromLatin1(args).split(u' ', Qt::SkipEmptyParts);
}
}  // namespace

TEST_F(ScheduleCommandTest, StoresTheValueTheDialogWouldStore) {
    // A firm can be given by its position from 1, its key, or its directory without the closing
    // slash. Times are typed on the 24-hour clock and stored on the 12-hour one: 15:30 becomes
    // 03:30 PM, 12:00 stays 12:00 PM and 0:05 becomes 12:05 AM. The stored value ends in a space,
    // except for NULL.
    const struct {
        const char* args;
        const char* firm;
        const char* oldValue;
        const char* value;
        const char* description;
    } cases[] = {
        {"1 daily 15:30", kFirmA, "Daily  03:00 AM ", "Daily  03:30 PM ",
         "Auto sync will occur daily at  03:30 PM "},
        {"2 daily 12:00", kFirmB, "NULL", "Daily  12:00 PM ",
         "Auto sync will occur daily at  12:00 PM "},
        {"{bbbbbbbb-2222-2222-2222-222222222222} weekly wednesday 23:30", kFirmB, "NULL",
         "Wed  11:30 PM ", "Auto sync will occur weekly on Wednesday at  11:30 PM "},
        {"/srv/data/f2 WEEKLY sAt 0:05", kFirmC, "NULL", "Sat  12:05 AM ",
         "Auto sync will occur weekly on Saturday at  12:05 AM "},
        // Back to no schedule, which the dialog itself cannot do.
        {"1 none", kFirmA, "Daily  03:00 AM ", "NULL",
         "Currently, no auto sync schedule is defined."},
    };
    for (const auto& c : cases) {
        // Rewritten for each case, so that oldValue holds whatever the cases before it stored.
        writeThreeFirms();
        const Result r = run(split(c.args));
        ASSERT_EQ(r.code, 0) << c.args << " " << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("Schedule: %1\n%2\n")
                             .arg(QLatin1String(c.value), QLatin1String(c.description)))
            << c.args;

        FirmSettingsStore store(home(), kSettingsKey);
        ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok) << c.args;
        EXPECT_EQ(store.GetFirmEntry(QLatin1String(c.firm), FirmSection::IDSchedule),
                  QLatin1String(c.value))
            << c.args;

        // Byte for byte, only that one line of the file changed.
        QByteArray expected = threeFirmIni();
        // Key and old value together pick out the schedule line, as the same key also stands in
        // other sections.
        const QByteArray oldLine = QByteArray(c.firm) + '=' + c.oldValue + "\r\n";
        ASSERT_TRUE(expected.contains(oldLine));
        expected.replace(oldLine, QByteArray(c.firm) + '=' + c.value + "\r\n");
        // Passing true deciphers the file, the reverse of writeThreeFirms().
        EXPECT_EQ(classicCipher(readFile(iniPath()), true), expected) << c.args;
    }
}

TEST_F(ScheduleCommandTest, RefusesBadArgumentsUnknownFirmsAndABusySettingsDirectory) {
    writeThreeFirms();
    const QByteArray original = readFile(iniPath());
    // 24:00 and 12:60 lie just past the valid range, We and Wedn just miss a weekday's short form,
    // and 4 is one more than the number of firms.
    const struct {
        const char* args;
        int code;
    } cases[] = {
        {"", cli::kUsage},
        {"1", cli::kUsage},
        {"1 daily", cli::kUsage},
        {"1 daily 24:00", cli::kUsage},
        {"1 daily 12:60", cli::kUsage},
        {"1 daily 3pm", cli::kUsage},
        {"1 daily 03:00 AM", cli::kUsage},
        {"1 weekly 10:00", cli::kUsage},
        {"1 weekly Funday 10:00", cli::kUsage},
        {"1 weekly We 10:00", cli::kUsage},
        {"1 weekly Wedn 10:00", cli::kUsage},
        {"1 monthly 10:00", cli::kUsage},
        {"1 none extra", cli::kUsage},
        {"4 daily 10:00", cli::kUsage},
        {"{nope} none", cli::kUsage},
    };
    for (const auto& c : cases) {
        const Result r = run(split(c.args));
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_TRUE(r.out.isEmpty()) << c.args;
        EXPECT_FALSE(r.err.isEmpty()) << c.args;
    }
    EXPECT_EQ(readFile(iniPath()), original);

    // The arguments used below are valid, so only the held directory can cause the refusal. The
    // holder keeps it until the test ends.
    SingleInstance holder(home());
    ASSERT_EQ(holder.start(), SingleInstance::Outcome::Primary);
    const Result r = run(split("1 daily 10:00"));
    EXPECT_EQ(r.code, cli::kBusy);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Another Roundtime Administration instance")));
    EXPECT_EQ(readFile(iniPath()), original);
}
