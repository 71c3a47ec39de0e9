/*
 * Carries one firm through a synchronisation run: it downloads the server's answer, imports the
 * time records, exports the tables into an archive, uploads that and records the run's start time.
 * RunSync claims the module's run slot, settles a shared default identifier and calls runSteps,
 * which takes the stages in order and ends at the first one that returns false. The stages pass
 * data through members: the answer file, its copy without record line breaks, the archive path,
 * the client action and the two status texts for the synchronisation log. A stage reports an
 * expected failure itself, while exceptions from the stages reach RunSync, which shows them and
 * counts the run as failed.
 */
#include "sync/syncrun.h"

#include "datalayer/table.h"
#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/guid.h"
#include "platform/prompter.h"
#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/answertext.h"
#include "sync/exporttables.h"
#include "sync/logging.h"
#include "sync/synclog.h"
#include "sync/timedownload.h"
#include "sync/zelktabs.h"
#include "sync/zipexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace orva::sync {

namespace {
const QString kError = QStringLiteral("Error");
// Upload status for log entries of runs that end before their upload or are stopped.
const QString kNoAction = QStringLiteral("No action taken.");
}  // namespace

// Asked in two places: before a run when the firm still has the shared default identifier, and
// during a run when the server answers "dup". A yes leads to AssignNewFirmId in both.
QString duplicateIdQuestion() {
    return QStringLiteral(
        "The internal identifier currently assigned to your firm must be updated before the data "
        "can be "
        "uploaded to the Internet server. This can be done automatically and has no noticeable "
        "effect on "
        "usage except for the following:\n\n"
        "\u00B7 Certain user preferences in time entry and inquiry will be reset to their default "
        "values. This "
        "includes form size and placement and column selections within grids. Users will need to "
        "reset their "
        "preferences the next time they use time entry or inquiry.\n\n"
        "\u00B7 The identifier will be updated in the firm file. If you have to restore a backup "
        "of your data prior to "
        "this point in time, it is important that you contact support for assistance in updating "
        "the firm file to "
        "reference this new identifier. It is recommended that you make a backup of your data when "
        "the "
        "synchronization completes, in order to have a copy of the files with the new identifier. "
        "\n\n"
        "Are you ready to continue?");
}

// The module and the store are used by reference for the whole run, so both must outlive this
// object.
SyncRun::SyncRun(TdmlZelkTabs& module, FirmSettingsStore& store, ProgramValues values,
                 QString settingsDir)
    : m_module(module),
      m_store(store),
      m_values(std::move(values)),
      m_settingsDir(std::move(settingsDir)) {}

// Built afresh for each transfer, so a changed configuration or proxy takes effect on the next
// one. The callbacks capture this object, so the returned settings must not be used after it is
// gone.
TransferSettings SyncRun::transferSettings() const {
    TransferSettings s =
        TransferSettings::fromConfig(m_module.config(), m_settingsDir, m_values.debugMode);
    s.proxy = m_module.proxy();
    s.stopRequested = [this] { return m_module.stopRequested(); };
    if (m_values.debugMode)
        s.sslStatus = [this](const QString& text) {
            TdmlZelkTabs& module = m_module;
            module.LogException(QStringLiteral("HTTPGetSSLStatus"), text);
        };
    return s;
}

// A debug copy is an extra: when it cannot be written, the run goes on. The name is joined
// directly to the directory, which therefore has to end in a separator.
void SyncRun::saveDebugFile(const QString& name, const AnswerFile& answer) const {
    if (!m_values.debugMode)
        return;
    const QString dir = m_module.config().debugDirectoryIn(m_settingsDir);
    QString error;
    if (ensurePrivateDirectory(dir) && !answer.copyTo(dir + name, &error))
        qCWarning(lcSync) << "debug copy not written:" << error;
}

