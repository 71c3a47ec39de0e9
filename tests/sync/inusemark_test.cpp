#include "sync/inusemark.h"

#include "datalayer/query.h"
#include "datalayer/table.h"
#include "lwfixture.h"
#include "support/otherprocess.h"
#include "support/pgcluster.h"
#include "support/readonlypath.h"
#include "support/scriptedprompter.h"
#include "sync/zelktabs.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

constexpr int kWaitMs = 20000;

class MarkTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (backend() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        QString error;
        ASSERT_TRUE(createDictionaryOn(backend(), dataDir(), lw::ledgerwellTables(),
                                       lw::defaultUserProperty(), &error))
            << error.toStdString();
        {
            lw::TmdnConnection c;
            connectAsDictionaryUser(c, dataDir());
            insertRow(
                c, QStringLiteral("FIRM"),
                {{"FirmID", "{F1}"}, {"FirmName", "Firm One"}, {"SystemAdministrator", "ADM"}});
            insertRow(
                c, QStringLiteral("STAFF"),
                {{"EmpID", "ADM"}, {"LoginName", "boss"}, {"LoggedIn", 3}, {"Inactive", "F"}});
        }
        m_module = std::make_unique<TdmlZelkTabs>(m_config, home(), m_prompter, m_clock, m_sleeper);
        // The first opening adds the TIME index, which needs the database to itself.
        ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
        ASSERT_TRUE(m_module->ReadFirmRecord());
        connectAsDictionaryUser(m_other, dataDir());
    }
    // The backend the firm lives on; SQLite unless the test runs on each.
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    QString dataDir() const { return root() + QStringLiteral("firm/"); }
    int loggedIn() {
        return lw::TmdnQuery::scalar(
                   &m_other, QStringLiteral("SELECT LoggedIn FROM STAFF WHERE EmpID = 'ADM'"))
            .toInt();
    }
    void setLoggedIn(int value) {
        lw::TmdnQuery q(&m_other);
        q.setSql(QStringLiteral("UPDATE STAFF SET LoggedIn = ? WHERE EmpID = 'ADM'"));
        q.setParams({value});
        q.execute();
    }
    // A mark as another program would have left it: the bit, and an owner record or none.
    void leaveMark(const std::optional<MarkOwner>& owner) {
        setLoggedIn(7);
        if (owner)
            writeMarkOwner(m_other, QStringLiteral("ADM"), *owner);
        else if (readMarkOwner(m_other, QStringLiteral("ADM")))
            deleteMarkOwner(m_other, QStringLiteral("ADM"));
    }
    // Makes `paths` read-only and opens the firm again, as a program started afterwards
    // would find it; undone when the result is released. The journal files stay, as a
    // reader elsewhere would keep them.
    std::shared_ptr<void> readOnly(const QStringList& paths) {
        m_module->CloseFirmDatabase();
        m_other.disconnect();  // this process must hold no writable handle on the file
        for (const char* journal : {"-wal", "-shm"})
            writeFile(dataDir() + QStringLiteral("LEDGERWELL.add") + QLatin1String(journal), "");
        auto guards = std::make_shared<std::vector<std::unique_ptr<ReadOnlyPath>>>();
        for (const QString& p : paths) {
            guards->push_back(std::make_unique<ReadOnlyPath>(p));
            EXPECT_TRUE(guards->back()->ok()) << p.toStdString();
        }
        QString error;
        EXPECT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
        return std::shared_ptr<void>(nullptr, [this, guards](void*) {
            m_module->CloseFirmDatabase();
            guards->clear();
            connectAsDictionaryUser(m_other, dataDir());
        });
    }
    // Makes the server database refuse every change in the sessions that start afterwards.
    void serverReadOnly(bool on) {
        lw::TmdnConnection c;
        connectAsDictionaryUser(c, dataDir());
        for (const QString& sql :
             {QStringLiteral("SET default_transaction_read_only = off"),
              QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                             "default_transaction_read_only = %s', current_database(), %1); "
                             "END $$")
                  .arg(on ? QStringLiteral("'on'") : QStringLiteral("'off'"))}) {
            lw::TmdnQuery q(&c);
            q.setSql(sql);
            q.execute();
        }
    }
    // Another program editing the administrator's STAFF row: it holds the lock every change
    // of the mark needs (the whole file on SQLite, the record on a server) until released.
    std::shared_ptr<void> holdAdministratorRow() {
        auto staff = std::make_shared<lw::TmdnTable>(&m_other);
        staff->setTableName(QStringLiteral("STAFF"));
        staff->setIndexName(QStringLiteral("EmpId"));
        staff->open();
        EXPECT_TRUE(staff->findKey({QStringLiteral("ADM")}));
        staff->edit();
        return std::shared_ptr<void>(nullptr, [staff](void*) { staff->cancel(); });
    }
    QStringList errorLog() {
        lw::TmdnQuery q(&m_other);
        q.setSql(QStringLiteral(
            "SELECT MessageType || '|' || Description FROM firmrec ORDER BY StartTime"));
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next()) rows << q.value(0).toString();
        return rows;
    }

    ProgramConfig m_config;
    ScriptedPrompter m_prompter;
    ManualClock m_clock;
    InstantSleeper m_sleeper{&m_clock};
    std::unique_ptr<TdmlZelkTabs> m_module;
    lw::TmdnConnection m_other;  // another program on the same database
};

