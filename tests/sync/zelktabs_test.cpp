/*
 * Drives TdmlZelkTabs against a small firm database that the fixture builds afresh, with one FIRM
 * row and three STAFF rows. The tests script the answers to its prompts and read back its state,
 * its return values and the rows it writes. Most calls work on the connection that
 * OpenFirmDatabase makes, so the tests open the firm first; CheckDataVersion takes the directory
 * itself and needs no open. Passwords, option bytes and LoggedIn values set up in the fixture
 * decide the login and in-use results checked further down.
 */
#include "sync/zelktabs.h"

#include "datalayer/query.h"
#include "datalayer/table.h"
#include "lwfixture.h"
#include "support/pgcluster.h"
#include "support/scriptedprompter.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {
// Pads with blanks to 15 bytes and then XORs the padding along with the letters, so "pw" becomes
// two masked letters and 13 masked blanks. XOR with the same mask gives the text back. A plain
// text longer than 15 bytes is not cut.
QByteArray maskedPassword(const QByteArray& plain, int mask) {
    QByteArray bytes = plain.leftJustified(15, ' ');
    for (char& c : bytes) c = static_cast<char>(c ^ mask);
    return bytes;
}

// Byte 151 is the one difference between the two records: with it zero, a login with the right
// password still ends in kNotAdministrator.
QByteArray adminOptions(bool admin) {
    QByteArray bytes(256, '\0');
    if (admin)
        bytes[151] = 1;
    return bytes;
}

// Every test here opens the firm's database: each runs on both backends.
class ZelkTabsTest : public IsolatedTest, public ::testing::WithParamInterface<lw::Backend> {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (GetParam() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        QString error;
        ASSERT_TRUE(createDictionaryOn(GetParam(), dataDir(), lw::ledgerwellTables(),
                                       lw::defaultUserProperty(), &error))
            << error.toStdString();
        // Local to SetUp, so it is gone before a test body runs. A connection still open then
        // would count as another user when OpenFirmDatabase wants exclusive access, and would
        // bring up a prompt.
        lw::TmdnConnection c;
        connectAsDictionaryUser(c, dataDir());
        // The apostrophes in the ID and the name must survive quoting: FirmRecordAndLocks expects
        // {AB'CD} back plain and also as '{AB''CD}'.
        insertRow(c, QStringLiteral("FIRM"),
                  {{"FirmID", "{AB'CD}"},
                   {"FirmName", "O'Neil & Co"},
                   {"SystemAdministrator", "ADM"},
                   {"Options", QByteArray(124, '\x01')}});
        // Taken from the same config the module is built with, so the stored passwords match what
        // it checks against.
        const int mask = m_config.staffPasswordMask;
        // LoggedIn 3 has the bits 1 and 2 set but not 4. This user can therefore log in, and the
        // in-use mark has other bits that it must leave alone.
        insertRow(c, QStringLiteral("STAFF"),
                  {{"EmpID", "ADM"},
                   {"LoginName", "boss"},
                   {"FirstName", "Ann"},
                   {"LastName", "Smith"},
                   {"Password", maskedPassword("Secret", mask)},
                   {"Options", adminOptions(true)},
                   {"LoggedIn", 3},
                   {"Inactive", "F"}});
        insertRow(c, QStringLiteral("STAFF"),
                  {{"EmpID", "E2"},
                   {"LoginName", "clerk"},
                   {"Password", maskedPassword("pw", mask)},
                   {"Options", adminOptions(false)},
                   {"LoggedIn", 0},
                   {"Inactive", "F"}});
        // An administrator whose LoggedIn already holds bit 4; with the right password the login
        // gives kAlreadyLoggedIn.
        insertRow(c, QStringLiteral("STAFF"),
                  {{"EmpID", "E3"},
                   {"LoginName", "busy"},
                   {"Password", maskedPassword("pw", mask)},
                   {"Options", adminOptions(true)},
                   {"LoggedIn", 4},
                   {"Inactive", "F"}});
        m_module = std::make_unique<TdmlZelkTabs>(m_config, home(), m_prompter, m_clock, m_sleeper);
    }
    // No trailing slash; the module's state holds the path with one added.
    QString dataDir() const { return root() + QStringLiteral("firm"); }
    // Reads through the module's own connection, so the firm database must be open.
    QVariant scalar(const QString& sql) { return lw::TmdnQuery::scalar(&m_module->ZelkWin(), sql); }

