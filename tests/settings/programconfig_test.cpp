/*
 * Checks what ProgramConfig::load yields for a home directory without a settings file and for one
 * whose INI text mixes good, malformed and empty values. Both tests load from defaultPath(home())
 * and learn of problems through the error string, so a bad entry shows up as a default plus a
 * message and the other values still arrive.
 */
#include "settings/programconfig.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;

class ProgramConfigTest : public orva::test::IsolatedTest {};

TEST_F(ProgramConfigTest, DefaultsWithoutAFile) {
    QString error;
    const ProgramConfig c = ProgramConfig::load(ProgramConfig::defaultPath(home()), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(c.settingsKey, QStringLiteral("Amber otter paddles 9"));
    EXPECT_EQ(c.debugSwitch, QStringLiteral(".qmtzr"));
    EXPECT_EQ(c.dictionaryUserPassword, QStringLiteral("zq"));
    EXPECT_EQ(c.systemAccountPassword, QStringLiteral("Pxw_Kon"));
    EXPECT_EQ(c.planningHorizonMonths, 12);
    EXPECT_TRUE(c.caBundle.isEmpty());
    // The default debug directory is relative, so it is placed under home().
    EXPECT_EQ(c.debugDirectoryIn(home()), home() + QStringLiteral("debug/xml/"));
}

TEST_F(ProgramConfigTest, ValuesFromTheFileAndBadNumbersReported) {
    orva::test::writeFile(ProgramConfig::defaultPath(home()),
                          "[Service]\nAccountNumber = 10042\nClientKey={AAAA}\n"
                          "[Transfer]\nCABundle=/etc/orva/ca.pem\nConnectTimeout=abc\n"
                          "[Servers]\nProduction=rt.example.org:8443\n"
                          "[Database]\nStaffPasswordMask=0x2C\n"
                          "[Settings]\nKey=\n[Program]\nDebugDirectory=/var/tmp/dbg\n");
    QString error;
    const ProgramConfig c = ProgramConfig::load(ProgramConfig::defaultPath(home()), &error);
    EXPECT_EQ(c.accountNumber, QStringLiteral("10042"));
    EXPECT_EQ(c.clientKey, QStringLiteral("{AAAA}"));
    EXPECT_EQ(c.caBundle, QStringLiteral("/etc/orva/ca.pem"));
    EXPECT_EQ(c.servers.production, QStringLiteral("rt.example.org:8443"));
    EXPECT_EQ(c.staffPasswordMask, 0x2C);
    EXPECT_EQ(c.connectTimeoutSeconds, 30);  // the default stands
    // "Key=" is present but empty: the default stays, and the empty value is reported below.
    EXPECT_EQ(c.settingsKey, QStringLiteral("Amber otter paddles 9"));
    EXPECT_TRUE(error.contains(QStringLiteral("ConnectTimeout")));
    EXPECT_TRUE(error.contains(QStringLiteral("Key must not be empty")));
    // An absolute directory is taken without home() in front, and the final slash missing in the
    // file is added.
    EXPECT_EQ(c.debugDirectoryIn(home()), QStringLiteral("/var/tmp/dbg/"));
}
