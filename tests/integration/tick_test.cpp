/*
 * Drives the auto-sync tick over sample firms with a clock set by hand, and checks which firms
 * run, what the log says and when each is next due. Where a firm is due, the test stores its
 * schedule, starts the stub, computes the due times as of 02:00, moves the clock to 03:00 or just
 * past it, and only then ticks. The outcome is read from outside the tick: the firm's log, the
 * requests the stub recorded and the administrator's LoggedIn value.
 */
#include "stubfixture.h"
#include "ui/autosync.h"
#include "ui/schedule.h"

using namespace orva;
using namespace orva::test;

namespace {
const QString kSecondFirm = QStringLiteral("{00000000-0000-0000-0000-00000000E2E1}");

class TickTest : public StubTest {
protected:
    // Due times are computed at 02:00; the tick runs half a minute after 03:00, the time of
    // the firms' daily schedule.
    int tick(ui::NextDueTable& table, QList<ui::TickAttempt>* attempts = nullptr) {
        // The tick object is built afresh on each call, so due times pass from one call to the
        // next only through `table`. The address takes m_port as it is now, so startStub has to
        // come first when a firm is due.
        ProgramValues values;
        values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        ui::AutoSyncTick t(*m_module, *m_store, table, values, home());
        t.setAttemptReporter([attempts](const ui::TickAttempt& a) {
            if (attempts)
                attempts->append(a);
        });
        return t.tmrSynchTimer();
    }
    // Must run before RecomputeDueTimes, which takes the schedules from the store; a table
    // computed earlier would not know of this one.
    void schedule(const QString& key, const QString& value) {
        m_store->SetFirmEntry(key, value, FirmSection::IDSchedule);
    }
    // Reads over a connection of its own, so it sees what is stored in the database. Callers test
    // the in-use bit with & 4: a value of 5 gives 4, marked, while 3 gives 0, unmarked. A null
    // reads as 0, thus unmarked.
    int loggedIn(const QString& dir) {
        lw::TmdnConnection c;
        c.setConnectPath(dir);
        c.setUsername(QStringLiteral("LedgerwellUtils"));
        c.setPassword(QStringLiteral("zq"));
        c.connect();
        return lw::TmdnQuery::scalar(&c,
                                     QStringLiteral("SELECT s.LoggedIn FROM STAFF s, FIRM f WHERE "
                                                    "s.EmpID = f.SystemAdministrator"))
            .toInt();
    }
};
}  // namespace

TEST_F(TickTest, NothingIsDueWithoutFirmsOrWithoutASchedule) {
    ui::NextDueTable table;
    // SetUp has already recorded one firm, so it is removed to get an empty list.
    m_store->ClearFirmSettings();
    EXPECT_EQ(tick(table), 0);
    m_store->RecordFirmLogin(
        {kFirmId, QStringLiteral("Firm"), firmDir(), QStringLiteral("admin"), QStringLiteral("x")});
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());  // "NULL": never
    m_clock.set(m_clock.now().addDays(30));
    EXPECT_EQ(tick(table), 0);
}

TEST_F(TickTest, TwoDueFirmsRunInPositionOrderUnderOneMark) {
    // Recorded after the fixture's firm, which makes this one position 1 and kFirmId position 0.
    addFirm(root() + QStringLiteral("second/"), kSecondFirm);
    schedule(kFirmId, QStringLiteral("Daily  03:00 AM "));
    schedule(kSecondFirm, QStringLiteral("Daily  03:00 AM "));
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(2, 0)));
    ui::NextDueTable table;
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 0, 30)));
    QList<ui::TickAttempt> attempts;
    EXPECT_EQ(tick(table, &attempts), 2);
    ASSERT_EQ(attempts.size(), 2);
    EXPECT_EQ(attempts[0].firmKey, kFirmId);
    EXPECT_EQ(attempts[1].firmKey, kSecondFirm);
    EXPECT_EQ(attempts[0].outcome, QStringLiteral("synchronised"));
    EXPECT_EQ(attempts[1].outcome, QStringLiteral("synchronised"));
    // The names come back sorted, so index 0 is the first request only as long as the stub's file
    // names sort in request order.
    const QStringList downloads = recorded(QStringLiteral("download.json"));
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_TRUE(readFile(recordDir() + downloads[0]).contains(kFirmId.toUtf8()));
    EXPECT_TRUE(readFile(recordDir() + downloads[1]).contains(kSecondFirm.toUtf8()));
    EXPECT_EQ(loggedIn(firmDir()) & 4, 0);  // the mark is cleared again
    EXPECT_EQ(table.dueTime(0), QDateTime(QDate(2026, 6, 16), QTime(3, 0)));  // next occurrence
    // The clock still stands at 03:00:30, so a zero here shows that the second firm's due time has
    // moved on too, though only position 0 is checked above.
    EXPECT_EQ(tick(table), 0);  // nothing due any more today
}