    ProgramConfig m_config;
    ScriptedPrompter m_prompter;
    ManualClock m_clock;
    InstantSleeper m_sleeper{&m_clock};
    // Declared last and so destroyed first, while the config, prompter, clock and sleeper given to
    // it still exist.
    std::unique_ptr<TdmlZelkTabs> m_module;
};
}  // namespace

// A TEST_P suite runs only for the parameters it is instantiated with, so the tests below depend
// on this line.
ORVA_ON_EVERY_BACKEND(ZelkTabsTest);

TEST_P(ZelkTabsTest, OpeningAddsTheExtReferenceIndexOnce) {
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
    EXPECT_EQ(m_module->state().dataDirectory, dataDir() + u'/');
    ASSERT_NE(m_module->ZelkWin()
                  .tableDef(QStringLiteral("TIME"))
                  ->index(QStringLiteral("ByExtReference")),
              nullptr);
    EXPECT_TRUE(m_prompter.shown.isEmpty());
    // Opening again, this time with the slash already there, finds the index in place and asks
    // nothing.
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir() + u'/', &error));
    EXPECT_TRUE(m_prompter.shown.isEmpty());

    EXPECT_FALSE(m_module->OpenFirmDatabase(root() + QStringLiteral("nothing"), &error));
    EXPECT_EQ(error, QStringLiteral("Error while setting database directory to ") + root() +
                         QStringLiteral("nothing.\r\nPlease reboot and try again."));
    // A directory that cannot be opened is an ordinary failure with a text; it does not request
    // the fatal stop that a refused update does.
    EXPECT_FALSE(m_module->fatal().requested);
}

TEST_P(ZelkTabsTest, TheOneTimeUpdateAsksForExclusiveAccess) {
    lw::TmdnConnection other;  // another workstation has the database open
    connectAsDictionaryUser(other, dataDir());
    QString error;
    m_prompter.answers = {false};  // Cancel
    EXPECT_FALSE(m_module->OpenFirmDatabase(dataDir(), &error));
    EXPECT_TRUE(m_module->fatal().requested);
    ASSERT_EQ(m_prompter.texts(QStringLiteral("okcancel")).size(), 1);
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("okcancel"))[0].startsWith(
        QStringLiteral("A one-time update must be made which requires exclusive access")));

    // A new module, because the first one keeps its fatal request. The other connection is still
    // open, so the question comes up again, and OK lets the index be added in spite of it.
    TdmlZelkTabs second(m_config, home(), m_prompter, m_clock, m_sleeper);
    m_prompter.answers = {true};  // OK: go on anyway
    EXPECT_TRUE(second.OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
    EXPECT_FALSE(second.fatal().requested);
    EXPECT_NE(
        second.ZelkWin().tableDef(QStringLiteral("TIME"))->index(QStringLiteral("ByExtReference")),
        nullptr);
}