// Processing events lets the display catch up, but it also lets other handlers run inside this
// call. A stop can be requested here, and a second run can be attempted, which beginRun in RunSync
// turns away.
void SyncRun::SetStatus(const QString& text, bool animate) {
    m_status = text;
    m_module.prompter().setStatus(text, animate);
    m_module.prompter().processEvents();
}

// Throws when the log cannot be written. From within runSteps that ends in RunSync's handler and
// makes the run a failure; ConfirmNewFirmId runs before that handler is in place and catches the
// exception itself.
void SyncRun::logRun(const QString& download, const QString& upload) {
    m_module.syncLog().setLogTimeNow();
    try {
        m_module.syncLog().WriteSyncLog(m_module.state().dataDirectory, download, upload);
    } catch (const std::exception& e) {
        // The log is the run's record for the administrator: a run without it has failed.
        throw SyncError(QStringLiteral("The synchronization log could not be written: ") +
                        errorText(e));
    }
}

// Checks for a stop between stages and, if there is one, logs it as the outcome. After true the
// caller must end the run without logging again, or the run would have two outcomes in the log.
bool SyncRun::stoppedNow(bool silent) {
    if (!m_module.stopRequested())
        return false;
    m_stopped = true;
    if (!silent)
        SetStatus(QStringLiteral("Stopped"), false);
    logRun(QStringLiteral("The synchronization was stopped before it completed."), kNoAction);
    return true;
}

void SyncRun::warnIfPlainHttp(bool silent) {
    const QUrl url(m_values.target.urlDownload);
    if (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0)
        return;
    // The user name, password, path and query are cut from the address, so a password written into
    // it reaches neither the log nor the screen.
    const QString text =
        QStringLiteral(
            "Warning: the server address %1 is not secured (http). Everything this "
            "synchronization sends, including staff data, travels unencrypted.")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
    qCWarning(lcSync).noquote() << text;
    // The message type is shared state of the module. It is switched to W for this one entry and
    // back to E afterwards, because later LogException calls, such as the SSL status one, do not
    // set it themselves.
    m_module.state().messageType = u'W';
    m_module.LogException(QStringLiteral("RunSync"), text);
    m_module.state().messageType = u'E';
    if (!silent)
        m_module.prompter().showMessage(text, QStringLiteral("Warning"));
}

bool SyncRun::IsSharedDefaultFirmId() const {
    return m_module.state().firmId == sharedDefaultFirmId();
}

// Returns true when the run may begin under a new identifier. An unattended run has nobody to ask,
// so it leaves a log entry and gives up.
bool SyncRun::ConfirmNewFirmId(bool silent) {
    if (silent) {
        try {
            logRun(QStringLiteral(
                       "Initial upload of this firm's data must be done using the Synch Now button "
                       "in Roundtime Administration tool."),
                   kNoAction);
        } catch (const std::exception& e) {
            m_module.prompter().showMessage(errorText(e), kError);
        }
        return false;
    }
    if (!m_module.prompter().confirmNewFirmId(duplicateIdQuestion()))
        return false;
    AssignNewFirmId();
    return true;
}

