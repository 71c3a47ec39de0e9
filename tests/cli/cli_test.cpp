/*
 * Runs the command line in-process against an isolated settings directory and checks the exit
 * code, the printed text and the settings file left behind. The fixture writes an ini of three
 * firms, and a test gives its arguments to run() and then looks at the captured result. Whether a
 * command touched the file is decided by comparing bytes, so the file is written anew wherever an
 * earlier command may have changed it.
 */
#include "clirun.h"

#include "platform/singleinstance.h"
#include "settings/firmsettings.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
using Result = CliResult;

// Since run() stays in this process, a current directory, an environment variable or a lock set up
// by a test is in force for the command too.
class CliTest : public IsolatedTest {
protected:
    Result run(const QStringList& args) { return runCliCaptured(args); }
    QString iniPath() const { return home() + QStringLiteral("OrvaAdmin.ini"); }
    // Gives the same bytes at each call, so a test can compare the file with a fresh
    // classicCipher(threeFirmIni(), false) to see whether it was left alone.
    void writeThreeFirms() { writeFile(iniPath(), classicCipher(threeFirmIni(), false)); }
};
}  // namespace

// In the user's terms, not the file's: the schedule in words, times readable, the next due
// time worked out; the same as JSON for scripts.
TEST_F(CliTest, FirmsShowsScheduleLastRunAndNextDueInPlainWordsOrJson) {
    writeThreeFirms();
    const Result r = run({QStringLiteral("firms")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Seven lines a firm, so firm n starts at index 7 * (n - 1): 0 for the first, 14 for the
    // third. The size is asserted because the lines below are read by index.
    ASSERT_EQ(lines.size(), 21) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("1 - FIRM A"));
    EXPECT_EQ(lines[3], QStringLiteral("  Schedule:     daily at 03:00"));
    // No log in its directory: the settings' record of the last success is the last run.
    EXPECT_EQ(lines[4], QStringLiteral("  Last run:     2025-12-14 12:00, succeeded"));
    EXPECT_EQ(lines[5], QStringLiteral("  Last success: 2025-12-14 12:00"));
    // The date depends on the day of the run; only the first digit of the year and the time of day
    // are fixed enough to compare.
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("  Next due:     2"))) << lines[6].toStdString();
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral(" 03:00"))) << lines[6].toStdString();
    EXPECT_EQ(lines[14], QStringLiteral("3 - FIRM C"));
    EXPECT_EQ(lines[17], QStringLiteral("  Schedule:     not scheduled"));
    EXPECT_EQ(lines[18], QStringLiteral("  Last run:     never"));  // "garbage" is not a time
    EXPECT_EQ(lines[19], QStringLiteral("  Last success: never"));
    EXPECT_EQ(lines[20], QStringLiteral("  Next due:     -"));

    const Result json = run({QStringLiteral("firms"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonArray firms = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(firms.size(), 3) << json.out.toStdString();
    const QJsonObject a = firms[0].toObject();
    EXPECT_EQ(a[QStringLiteral("position")].toInt(), 1);
    EXPECT_EQ(a[QStringLiteral("key")].toString(), QString::fromLatin1(kFirmA));
    EXPECT_EQ(a[QStringLiteral("schedule")].toObject()[QStringLiteral("kind")].toString(),
              QStringLiteral("daily"));
    EXPECT_EQ(a[QStringLiteral("schedule")].toObject()[QStringLiteral("time")].toString(),
              QStringLiteral("03:00"));
    EXPECT_EQ(a[QStringLiteral("lastSuccess")].toString(), QStringLiteral("2025-12-14T12:00:00"));
    const QJsonObject lastRun = a[QStringLiteral("lastRun")].toObject();
    EXPECT_EQ(lastRun[QStringLiteral("time")].toString(), QStringLiteral("2025-12-14T12:00:00"));
    EXPECT_EQ(lastRun[QStringLiteral("result")].toString(), QStringLiteral("success"));
    EXPECT_TRUE(lastRun[QStringLiteral("log")].isNull());
    const QDateTime due =
        QDateTime::fromString(a[QStringLiteral("nextDue")].toString(), Qt::ISODate);
    // As in the text form, the date cannot be fixed in advance, so the test asks for the scheduled
    // time of day at some moment still to come.
    EXPECT_TRUE(due.isValid() && due.time() == QTime(3, 0) && due > QDateTime::currentDateTime())
        << json.out.toStdString();
    const QJsonObject c = firms[2].toObject();
    EXPECT_EQ(c[QStringLiteral("schedule")].toObject()[QStringLiteral("kind")].toString(),
              QStringLiteral("none"));
    // Where the text form says "never" or "-", the JSON has null, so a script need not know the
    // words.
    EXPECT_TRUE(c[QStringLiteral("lastRun")].isNull());
    EXPECT_TRUE(c[QStringLiteral("lastSuccess")].isNull());
    EXPECT_TRUE(c[QStringLiteral("nextDue")].isNull());
}

// A command that only reads and one that changes the settings must fail alike: the configuration
// code, nothing on standard output, and the file byte for byte as it was.
TEST_F(CliTest, BadSettingsFilesFailClearlyAndStayUntouched) {
    QByteArray inconsistent = threeFirmIni();
    // Takes out one entry of firm C. The file can still be deciphered with the right key, so this
    // case has to fail on the comparison of the firm sections and not on the key, which the second
    // case covers.
    inconsistent.replace(QByteArray(kFirmC) + "=IDUser-2\r\n", "");
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"inconsistent", classicCipher(inconsistent, false),
         "Your ini file is corrupted: the firm sections of "},
        {"another key", classicCipher(threeFirmIni(), false, "Not the key"),
         "another settings key"},
    };
    for (const auto& c : cases) {
        writeFile(iniPath(), c.bytes);
        for (const char* command : {"firms", "remove"}) {
            QStringList args{QString::fromLatin1(command)};
            // Only remove takes a firm. Position 1 would be a valid choice in a good file, so the
            // refusal is owed to the file alone.
            if (args[0] == QStringLiteral("remove"))
                args << QStringLiteral("1");
            const Result r = run(args);
            EXPECT_EQ(r.code, cli::kConfiguration) << c.what << " " << command;
            EXPECT_TRUE(r.out.isEmpty()) << c.what;
            EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
            EXPECT_EQ(readFile(iniPath()), c.bytes) << c.what;
        }
    }
}

