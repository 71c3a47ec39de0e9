/*
 * Runs the program from the notification area: a timer starts scheduled synchronizations that are
 * due, and a login leads to the synchronization window. The two exclude each other through
 * m_tickActive and m_syncWindowOpen, and m_quitting ends both the timer and a run in progress. The
 * constructor only wires things up; start() shows the collected messages, computes the due times
 * and starts the timer. Both paths finish by refreshing the tooltip and calling endIfFatal, which
 * shuts the program down if the module has asked for it.
 */
#include "desktop/desktopapp.h"

#include "desktop/helpwindow.h"
#include "desktop/syncwindow.h"
#include "platform/error.h"
#include "settings/connectsettings.h"
#include "settings/firmsettings.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>

namespace orva::desktop {

namespace {
Q_LOGGING_CATEGORY(lcDesktop, "orva.desktop")

QIcon trayIcon(TrayState state) {
    switch (state) {
        case TrayState::Running:
            return QIcon(QStringLiteral(":/icons/tray-busy.svg"));
        case TrayState::Failed:
            return QIcon(QStringLiteral(":/icons/tray-failed.svg"));
        case TrayState::Idle:
            break;
    }
    return QIcon(QStringLiteral(":/icons/tray-idle.svg"));
}
}  // namespace

DesktopApp::DesktopApp(const ProgramConfig& config, QString settingsDir, FirmSettingsStore& store,
                       const ProgramStart& start, const Clock& clock)
    : m_config(config),
      m_settingsDir(std::move(settingsDir)),
      m_store(store),
      m_start(start),
      m_clock(clock),
      m_module(m_config, m_settingsDir, m_prompter, m_clock, m_sleeper) {
    m_module.setDebugMode(m_start.values.debugMode);
    // Reads the flag at each call, so setting m_quitting is enough to ask a run to stop.
    m_module.setStopRequest([this] { return m_quitting; });
    // Read at every start, not only passed on by the connection dialog's Apply or Clear:
    // otherwise after a restart scheduled runs would go direct until someone pressed Apply.
    ProxySettings proxy;
    ConnectSettingsStore connection(m_settingsDir);
    // The warning is only queued here; start() shows it together with the other start messages,
    // once the prompter has its window.
    if (!connection.load(&proxy))
        m_start.messages.append(
            {QStringLiteral("Warning! ") + connection.errorString(), QString()});
    m_module.setProxy(proxy);
    m_login = std::make_unique<TfrmLogin>(m_module, m_store);
    m_login->setDebugMode(m_start.values.debugMode, m_config.accountNumber);
    m_login->setBusyCheck([this] { return busyReason(); });
    m_prompter.setWindow(m_login.get());
    m_module.setActiveWindowName([this] {
        QWidget* active = QApplication::activeWindow();
        return active ? active->objectName() : QString();
    });
    connect(m_login.get(), &TfrmLogin::loggedIn, this, &DesktopApp::onLoggedIn);
    connect(m_login.get(), &TfrmLogin::hideRequested, this, &DesktopApp::goToTray);
    connect(m_login.get(), &TfrmLogin::helpRequested, this, [](int context) { showHelp(context); });
    m_synchro = std::make_unique<TfrmSynchro>(
        SynchroContext{m_module, m_store, m_table, m_start.values, m_settingsDir, m_clock,
                       QCoreApplication::applicationFilePath()});
    m_synchro->followPrompter(m_prompter);

    m_tmrSynch.setInterval(kTickMs);
    connect(&m_tmrSynch, &QTimer::timeout, this, &DesktopApp::tmrSynchTimer);
    setupTray();
}

DesktopApp::~DesktopApp() {
    // May follow the same call in onLoggedIn or endIfFatal, so closing has to bear being repeated.
    m_module.CloseFirmDatabase();
}

void DesktopApp::start() {
    for (const StartMessage& m : m_start.messages) m_prompter.showMessage(m.text, m.caption);
    if (m_start.settingsLoaded && m_start.loadStatus == LoadStatus::Ok) {
        m_table.RecomputeDueTimes(m_store, -1, m_clock.now());
        m_login->setLoginName(m_start.lastUser);
    }
    updateToolTip();
    m_tmrSynch.start();
    if (m_start.values.minimised)
        goToTray();
    else
        RestoreFromTray();
}

void DesktopApp::setupTray() {
    m_menu = std::make_unique<QMenu>();
    QAction* restore = m_menu->addAction(QStringLiteral("&Open Roundtime Admin"));
    restore->setObjectName(QStringLiteral("Restore1"));
    QAction* exitAction = m_menu->addAction(QStringLiteral("&Close"));
    exitAction->setObjectName(QStringLiteral("Exit1"));
    connect(restore, &QAction::triggered, this, &DesktopApp::RestoreFromTray);
    connect(exitAction, &QAction::triggered, this, &DesktopApp::Exit1Click);

    m_tray = new QSystemTrayIcon(trayIcon(TrayState::Idle), this);
    // The tray icon does not take ownership of its menu, so m_menu has to keep it alive.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    RestoreFromTray();
            });
    m_tray->show();
    // A notification area may appear later (the panel starts after the program at login):
    // from then on the icon is there to come back through.
    m_trayProbe.setInterval(kTrayProbeMs);
    connect(&m_trayProbe, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable() && !m_tray->isVisible())
            m_tray->show();
    });
    m_trayProbe.start();
}