// The new identifier goes into the module state, the FIRM table and the settings lists, in that
// order. Saving the settings and renaming the marker follow only if the table accepted it.
void SyncRun::AssignNewFirmId() {
    const QString oldId = m_module.state().firmId;
    const QString newId = newGuid();
    m_module.state().firmId = newId;
    // The quoted form goes with the upload, the plain one with the download request, so the two
    // must change together.
    m_module.state().quotedFirmId = quotedLiteral(newId);
    lw::TmdnTable firm(&m_module.ZelkWin());
    firm.setTableName(QStringLiteral("FIRM"));
    bool stored = false;
    try {
        firm.open();
        firm.first();
        firm.EditWithRetry(2000, m_module.sleeper());
        firm.setValue(QStringLiteral("FirmID"), newId);
        firm.post();
        stored = true;
    } catch (const std::exception& e) {
        firm.cancel();
        m_module.prompter().showMessage(
            QStringLiteral("Error while updating firm table.\r\n") + errorText(e), kError);
    }
    // The firm keeps its place in every section: a rename in place, not a move to the end.
    for (FirmSection section : allFirmSections()) {
        QStringList& list = m_store.entries(section);
        // With old identifier A and new identifier B, the entry A=dir becomes B=dir, and entries
        // of other firms stay as they are. Positions matter because recordRun uses an index into
        // IDDirectory to write into IDLastSynch.
        for (QString& entry : list)
            if (entryKey(entry) == oldId)
                entry = newId + u'=' + entryValue(entry);
    }
    if (!stored)
        return;
    // The database knows the firm only by its new identifier from now on: the settings
    // must follow at once, or a run that fails later leaves them naming a firm that no
    // longer exists (and the next login records the directory a second time).
    if (!m_store.SaveFirmSettings())
        m_module.prompter().showMessage(
            QStringLiteral("The settings could not be saved: ") + m_store.errorString(), kError);
    // The identifier has already changed by now, so a marker that cannot be renamed is only
    // logged. The rename matters because runSteps later deletes the marker under the current
    // identifier.
    try {
        renameBadSyncMarker(m_module.programDirectory(), oldId, newId);
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "the unfinished-run marker could not follow the new identifier:"
                          << errorText(e);
    }
}

// The position is 0-based and counts entries of IDDirectory; identifiers are compared without
// regard to case.
int SyncRun::FirmPosition() {
    const QStringList& dirs = m_store.entries(FirmSection::IDDirectory);
    for (int i = 0; i < dirs.size(); ++i)
        if (entryKey(dirs[i]).compare(m_module.state().firmId, Qt::CaseInsensitive) == 0)
            return i;
    m_module.prompter().showMessage(QStringLiteral("Error: Directory list not in INI file."),
                                    kError);
    return 0;
}

// An unattended run has no login, so the name comes from the firm's IDUser entry. The path is
// filled in even when the result is false, which lets prepareRunFiles show it in its error
// message.
bool SyncRun::PersonalTempDir(bool silent, QString* path) {
    const QString name =
        silent ? m_store.GetFirmEntry(m_module.state().firmId, FirmSection::IDUser) : m_loginName;
    // The namespace is needed: the bare name would find this member function instead of the free
    // one.
    const TempDirResult dir = orva::PersonalTempDir(name);
    *path = dir.path;
    return dir.exists;
}

// Returns true once the answer file is filled. A failed connection is reported here, to the log or
// on screen; after a stop nothing is reported, and receiveAnswer does it through stoppedNow.
bool SyncRun::DownloadTime(bool silent, AnswerFile& answer) {
    // The identifier is read at the time of the call, so the repeated download after a "dup"
    // answer asks with the newly assigned one.
    const DownloadRequest request{m_values.target.urlDownload, m_module.config().clientKey,
                                  m_module.state().firmId, m_module.config().accountNumber};
    const QString error = RequestDownload(request, transferSettings(), m_module.prompter(), answer);
    if (error.isEmpty())
        return true;
    // A stopped run is no failed connection: how it ends is the run's to report.
    if (m_module.stopRequested() || error == QLatin1String(kStoppedText))
        return false;
    const QString text = QStringLiteral("An Internet connection could not be established.");
    if (silent) {
        logRun(text, kNoAction);
    } else {
        SetStatus(QStringLiteral("No connection"), false);
        m_module.prompter().showMessage(text, kError);
        m_module.state().messageType = u'E';
        m_module.LogException(QStringLiteral("DownloadTime"), error);
    }
    return false;
}

