// The idle desktop program: its timer runs a firm that has come due against the stand-in
// service, and its notification-area icon tells how that went; waits keep the event loop
// turning.

#include "desktop/desktopapp.h"
#include "desktop/eventloopsleeper.h"
#include "settings/connectsettings.h"
#include "stubfixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

using namespace orva;
using namespace orva::test;
using orva::desktop::DesktopApp;
using orva::desktop::TrayState;

namespace {

TEST(EventLoopSleeperTest, WorkQueuedBeforeAWaitIsHandledDuringIt) {
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    desktop::EventLoopSleeper sleeper;
    sleeper.sleepMs(50);
    EXPECT_TRUE(handled);
}

class DesktopTimerTest : public StubTest {
protected:
    // The program starts at 02:00 with the firm due daily at 03:00; the timer's ticks come
    // at half a minute past three.
    int runDueFirm(DesktopApp& app) {
        app.start();
        m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 0, 30)));
        QSignalSpy finished(&app, &DesktopApp::tickFinished);
        // The program's own timer fires the tick (every five seconds).
        if (!finished.wait(30000))
            return -1;
        return finished.first().first().toInt();
    }
    ProgramStart startAt2() {
        m_store->SetFirmEntry(kFirmId, QStringLiteral("Daily  03:00 AM "), FirmSection::IDSchedule);
        EXPECT_TRUE(m_store->SaveFirmSettings());
        m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(2, 0)));
        ProgramStart start;
        start.values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        start.values.minimised = true;
        start.settingsLoaded = true;
        start.loadStatus = m_store->LoadFirmSettings();
        return start;
    }
};

TEST_F(DesktopTimerTest, ADueFirmIsSynchronisedAndTheIconSaysWhenTheNextRunIs) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    const ProgramStart start = startAt2();
    DesktopApp app(m_config, home(), *m_store, start, m_clock);
    ASSERT_EQ(runDueFirm(app), 1);
    EXPECT_EQ(recorded(QStringLiteral("upload.zip")).size(), 1);
    const QString log = app.module().syncLog().logFilePath();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.startsWith(firmDir())) << log.toStdString();
    EXPECT_TRUE(readFile(log).contains("OK")) << readFile(log).toStdString();
    EXPECT_EQ(app.trayState(), TrayState::Idle);
    const QString tip = app.trayToolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("Next scheduled run: Firm, 06/16/2026 03:00 AM")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Last run: Firm: synchronised"))) << tip.toStdString();
    // the firm is not due again today
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(3, 1)));
    app.tmrSynchTimer();
    EXPECT_EQ(recorded(QStringLiteral("upload.zip")).size(), 1);
}

TEST_F(DesktopTimerTest, AFailedUnattendedRunShowsOnTheIcon) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "error"}}}});
    const ProgramStart start = startAt2();
    DesktopApp app(m_config, home(), *m_store, start, m_clock);
    ASSERT_EQ(runDueFirm(app), 1);
    EXPECT_EQ(app.trayState(), TrayState::Failed);
    EXPECT_TRUE(app.trayToolTip().contains(QStringLiteral("Last run: Firm: run failed")))
        << app.trayToolTip().toStdString();
}

// The program reads connect.ini when it starts: its timer's runs go through the proxy there
// (one that refuses) and never reach the service.
TEST_F(DesktopTimerTest, TheTimersRunsGoThroughTheConnectionSettingsReadAtStart) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    DeadPort dead;
    ProxySettings proxy;
    proxy.firewallType = ProxySettings::Socks5;
    proxy.firewallHost = QStringLiteral("127.0.0.1");
    proxy.firewallPort = dead.port();
    ASSERT_TRUE(ConnectSettingsStore(home()).save(proxy));
    const ProgramStart start = startAt2();
    DesktopApp app(m_config, home(), *m_store, start, m_clock);
    EXPECT_EQ(app.module().proxy(), proxy);

    QStringList shown;
    QObject::connect(&app.prompter(), &desktop::WidgetPrompter::messageShown,
                     [&](const QString& text, const QString&) { shown << text; });
    QTimer closer;  // an unattended run's failure is shown in a box, which waits for OK
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    closer.start(20);
    ASSERT_EQ(runDueFirm(app), 1);
    EXPECT_EQ(app.trayState(), TrayState::Failed);
    EXPECT_TRUE(shown.join(u'\n').contains(QString::number(dead.port())))
        << shown.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(recordDir()).entryList(QDir::Files).isEmpty()) << "the service was reached";
}

TEST_F(DesktopTimerTest, NoLoginWhileAScheduledRunHoldsTheDatabase) {
    const ProgramStart start = startAt2();
    DesktopApp app(m_config, home(), *m_store, start, m_clock);
    EXPECT_TRUE(app.busyReason().isEmpty());
    ASSERT_TRUE(app.module().beginRun());
    EXPECT_FALSE(app.busyReason().isEmpty());
    app.module().endRun();
}

}  // namespace
