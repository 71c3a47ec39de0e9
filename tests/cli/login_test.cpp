#include "clirun.h"

#include "settings/firmsettings.h"
#include "settings/registry.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
class LoginCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        makeFirm(dataDir(), QStringLiteral("{00000000-0000-0000-0000-0000000000C1}"));
    }
    void makeFirm(const QString& dir, const QString& id) {
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                {dir, QStringLiteral("--size"), QStringLiteral("tiny"), QStringLiteral("--admin"),
                 QStringLiteral("boss:Secret"), QStringLiteral("--firm-id"), id});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    using Result = CliResult;
    Result login(const QString& dir, const QString& user, const QString& password) {
        cli::setPasswordSourceForTesting([password] { return password; });
        return runCliCaptured({QStringLiteral("login"), dir, user});
    }
    QString dataDir() const { return root() + QStringLiteral("firm"); }
};
}  // namespace

TEST_F(LoginCommandTest, RecordsTheFirmAfterTheChecks) {
    const Result r = login(dataDir(), QStringLiteral("boss"), QStringLiteral(" secret "));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    FirmSettingsStore store(home(), "Amber otter paddles 9");
    ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
    const QString key = QStringLiteral("{00000000-0000-0000-0000-0000000000C1}");
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDDirectory), dataDir() + u'/');
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDUser), QStringLiteral("boss"));
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDSchedule), QStringLiteral("NULL"));
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDLastSynch), QStringLiteral("NEW"));
    EXPECT_FALSE(store.GetFirmEntry(key, FirmSection::IDPassword)
                     .contains(QStringLiteral("secret"), Qt::CaseInsensitive));
    EXPECT_EQ(readLastUser(), QStringLiteral("boss"));
}

TEST_F(LoginCommandTest, RefusalsAreReportedAndNothingIsSaved) {
    const struct {
        QString dir, user, password, message;
    } cases[] = {
        {dataDir(), QStringLiteral("boss"), QStringLiteral("wrong"),
         QStringLiteral("Incorrect password.")},
        {dataDir(), QStringLiteral("nobody"), QStringLiteral("Secret"),
         QStringLiteral("Invalid login ID.")},
        {root() + QStringLiteral("missing"), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("This directory does not exist: ") + root() + QStringLiteral("missing")},
        {root(), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("This directory does not contain Meridane Ledgerwell data")},
        {root() + QString(70, u'x'), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("File name too long.")},
    };
    for (const auto& c : cases) {
        const Result r = login(c.dir, c.user, c.password);
        EXPECT_EQ(r.code, 1) << c.message.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.ini")));
}

TEST_F(LoginCommandTest, AnEleventhFirmIsRefused) {
    FirmSettingsStore store(home(), "Amber otter paddles 9");
    for (int i = 0; i < 10; ++i)
        store.RecordFirmLogin({QStringLiteral("{F%1}").arg(i), QStringLiteral("F"),
                               QStringLiteral("/srv/f%1/").arg(i), QStringLiteral("u"),
                               QStringLiteral("p")});
    ASSERT_TRUE(store.SaveFirmSettings());
    const Result r = login(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"));
    EXPECT_EQ(r.code, cli::kBusy);
    EXPECT_TRUE(r.err.contains(QStringLiteral("There is a limit of 10 firms for an account.")));
}

TEST_F(LoginCommandTest, ASettingsFileTheOtherCommandsRefuseIsLeftUntouched) {
    const QByteArray inconsistent =
        classicCipher("[IDFirm]\r\n{A}=One\r\n[IDDirectory]\r\n{A}=/a/\r\n{B}=/b/\r\n", false);
    writeFile(home() + QStringLiteral("OrvaAdmin.ini"), inconsistent);
    const Result r = login(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"));
    EXPECT_EQ(r.code, cli::kConfiguration);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Your ini file is corrupted.")))
        << r.err.toStdString();
    EXPECT_EQ(readFile(home() + QStringLiteral("OrvaAdmin.ini")), inconsistent);
}

// What can be known without the password is checked before it is asked for; no password at
// all is said as such, not as a wrong one.
TEST_F(LoginCommandTest, TheDirectoryIsCheckedBeforeThePasswordAndAnEmptyOneIsNoPassword) {
    int asked = 0;
    cli::setPasswordSourceForTesting([&asked] {
        ++asked;
        return QString();
    });
    const struct {
        QString dir;
        int code;
        int asked;
        const char* message;
    } cases[] = {
        {root() + QStringLiteral("missing"), 1, 0, "This directory does not exist"},
        {root(), 1, 0, "does not contain Meridane Ledgerwell data"},
        {dataDir(), cli::kUsage, 1, "No password was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        asked = 0;
        const CliResult r =
            runCliCaptured({QStringLiteral("login"), c.dir, QStringLiteral("boss")});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Incorrect password")));
    }
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.ini")));
}