TEST_P(ZelkTabsTest, FirmRecordAndLocks) {
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error));
    ASSERT_TRUE(m_module->ReadFirmRecord());
    const ConnectionState& s = m_module->state();
    EXPECT_EQ(s.firmId, QStringLiteral("{AB'CD}"));
    EXPECT_EQ(s.quotedFirmId, QStringLiteral("'{AB''CD}'"));
    EXPECT_EQ(s.firmName, QStringLiteral("O'Neil & Co"));
    EXPECT_EQ(s.firmOptions, QByteArray(124, '\x01'));
    EXPECT_EQ(s.lockCode, QChar(u' '));

    // Codes C, S and M lock the database, while a blank or an unknown code such as Z does not. M
    // lets a user through if a .mnt file bears that user's own EmpID: ADM.mnt admits ADM, E9.mnt
    // does not.
    const struct {
        const char* lock;
        const char* mntFile;
        bool allowed;
        const char* reason;
    } cases[] = {
        {"", nullptr, true, ""},
        {"C", nullptr, false, "The Ledgerwell database is currently locked for Period Close."},
        {"S", nullptr, false,
         "The Ledgerwell database is currently locked for the Merge/Split utility."},
        {"M", nullptr, false, "The Ledgerwell database is currently locked for Maintenance."},
        {"M", "E9.mnt", false, "The Ledgerwell database is currently locked for Maintenance."},
        {"M", "ADM.mnt", true, ""},
        {"Z", nullptr, true, ""},
    };
    // Set by hand because no one logs in here; the .mnt file name is compared with this ID.
    m_module->state().currentUserEmpId = QStringLiteral("ADM");
    for (const auto& c : cases) {
        // Clears the file of the round before, so that each case is decided by its own file alone.
        for (const QString& f : QDir(dataDir()).entryList({QStringLiteral("*.mnt")}))
            QFile::remove(dataDir() + u'/' + f);
        if (c.mntFile)
            writeFile(dataDir() + u'/' + QLatin1String(c.mntFile), "");
        // An empty text stands for the blank code; taking its first character would give a null
        // character instead.
        m_module->state().lockCode =
            QString::fromLatin1(c.lock).isEmpty() ? QChar(u' ') : QChar(QLatin1Char(c.lock[0]));
        QString reason;
        EXPECT_EQ(m_module->CheckDatabaseLock(&reason), c.allowed) << c.lock;
        EXPECT_EQ(reason, QLatin1String(c.reason)) << c.lock;
    }
}

TEST_P(ZelkTabsTest, MissingFirmOptionsFallBackToTheBuiltInRecord) {
    {
        // The block ends this connection before the module opens the database, which would
        // otherwise find a second user.
        lw::TmdnConnection c;
        connectAsDictionaryUser(c, dataDir());
        lw::TmdnQuery q(&c);
        q.setSql(QStringLiteral("UPDATE FIRM SET Options = NULL, LockoutStatus = 'P'"));
        q.execute();
    }
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error));
    ASSERT_TRUE(m_module->ReadFirmRecord());
    EXPECT_EQ(m_module->state().firmOptions, defaultFirmOptions());
    // Checks one fixed byte as well, since comparing with defaultFirmOptions() alone would also
    // pass if that record were wrong.
    EXPECT_EQ(static_cast<unsigned char>(defaultFirmOptions()[96]), 0x3C);
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Could not load FirmOptions.")});
    // The lock code is still read when the options are missing: the fallback does not cut the
    // reading short.
    EXPECT_EQ(m_module->state().lockCode, QChar(u'P'));
}

TEST_P(ZelkTabsTest, StaffLoginCodes) {
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error));
    // The password is compared without regard to case or surrounding blanks, so "  sECRET "
    // matches "Secret". The name is looked up first, then the password, and only then do rights or
    // an existing login matter.
    const struct {
        const char* login;
        const char* password;
        int code;
    } cases[] = {
        {"nobody", "Secret", logincode::kNotFound},  {"boss", "wrong", logincode::kWrongPassword},
        {"boss", "  sECRET ", logincode::kSuccess},  {"clerk", "PW", logincode::kNotAdministrator},
        {"busy", "nope", logincode::kWrongPassword},  // the password is checked first
        {"busy", "pw", logincode::kAlreadyLoggedIn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_module->CheckStaffLogin(QLatin1String(c.login), QLatin1String(c.password)),
                  c.code)
            << c.login << " " << c.password;
    // The loop ended with a refused login for busy, so boss logs in once more before the state is
    // checked.
    m_module->CheckStaffLogin(QStringLiteral("boss"), QStringLiteral("secret"));
    EXPECT_EQ(m_module->state().currentUserEmpId, QStringLiteral("ADM"));
    EXPECT_EQ(m_module->state().userInfo, QStringLiteral("boss;Ann;Smith;"));
}