// Decides from the response keyword whether the answer can be imported, and reports the reason
// when it cannot. The keyword is also an output: "time" comes back as "ok", and receiveAnswer then
// keeps it as the download status.
bool SyncRun::CheckDownloadResponse(bool silent, QString& keyword) {
    Prompter& prompter = m_module.prompter();
    const QStringList lines = m_answer.firstLines();
    if (keyword.isEmpty()) {
        const QString text = QStringLiteral("Time records are blank.");
        if (silent) {
            logRun(text, kNoAction);
        } else {
            SetStatus(QStringLiteral("time"), false);
            prompter.showMessage(text, kError);
        }
        return false;
    }
    if (keyword == QStringLiteral("error")) {
        QString status = FindValueInLines(QStringLiteral("message"), lines);
        // Two texts are kept, a short one for the status line and the synchronisation log and a
        // longer one for the person and the exception log. For "credit" they become "Account on
        // hold" and the sentence with the telephone number; for other messages they are the same.
        QString detail = status;
        if (status == QStringLiteral("credit")) {
            status = QStringLiteral("Account on hold");
            detail =
                QStringLiteral("Your account is on hold.  Please contact Customer Service at ") +
                m_module.config().supportTelephone + QStringLiteral(" for more information.");
        }
        m_module.state().messageType = u'E';
        m_module.LogException(QStringLiteral("CheckDownloadResponse"), detail);
        if (silent) {
            logRun(status, kNoAction);
        } else {
            SetStatus(status, false);
            prompter.showMessage(detail, kError);
        }
        return false;
    }
    if (keyword == QStringLiteral("time")) {
        keyword = QStringLiteral("ok");
        return true;
    }
    if (keyword == QStringLiteral("dup")) {
        if (silent) {
            logRun(QStringLiteral(
                       "Initial upload of this firm's data must be done using the Synch Now button "
                       "in Roundtime Administration tool."),
                   kNoAction);
            return false;
        }
        if (!prompter.confirmNewFirmId(duplicateIdQuestion()))
            return false;
        // The new identifier must be in place before the second download, which sends it. That
        // answer is appended to the first, so the later steps still read a single file. The
        // keyword stays "dup" and is logged as the download status unless no transactions arrive.
        AssignNewFirmId();
        AnswerFile repeated;
        if (!repeated.create(m_answerDir))
            throw SyncError(repeated.errorString());
        if (!DownloadTime(silent, repeated))
            return false;
        if (!m_answer.append(repeated))
            throw SyncError(m_answer.errorString());
        return true;
    }
    if (keyword == QStringLiteral("over")) {
        const QString text = QStringLiteral("There is a limit of 10 firms for an account.");
        if (silent) {
            logRun(text, kNoAction);
        } else {
            SetStatus(QStringLiteral("Too many firms"), false);
            prompter.showMessage(text, kError);
        }
        return false;
    }
    // Keywords not handled above pass unchanged and become the download status.
    return true;
}

