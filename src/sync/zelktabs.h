#pragma once
// The synchronisation data module: the connection to the firm database being worked on,
// the firm record and its lock, the staff login check, the data-version check, the
// administrator-in-use mark, and the error log (the firm's firmrec table) that every
// failure of the program ends in. Widget-free: whatever it shows or asks goes through the
// front end's Prompter, "now" comes from a Clock and waits go through a Sleeper.

#include "datalayer/connection.h"
#include "datalayer/entities.h"
#include "datalayer/query.h"
#include "datalayer/table.h"
#include "platform/error.h"
#include "settings/connectsettings.h"
#include "settings/programconfig.h"
#include "sync/inusemark.h"
#include "sync/synclog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <utility>

namespace orva {
class Clock;
class Prompter;
class Sleeper;
}  // namespace orva

namespace orva::sync {

// A failure the engine raises for its callers (its text is meant for the user).
class SyncError : public Error {
public:
    using Error::Error;
};

// Where the engine would have ended the program at once: the front end must end it.
struct FatalOutcome {
    bool requested = false;
    QString reason;
};

// The firm and user currently worked on.
struct ConnectionState {
    QString firmId;
    QString quotedFirmId;
    QString firmName;
    QString systemAdministrator;
    QChar lockCode = u' ';
    QByteArray firmOptions;  // 124 bytes
    QString currentUserEmpId;
    QString userInfo;
    QByteArray employeeOptions;
    int dataVersion = 0;
    QDateTime lastErrorTime;
    QChar messageType = u'E';
    QString dataDirectory;  // ends in "/"
};

// The option record used when FIRM.Options cannot be read.
QByteArray defaultFirmOptions();
// A text as an SQL literal: in single quotes, embedded quotes doubled.
QString quotedLiteral(const QString& text);

namespace logincode {
constexpr int kSuccess = 0;
constexpr int kNotFound = 1;
constexpr int kWrongPassword = 2;
constexpr int kNotAdministrator = 3;
constexpr int kAlreadyLoggedIn = 4;
}  // namespace logincode

class TdmlZelkTabs {
public:
    // `programDirectory` holds the marker files ("NoVerCheck.dat", "BadSync.txt").
    TdmlZelkTabs(const ProgramConfig& config, QString programDirectory, Prompter& prompter,
                 const Clock& clock, Sleeper& sleeper);
    ~TdmlZelkTabs();
    TdmlZelkTabs(const TdmlZelkTabs&) = delete;
    TdmlZelkTabs& operator=(const TdmlZelkTabs&) = delete;

    bool OpenFirmDatabase(const QString& directory, QString* error);
    void CloseFirmDatabase();
    // Fills the firm part of the state; raises SyncError.
    bool ReadFirmRecord();
    bool CheckDatabaseLock(QString* reason) const;
    int CheckStaffLogin(const QString& loginName, const QString& password);
    bool CheckDataVersion(const QString& directory);
    // For unattended runs, which have no password to check: the user info and EmpID of the
    // staff member with this login name (the administrator recorded for the firm).
    bool readUserInfo(const QString& loginName);
    // Sets (on) or releases the administrator-in-use mark; a mark left by a process that has
    // ended is taken over, which is logged. administratorMarkOutcome() says why it failed.
    bool SetAdministratorInUse(bool on);
    const MarkOutcome& administratorMarkOutcome() const { return m_markOutcome; }
    // The mark as it stands, for showing a person (read without the write lock).
    MarkState readAdministratorMark();
    // Clears the mark whoever set it, provided its owner record is still `expected` (what
    // the person who asked for it was shown).
    bool clearAdministratorMark(const std::optional<MarkOwner>& expected);
    // Writes one firmrec row; never raises.
    void LogException(const QString& sender, const QString& message);

    void setDebugMode(bool on) { m_debugMode = on; }
    // The connection settings every transfer of the process goes through: the window's Sync
    // Now, the timer's runs and the command line's. The programs set them at start from
    // connect.ini; the connection dialog replaces them on Apply and Clear. A firewall type
    // outside 0 to 3 leaves the type as it was.
    void setProxy(const ProxySettings& proxy);
    // The firewall type alone, at once (the dialog's type list), with the port such a
    // firewall usually listens on, which the dialog then shows. A type outside 0 to 3
    // changes nothing.
    void setFirewallType(int type);
    const ProxySettings& proxy() const { return m_proxy; }
    // One synchronisation run at a time in the process: a run lets pending events run at
    // every progress step, and a timer or a click could otherwise start another one inside
    // it. beginRun() is false while a run is in progress.
    bool beginRun() { return !std::exchange(m_runBusy, true); }
    void endRun() { m_runBusy = false; }
    bool runBusy() const { return m_runBusy; }
    // Asked between the steps of a run (each imported row, each exported table, during
    // transfers): true ends the run cleanly at the next such point. Unset: never.
    void setStopRequest(std::function<bool()> stop) { m_stopRequest = std::move(stop); }
    bool stopRequested() const { return m_stopRequest && m_stopRequest(); }
    // The name of the front end's active window for the error log ("NoForm" without one).
    void setActiveWindowName(std::function<QString()> name) { m_activeWindow = std::move(name); }

    ConnectionState& state() { return m_state; }
    const ConnectionState& state() const { return m_state; }
    const FatalOutcome& fatal() const { return m_fatal; }
    lw::TmdnConnection& ZelkWin() { return m_conn; }
    lw::TmdnQuery& qryDB() { return m_qryDB; }
    QString programDirectory() const { return m_programDir; }
    Prompter& prompter() { return m_prompter; }
    // The summary and log file of the current run.
    SyncLog& syncLog() { return m_syncLog; }
    const Clock& clock() const { return m_clock; }
    Sleeper& sleeper() { return m_sleeper; }
    const ProgramConfig& config() const { return m_config; }

private:
    void connectAs(const QString& user, const QString& password);
    bool applyExtReferenceIndex();
    bool hasExtReferenceIndex() const;
    QString decodeStaffPassword(const QByteArray& stored) const;

    ProgramConfig m_config;
    QString m_programDir;
    Prompter& m_prompter;
    const Clock& m_clock;
    Sleeper& m_sleeper;
    lw::TmdnConnection m_conn;
    lw::TmdnTable tblOrvaFirm;
    lw::TmdnTable tblOrvaStaff;
    lw::TmdnTable tblOrvaTime;
    lw::TmdnQuery m_qryDB;
    ConnectionState m_state;
    FatalOutcome m_fatal;
    MarkOutcome m_markOutcome;
    bool m_debugMode = false;
    ProxySettings m_proxy;
    bool m_logBusy = false;
    bool m_runBusy = false;
    std::function<QString()> m_activeWindow;
    std::function<bool()> m_stopRequest;
    SyncLog m_syncLog{m_clock};
};

}  // namespace orva::sync