TEST_P(ZelkTabsTest, DataVersionAndTheNoCheckFile) {
    EXPECT_TRUE(m_module->CheckDataVersion(dataDir()));
    EXPECT_TRUE(m_prompter.shown.isEmpty());

    writeFile(home() + QStringLiteral("NoVerCheck.dat"), "");
    m_prompter.answers = {false};
    EXPECT_FALSE(m_module->CheckDataVersion(dataDir()));  // asked even though the versions match
    EXPECT_EQ(
        m_prompter.texts(QStringLiteral("yesno")),
        QStringList{QStringLiteral(
            "Version Mismatch!\rProgram version = 281\rData Version = 281\rContinue anyway?")});
    EXPECT_TRUE(
        m_prompter.texts(QStringLiteral("message"))
            .value(0)
            .startsWith(QStringLiteral("Cannot login now because data must be converted.")));

    // Drops the earlier messages, so that value(0) below is the one from this call.
    m_prompter.shown.clear();
    EXPECT_FALSE(m_module->CheckDataVersion(root() + QStringLiteral("none")));
    EXPECT_EQ(
        m_prompter.texts(QStringLiteral("message")).value(0),
        QStringLiteral("Cannot login now, GetLibraryInfo failed.\rThis folder does not contain "
                       "Meridane Ledgerwell data."));
}

TEST_P(ZelkTabsTest, AdministratorInUseMarkKeepsTheProductsBits) {
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error));
    // Adds bit 4 to the stored value, 3 + 4 = 7, and clearing it gives 3 again. Setting a mark
    // that is set, or clearing one that is not, returns false. E3 carries bit 4 from SetUp and
    // does not stand in the way.
    EXPECT_TRUE(m_module->SetAdministratorInUse(true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LoggedIn FROM STAFF WHERE EmpID = 'ADM'")).toInt(), 7);
    EXPECT_FALSE(m_module->SetAdministratorInUse(true));  // someone holds it already
    EXPECT_TRUE(m_module->SetAdministratorInUse(false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LoggedIn FROM STAFF WHERE EmpID = 'ADM'")).toInt(), 3);
    EXPECT_FALSE(m_module->SetAdministratorInUse(false));
}

TEST_P(ZelkTabsTest, ErrorLogRows) {
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error));
    ASSERT_TRUE(m_module->ReadFirmRecord());
    m_module->setActiveWindowName([] { return QStringLiteral("frmSynchro"); });
    m_module->LogException(QStringLiteral("test"), QStringLiteral("first 'one'"));
    // The type stays in the state until changed: the first row has E, and both later rows have W.
    m_module->state().messageType = u'W';
    m_module->LogException(QStringLiteral("test"), QStringLiteral("second"));
    m_module->LogException(QStringLiteral("test"), QStringLiteral("third"));
    lw::TmdnQuery q(&m_module->ZelkWin());
    q.setSql(QStringLiteral(
        "SELECT StartTime, EmpID, Application, ActiveWindow, MessageType, MessageID, "
        "Description FROM firmrec ORDER BY StartTime"));
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next()) {
        QStringList cols;
        // Seven is the number of columns in the SELECT above and must change with it.
        for (int i = 0; i < 7; ++i) cols << q.value(i).toString();
        rows << cols.join(u'|');
    }
    // The test never moves the clock, yet the times differ by 0.864 seconds, which is 0.00001 of a
    // day. That keeps the rows distinct and gives ORDER BY StartTime a definite order.
    EXPECT_EQ(
        rows,
        (QStringList{QStringLiteral("2026-06-15 09:00:00.000|ADM|O|frmSynchro|E|1000|first 'one'"),
                     QStringLiteral("2026-06-15 09:00:00.864|ADM|O|frmSynchro|W|1000|second"),
                     QStringLiteral("2026-06-15 09:00:01.728|ADM|O|frmSynchro|W|1000|third")}));

    m_module->CloseFirmDatabase();  // nowhere to write: reported, never raised
    m_module->LogException(QStringLiteral("test"), QStringLiteral("lost"));
    // Exactly one entry also shows that the three earlier calls did not fall back to this report.
    ASSERT_EQ(m_prompter.texts(QStringLiteral("unlogged")).size(), 1);
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("unlogged"))[0].contains(QStringLiteral("lost")));
}