// The tests that mean the same on each backend.
class MarkOnEveryBackend : public MarkTest, public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
};

// The probe program in another process.
class MarkProbe {
public:
    explicit MarkProbe(const QString& dataDir) {
        m_process.start(QStringLiteral(MARK_PROBE), {dataDir});
    }
    ~MarkProbe() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
    }
    bool waitForLine(const QByteArray& line) {
        QDeadlineTimer deadline(kWaitMs);
        while (!m_out.split('\n').contains(line)) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput();
        }
        return true;
    }
    // WON or LOST, once known.
    QByteArray verdict() {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            for (const QByteArray& l : m_out.split('\n'))
                if (l == "WON" || l == "LOST")
                    return l;
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return m_process.readAllStandardError();
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput();
        }
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

}  // namespace

ORVA_ON_EVERY_BACKEND(MarkOnEveryBackend);

// Two programs read the mark as free while a third holds the lock on it for a moment;
// whichever gets the lock first must be the only one to hold the mark.
TEST_P(MarkOnEveryBackend, OfTwoProcessesRacingForTheMarkExactlyOneGetsIt) {
    m_module->CloseFirmDatabase();
    for (int round = 1; round <= 4; ++round) {
        setLoggedIn(3);
        if (readMarkOwner(m_other, QStringLiteral("ADM")))
            deleteMarkOwner(m_other, QStringLiteral("ADM"));
        std::shared_ptr<void> held = holdAdministratorRow();
        MarkProbe a(dataDir());
        MarkProbe b(dataDir());
        ASSERT_TRUE(a.waitForLine("READY"));
        ASSERT_TRUE(b.waitForLine("READY"));
        // Both are now waiting for the lock with the mark read as free.
        QThread::msleep(300);
        held.reset();
        const QByteArray first = a.verdict();
        const QByteArray second = b.verdict();
        EXPECT_EQ(int(first == "WON") + int(second == "WON"), 1)
            << "round " << round << ": " << first.toStdString() << " / " << second.toStdString();
        EXPECT_EQ(loggedIn(), 7);
    }
}