void DesktopApp::RestoreFromTray() {
    // While the synchronization window is open the login window must stay away, so the dialog in
    // front is raised instead.
    if (m_syncWindowOpen) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
        return;
    }
    if (m_login->isMinimized())
        m_login->showNormal();
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
}

void DesktopApp::goToTray() {
    // Hides the window only when there is an icon to bring it back with. Otherwise it is
    // minimized, so that it can still be reached.
    if (QSystemTrayIcon::isSystemTrayAvailable() && m_tray && m_tray->isVisible())
        m_login->hide();
    else if (!m_login->isMinimized())
        m_login->showMinimized();
}

QString DesktopApp::busyReason() const {
    if (m_tickActive || m_module.runBusy())
        return QStringLiteral(
            "A scheduled synchronization is in progress. Please log in again when it has "
            "finished.");
    return {};
}

void DesktopApp::onLoggedIn(const sync::LoginState& state) {
    // The firm is recorded now: a program that ends while the window is open keeps it.
    if (!m_store.SaveFirmSettings())
        m_prompter.showMessage(
            QStringLiteral("The settings could not be saved: ") + m_store.errorString(),
            QStringLiteral("Error"));
    m_login->hide();
    m_tmrSynch.stop();
    m_syncWindowOpen = true;
    // Clears the flag and restarts the timer however this method is left, by an exception too.
    // After a fatal end the timer does start again, but tmrSynchTimer returns at once because
    // m_quitting is set.
    struct Reopen {
        DesktopApp& app;
        ~Reopen() {
            app.m_syncWindowOpen = false;
            app.m_tmrSynch.start();
        }
    } reopen{*this};
    SyncWindowResult result = SyncWindowResult::Ok;
    // With m_showSyncWindow set, the result stays Ok and the login window is not brought back
    // afterwards.
    if (m_showSyncWindow)
        m_showSyncWindow(state);
    else
        result = showSynchronisationWindow(*m_synchro, &m_prompter, state);
    m_module.CloseFirmDatabase();
    m_table.RecomputeDueTimes(m_store, -1, m_clock.now());
    updateToolTip();
    endIfFatal();
    // Has to wait for the event loop: m_syncWindowOpen is still true here, and RestoreFromTray
    // would return without showing the login window. Reopen clears the flag when this method
    // returns.
    if (result == SyncWindowResult::LoggedOut && !m_quitting)
        QTimer::singleShot(0, this, &DesktopApp::RestoreFromTray);
}