// Returns true only when no table reported an error and the archive holds at least as many files
// as were written. A false result keeps exportForUpload from going on to the upload.
bool SyncRun::ExportAllTables(int firmPosition, bool silent) {
    Prompter& prompter = m_module.prompter();
    QString dir;
    bool ok = true;
    int written = 0;
    if (!PersonalTempDir(silent, &dir)) {
        prompter.showMessage(QStringLiteral("Error: Could not create Personal Temp Dir."), kError);
        ok = false;
    } else {
        QFile::remove(m_zipPath);
        ExportSelection selection(m_module.ZelkWin(), m_store, m_module.state().firmId,
                                  firmPosition,
                                  lw::FirmOptions::fromBytes(m_module.state().firmOptions),
                                  m_module.state().firmId, warningLogger(m_module));
        // The refresh flags, one local and one from the server's answer, must be set before the
        // export, since the client action is read from the same selection afterwards and travels
        // with the upload.
        selection.ReadLocalRefreshFlag();
        selection.setServerRefreshFlag(m_serverRefreshFlag);
        m_clientAction = QString();
        ExportProgress progress = [&](int handled, const QString&) {
            // The export's share of the bar starts at 33 and grows by 3 per table: 10 handled
            // tables give 63, and 22 give 99.
            if (!silent)
                prompter.setProgress(33 + 3 * handled, 100);
        };
        // Qualified because the member function of the same name hides the free one.
        const QList<TableExportResult> results = sync::ExportAllTables(
            m_module, selection, dir, m_module.config().accountNumber, progress);
        m_clientAction = selection.clientAction();
        if (m_module.stopRequested())
            return false;  // the run reports the stop
        for (const TableExportResult& r : results) {
            if (r.error.isEmpty()) {
                ++written;
                if (m_values.debugMode) {
                    const QString debugDir = m_module.config().debugDirectoryIn(m_settingsDir);
                    if (ensurePrivateDirectory(debugDir)) {
                        // QFile::copy does not overwrite an existing file, so the copy from an
                        // earlier run has to go first.
                        QFile::remove(debugDir + r.table + QStringLiteral(".xml"));
                        QFile::copy(r.file, debugDir + r.table + QStringLiteral(".xml"));
                    }
                }
                continue;
            }
            // The loop continues after a failure, so an interactive run names each table that
            // failed. An unattended run shows these messages only in debug mode.
            ok = false;
            if (!silent || m_values.debugMode)
                prompter.showMessage(
                    QStringLiteral("Error while trying to save XML to ") + r.table +
                        QStringLiteral(".xml.  Exception message was: \r") + r.error +
                        QStringLiteral("\rStatus Point: ") + QString::number(r.statusPoint),
                    kError);
        }
    }
    try {
        // The archive's own progress takes the bar while it is written.
        if (!silent)
            prompter.setAnimating(false);
        const int zipped = ZipExportFiles(m_zipPath, prompter);
        if (!silent)
            prompter.setAnimating(true);
        // A file missing from the archive would reach the server as a table without rows.
        if (zipped < written) {
            // With 12 files written and 11 in the archive, the export counts as failed even though
            // no table reported an error.
            ok = false;
            qCWarning(lcSync) << "the upload archive holds" << zipped << "of" << written
                              << "export files";
        }
    } catch (const std::exception& e) {
        ok = false;
        prompter.showMessage(errorText(e), kError);
    }
    prompter.processEvents();
    return ok;
}

// Deletes the archive and the XML files beside it once they have been uploaded or given up. A file
// that cannot be deleted is reported but does not change the outcome of the run.
void SyncRun::removeRunFiles() {
    if (m_values.debugMode)
        return;  // debug mode keeps the archive and the XML files
    const QString dir = QFileInfo(m_zipPath).absolutePath() + u'/';
    QStringList paths{m_zipPath};
    for (const QString& table : ExportSelection::exportTables())
        paths << dir + table + QStringLiteral(".xml");
    // A table that was not exported has no file, so missing files are passed over without a
    // message.
    for (const QString& path : paths) {
        QFile file(path);
        if (file.exists() && !file.remove())
            m_module.prompter().showMessage(QStringLiteral("Error erasing file : ") + path +
                                                QStringLiteral(" : ") + file.errorString(),
                                            kError);
    }
}

// An unattended run closes the firm database when it ends; an interactive one leaves it open and
// only stops the animation.
void SyncRun::FinishRun(bool silent) {
    if (silent)
        m_module.CloseFirmDatabase();
    else
        m_module.prompter().setAnimating(false);
}

// The mark belongs to the module, so a run started through another object on the same module
// counts as well.
bool SyncRun::busy() const {
    return m_module.runBusy();
}