TEST_P(MarkOnEveryBackend, AMarkIsTakenOverOnlyWhenItsOwnerHasEnded) {
    OtherProcess running;
    OtherProcess ended;
    ended.end();
    MarkOwner otherMachine = running.owner();
    otherMachine.process.machineId = QStringLiteral("0123456789abcdef0123456789abcdef");
    otherMachine.process.host = QStringLiteral("ws-12");
    MarkOwner earlierBoot = running.owner();
    earlierBoot.process.bootId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    MarkOwner unknowable = running.owner();
    unknowable.process.pidNamespace.clear();

    const struct {
        const char* what;
        std::optional<MarkOwner> owner;
        bool takenOver;
    } cases[] = {
        {"no owner record (the product's mark)", std::nullopt, false},
        {"owner still running", running.owner(), false},
        {"owner on another machine", otherMachine, false},
        {"owner that cannot be judged", unknowable, false},
        {"owner has ended", ended.owner(), true},
        {"machine restarted since", earlierBoot, true},
    };
    for (const auto& c : cases) {
        leaveMark(c.owner);
        m_prompter.shown.clear();
        const int logged = errorLog().size();
        EXPECT_EQ(m_module->SetAdministratorInUse(true), c.takenOver) << c.what;
        EXPECT_EQ(loggedIn(), 7) << c.what;
        const std::optional<MarkOwner> now = readMarkOwner(m_other, QStringLiteral("ADM"));
        if (!c.takenOver) {
            EXPECT_EQ(m_module->administratorMarkOutcome().result, MarkResult::HeldByOther)
                << c.what;
            EXPECT_EQ(now, c.owner) << c.what;
            EXPECT_EQ(errorLog().size(), logged) << c.what;
            continue;
        }
        EXPECT_EQ(m_module->administratorMarkOutcome().result, MarkResult::TakenOver) << c.what;
        ASSERT_TRUE(now.has_value()) << c.what;
        EXPECT_TRUE(now->process.sameProcess(currentProcessIdentity())) << c.what;
        // Recorded in the error log as a warning, and told to whoever watches.
        const QString text = takeOverText(m_module->administratorMarkOutcome());
        EXPECT_TRUE(text.contains(QStringLiteral("process %1").arg(c.owner->process.pid)))
            << text.toStdString();
        EXPECT_EQ(errorLog().value(logged), QStringLiteral("W|") + text) << c.what;
        EXPECT_EQ(m_prompter.texts(QStringLiteral("status")), QStringList{text}) << c.what;
        EXPECT_EQ(m_module->state().messageType, QChar(u'E'));
        // Ours now: released as any mark we set.
        EXPECT_TRUE(m_module->SetAdministratorInUse(false)) << c.what;
        EXPECT_EQ(loggedIn(), 3) << c.what;
        EXPECT_FALSE(readMarkOwner(m_other, QStringLiteral("ADM")).has_value()) << c.what;
    }
}

TEST_P(MarkOnEveryBackend, ReleasingLeavesAnotherRunningProcesssMarkAlone) {
    OtherProcess running;
    leaveMark(running.owner());
    EXPECT_FALSE(m_module->SetAdministratorInUse(false));
    EXPECT_EQ(m_module->administratorMarkOutcome().result, MarkResult::HeldByOther);
    EXPECT_EQ(loggedIn(), 7);

    leaveMark(std::nullopt);  // the product's own: released as before
    EXPECT_TRUE(m_module->SetAdministratorInUse(false));
    EXPECT_EQ(loggedIn(), 3);
}

// A firm where no mark of ours was ever set has no owner records at all: looking for one
// must not spoil the change of the mark it is part of.
TEST_P(MarkOnEveryBackend, TheProductsMarkIsReleasedWhereNoMarkOfOursWasEverSet) {
    setLoggedIn(7);
    EXPECT_TRUE(m_module->SetAdministratorInUse(false))
        << m_module->administratorMarkOutcome().detail.toStdString();
    EXPECT_EQ(m_module->administratorMarkOutcome().result, MarkResult::Released);
    EXPECT_EQ(loggedIn(), 3);
    EXPECT_FALSE(readMarkOwner(m_other, QStringLiteral("ADM")).has_value());

    setLoggedIn(7);  // and cleared by hand
    const MarkState shown = m_module->readAdministratorMark();
    ASSERT_TRUE(shown.readable) << shown.error.toStdString();
    EXPECT_FALSE(shown.owner.has_value());
    EXPECT_TRUE(m_module->clearAdministratorMark(shown.owner))
        << m_module->administratorMarkOutcome().detail.toStdString();
    EXPECT_EQ(loggedIn(), 3);
}

TEST_P(MarkOnEveryBackend, AnOwnerRecordWithoutItsBitIsDroppedSoItCannotVouchForALaterMark) {
    OtherProcess ended;
    ended.end();
    leaveMark(ended.owner());
    setLoggedIn(3);  // a supervisor reset the user
    EXPECT_FALSE(m_module->SetAdministratorInUse(false));
    EXPECT_FALSE(readMarkOwner(m_other, QStringLiteral("ADM")).has_value());
    setLoggedIn(7);  // the product marks it again
    EXPECT_FALSE(m_module->SetAdministratorInUse(true));
}

