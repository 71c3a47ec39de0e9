// Every way a run starts goes through the connection settings applied to the process: the
// window's Sync Now, the timer's tick, the service loop and orvaadmin-cli, which reads
// connect.ini when it starts. The applied proxy is a loopback port that refuses, so a
// run that honours it fails to connect and the stand-in service never hears of it; a run
// that went past it would reach the service.

#include "cli/serviceloop.h"
#include "settings/connectsettings.h"
#include "stubfixture.h"
#include "ui/autosync.h"
#include "ui/schedule.h"

#include <functional>

using namespace orva;
using namespace orva::test;

namespace {

// The general text for a failed connection. The cases look for a detail beside it, such as the
// port, which ties the failure to the settings applied.
const QString kNoConnection = QStringLiteral("An Internet connection could not be established.");

// Keeps a working service and a refusing port side by side. An empty record directory then means
// that the run went to the refusing port, not that there was nobody to answer.
class AppliedProxyTest : public StubTest {
protected:
    void SetUp() override {
        StubTest::SetUp();
        // Without a refusing port none of the settings below would mean anything, so the fixture
        // stops here.
        ASSERT_GT(m_dead, 0);
        startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                              {"upload", QJsonObject{{"status", "ok"}}}});
    }
    ProxySettings deadWebProxy() const {
        ProxySettings p;
        p.host = QStringLiteral("127.0.0.1");
        p.port = m_dead;
        return p;
    }
    // The type is passed on unchecked, so a test can also ask for one outside the known range.
    ProxySettings deadFirewall(int type) const {
        ProxySettings p;
        p.firewallType = type;
        p.firewallHost = QStringLiteral("127.0.0.1");
        p.firewallPort = m_dead;
        return p;
    }
    QString shownText() const { return m_prompter.texts(QStringLiteral("message")).join(u'\n'); }
    // Nothing of the run reached the stand-in service.
    void expectServiceUntouched() {
        EXPECT_TRUE(QDir(recordDir()).entryList(QDir::Files).isEmpty())
            << QDir(recordDir()).entryList(QDir::Files).join(u' ').toStdString();
    }
    // Only the time of day goes into the schedule. The date on which it falls due follows from the
    // clock of the test, which has to be set to match.
    void scheduleDue(const QDateTime& due) {
        m_store->SetFirmEntry(kFirmId,
                              QStringLiteral("Daily ") + ui::formatScheduleTime(due.time()),
                              FirmSection::IDSchedule);
        ASSERT_TRUE(m_store->SaveFirmSettings());
    }

    DeadPort m_deadPort;
    // Initialised from m_deadPort, so it must stay declared below it: members are set up in the
    // order of their declaration.
    const int m_dead = m_deadPort.port();
};

}  // namespace

TEST_F(AppliedProxyTest, SyncNowGoesThroughTheAppliedSettings) {
    struct Case {
        const char* name;
        std::function<void(TdmlZelkTabs&)> apply;
        bool silent;
        QString shown;  // what the person is told beside "no connection"
    };
    const QString port = QString::number(m_dead);
    const Case cases[] = {
        {"web proxy", [&](TdmlZelkTabs& m) { m.setProxy(deadWebProxy()); }, false, port},
        {"SOCKS 5 firewall, unattended",
         [&](TdmlZelkTabs& m) { m.setProxy(deadFirewall(ProxySettings::Socks5)); }, true, port},
        {"tunnelling firewall",
         [&](TdmlZelkTabs& m) { m.setProxy(deadFirewall(ProxySettings::Tunnel)); }, false, port},
        {"a stored type outside 0 to 3 keeps the type applied before",
         [&](TdmlZelkTabs& m) {
             // The second call carries type 7, which is not taken over, so SOCKS 4 stays in force.
             // If it switched the firewall off instead, the run would reach the service and the
             // check on the record directory would fail.
             m.setProxy(deadFirewall(ProxySettings::Socks4));
             m.setProxy(deadFirewall(7));
         },
         false, port},
        {"proxy port 0",
         [&](TdmlZelkTabs& m) {
             ProxySettings p = deadWebProxy();
             // The complaint names the port 0 itself, so this case does not look for the number of
             // the refusing port.
             p.port = 0;
             m.setProxy(p);
         },
         true, QStringLiteral("The proxy port 0 is not valid")},
        {"firewall port above 65535",
         [&](TdmlZelkTabs& m) {
             ProxySettings p = deadFirewall(ProxySettings::Socks5);
             // 70000 is above 65535, the highest port there is, and the message has to name the
             // number as it was given.
             p.firewallPort = 70000;
             m.setProxy(p);
         },
         false, QStringLiteral("The firewall port 70000 is not valid")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages from the case before would otherwise satisfy the checks of this one.
        m_prompter.shown.clear();
        c.apply(*m_module);
        EXPECT_FALSE(run(c.silent));
        EXPECT_TRUE(shownText().contains(c.shown)) << shownText().toStdString();
        // The general text goes to the log in a silent run and to the person in the others, while
        // the detail above is expected from the prompter in both.
        if (c.silent)
            EXPECT_TRUE(logText().contains(kNoConnection)) << logText().toStdString();
        else
            EXPECT_TRUE(shownText().contains(kNoConnection)) << shownText().toStdString();
        // Checked after every case, as the run without a proxy at the end does leave records
        // behind.
        expectServiceUntouched();
    }
    // The same run without a proxy reaches the service: the failures above were the proxy's.
    m_module->setProxy(ProxySettings());
    EXPECT_TRUE(run());
    EXPECT_EQ(recorded(QStringLiteral("download.json")).size(), 1);
}

TEST_F(AppliedProxyTest, TheTimersTickGoesThroughTheAppliedSettings) {
    const QDateTime due(QDate(2026, 6, 15), QTime(3, 0));
    scheduleDue(due);
    // The table is worked out at 02:00, so the next due time is 03:00 on the same day. The clock
    // then moves to 03:00:30. Worked out after 03:00, the daily schedule would be due only on the
    // 16th and the tick would start nothing.
    m_clock.set(due.addSecs(-3600));
    ui::NextDueTable table;
    table.RecomputeDueTimes(*m_store, -1, m_clock.now());
    m_clock.set(due.addSecs(30));
    m_module->setProxy(deadFirewall(ProxySettings::Socks5));

    ProgramValues values;
    values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
    ui::AutoSyncTick tick(*m_module, *m_store, table, values, home());
    QList<ui::TickAttempt> attempts;
    tick.setAttemptReporter([&](const ui::TickAttempt& a) { attempts.append(a); });
    // The tick reports one run started although that run failed. The outcome itself comes through
    // the attempt reporter.
    EXPECT_EQ(tick.tmrSynchTimer(), 1);
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0].outcome, QStringLiteral("run failed"));
    EXPECT_TRUE(logText().contains(kNoConnection)) << logText().toStdString();
    EXPECT_TRUE(shownText().contains(QString::number(m_dead))) << shownText().toStdString();
    expectServiceUntouched();
}