// Returns true only when runSteps got through to its end. False covers a run already in progress,
// a refused identifier change, a failed stage, a stop and an exception.
bool SyncRun::RunSync(int firmPosition, bool silent, const QString& forcedAnswerFile) {
    // This must come before the guard below: a call turned away here must not end the run that
    // holds the slot.
    if (!m_module.beginRun())
        return false;
    // Held from the first question on, which may let events run as well.
    struct EndRun {
        TdmlZelkTabs& module;
        // The destructor releases the slot on every way out, early returns and exceptions
        // included.
        ~EndRun() { module.endRun(); }
    } endRun{m_module};
    if (IsSharedDefaultFirmId() && !ConfirmNewFirmId(silent))
        return false;
    resetRunState();
    bool success = false;
    try {
        success = runSteps(firmPosition, silent, forcedAnswerFile);
    } catch (const std::exception& e) {
        m_module.prompter().showMessage(
            QStringLiteral("An error occurred during the Sync, the message was: \r") +
                errorText(e) +
                QStringLiteral("\rPlease try again later, or contact technical support."),
            kError);
    }
    // Clean-up has its own try block, so it happens after a failed run too, and an error in it
    // leaves the result of the run as it was.
    try {
        FinishRun(silent);
        if (!silent)
            SetStatus(QStringLiteral("Cleanup Complete"), false);
    } catch (...) {
        // the run is over either way
        qCWarning(lcSync) << "clean-up after the run failed:" << currentErrorText();
    }
    if (!silent)
        SetStatus(success ? QStringLiteral("Sync Complete") : QStringLiteral("Sync Incomplete"),
                  false);
    return success;
}

// Clears what an earlier run on this object left behind. The start time is taken before the
// download, so changes made while the run is under way are later than the last-sync time that
// recordRun stores.
void SyncRun::resetRunState() {
    m_module.syncLog().ClearSyncLogEntries();
    m_startTime = m_module.clock().now();
    m_uploadResponses.clear();
    m_downloadStatus.clear();
    m_uploadStatus.clear();
    m_stopped = false;
}

// Returns false after a stage that has already reported its failure, so RunSync adds only the
// closing status.
bool SyncRun::runSteps(int firmPosition, bool silent, const QString& forcedAnswerFile) {
    warnIfPlainHttp(silent);
    if (!prepareRunFiles(silent))
        return false;
    // The answer is kept on disk, private to this user, and goes when the run ends.
    struct RemoveAnswer {
        // A guard object, so that both files are removed on early returns and when a stage throws.
        SyncRun& run;
        ~RemoveAnswer() {
            run.m_answer.remove();
            run.m_timeText.remove();
        }
    } removeAnswer{*this};
    // The order is required: the import reads the text that receiveAnswer prepared, the export
    // takes the server's refresh flag from it, and the upload sends the archive the export wrote.
    // The chain stops at the first false.
    if (!receiveAnswer(silent, forcedAnswerFile) || !importAnswer(silent) ||
        !exportForUpload(firmPosition, silent) || !uploadExport(silent))
        return false;
    // Reached only after an acknowledged upload. The last-sync time is saved before the log is
    // written, so it stays recorded even if the log fails and the run is then shown as incomplete.
    recordRun(firmPosition);
    logRun(m_downloadStatus, m_uploadStatus);
    if (!silent)
        SetStatus(QStringLiteral("Log Created"), true);
    m_module.syncLog().ShowRunLog(silent, m_module.prompter());
    QStringList firms;
    for (const QString& entry : m_store.entries(FirmSection::IDDirectory)) firms << entryKey(entry);
    // A marker left behind only makes the next run check for duplicates again.
    if (!deleteBadSyncMarker(m_module.programDirectory(), m_module.state().firmId, firms))
        qCWarning(lcSync) << "the unfinished-run marker could not be removed";
    return true;
}

bool SyncRun::prepareRunFiles(bool silent) {
    if (!PersonalTempDir(silent, &m_tempDir)) {
        m_module.prompter().showMessage(
            QStringLiteral("Error: Could not create Personal Temp Dir: \r") + m_tempDir, kError);
        return false;
    }
    // The name is fixed here for the whole run. An identifier assigned later, after a "dup"
    // answer, does not change it; this works because export, upload and clean-up all read the path
    // from this member.
    m_zipPath = m_tempDir + m_module.state().firmId + QStringLiteral(".zip");
    QFile::remove(m_zipPath);
    // Half-written archives of a run that was killed while zipping: the caller holds the
    // firm's in-use mark, so no live run of this firm can be writing one.
    removeLeftoversStartingWith(m_tempDir, QFileInfo(m_zipPath).fileName() + u'.', 60);
    // On disk, not in the runtime directory, which is usually held in memory.
    const QString spool = privateSpoolDirectory();
    // If there is no spool directory, the answer files go to the personal temporary directory.
    m_answerDir = spool.isEmpty() ? m_tempDir : spool;
    removeUnlockedFilesStartingWith(m_answerDir, QStringLiteral("answer-"));
    return true;
}

