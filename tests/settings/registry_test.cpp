/*
 * Exercises the remembered login values and the run-at-startup switch, which depends on two
 * places: the user's own autostart entry and a machine-wide one. IsRunAtStartup takes both into
 * account, while SetRunAtStartup changes the user's entry and leaves the machine's alone. The
 * parameterised cases block the user's place on disk and check that a failed change gives a reason
 * and leaves the answer as it was.
 */
#include "settings/registry.h"

#include "platform/autostart.h"
#include "support/testenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orva;

class RegistryTest : public orva::test::IsolatedTest {};

TEST_F(RegistryTest, LastLoginValues) {
    EXPECT_EQ(ReadLastDataDirectory(), QString());
    WriteLastDataDirectory(QStringLiteral("/srv/Firm Data"));
    WriteLastUser(QStringLiteral("jürgen"));
    // The directory was written without a final slash and comes back with one; the unset value
    // above stays empty.
    EXPECT_EQ(ReadLastDataDirectory(), QStringLiteral("/srv/Firm Data/"));
    EXPECT_EQ(readLastUser(), QStringLiteral("jürgen"));
}

TEST_F(RegistryTest, RunAtStartupIsTheUsersOwnEntry) {
    EXPECT_FALSE(IsRunAtStartup());
    QString error;
    ASSERT_TRUE(SetRunAtStartup(true, QStringLiteral("/opt/orva admin/orvaadmin"), &error))
        << error.toStdString();
    // The path contains a blank, so the command quotes it, with "-silent" outside the quotes.
    EXPECT_EQ(readAutostartCommand(AutostartScope::User),
              QStringLiteral("\"/opt/orva admin/orvaadmin\" -silent"));
    EXPECT_FALSE(QFileInfo::exists(autostartEntryPath(AutostartScope::Machine)));
    EXPECT_TRUE(IsRunAtStartup());

    // With no machine entry beneath, switching off deletes the user's file. No command is written,
    // so the path may be empty.
    EXPECT_TRUE(SetRunAtStartup(false, QString()));
    EXPECT_FALSE(QFileInfo::exists(autostartEntryPath(AutostartScope::User)));
    EXPECT_FALSE(IsRunAtStartup());
    EXPECT_TRUE(SetRunAtStartup(false, QString()));  // nothing to delete is fine
}

TEST_F(RegistryTest, MachineWideEntryIsSwitchedOffForThisUserOnly) {
    const QString machinePath = autostartEntryPath(AutostartScope::Machine);
    ASSERT_TRUE(writeAutostartEntry(AutostartScope::Machine,
                                    QStringLiteral("\"/usr/bin/orvaadmin\" -silent")));
    const QByteArray machineText = orva::test::readFile(machinePath);
    EXPECT_TRUE(IsRunAtStartup());

    ASSERT_TRUE(SetRunAtStartup(false, QString()));
    EXPECT_FALSE(IsRunAtStartup());
    // Deleting the user's file would let the machine's entry take effect again, so "off" is stored
    // as a hidden entry that masks it.
    EXPECT_TRUE(readAutostartEntry(AutostartScope::User).hidden);
    EXPECT_EQ(orva::test::readFile(machinePath), machineText);

    ASSERT_TRUE(SetRunAtStartup(true, QStringLiteral("/usr/bin/orvaadmin")));
    EXPECT_TRUE(IsRunAtStartup());
    EXPECT_FALSE(readAutostartEntry(AutostartScope::User).hidden);
    // This second "off" starts from a visible user entry, which must become a mask again.
    ASSERT_TRUE(SetRunAtStartup(false, QString()));
    EXPECT_FALSE(IsRunAtStartup());
}

// The tests run as root, whom permission bits do not stop, so the autostart place is made
// unusable by putting the wrong kind of file in its way.
struct BlockedCase {
    const char* name;
    bool fileForDirectory;  // else a directory where the entry belongs
    // Sets the starting state: on with a machine entry, off without one.
    bool machineEntry;
    bool on;
};

class RunAtStartupBlockedTest : public orva::test::IsolatedTest,
                                public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(RunAtStartupBlockedTest, FailsWithAReasonAndKeepsTheState) {
    const BlockedCase& c = GetParam();
    if (c.machineEntry) {
        ASSERT_TRUE(writeAutostartEntry(AutostartScope::Machine,
                                        QStringLiteral("\"/usr/bin/orvaadmin\" -silent")));
    }
    const QString userEntry = autostartEntryPath(AutostartScope::User);
    const QString userDir = QFileInfo(userEntry).absolutePath();
    // Either the directory's path holds a plain file, or the entry's own path is a directory
    // because a file was written below it.
    if (c.fileForDirectory)
        orva::test::writeFile(userDir, "not a directory");
    else
        orva::test::writeFile(userEntry + QStringLiteral("/inside"), "in the way");
    const bool before = IsRunAtStartup();

    QString error;
    EXPECT_FALSE(SetRunAtStartup(c.on, QStringLiteral("/usr/bin/orvaadmin"), &error));
    // userDir is also the start of the entry's path, so a message naming either one passes.
    EXPECT_TRUE(error.contains(userDir)) << error.toStdString();
    EXPECT_EQ(IsRunAtStartup(), before);
    // Guards the case table: asking for the state already in force would make the unchanged state
    // prove nothing.
    EXPECT_NE(before, c.on);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RunAtStartupBlockedTest,
    ::testing::Values(BlockedCase{"OnFileForDirectory", true, false, true},
                      BlockedCase{"OnDirectoryForEntry", false, false, true},
                      BlockedCase{"OffOverMachineEntryFileForDirectory", true, true, false},
                      BlockedCase{"OffOverMachineEntryDirectoryForEntry", false, true, false}),
    [](const auto& p) { return std::string(p.param.name); });