TEST_P(MarkOnEveryBackend, ClearingByHandTakesOnlyTheMarkThatWasShown) {
    OtherProcess running;
    leaveMark(running.owner());
    const MarkState shown = m_module->readAdministratorMark();
    ASSERT_TRUE(shown.readable) << shown.error.toStdString();
    EXPECT_TRUE(shown.set);
    EXPECT_EQ(shown.owner, running.owner());
    EXPECT_EQ(shown.ownerState, OwnerState::Running);

    leaveMark(std::nullopt);  // changed hands after it was shown
    EXPECT_FALSE(m_module->clearAdministratorMark(shown.owner));
    EXPECT_EQ(m_module->administratorMarkOutcome().result, MarkResult::Changed);
    EXPECT_EQ(loggedIn(), 7);

    leaveMark(running.owner());
    EXPECT_TRUE(m_module->clearAdministratorMark(shown.owner));
    EXPECT_EQ(loggedIn(), 3);
    EXPECT_FALSE(readMarkOwner(m_other, QStringLiteral("ADM")).has_value());
}

// Each cause of a refused mark is named for what it is; only a mark held by someone else
// gets the "in use" text.
TEST_P(MarkOnEveryBackend, ARefusedMarkSaysWhatFailed) {
    const QString file = dataDir() + QStringLiteral("LEDGERWELL.add");
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> arrange;  // undone when released
        MarkResult result;
        const char* text;
        // File permissions are about the embedded file; a server decides for itself.
        std::optional<lw::Backend> only = std::nullopt;
    } cases[] = {
        {"held by another program",
         [&] {
             leaveMark(std::nullopt);
             return std::shared_ptr<void>(nullptr, [&](void*) { setLoggedIn(3); });
         },
         MarkResult::HeldByOther, "The Ledgerwell database is currently in use."},
        {"lock held by another program", [&] { return holdAdministratorRow(); }, MarkResult::Locked,
         "The firm's database is locked by another program"},
        {"read-only database file", [&] { return readOnly({file}); }, MarkResult::ReadOnly,
         "The firm's database cannot be written (", lw::Backend::Sqlite},
        {"read-only data directory",
         [&] {
             return readOnly({file, dataDir()});
         },
         MarkResult::ReadOnly, "(read-only data directory ", lw::Backend::Sqlite},
        // The server's refusal is what counts, not a data directory this user cannot write.
        {"read-only server database beside a read-only data directory",
         [&] {
             serverReadOnly(true);
             auto directory = readOnly({dataDir()});
             return std::shared_ptr<void>(nullptr,
                                          [this, directory](void*) { serverReadOnly(false); });
         },
         MarkResult::Failed, "read-only transaction", lw::Backend::Postgres},
        {"no staff row for the administrator",
         [&] {
             lw::TmdnQuery q(&m_other);
             q.setSql(QStringLiteral("UPDATE FIRM SET SystemAdministrator = 'NOONE'"));
             q.execute();
             return std::shared_ptr<void>(nullptr, [&](void*) {
                 lw::TmdnQuery undo(&m_other);
                 undo.setSql(QStringLiteral("UPDATE FIRM SET SystemAdministrator = 'ADM'"));
                 undo.execute();
             });
         },
         MarkResult::NoAdministrator, "(NOONE) has no staff record"},
    };
    for (const auto& c : cases) {
        if (c.only && *c.only != backend())
            continue;
        {
            const std::shared_ptr<void> undo = c.arrange();
            EXPECT_FALSE(m_module->SetAdministratorInUse(true)) << c.what;
            const MarkOutcome& o = m_module->administratorMarkOutcome();
            EXPECT_EQ(o.result, c.result) << c.what << ": " << o.detail.toStdString();
            const QString text = markRefusalText(o);
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.text)))
                << c.what << ": " << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("currently in use")),
                      c.result == MarkResult::HeldByOther)
                << c.what;
        }
        QString error;
        ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
        EXPECT_EQ(loggedIn(), 3) << c.what;
    }
}