// A firm can be named by position, by key or by directory, and the directory may be written in
// another letter case, with a closing slash or relative to the current directory. The settings are
// written again for each case because every removal alters them.
TEST_F(CliTest, RemoveTakesPositionKeyOrDirectory) {
    const struct {
        const char* which;
        const char* removed;
    } cases[] = {
        {"2", kFirmB},
        {"{bbbbbbbb-2222-2222-2222-222222222222}", kFirmB},
        {"/srv/data/f2", kFirmC},
        {"/SRV/DATA/F0/", kFirmA},
        {"relative:/srv/data/f1", kFirmB},  // from the current directory
    };
    // The current directory belongs to the whole process, so it is remembered here and put back
    // once the loop is through.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    for (const auto& c : cases) {
        writeThreeFirms();
        QString which = QString::fromLatin1(c.which);
        // The marker "relative:" has nine characters, hence mid(9). With root() at /tmp/t/ the
        // rest, /srv/data/f1, becomes ../../srv/data/f1, which leads to the firm only from root().
        if (which.startsWith(QStringLiteral("relative:")))
            which = QDir(root()).relativeFilePath(which.mid(9));
        const Result r = run({QStringLiteral("remove"), which});
        ASSERT_EQ(r.code, 0) << c.which << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QLatin1String(c.removed)));
        FirmSettingsStore s(home(), kSettingsKey);
        ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
        // Read back through the store, every section must have kept two of the three firms and
        // lost the removed one. A removal that forgot a section would leave sections that
        // disagree, which the loading refuses as corrupted.
        for (FirmSection sec : allFirmSections()) {
            EXPECT_EQ(s.entries(sec).size(), 2) << sectionName(sec).toStdString();
            EXPECT_TRUE(s.GetFirmEntry(QString::fromLatin1(c.removed), sec).isEmpty());
        }
    }
    QDir::setCurrent(before);
    writeThreeFirms();
    // With three firms, 0 and 4 lie just outside the positions 1 to 3; the others are a key and a
    // directory that no firm has. None of them may change anything, so one comparison after the
    // loop serves all four.
    for (const char* which : {"0", "4", "{nope}", "/srv/other"}) {
        const Result r = run({QStringLiteral("remove"), QString::fromLatin1(which)});
        EXPECT_EQ(r.code, cli::kUsage) << which;
        EXPECT_TRUE(r.err.contains(QStringLiteral("No recorded firm matches"))) << which;
    }
    EXPECT_EQ(readFile(iniPath()), classicCipher(threeFirmIni(), false));
}

TEST_F(CliTest, RemoveRefusesWhileAnotherInstanceHoldsTheSettings) {
    writeThreeFirms();
    // The holder lives until the end of the test, so the command meets a lock that is really held.
    // Firm 1 exists, which leaves the lock as the only reason to refuse.
    SingleInstance holder(home());
    ASSERT_EQ(holder.start(), SingleInstance::Outcome::Primary);
    const Result r = run({QStringLiteral("remove"), QStringLiteral("1")});
    EXPECT_EQ(r.code, cli::kBusy);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Another Roundtime Administration instance")));
    EXPECT_EQ(readFile(iniPath()), classicCipher(threeFirmIni(), false));
}