TEST_F(AppliedProxyTest, TheServiceLoopHandsItsSettingsToItsRuns) {
    const QDateTime due(QDate(2026, 6, 15), QTime(9, 0));
    scheduleDue(due);
    // Starts at 08:59:50, so that 09:00 still lies ahead when the loop begins. The sleeper is
    // given the clock, and the loop's waiting can carry it past the due time without real delay.
    ManualClock clock(due.addSecs(-10));
    InstantSleeper sleeper(&clock);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // The proxy travels in the context here. Nothing is set on m_module, so the loop itself has to
    // pass it to its runs.
    cli::CliContext ctx{outStream, errStream, home(), m_config, {}, 1, {}, deadWebProxy(), 1};
    ctx.values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
    // Ends the loop on either outcome. A run that went past the proxy and succeeded then fails the
    // checks below, where waiting for "run failed" alone would never end.
    const auto attempted = [&] {
        return err.contains(QStringLiteral(": run failed")) ||
               err.contains(QStringLiteral(": synchronised"));
    };
    // The loop returns kOk although its run failed: a failed run is reported on the error stream
    // and does not count as a failure of the loop.
    EXPECT_EQ(cli::runServiceLoop(ctx, *m_store, clock, sleeper, attempted), cli::kOk);
    errStream.flush();
    EXPECT_TRUE(err.contains(QStringLiteral(": run failed"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::number(m_dead))) << err.toStdString();
    expectServiceUntouched();
}

// The program reads connect.ini when it starts: a run of a fresh process goes through it.
TEST_F(AppliedProxyTest, TheCliReadsConnectIniAtStartForItsRuns) {
    // A new process shares nothing with the fixture's memory, so everything it needs has to be in
    // files under home(): the certificate bundle and account number here, the proxy in
    // connect.ini.
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\nConnectTimeout=5\n[Service]\nAccountNumber=10042\n");
    ASSERT_TRUE(ConnectSettingsStore(home()).save(deadFirewall(ProxySettings::Tunnel)));
    QProcess cli;
    ASSERT_TRUE(startCliProcess(
        cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")}));
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    // Unlike the service loop, a single sync passes its failure on as the exit code. The detail
    // with the port is on the error stream and the general text on the output.
    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::number(m_dead))) << err.toStdString();
    EXPECT_TRUE(out.contains(kNoConnection)) << out.toStdString();
    expectServiceUntouched();

    // Cleared, the next process connects directly and reaches the service.
    ASSERT_TRUE(QFile::remove(home() + QStringLiteral("connect.ini")));
    QProcess direct;
    ASSERT_TRUE(startCliProcess(
        direct, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")}));
    ASSERT_TRUE(direct.waitForFinished(120000));
    EXPECT_EQ(direct.exitCode(), 0) << direct.readAllStandardError().toStdString();
    // One record in all: the first process left none, so this one belongs to the direct run.
    EXPECT_EQ(recorded(QStringLiteral("download.json")).size(), 1);
}
