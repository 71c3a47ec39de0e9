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
    EXPECT_EQ(ReadLastDataDirectory(), QStringLiteral("/srv/Firm Data/"));
    EXPECT_EQ(readLastUser(), QStringLiteral("jürgen"));
}

TEST_F(RegistryTest, PerUserEntryCountsOnceAndMovesToTheMachineWidePlace) {
    EXPECT_FALSE(IsRunAtStartup());
    ASSERT_TRUE(
        writeAutostartEntry(AutostartScope::User, QStringLiteral("\"/old/orvaadmin\" -silent")));
    EXPECT_TRUE(IsRunAtStartup());
    EXPECT_FALSE(QFileInfo::exists(autostartEntryPath(AutostartScope::User)));
    EXPECT_FALSE(IsRunAtStartup());

    ASSERT_TRUE(SetRunAtStartup(true, QStringLiteral("/opt/orva admin/orvaadmin")));
    EXPECT_EQ(readAutostartCommand(AutostartScope::Machine),
              QStringLiteral("\"/opt/orva admin/orvaadmin\" -silent"));
    EXPECT_TRUE(IsRunAtStartup());
    EXPECT_TRUE(SetRunAtStartup(false, QString()));
    EXPECT_FALSE(IsRunAtStartup());
    EXPECT_TRUE(SetRunAtStartup(false, QString()));  // nothing to delete is fine
}
