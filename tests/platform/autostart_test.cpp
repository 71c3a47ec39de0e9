/*
 * Exercises the desktop autostart entries: where they are placed for the machine and for the user,
 * what is written into them, and how they are read back. Paths come from the XDG variables at the
 * time of each call, so a test sets or clears the variables first and then asks. Reading is tested
 * both on entries the code wrote itself and on hand-written text, where a desktop may have
 * switched the entry off. The last test blocks the path to see that failures name it.
 */
#include "platform/autostart.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;

class AutostartTest : public orva::test::IsolatedTest {};

TEST_F(AutostartTest, EntriesLiveWhereTheDesktopLooks) {
    // XDG_CONFIG_DIRS is a colon-separated list in order of preference. Its first item is a
    // directory under configDirs(), and that is where the machine entry is expected, not in
    // /etc/xdg.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs() + QStringLiteral("first:/etc/xdg")));
    EXPECT_EQ(autostartEntryPath(AutostartScope::Machine),
              configDirs() + QStringLiteral("first/autostart/OrvaAdmin.desktop"));
    EXPECT_EQ(autostartEntryPath(AutostartScope::User),
              configHome() + QStringLiteral("autostart/OrvaAdmin.desktop"));

    // A missing entry reads as an empty command, which is also what the removal at the end must
    // bring back.
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine), QString());
    ASSERT_TRUE(writeAutostartEntry(AutostartScope::Machine,
                                    QStringLiteral("\"/opt/o a/orvaadmin\" -silent")));
    const QByteArray text = orva::test::readFile(autostartEntryPath(AutostartScope::Machine));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The leading and trailing line ends in the pattern make sure Exec is a whole line, with the
    // quotes around the path that contains a blank kept as given.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/o a/orvaadmin\" -silent\n"));
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine),
              QStringLiteral("\"/opt/o a/orvaadmin\" -silent"));
    // The two scopes do not fall back on each other: the machine entry exists at this point, yet
    // the user scope still reads as empty.
    EXPECT_EQ(readAutostartCommand(AutostartScope::User), QString());
    EXPECT_TRUE(removeAutostartEntry(AutostartScope::Machine));
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine), QString());
}

TEST_F(AutostartTest, UnsetVariablesFallBackToTheStandardPlaces) {
    // Only paths are asked for in this test. The machine path is now the real system directory, so
    // writing an entry here would leave the test's own tree.
    qunsetenv("XDG_CONFIG_DIRS");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostartEntryPath(AutostartScope::Machine),
              QStringLiteral("/etc/xdg/autostart/OrvaAdmin.desktop"));
    EXPECT_TRUE(autostartEntryPath(AutostartScope::User)
                    .endsWith(QStringLiteral("/.config/autostart/OrvaAdmin.desktop")));
}

// One entry file as a desktop might find it, with the result expected from reading it. The name
// becomes the suffix of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct EntryCase {
    const char* name;
    QByteArray text;
    bool hidden;
    const char* command;
};

class AutostartEntryTest : public orva::test::IsolatedTest,
                           public ::testing::WithParamInterface<EntryCase> {};

TEST_P(AutostartEntryTest, ReadsWhetherTheDesktopStartsIt) {
    // The text is put straight at the path the reader will use, bypassing writeAutostartEntry, so
    // forms that the writer may never produce are covered too.
    orva::test::writeFile(autostartEntryPath(AutostartScope::User), GetParam().text);
    const AutostartEntry entry = readAutostartEntry(AutostartScope::User);
    EXPECT_TRUE(entry.exists);
    EXPECT_EQ(entry.hidden, GetParam().hidden);
    EXPECT_EQ(entry.command, QString::fromUtf8(GetParam().command));
}

// An entry counts as hidden through Hidden=true, also with blanks around the equals sign, or
// through X-GNOME-Autostart-enabled=false. The command is still read in both cases. In the last
// case Hidden=true and Exec=b stand under [Desktop Action x], so the result stays visible with
// command a.
INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartEntryTest,
    ::testing::Values(
        EntryCase{"Plain", "[Desktop Entry]\nExec=orvaadmin -silent\n", false, "orvaadmin -silent"},
        EntryCase{"Hidden", "[Desktop Entry]\nHidden = true\nExec=a\n", true, "a"},
        EntryCase{"GnomeDisabled", "[Desktop Entry]\nExec=a\nX-GNOME-Autostart-enabled=false\n",
                  true, "a"},
        EntryCase{"KeysOfAnotherGroupDoNotCount",
                  "[Desktop Entry]\nExec=a\n[Desktop Action x]\nHidden=true\nExec=b\n", false,
                  "a"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AutostartTest, HiddenEntryRoundTrips) {
    ASSERT_TRUE(writeAutostartEntry(AutostartScope::User, QStringLiteral("orvaadmin -silent"),
                                    nullptr, true));
    EXPECT_TRUE(readAutostartEntry(AutostartScope::User).hidden);
    // Writing again without the flag must make the entry visible, so the hidden mark of the
    // earlier file may not survive the rewrite.
    ASSERT_TRUE(writeAutostartEntry(AutostartScope::User, QStringLiteral("orvaadmin -silent")));
    EXPECT_FALSE(readAutostartEntry(AutostartScope::User).hidden);
}

TEST_F(AutostartTest, UnusablePlaceGivesAReason) {
    // Permission bits do not stop root; the wrong kind of file in the way stops everyone.
    const QString dir = configHome() + QStringLiteral("autostart");
    // A plain file now occupies the name of the autostart directory, so no entry can be created
    // below it, whoever runs the test.
    orva::test::writeFile(dir, "not a directory");
    QString error;
    EXPECT_FALSE(writeAutostartEntry(AutostartScope::User, QStringLiteral("x"), &error));
    EXPECT_TRUE(error.contains(dir)) << error.toStdString();

    // The entry path lies below this same name, so the file has to go before the next step can put
    // a directory there.
    ASSERT_TRUE(QFile::remove(dir));
    const QString entry = autostartEntryPath(AutostartScope::User);
    // The file inside turns the entry's own path into a directory that is not empty, which can be
    // removed neither as a file nor as an empty directory.
    orva::test::writeFile(entry + QStringLiteral("/inside"), "in the way");
    // Without this, the message left from the failed write could satisfy the check on the removal.
    error.clear();
    EXPECT_FALSE(removeAutostartEntry(AutostartScope::User, &error));
    EXPECT_TRUE(error.contains(entry)) << error.toStdString();
}