// What keeps a settings-changing command from running is named for what it is: another
// instance holding the settings is "in use"; a lock file that cannot be made is a settings
// directory that cannot be written; a lock file left behind by anyone is nothing at all.
TEST_F(CliTest, TheSettingsLockRefusesOnlyForALiveHolderAndSaysWhatFailed) {
    const QString lockPath = SingleInstance::lockPathFor(home());
    const struct {
        const char* what;
        // Brings about the state of the case and returns what ends it: the lock is freed or the
        // directory removed when the returned pointer is destroyed.
        std::function<std::shared_ptr<void>()> arrange;
        int code;
        const char* message;
    } cases[] = {
        {"another instance holds the settings",
         [&] {
             // The lock lasts as long as the object does. Turned into shared_ptr<void>, the
             // pointer still destroys it as a SingleInstance.
             auto holder = std::make_shared<SingleInstance>(home());
             EXPECT_TRUE(holder->tryLockOnly());
             return std::shared_ptr<void>(holder);
         },
         cli::kBusy, "Another Roundtime Administration instance"},
        {"an empty lock file left behind",
         [&] {
             writeFile(lockPath, "");
             return std::shared_ptr<void>();
         },
         cli::kOk, nullptr},
        {"a lock file that cannot be made",
         [&] {
             // A directory at the lock's path keeps a file from being made there, and unlike
             // withdrawn permissions it does so for root as well.
             QDir().mkpath(lockPath);
             // There is no object to own, only something to do at the end: a shared_ptr built from
             // nullptr with a deleter still calls that deleter.
             return std::shared_ptr<void>(
                 nullptr, [lockPath](void*) { QDir(lockPath).removeRecursively(); });
         },
         cli::kConfiguration, "cannot be written (Cannot create the lock file"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"remove 3", "schedule 2 daily 01:23"}) {
            writeThreeFirms();
            // Held inside the inner loop, so the state lasts through the checks of this command
            // and is gone before the next one arranges it afresh.
            const std::shared_ptr<void> undo = c.arrange();
            const Result r = run(QString::fromLatin1(command).split(u' '));
            EXPECT_EQ(r.code, c.code) << c.what << ": " << command << "\n" << r.err.toStdString();
            const bool unchanged = readFile(iniPath()) == classicCipher(threeFirmIni(), false);
            // Works both ways: a refused command must leave the bytes as they were, and a
            // successful one must have altered them, so a command that reports success without
            // doing anything fails here.
            EXPECT_EQ(unchanged, c.code != cli::kOk) << c.what << ": " << command;
            if (c.message) {
                EXPECT_TRUE(r.err.contains(QLatin1String(c.message)))
                    << c.what << ": " << r.err.toStdString();
            }
        }
    }
}

// A switch ahead of the command leaves the command working as usual. A misspelt command, no
// command at all and a remove without its firm all end with the usage code.
TEST_F(CliTest, SwitchesHelpAndUsageErrors) {
    writeThreeFirms();
    Result r = run({QStringLiteral("-dev"), QStringLiteral("firms")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("1 - FIRM A")));

    r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("orvaadmin-cli ")));
    r = run({QStringLiteral("--help")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("remove FIRM")));
    r = run({QStringLiteral("frims")});
    EXPECT_EQ(r.code, cli::kUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Unknown command: frims")));
    r = run({});
    EXPECT_EQ(r.code, cli::kUsage);
    r = run({QStringLiteral("remove")});
    EXPECT_EQ(r.code, cli::kUsage);
}

TEST_F(CliTest, UnusableSettingsDirectory) {
    writeFile(root() + QStringLiteral("file"), "x");
    // Points the settings directory at the plain file just written. The variable has to be set
    // before the run, which then reads it in this same process.
    qputenv("ORVAADMIN_HOME", QFile::encodeName(root() + QStringLiteral("file")));
    const Result r = run({QStringLiteral("firms")});
    EXPECT_EQ(r.code, cli::kConfiguration);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is not a directory")));
}

// The scheme is recognised in either letter case, and a command that sends nothing, such as firms,
// is not held up by a plain server. Position 9 matches none of the three firms, so a sync that is
// let through has no firm to send.
TEST_F(CliTest, APlainHttpServerMustBeAskedForExplicitly) {
    writeThreeFirms();
    const struct {
        QStringList args;
        bool refused;
    } cases[] = {
        {{QStringLiteral("-seattle"), QStringLiteral("sync"), QStringLiteral("9")}, true},
        {{QStringLiteral("-custom"), QStringLiteral("http://10.0.0.1:8080"),
          QStringLiteral("service")},
         true},
        {{QStringLiteral("-custom"), QStringLiteral("HTTP://10.0.0.1"), QStringLiteral("sync"),
          QStringLiteral("9")},
         true},
        {{QStringLiteral("--insecure-http"), QStringLiteral("-junk"), QStringLiteral("sync"),
          QStringLiteral("9")},
         false},
        {{QStringLiteral("-seattle"), QStringLiteral("firms")}, false},  // sends nothing
        {{QStringLiteral("-custom"), QStringLiteral("https://10.0.0.1"), QStringLiteral("sync"),
          QStringLiteral("9")},
         false},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        // Told by the message and not by the exit code, because a sync of firm 9 that is let
        // through may still fail for a reason of its own.
        const bool refused =
            r.err.contains(QStringLiteral("Pass --insecure-http to use it anyway."));
        EXPECT_EQ(refused, c.refused) << c.args.join(u' ').toStdString() << "\n"
                                      << r.err.toStdString();
        if (c.refused) {
            EXPECT_EQ(r.code, cli::kUsage);
        }
    }
}