void DesktopApp::tmrSynchTimer() {
    // m_tickActive keeps a second tick from starting inside a running one, should events be
    // handled during the run.
    if (m_syncWindowOpen || m_tickActive || m_quitting ||
        m_store.entries(FirmSection::IDSchedule).isEmpty())
        return;
    m_tmrSynch.stop();
    m_tickActive = true;
    bool anyDue = false;
    // Only decides whether to show the busy icon; the tick below is run either way.
    for (int i = 0; i < m_store.entries(FirmSection::IDSchedule).size(); ++i)
        anyDue = anyDue || m_table.isDue(i, m_clock.now());
    if (anyDue)
        setTrayState(TrayState::Running);
    bool failed = false;
    ui::AutoSyncTick tick(m_module, m_store, m_table, m_start.values, m_settingsDir);
    tick.setStopCheck([this] { return m_quitting; });
    tick.setAttemptReporter([&](const ui::TickAttempt& a) {
        const QString name = m_store.GetFirmEntry(a.firmKey, FirmSection::IDFirm);
        m_lastResult = QStringLiteral("%1: %2, %3")
                           .arg(name.isEmpty() ? a.firmKey : name, a.outcome,
                                m_clock.now().toString(QStringLiteral("MM/dd/yyyy hh:mm AP")));
        qCInfo(lcDesktop).noquote() << "scheduled run:" << m_lastResult;
        // Compares the text of the outcome, so the word must stay the same as the one the tick
        // reports. One failed attempt marks the whole tick as failed, even if later ones succeed.
        if (a.outcome != QStringLiteral("synchronised")) {
            failed = true;
            if (m_tray && m_tray->isVisible() && QSystemTrayIcon::supportsMessages())
                m_tray->showMessage(QStringLiteral("Scheduled synchronization failed"),
                                    m_lastResult, QSystemTrayIcon::Warning);
        }
    });
    int attempts = 0;
    try {
        attempts = tick.tmrSynchTimer();
    } catch (...) {
        logUnhandled(currentErrorText());
        failed = true;
    }
    m_tickActive = false;
    // After an attempt the icon shows how the tick went. If something was due but nothing was
    // attempted, the busy icon set above goes back to idle. If nothing was due either, the icon
    // stays, so an earlier failure remains visible.
    if (attempts > 0)
        setTrayState(failed ? TrayState::Failed : TrayState::Idle);
    else if (anyDue)
        setTrayState(m_trayState == TrayState::Running ? TrayState::Idle : m_trayState);
    updateToolTip();
    endIfFatal();
    // Checked after endIfFatal, which may just have set m_quitting.
    if (!m_quitting)
        m_tmrSynch.start();
    Q_EMIT tickFinished(attempts);
}

void DesktopApp::setTrayState(TrayState state) {
    m_trayState = state;
    if (m_tray)
        m_tray->setIcon(trayIcon(state));
}

QString DesktopApp::trayToolTip() const {
    QString tip = QStringLiteral("Roundtime Administration");
    QDateTime next;
    QString nextFirm;
    const QStringList& schedules = m_store.entries(FirmSection::IDSchedule);
    for (int i = 0; i < schedules.size(); ++i) {
        const QDateTime due = m_table.dueTime(i);
        // Keeps the earliest valid due time; of two equal ones the first in the list wins. Row i
        // of the table must belong to entry i of the schedule list, or the wrong firm would be
        // named.
        if (due.isValid() && (!next.isValid() || due < next)) {
            next = due;
            nextFirm = m_store.GetFirmEntry(entryKey(schedules[i]), FirmSection::IDFirm);
        }
    }
    if (m_trayState == TrayState::Running)
        tip += QStringLiteral("\nA scheduled synchronization is running.");
    if (next.isValid())
        tip += QStringLiteral("\nNext scheduled run: %1, %2")
                   .arg(nextFirm, next.toString(QStringLiteral("MM/dd/yyyy hh:mm AP")));
    else
        tip += QStringLiteral("\nNo scheduled runs.");
    if (!m_lastResult.isEmpty())
        tip += QStringLiteral("\nLast run: ") + m_lastResult;
    return tip;
}

void DesktopApp::updateToolTip() {
    if (m_tray)
        m_tray->setToolTip(trayToolTip());
}

void DesktopApp::Exit1Click() {
    m_quitting = true;  // a run in progress stops at its next step
    // A tick that is still running does not start the timer again, because it checks m_quitting at
    // its end.
    m_tmrSynch.stop();
    QCoreApplication::quit();
}

void DesktopApp::logUnhandled(const QString& text) {
    qCCritical(lcDesktop).noquote() << "unhandled:" << text;
    // Set before LogException, so that the type is in place when the entry is written.
    m_module.state().messageType = u'E';
    m_module.LogException(QStringLiteral("Application"), text);
}

void DesktopApp::endIfFatal() {
    if (!m_module.fatal().requested)
        return;
    // Flag and timer come before the message, so that no new run can start while it is on screen.
    // The program then ends with exit code 1, unlike the normal way out through Exit1Click.
    m_quitting = true;
    m_tmrSynch.stop();
    m_module.CloseFirmDatabase();
    m_prompter.showMessage(m_module.fatal().reason, QStringLiteral("Error"));
    QCoreApplication::exit(1);
}

}  // namespace orva::desktop