bool SyncRun::receiveAnswer(bool silent, const QString& forcedAnswerFile) {
    if (!silent)
        SetStatus(QStringLiteral("Download Time data"), true);
    if (!m_answer.create(m_answerDir) || !m_timeText.create(m_answerDir))
        throw SyncError(m_answer.errorString() + m_timeText.errorString());
    // A given file replaces only the download. Its response keyword is checked like any other, and
    // the steps after that are the same.
    if (!forcedAnswerFile.isEmpty()) {
        if (!m_answer.loadFile(forcedAnswerFile))
            throw SyncError(QStringLiteral("Cannot read ") + forcedAnswerFile);
    } else if (!DownloadTime(silent, m_answer)) {
        // The result does not matter, as the run ends either way. The call is there to log a stop;
        // a failed connection has already been reported by DownloadTime.
        stoppedNow(silent);
        return false;
    }
    if (!silent)
        SetStatus(QStringLiteral("Finished download"), false);
    QString keyword = FindValueInLines(QStringLiteral("response"), m_answer.firstLines());
    m_downloadStatus = keyword;
    // Saved before the check, so that in debug mode a rejected answer can be looked at too.
    saveDebugFile(QStringLiteral("rawtime.xml"), m_answer);
    if (!CheckDownloadResponse(silent, keyword)) {
        stoppedNow(silent);  // the repeated download may have been stopped
        return false;
    }
    m_downloadStatus = keyword;  // "time" reads "ok" from here on
    // Must follow the check, which may append a second answer. From here on the import and the
    // refresh flag use this processed copy.
    StripRecordLineBreaks(m_module, m_answer.path(), m_timeText.path());
    saveDebugFile(QStringLiteral("time.xml"), m_timeText);
    return true;
}

bool SyncRun::importAnswer(bool silent) {
    const TimeImportResult imported = ImportDownloadedTime(m_module, m_timeText.path(), silent);
    // Tested before the result, so an import cut short by a stop is logged as stopped and not as
    // failed. A stop after a successful import also ends the run here, before the export.
    if (stoppedNow(silent))
        return false;
    if (!imported.success) {
        if (silent) {
            logRun(QStringLiteral("The synchronization did not complete. Please try again."),
                   kNoAction);
        } else {
            SetStatus(QStringLiteral("Aborted"), false);
            m_module.prompter().showMessage(imported.message, kError);
        }
        return false;
    }
    // No received records is not a failure: the text replaces the keyword as download status, and
    // the run goes on to export and upload the tables.
    if (imported.received == 0)
        m_downloadStatus = QStringLiteral("No transactions were downloaded.");
    return true;
}

bool SyncRun::exportForUpload(int firmPosition, bool silent) {
    if (!silent)
        SetStatus(QStringLiteral("Prepare upload data"), true);
    // Read before the export, because ExportAllTables hands the flag to the table selection.
    m_serverRefreshFlag = ReadServerRefreshFlag(m_timeText.firstLines());
    const bool exported = ExportAllTables(firmPosition, silent);
    if (stoppedNow(silent))
        return false;
    if (exported)
        return true;
    // A table that could not be written completely must not reach the server: a short
    // client file would be taken for the whole list.
    if (!silent)
        SetStatus(QStringLiteral("Errors Occurred"), false);
    // The files go first, because logRun can throw and would then skip their removal.
    removeRunFiles();
    logRun(m_downloadStatus, QStringLiteral("Not sent: the export failed."));
    m_module.syncLog().ShowRunLog(silent, m_module.prompter());
    return false;
}

