#include "platform/autostart.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;

class AutostartTest : public orva::test::IsolatedTest {};

TEST_F(AutostartTest, EntriesLiveWhereTheDesktopLooks) {
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs() + QStringLiteral("first:/etc/xdg")));
    EXPECT_EQ(autostartEntryPath(AutostartScope::Machine),
              configDirs() + QStringLiteral("first/autostart/OrvaAdmin.desktop"));
    EXPECT_EQ(autostartEntryPath(AutostartScope::User),
              configHome() + QStringLiteral("autostart/OrvaAdmin.desktop"));

    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine), QString());
    ASSERT_TRUE(writeAutostartEntry(AutostartScope::Machine,
                                    QStringLiteral("\"/opt/o a/orvaadmin\" -silent")));
    const QByteArray text = orva::test::readFile(autostartEntryPath(AutostartScope::Machine));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/o a/orvaadmin\" -silent\n"));
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine),
              QStringLiteral("\"/opt/o a/orvaadmin\" -silent"));
    EXPECT_EQ(readAutostartCommand(AutostartScope::User), QString());
    EXPECT_TRUE(removeAutostartEntry(AutostartScope::Machine));
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine), QString());
}

TEST_F(AutostartTest, UnsetVariablesFallBackToTheStandardPlaces) {
    qunsetenv("XDG_CONFIG_DIRS");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostartEntryPath(AutostartScope::Machine),
              QStringLiteral("/etc/xdg/autostart/OrvaAdmin.desktop"));
    EXPECT_TRUE(autostartEntryPath(AutostartScope::User)
                    .endsWith(QStringLiteral("/.config/autostart/OrvaAdmin.desktop")));
}
