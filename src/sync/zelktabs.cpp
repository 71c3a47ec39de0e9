/*
 * Manages the work with one firm's database: opening and closing it, reading the firm record,
 * checking locks, logins and the data version, marking the administrator as in use, and logging
 * errors. The tables and the query share one connection, and what is read is kept in m_state for
 * later calls. OpenFirmDatabase must come before the calls that use the tables; ReadFirmRecord
 * then supplies the lock code that CheckDatabaseLock judges and the administrator that
 * LogException names. Failures surface as false, a login code, a thrown SyncError or, for the
 * one-time index update, also a fatal outcome in m_fatal.
 */
#include "sync/zelktabs.h"

#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "datalayer/dictinfo.h"
#include "datalayer/schema.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/prompter.h"
#include "sync/logging.h"

#include <QDir>
#include <QFileInfo>

namespace orva::sync {

namespace {
// A mask, not a bit number: a LoggedIn value of 6 contains it, 3 does not.
constexpr int kLoggedInBit = 4;  // also in inusemark.cpp, which owns setting and clearing it
// STAFF.Options: bit 0 of this byte marks a staff member as an administrator.
constexpr int kAdministratorOptionByte = 151;
// Also a mask: the value 1 selects bit 0.
constexpr unsigned char kAdministratorBit = 1;
// A firmrec row written within the same clock reading as this process's previous one steps
// on by 0.00001 day, so the error log reads in the order the events happened.
constexpr qint64 kErrorTimeStepMs = 864;
// A short pause before writing (debug mode) and before the one retry: a write that failed
// because another process held the table usually succeeds a moment later.
constexpr int kErrorLogPauseMs = 17;

// An empty directory stays empty; adding the slash would turn it into the root directory.
QString withSlash(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

}  // namespace

QByteArray defaultFirmOptions() {
    return lw::FirmOptions::defaultBytes();
}

// Doubles the quotes inside the text, so O'Brien becomes 'O''Brien'.
QString quotedLiteral(const QString& text) {
    QString q = text;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

// The tables are only bound to the connection and named here; nothing is opened. STAFF gets no
// index yet, because the methods that search it choose one themselves.
TdmlZelkTabs::TdmlZelkTabs(const ProgramConfig& config, QString programDirectory,
                           Prompter& prompter, const Clock& clock, Sleeper& sleeper)
    : m_config(config),
      m_programDir(withSlash(std::move(programDirectory))),
      m_prompter(prompter),
      m_clock(clock),
      m_sleeper(sleeper),
      tblOrvaFirm(&m_conn),
      tblOrvaStaff(&m_conn),
      tblOrvaTime(&m_conn),
      m_qryDB(&m_conn) {
    m_conn.setSystemAccountPassword(m_config.systemAccountPassword);
    tblOrvaFirm.setTableName(QStringLiteral("FIRM"));
    tblOrvaFirm.setIndexName(QStringLiteral("PRIMARY"));
    tblOrvaStaff.setTableName(QStringLiteral("STAFF"));
    tblOrvaTime.setTableName(QStringLiteral("TIME"));
    tblOrvaTime.setIndexName(QStringLiteral("PRIMARY"));
}

TdmlZelkTabs::~TdmlZelkTabs() {
    CloseFirmDatabase();
}

// Takes over all settings, except that a firewall type isFirewallType refuses is replaced by the
// previous one. That one must be saved before the assignment overwrites it.
void TdmlZelkTabs::setProxy(const ProxySettings& proxy) {
    const int type = m_proxy.firewallType;
    m_proxy = proxy;
    if (!isFirewallType(proxy.firewallType))
        m_proxy.firewallType = type;
}

// Unlike setProxy this also resets the port to the usual one for the type, so a port of one's own
// has to be set afterwards. An unknown type changes nothing.
void TdmlZelkTabs::setFirewallType(int type) {
    if (!isFirewallType(type))
        return;
    m_proxy.firewallType = type;
    m_proxy.firewallPort = usualFirewallPort(type);
}

// Switches the shared connection to another account. The connect path must have been set before,
// and a failure to connect reaches the caller as an exception.
void TdmlZelkTabs::connectAs(const QString& user, const QString& password) {
    m_conn.disconnect();
    m_conn.setUsername(user);
    m_conn.setPassword(password);
    m_conn.connect();
}

// Also false when the connection knows no TIME table.
bool TdmlZelkTabs::hasExtReferenceIndex() const {
    const lw::TableDef* time = m_conn.tableDef(QStringLiteral("TIME"));
    return time && time->index(QStringLiteral("ByExtReference"));
}

// Returns true with the connection open and TIME closed again. False has two sources: an
// exception, which fills `error`, or a failed or cancelled index update, which leaves `error`
// alone and sets m_fatal instead.
bool TdmlZelkTabs::OpenFirmDatabase(const QString& directory, QString* error) {
    // Another firm may still be open, and its tables hang on the same connection that is about to
    // get a new path.
    CloseFirmDatabase();
    try {
        m_state.dataDirectory = withSlash(directory);
        m_conn.setConnectPath(m_state.dataDirectory);
        connectAs(QStringLiteral("LedgerwellUtils"), m_config.dictionaryUserPassword);
        tblOrvaTime.open();
        if (!hasExtReferenceIndex()) {
            // The update wants the table exclusively and reconnects under another account, so our
            // own use of it has to end first.
            tblOrvaTime.close();
            if (!applyExtReferenceIndex())
                return false;  // the front end ends the program (fatal outcome set)
            // The update leaves the connection under the system account; the rest of the session
            // goes back to the utility account.
            connectAs(QStringLiteral("LedgerwellUtils"), m_config.dictionaryUserPassword);
        }
        tblOrvaTime.close();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "opening" << directory << "failed:" << errorText(e);
        if (error)
            *error = QStringLiteral("Error while setting database directory to ") + directory +
                     QStringLiteral(".\r\nPlease reboot and try again.");
        return false;
    }
}

// Adds the ByExtReference index to TIME under the system account. Each way out leaves TIME closed
// and no longer exclusive, so that later opens are shared. Both ways to false set m_fatal.
bool TdmlZelkTabs::applyExtReferenceIndex() {
    try {
        connectAs(QStringLiteral("adssys"), m_config.systemAccountPassword);
        // Must precede the open below. That open serves as a test for other users: if it fails,
        // the user is asked whether to go on, and Cancel ends the update.
        tblOrvaTime.setExclusive(true);
        try {
            tblOrvaTime.open();
        } catch (const std::exception&) {
            if (!m_prompter.askOkCancel(
                    QStringLiteral(
                        "A one-time update must be made which requires exclusive access to "
                        "the current Ledgerwell database.\rPlease have all other users log "
                        "out of the database, then click OK to continue or click to Cancel "
                        "the abort."),
                    QStringLiteral("Confirm"))) {
                tblOrvaTime.setExclusive(false);
                m_fatal = {true, QStringLiteral("The one-time database update was cancelled.")};
                return false;
            }
        }
        // Ends the test open before the index is added through the connection.
        tblOrvaTime.close();
        m_conn.addIndex(QStringLiteral("TIME"), QStringLiteral("ByExtReference"),
                        QStringLiteral("ExtReference"));
        tblOrvaTime.setExclusive(false);
        tblOrvaTime.open();
        // The index is looked up again after a fresh open. If it is absent, the exception leads
        // into the same cleanup and message as any other failure.
        if (!hasExtReferenceIndex())
            throw SyncError(QStringLiteral("Index Create Failure"));
        tblOrvaTime.close();
        return true;
    } catch (const std::exception& e) {
        // The failure may have come at any step, so the table is closed and the exclusive setting
        // withdrawn whatever state they were in.
        tblOrvaTime.close();
        tblOrvaTime.setExclusive(false);
        qCWarning(lcSync) << "ExtReference update failed:" << errorText(e);
        m_prompter.showMessage(
            QStringLiteral("Error: Could not apply \"ExtReference\" update.  Please "
                           "contact technical support or try again later."),
            QStringLiteral("Error"));
        m_fatal = {true, QStringLiteral("The one-time database update failed: ") + errorText(e)};
        return false;
    }
}

// Tables and query are closed before the connection they depend on. This also runs before the
// first open and from the destructor, so it has to work when nothing is open.
void TdmlZelkTabs::CloseFirmDatabase() {
    tblOrvaFirm.close();
    tblOrvaStaff.close();
    tblOrvaTime.close();
    m_qryDB.close();
    m_conn.disconnect();
}

// Copies the needed FIRM fields into m_state. It returns true or throws a SyncError; missing
// options are no failure.
bool TdmlZelkTabs::ReadFirmRecord() {
    // Closes FIRM on both ways out, the return and the throw.
    struct Closer {
        lw::TmdnTable& t;
        ~Closer() { t.close(); }
    } closer{tblOrvaFirm};
    try {
        tblOrvaFirm.open();
        tblOrvaFirm.first();
        m_state.firmName = tblOrvaFirm.fieldByName(QStringLiteral("FirmName")).asString();
        m_state.firmId = tblOrvaFirm.fieldByName(QStringLiteral("FirmID")).asString();
        m_state.systemAdministrator =
            tblOrvaFirm.fieldByName(QStringLiteral("SystemAdministrator")).asString();
        const QString lock = tblOrvaFirm.fieldByName(QStringLiteral("LockoutStatus")).asString();
        m_state.quotedFirmId = quotedLiteral(m_state.firmId);
        // An empty status becomes a space, the code CheckDatabaseLock takes as unlocked. Of a
        // longer status just the first character counts.
        m_state.lockCode = lock.isEmpty() ? QChar(u' ') : lock.at(0);
        const lw::TmdnField& options = tblOrvaFirm.fieldByName(QStringLiteral("Options"));
        if (options.isNull()) {
            m_prompter.showMessage(QStringLiteral("Could not load FirmOptions."),
                                   QStringLiteral("Error"));
            m_state.firmOptions = defaultFirmOptions();
        } else {
            // Makes the options exactly 124 bytes long: shorter ones are padded with zero bytes,
            // longer ones are cut.
            m_state.firmOptions = options.asBytes().leftJustified(124, '\0', true);
        }
        return true;
    } catch (const std::exception& e) {
        // Stays set after the throw, so a LogException call that follows writes its row with this
        // type.
        m_state.messageType = u'E';
        throw SyncError(QStringLiteral("Error while accessing firm table.\r\n") + errorText(e));
    }
}

// Judges the code from the last ReadFirmRecord and does not read the database again, so a fresh
// answer needs a fresh read. True means the user may go on; `reason` is then empty.
bool TdmlZelkTabs::CheckDatabaseLock(QString* reason) const {
    if (reason)
        reason->clear();
    const QChar code = m_state.lockCode;
    if (code == u' ')
        return true;
    // During maintenance a user may pass if the data directory holds a file named after the
    // employee: 12.mnt for EmpID 12. This needs currentUserEmpId, which CheckStaffLogin and
    // readUserInfo set.
    if (code == u'M' && QFileInfo::exists(m_state.dataDirectory + m_state.currentUserEmpId +
                                          QStringLiteral(".mnt")))
        return true;
    static const std::pair<char16_t, const char*> reasons[] = {
        {u'C', "Period Close."},
        {u'D', "Database Utilities."},
        {u'E', "Remote Update."},
        {u'F', "Custom Field Setup."},
        {u'O', "a Orva Admin Sync."},
        {u'M', "Maintenance."},
        {u'P', "Period Setup."},
        {u'R', "Client Recalc."},
        {u'S', "the Merge/Split utility."},
        {u'U', "an exclusive access request."},
        {u'V', "Data Conversion."},
        {u'Y', "Update Multiple Utility."}};
    for (const auto& [c, text] : reasons) {
        if (code == QChar(c)) {
            if (reason)
                *reason = QStringLiteral("The Ledgerwell database is currently locked for ") +
                          QLatin1String(text);
            return false;
        }
    }
    // A code that is not in the table does not count as a lock.
    return true;
}

// XORs each byte with the one-byte mask. Latin-1 then maps each byte to one character, and
// trimming removes the blanks around the text.
QString TdmlZelkTabs::decodeStaffPassword(const QByteArray& stored) const {
    QByteArray plain = stored;
    for (char& c : plain) c = static_cast<char>(c ^ static_cast<char>(m_config.staffPasswordMask));
    return QString::fromLatin1(plain).trimmed();
}

// Tests in a fixed order: name, password, already logged in, administrator; the first that fails
// decides the code. Except after kNotFound, STAFF stays open on the row found. The employee id is
// stored as soon as the name is found, so the returned code, not the id, tells whether the login
// succeeded.
int TdmlZelkTabs::CheckStaffLogin(const QString& loginName, const QString& password) {
    m_state.currentUserEmpId.clear();
    tblOrvaStaff.close();
    // The table is closed above before the index changes, and findKey searches by the index set
    // here.
    tblOrvaStaff.setIndexName(QStringLiteral("ByLoginName"));
    tblOrvaStaff.open();
    if (!tblOrvaStaff.findKey({loginName})) {
        tblOrvaStaff.close();
        return logincode::kNotFound;
    }
    m_state.currentUserEmpId = tblOrvaStaff.fieldByName(QStringLiteral("EmpID")).asString();
    const QString stored =
        decodeStaffPassword(tblOrvaStaff.fieldByName(QStringLiteral("Password")).asBytes());
    // Case and surrounding blanks make no difference: " Secret" matches "SECRET".
    if (stored.toUpper() != password.trimmed().toUpper())
        return logincode::kWrongPassword;
    if (tblOrvaStaff.fieldByName(QStringLiteral("LoggedIn")).asInteger() & kLoggedInBit)
        return logincode::kAlreadyLoggedIn;
    // Reached only with the right password and no login in progress, so both results below leave
    // the options and the user info filled.
    m_state.employeeOptions = tblOrvaStaff.fieldByName(QStringLiteral("Options")).asBytes();
    m_state.userInfo = loginName + u';' +
                       tblOrvaStaff.fieldByName(QStringLiteral("FirstName")).asString() + u';' +
                       tblOrvaStaff.fieldByName(QStringLiteral("LastName")).asString() + u';';
    // Byte 151 exists only if the options are at least 152 bytes long; shorter ones mean no
    // administrator.
    const bool admin =
        m_state.employeeOptions.size() > kAdministratorOptionByte &&
        (static_cast<unsigned char>(m_state.employeeOptions[kAdministratorOptionByte]) &
         kAdministratorBit);
    return admin ? logincode::kSuccess : logincode::kNotAdministrator;
}

// Looks up the same user data as CheckStaffLogin but checks no password. Exceptions are logged and
// give false, and an unknown name leaves the previous user in m_state.
bool TdmlZelkTabs::readUserInfo(const QString& loginName) {
    bool found = false;
    try {
        tblOrvaStaff.close();
        tblOrvaStaff.setIndexName(QStringLiteral("ByLoginName"));
        tblOrvaStaff.open();
        if (tblOrvaStaff.findKey({loginName})) {
            m_state.currentUserEmpId = tblOrvaStaff.fieldByName(QStringLiteral("EmpID")).asString();
            m_state.userInfo =
                loginName + u';' +
                tblOrvaStaff.fieldByName(QStringLiteral("FirstName")).asString() + u';' +
                tblOrvaStaff.fieldByName(QStringLiteral("LastName")).asString() + u';';
            found = true;
        }
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "reading the user" << loginName << "failed:" << errorText(e);
    }
    tblOrvaStaff.close();
    return found;
}

// Works from the dictionary file in `directory` and does not use the shared connection, so no firm
// database has to be open.
bool TdmlZelkTabs::CheckDataVersion(const QString& directory) {
    const lw::DictionaryInfo info = lw::ReadDictionaryInfo(
        withSlash(directory) + QStringLiteral("LEDGERWELL.add"), m_config.systemAccountPassword);
    if (!info.success) {
        m_prompter.showMessage(
            QStringLiteral("Cannot login now, GetLibraryInfo failed.\r") + info.errorMessage,
            QStringLiteral("Error"));
        return false;
    }
    m_state.dataVersion = info.dataVersion;
    // The versions must be equal; a newer one is refused like an older one. With the file tested
    // below in the program directory, the user's answer decides instead.
    bool ok = info.dataVersion == lw::kDataVersion;
    if (QFileInfo::exists(m_programDir + QStringLiteral("NoVerCheck.dat")))
        ok = m_prompter.askYesNo(
            QStringLiteral("Version Mismatch!\rProgram version = %1\rData Version = "
                           "%2\rContinue anyway?")
                .arg(lw::kDataVersion)
                .arg(info.dataVersion),
            QStringLiteral("Confirm"));
    if (!ok)
        m_prompter.showMessage(
            QStringLiteral("Cannot login now because data must be converted.\rPlease "
                           "load this data into the Ledgerwell software to update it."),
            QStringLiteral("Error"));
    return ok;
}

// Sets or releases the mark in the name of this process. The outcome stays in m_markOutcome for
// details beyond the returned bool. A mark taken over from another owner is shown as status and
// written to the error log; a refusal goes just to the program's own log.
bool TdmlZelkTabs::SetAdministratorInUse(bool on) {
    AdministratorMark mark(m_conn, tblOrvaFirm, tblOrvaStaff);
    const MarkOwner self = ownMarkOwner(m_clock.now());
    m_markOutcome = on ? mark.set(self) : mark.release(self);
    if (m_markOutcome.result == MarkResult::TakenOver) {
        const QString text = takeOverText(m_markOutcome);
        qCWarning(lcSync).noquote() << text;
        m_prompter.setStatus(text, false);
        // LogException takes the message type from m_state, so it is switched to a warning for
        // this one row and then put back.
        const QChar type = m_state.messageType;
        m_state.messageType = u'W';
        LogException(QStringLiteral("SetAdministratorInUse"), text);
        m_state.messageType = type;
    } else if (!m_markOutcome.succeeded()) {
        qCInfo(lcSync).noquote() << "administrator mark" << (on ? "not set:" : "not released:")
                                 << markRefusalText(m_markOutcome);
    }
    return m_markOutcome.succeeded();
}

MarkState TdmlZelkTabs::readAdministratorMark() {
    return AdministratorMark(m_conn, tblOrvaFirm, tblOrvaStaff).read();
}

// Replaces m_markOutcome as SetAdministratorInUse does, whereas readAdministratorMark leaves it
// alone.
bool TdmlZelkTabs::clearAdministratorMark(const std::optional<MarkOwner>& expected) {
    m_markOutcome = AdministratorMark(m_conn, tblOrvaFirm, tblOrvaStaff).clear(expected);
    return m_markOutcome.succeeded();
}

// Writes one event to firmrec, trying twice. If both attempts fail, the text goes to standard
// error and the prompter instead of to the caller as an exception.
void TdmlZelkTabs::LogException(const QString& sender, const QString& message) {
    // Catches a call that arrives while an earlier one is still at work, which would otherwise
    // reuse the shared query in the middle of its insert.
    if (m_logBusy) {
        m_prompter.showMessage(QStringLiteral("Message Log busy.  Message not logged."),
                               QStringLiteral("Information"));
        return;
    }
    m_logBusy = true;
    // Resets the flag on every way out; left set, it would block all later logging.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_logBusy};
    if (m_debugMode)
        m_sleeper.sleepMs(kErrorLogPauseMs);

    // If the last row has 10:00:00.000 and the clock still says so, this gives 10:00:00.864, and
    // 10:00:01.728 for the row after that.
    auto startTime = [this] {
        QDateTime now = m_clock.now();
        // Rows of one process keep distinct, rising start times even within one clock reading.
        if (m_state.lastErrorTime.isValid() && now <= m_state.lastErrorTime)
            now = m_state.lastErrorTime.addMSecs(kErrorTimeStepMs);
        return now;
    };
    QString window = m_activeWindow ? m_activeWindow() : QString();
    if (window.isEmpty())
        window = QStringLiteral("NoForm");
    // Null without a connection or without the table. The attempt then throws, so this case ends
    // in the same fallback as a failed insert.
    const lw::TableDef* firmrec =
        m_conn.isConnected() ? m_conn.tableDef(QStringLiteral("firmrec")) : nullptr;
    auto attempt = [&](const QDateTime& when) {
        if (!firmrec)
            throw SyncError(QStringLiteral("No firm database is open."));
        m_qryDB.close();
        m_qryDB.setSql(
            QStringLiteral("INSERT INTO firmrec (StartTime, EmpID, Application, ActiveWindow, "
                           "MessageType, MessageID, Description) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        // The values follow the order of the column list above. They are bound as parameters, so
        // quotes in the message need no doubling. EmpID is the firm's system administrator, not
        // the current user, and `sender` appears only in the fallback text.
        m_qryDB.setParams({lw::toStorage(*firmrec->column(QStringLiteral("StartTime")), when),
                           lw::toStorage(*firmrec->column(QStringLiteral("EmpID")),
                                         m_state.systemAdministrator.toUpper()),
                           QStringLiteral("O"),
                           lw::toStorage(*firmrec->column(QStringLiteral("ActiveWindow")), window),
                           QString(m_state.messageType), 1000, message});
        m_qryDB.execute();
        // Moves on only after a successful insert, so a failed attempt uses up no start time.
        m_state.lastErrorTime = when;
    };
    try {
        attempt(startTime());
    } catch (const std::exception&) {
        // The retry comes after a pause and asks startTime() again, so its row carries the time of
        // the second attempt.
        m_sleeper.sleepMs(kErrorLogPauseMs);
        try {
            attempt(startTime());
        } catch (const std::exception& e) {
            // Nothing may end the program here: the event goes to standard error and to the
            // front end's own log instead.
            const QString text =
                QStringLiteral("Not logged (%1): %2 [%3]").arg(sender, message, errorText(e));
            qCCritical(lcSync).noquote() << text;
            m_prompter.reportUnlogged(text);
        }
    }
}

}  // namespace orva::sync
