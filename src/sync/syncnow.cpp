/*
 * Takes one firm, chosen by its position in the settings, through a synchronisation. syncFirm
 * drives the steps: prepare checks the conditions and opens the database, setMark claims the
 * administrator, run does the work, and releaseMark clears the mark and closes the database. The
 * unattended option decides whether a refusal goes into a log file or a message window. Expected
 * failures travel back as a status with a reason.
 */
#include "sync/syncnow.h"

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/prompter.h"
#include "settings/firmsettings.h"
#include "sync/logging.h"
#include "sync/syncrun.h"
#include "sync/zelktabs.h"

namespace orva::sync {

namespace {
const QString kNotCompleted = QStringLiteral("The synchronization did not complete. ");
// Unattended runs wait the product's lock out this long before they give up.
constexpr int kLockChecks = 5;
// In milliseconds: a minute after each failed check, five minutes in all.
constexpr int kLockWaitMs = 60'000;

// As the data module keeps its data directory.
QString withSlash(QString directory) {
    // An empty path stays empty; with a slash added it would name the root directory.
    if (!directory.isEmpty() && !directory.endsWith(u'/'))
        directory += u'/';
    return directory;
}
}  // namespace

FirmOpening openFirmDatabase(TdmlZelkTabs& module, const QString& directory, QString* reason) {
    QString error;
    // When the module has asked for a fatal stop, its reason takes precedence over the plain open
    // error.
    if (!module.OpenFirmDatabase(directory, &error)) {
        *reason = module.fatal().requested ? module.fatal().reason : error;
        return FirmOpening::NoDatabase;
    }
    try {
        module.ReadFirmRecord();
    } catch (const std::exception& e) {
        *reason = errorText(e);
        // Logged before the close, because the error log is kept in the firm's own database.
        module.LogException(QStringLiteral("ReadFirmRecord"), *reason);
        module.CloseFirmDatabase();
        return FirmOpening::NoFirmRecord;
    }
    return FirmOpening::Opened;
}

QString SyncNow::confirmationText() {
    return QStringLiteral(
        "Continuing with this process will send refreshed validation information to\r\nthe "
        "Internet server "
        "and download any available transactions for this firm.\r\n\r\nAre you sure you want to "
        "continue "
        "with this process?");
}

QString SyncNow::limitText() {
    return QStringLiteral("There is a limit of 10 firms for an account.");
}

SyncNow::SyncNow(TdmlZelkTabs& module, FirmSettingsStore& store, ProgramValues values,
                 QString settingsDir, SyncNowOptions options)
    : m_module(module),
      m_store(store),
      m_values(std::move(values)),
      m_settingsDir(std::move(settingsDir)),
      m_options(std::move(options)) {}

QString SyncNow::directoryOf(int position) const {
    const QStringList& dirs = m_store.entries(FirmSection::IDDirectory);
    // A position outside the list gives an empty directory instead of an invalid access.
    return position >= 0 && position < dirs.size() ? entryValue(dirs[position]) : QString();
}

void SyncNow::logNoAction(const QString& directory, const QString& downloadStatus) {
    // A fresh time, so that the report is named and headed for this attempt and not for an earlier
    // run.
    m_module.syncLog().setLogTimeNow();
    try {
        m_module.syncLog().WriteSyncLog(withSlash(directory), downloadStatus,
                                        QStringLiteral("No action taken."));
    } catch (const std::exception& e) {
        // A log that cannot be written must not hide why the run was refused, so the error ends
        // here as a warning.
        qCWarning(lcSync) << "the synchronisation log could not be written:" << errorText(e);
    }
}

bool SyncNow::waitForLock(QString* reason) {
    // With a user present one check is enough: the message invites them to try later, and no
    // window hangs through the wait.
    if (!m_options.unattended)
        return m_module.CheckDatabaseLock(reason);
    for (int check = 0; check < kLockChecks; ++check) {
        if (m_module.CheckDatabaseLock(reason))
            return true;
        m_module.sleeper().sleepMs(kLockWaitMs);
    }
    return false;
}

// Synchronised here means only that the run may go ahead. The closing true in each result is the
// released flag: no mark has been set yet, so none can be left behind.
SyncNowOutcome SyncNow::prepare(int position) {
    if (m_module.runBusy())
        return {SyncNowStatus::Busy, {}, true};
    const QString directory = directoryOf(position);
    // A count equal to kMaxFirms still passes. The test comes before the database is opened, so
    // the refusal has nothing to close.
    if (m_store.firmCount() > kMaxFirms) {
        if (m_options.unattended)
            logNoAction(directory, limitText());
        else
            m_module.prompter().showMessage(limitText(), QStringLiteral("Error"));
        return {SyncNowStatus::TooManyFirms, limitText(), true};
    }
    QString reason;
    switch (openFirmDatabase(m_module, directory, &reason)) {
        case FirmOpening::Opened:
            break;
        case FirmOpening::NoDatabase:
            return {SyncNowStatus::NoDatabase, reason, true};
        case FirmOpening::NoFirmRecord:
            return {SyncNowStatus::NoFirmRecord, reason, true};
    }
    m_module.readUserInfo(m_store.GetFirmEntry(m_store.keyAt(FirmSection::IDDirectory, position),
                                               FirmSection::IDUser));
    if (!waitForLock(&reason)) {
        if (m_options.unattended)
            logNoAction(directory, kNotCompleted + reason);
        else
            m_module.prompter().showMessage(
                reason + QStringLiteral(" You can try the synchronization at a later time."),
                QStringLiteral("Orva Administration"));
        // LogException reads the current type, so it has to be set first; an earlier W would file
        // this error as a warning.
        m_module.state().messageType = u'E';
        m_module.LogException(
            m_options.unattended ? QStringLiteral("tmrSynch") : QStringLiteral("btnSynClick"),
            reason);
        m_module.CloseFirmDatabase();
        return {SyncNowStatus::Locked, reason, true};
    }
    // Asked last, so that nobody confirms a run that the limit or the lock would then refuse.
    if (!m_options.unattended &&
        !m_module.prompter().askYesNo(confirmationText(), QStringLiteral("Confirm")))
        return {SyncNowStatus::Declined, {}, true};
    return {SyncNowStatus::Synchronised, {}, true};
}

bool SyncNow::setMark() {
    if (m_module.SetAdministratorInUse(true))
        return true;
    const MarkOutcome& refusal = m_module.administratorMarkOutcome();
    if (m_options.unattended)
        logNoAction(m_module.state().dataDirectory, kNotCompleted + markRefusalText(refusal));
    else
        m_module.prompter().showMessage(markRefusalText(refusal), QStringLiteral("Error"));
    return false;
}

bool SyncNow::releaseMark(const QString& directory) {
    // An unattended run closes the database, and a sweep over several firms leaves another
    // firm's open: the mark must go from the database that carries it.
    QString ignored;
    // The module's directory ends in a slash, so the configured one gets its slash before
    // comparing; "/data/a" would otherwise never equal "/data/a/".
    if (!m_module.ZelkWin().isConnected() || m_module.state().dataDirectory != withSlash(directory))
        m_module.OpenFirmDatabase(directory, &ignored);
    // The mark is a value in the firm's database and has to be cleared while that is still open.
    const bool released = m_module.SetAdministratorInUse(false);
    m_module.CloseFirmDatabase();
    return released;
}

SyncNowOutcome SyncNow::run(int position) {
    SyncRun run(m_module, m_store, m_values, m_settingsDir);
    run.setLoginName(m_options.loginName);
    // Starts as failed; only a true result from RunSync changes it. A false result without an
    // exception leaves the reason empty.
    SyncNowOutcome outcome{SyncNowStatus::RunFailed, {}, true};
    try {
        if (run.RunSync(position, m_options.unattended,
                        m_options.unattended ? QString() : m_options.forcedAnswerFile))
            outcome.status = SyncNowStatus::Synchronised;
    } catch (const std::exception& e) {
        // Turning the exception into a reason lets syncFirm go on to releaseMark; otherwise the
        // mark would stay set.
        outcome.reason = errorText(e);
    }
    // Taken over after a failed run as well, since the SyncRun object ends with this method.
    m_downloadStatus = run.downloadStatus();
    return outcome;
}

SyncNowOutcome SyncNow::syncFirm(int position) {
    SyncNowOutcome outcome = prepare(position);
    if (outcome.status != SyncNowStatus::Synchronised)
        return outcome;
    if (m_options.confirmed)
        m_options.confirmed();
    m_module.prompter().processEvents();
    // A refused mark is not released here: it was not set by this run and may belong to another
    // process.
    if (!setMark())
        return {SyncNowStatus::MarkRefused, markRefusalText(m_module.administratorMarkOutcome()),
                true};
    // A stop request that arrived during the preparation is honoured here, and the mark just set
    // is still released below.
    if (m_module.stopRequested())
        outcome = {SyncNowStatus::NotStarted, {}, true};
    else
        outcome = run(position);
    outcome.released = releaseMark(directoryOf(position));
    return outcome;
}

}  // namespace orva::sync