TEST_F(TickTest, AMarkHeldElsewhereWritesOneLogAndMovesTheDueTime) {
    schedule(kFirmId, QStringLiteral("Daily  03:00 AM "));
    {
        QString error;
        ASSERT_TRUE(m_module->OpenFirmDatabase(firmDir(), &error));
        ASSERT_TRUE(m_module->SetAdministratorInUse(true));  // another administration program
        // The mark stays in the database after the close, so the tick meets it as if another
        // program had set it.
        m_module->CloseFirmDatabase();
    }
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}}});
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(2, 0)));
    ui::NextDueTable table;
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 0, 30)));
    QList<ui::TickAttempt> attempts;
    tick(table, &attempts);
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("The Ledgerwell database is currently in use.")));
    // The refusal comes before the service is asked for anything.
    EXPECT_TRUE(recorded(QStringLiteral("download.json")).isEmpty());
    EXPECT_EQ(table.dueTime(0), QDateTime(QDate(2026, 6, 16), QTime(3, 0)));
    EXPECT_NE(loggedIn(firmDir()) & 4, 0);  // the other holder's mark stays
}

TEST_F(TickTest, ALockedDatabaseIsCheckedFiveTimesThenLogged) {
    schedule(kFirmId, QStringLiteral("Daily  03:00 AM "));
    {
        // This connection is gone before the tick starts, so what stops the run is the stored
        // LockoutStatus value and not an open transaction.
        lw::TmdnConnection c;
        c.setConnectPath(firmDir());
        c.setUsername(QStringLiteral("LedgerwellUtils"));
        c.setPassword(QStringLiteral("zq"));
        c.connect();
        lw::TmdnQuery q(&c);
        q.setSql(QStringLiteral("UPDATE FIRM SET LockoutStatus = 'C'"));
        q.execute();
    }
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}}});
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(2, 0)));
    ui::NextDueTable table;
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());
    // Exactly the due time, without the half minute used elsewhere: a firm is due at that moment,
    // not only after it.
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 0)));
    // The sleeper belongs to the fixture and adds up all its waits, so only the difference counts:
    // 5 * 60,000 = 300,000 ms.
    const qint64 before = m_sleeper.total;
    tick(table);
    EXPECT_EQ(m_sleeper.total - before, 5 * 60'000);  // five checks, a minute after each
    EXPECT_TRUE(
        logText().contains(QStringLiteral("The synchronization did not complete. The Ledgerwell "
                                          "database is currently locked for Period Close.")));
    EXPECT_TRUE(recorded(QStringLiteral("download.json")).isEmpty());
    // The next run keeps to the schedule's 03:00 and is not shifted by the five minutes of
    // waiting.
    EXPECT_EQ(table.dueTime(0), QDateTime(QDate(2026, 6, 16), QTime(3, 0)));
    EXPECT_EQ(loggedIn(firmDir()) & 4, 0);
}

TEST_F(TickTest, ADatabaseLockedByAnotherProgramIsLoggedAsLockedNotAsInUse) {
    schedule(kFirmId, QStringLiteral("Daily  03:00 AM "));
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}}});
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(2, 0)));
    ui::NextDueTable table;
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 0, 30)));
    lw::TmdnConnection other;  // a program in the middle of a long change
    other.setConnectPath(firmDir());
    other.setUsername(QStringLiteral("LedgerwellUtils"));
    other.setPassword(QStringLiteral("zq"));
    other.connect();
    // SQLite admits one writer at a time, so holding this write open keeps the tick from setting
    // its own mark. That failure must not be reported as a mark held by someone else.
    other.beginWrite(false);
    QList<ui::TickAttempt> attempts;
    tick(table, &attempts);
    // Released before the checks, because a failing ASSERT leaves the test at once.
    other.rollbackWrite();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_TRUE(attempts[0].outcome.startsWith(
        QStringLiteral("The firm's database is locked by another program")))
        << attempts[0].outcome.toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral(
        "The synchronization did not complete. The firm's database is locked by another program")))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("currently in use")));
    EXPECT_TRUE(recorded(QStringLiteral("download.json")).isEmpty());
    EXPECT_EQ(table.dueTime(0), QDateTime(QDate(2026, 6, 16), QTime(3, 0)));
}
