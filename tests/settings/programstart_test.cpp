/*
 * Runs the program's start steps against a private home directory and checks the outcome: whether
 * the settings were loaded, which last user is offered and which messages are due. Files and the
 * last user are put in place before start() is called, which hands the arguments, a configuration
 * and the fixture's store to runStartSteps. That call fills the store, so a test can examine it
 * afterwards beside the returned ProgramStart.
 */
#include "settings/programstart.h"

#include "settings/registry.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

class ProgramStartTest : public IsolatedTest {
protected:
    ProgramStart start(const QStringList& args, const ProgramConfig& config = {}) {
        return runStartSteps(args, config, home(), m_store);
    }
    // Begins with an empty directory; SetUp replaces it after the base class has run, because the
    // real one needs home().
    FirmSettingsStore m_store{QString(), kSettingsKey};
    void SetUp() override {
        IsolatedTest::SetUp();
        m_store = FirmSettingsStore(home(), kSettingsKey);
    }
};

TEST_F(ProgramStartTest, LoadsSettingsAndOffersTheLastUser) {
    writeFile(home() + QStringLiteral("OrvaAdmin.ini"), classicCipher(threeFirmIni(), false));
    WriteLastUser(QStringLiteral("maria"));
    // "-silent" is known and sets minimised; "-x" costs one warning but does not stop the load.
    const ProgramStart s = start({QStringLiteral("-silent"), QStringLiteral("-x")});
    EXPECT_TRUE(s.settingsLoaded);
    EXPECT_EQ(s.lastUser, QStringLiteral("maria"));
    EXPECT_TRUE(s.values.minimised);
    EXPECT_EQ(s.startDirectory, home());
    EXPECT_EQ(s.workingCopyPath, home() + QStringLiteral("OrvaAdmin.tmp"));
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_EQ(s.messages[0].text, QStringLiteral("Warning! Unknown parameter: -x"));
    EXPECT_EQ(m_store.firmCount(), 3);
}

TEST_F(ProgramStartTest, CorruptedFileIsReportedWithoutTheLastUser) {
    QByteArray ini = threeFirmIni();
    // Drops the line naming one firm while its other entries stay, so the sections no longer
    // agree.
    ini.replace(QByteArray(kFirmC) + "=Firm c\r\n", "");
    writeFile(home() + QStringLiteral("OrvaAdmin.ini"), classicCipher(ini, false));
    WriteLastUser(QStringLiteral("maria"));
    const ProgramStart s = start({});
    EXPECT_FALSE(s.settingsLoaded);
    // A last user was written above, so the empty name shows that a failed load withholds it.
    EXPECT_TRUE(s.lastUser.isEmpty());
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_EQ(s.messages[0].text,
              QStringLiteral("Your ini file is corrupted. Please exit the program and fix it."));
    EXPECT_EQ(s.messages[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(m_store.entries(FirmSection::IDUser).size(), 3);  // kept as read
}

TEST_F(ProgramStartTest, DebugModeMakesThePrivateDebugDirectoryOrStops) {
    // The default switch is in lower case; upper case must match it too.
    ProgramStart s = start({QStringLiteral(".QMTZR")});
    EXPECT_TRUE(s.values.debugMode);
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("debug/xml")).isDir());
    EXPECT_TRUE(s.settingsLoaded);

    writeFile(root() + QStringLiteral("blocker"), "x");
    ProgramConfig config;
    // "blocker" is a plain file, so no directory can be made below it, whatever the user's rights.
    config.debugDirectory = root() + QStringLiteral("blocker/xml");
    s = start({QStringLiteral(".qmtzr")}, config);
    EXPECT_FALSE(s.settingsLoaded);
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_TRUE(
        s.messages[0].text.startsWith(QStringLiteral("Having trouble creating directory: ")));
    EXPECT_EQ(s.messages[0].caption, QStringLiteral("Error"));
}
