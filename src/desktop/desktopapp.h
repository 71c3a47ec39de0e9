#pragma once
// The desktop program once it has started: the login window, the notification-area icon
// with its menu and state, the auto-sync timer (tmrSynch) and the way from a login to the
// synchronisation window. main() builds it after the single-instance check and the start
// steps.

#include "desktop/eventloopsleeper.h"
#include "desktop/loginwindow.h"
#include "desktop/synchrowindow.h"
#include "desktop/widgetprompter.h"
#include "settings/programstart.h"
#include "sync/zelktabs.h"
#include "ui/autosync.h"
#include "ui/schedule.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

class QMenu;

namespace orva::desktop {

enum class TrayState { Idle, Running, Failed };

class DesktopApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 5000;
    static constexpr int kTrayProbeMs = 3000;

    DesktopApp(const ProgramConfig& config, QString settingsDir, FirmSettingsStore& store,
               const ProgramStart& start, const Clock& clock);
    ~DesktopApp() override;

    // Shows the start messages, prepares the due times and shows the login window, or
    // goes to the notification area when started with -silent.
    void start();
    // RestoreFromTray; also the answer to a second start.
    void RestoreFromTray();
    // The login window out of sight: into the notification area, or minimised onto the
    // task bar while the desktop has no notification area (never hidden with no way back).
    void goToTray();

    // Exit1Click: ends the program once nothing is running.
    void Exit1Click();

    TfrmLogin& loginWindow() { return *m_login; }
    WidgetPrompter& prompter() { return m_prompter; }
    sync::TdmlZelkTabs& module() { return m_module; }
    QTimer& tmrSynch() { return m_tmrSynch; }
    TrayState trayState() const { return m_trayState; }
    QString trayToolTip() const;
    QMenu* trayMenu() const { return m_menu.get(); }
    // Why a login may not start now; empty when it may.
    QString busyReason() const;
    // Replaces the synchronisation window (tests).
    void setSyncWindow(std::function<void(const sync::LoginState&)> show) {
        m_showSyncWindow = std::move(show);
    }
    // The text of the exception that reached the event loop, written to the error log.
    void logUnhandled(const QString& text);

    // tmrSynchTimer, through the widget-free tick.
    void tmrSynchTimer();

Q_SIGNALS:
    void tickFinished(int attempts);

private:
    void onLoggedIn(const sync::LoginState& state);
    void setupTray();
    void setTrayState(TrayState state);
    void updateToolTip();
    void endIfFatal();

    ProgramConfig m_config;
    QString m_settingsDir;
    FirmSettingsStore& m_store;
    ProgramStart m_start;
    const Clock& m_clock;
    WidgetPrompter m_prompter;
    EventLoopSleeper m_sleeper;
    sync::TdmlZelkTabs m_module;
    ui::NextDueTable m_table;
    std::unique_ptr<TfrmLogin> m_login;
    // Made once and opened again for every login.
    std::unique_ptr<TfrmSynchro> m_synchro;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QSystemTrayIcon> m_tray;
    QTimer m_tmrSynch;
    QTimer m_trayProbe;
    TrayState m_trayState = TrayState::Idle;
    QString m_lastResult;
    bool m_tickActive = false;
    bool m_syncWindowOpen = false;
    bool m_quitting = false;
    std::function<void(const sync::LoginState&)> m_showSyncWindow;
};

}  // namespace orva::desktop