bool SyncRun::uploadExport(bool silent) {
    Prompter& prompter = m_module.prompter();
    if (!silent)
        SetStatus(QStringLiteral("Uploading data"), false);
    UploadRequest upload{m_values.target.urlUpload,
                         m_module.config().clientKey,
                         m_module.config().accountNumber,
                         m_module.state().userInfo,
                         m_module.state().quotedFirmId,
                         m_clientAction,
                         m_zipPath,
                         {}};
    if (m_values.transferDetails && !silent) {
        prompter.clearTransferDetails();
        upload.chunkReceived = [&prompter](const QByteArray& chunk) {
            // Latin-1 turns each byte into one character, so a chunk that ends inside a multi-byte
            // character can still be shown.
            prompter.transferDetail(chunk.size(), QString::fromLatin1(chunk));
        };
    }
    QString status;
    QString uploadError;
    // Caught here and not left to RunSync, so that the run files are still removed and the reason
    // gets into the synchronisation log.
    try {
        UploadExportData(upload, transferSettings(), prompter, m_uploadResponses, &status);
    } catch (const std::exception& e) {
        uploadError = errorText(e);
        qCWarning(lcSync) << "upload failed:" << uploadError;
        if (!m_module.stopRequested())
            prompter.showMessage(uploadError, kError);
    }
    // Upper case makes "ok" and "Ok" count as the same acknowledgement.
    m_uploadStatus = status.toUpper();
    // Only an upload the server acknowledged counts: otherwise the run has failed, the
    // last-sync time stays, and the next run sends the same data again.
    const bool uploaded = uploadError.isEmpty() && m_uploadStatus == QStringLiteral("OK");
    if (!silent)
        SetStatus(uploaded ? QStringLiteral("Data Uploaded") : QStringLiteral("Errors Occurred"),
                  true);
    removeRunFiles();
    // Checked before the stop: once the server has acknowledged the data, a late stop request no
    // longer changes the outcome, and the run is recorded as complete.
    if (uploaded)
        return true;
    if (stoppedNow(silent))
        return false;
    const QString reason = !uploadError.isEmpty()
                               ? QStringLiteral("The upload failed: ") + uploadError
                               : QStringLiteral("The upload was not acknowledged.");
    // A status of DENIED without an exception is logged as "DENIED - The upload was not
    // acknowledged."; with an empty status the reason stands alone.
    logRun(
        m_downloadStatus,
        (m_uploadStatus.isEmpty() ? QString() : m_uploadStatus + QStringLiteral(" - ")) + reason);
    m_module.syncLog().ShowRunLog(silent, prompter);
    return false;
}

void SyncRun::recordRun(int firmPosition) {
    // The run's start time, and a forced full client refresh is used up.
    const QString key = m_store.keyAt(FirmSection::IDDirectory, firmPosition);
    QStringList& last = m_store.entries(FirmSection::IDLastSynch);
    const QString value = key + u'=' + serialToText(toSerial(m_startTime));
    // IDLastSynch is taken to run parallel to IDDirectory. Position 2 in a list of three replaces
    // the last entry in place; in a list of two it is out of range, and the entry is stored by key
    // instead.
    if (firmPosition >= 0 && firmPosition < last.size())
        last[firmPosition] = value;
    else
        m_store.SetFirmEntry(key, serialToText(toSerial(m_startTime)), FirmSection::IDLastSynch);
    // As this runs only after an acknowledged upload, a forced refresh stays TRUE through failed
    // runs until one succeeds.
    if (m_store.GetFirmEntry(m_module.state().firmId, FirmSection::IDCltActionOverride)
            .compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0)
        m_store.SetFirmEntry(m_module.state().firmId, QStringLiteral("FALSE"),
                             FirmSection::IDCltActionOverride);
    // A failed save is shown but does not turn the run into a failure, since the server already
    // has the data.
    if (!m_store.SaveFirmSettings())
        m_module.prompter().showMessage(
            QStringLiteral("The settings could not be saved: ") + m_store.errorString(), kError);
}

}  // namespace orva::sync
