#pragma once
// One synchronisation run of a firm: download the time entered on the web, import it,
// export the reference data, zip and upload it, record the run and write its log.

#include "settings/commandline.h"
#include "sync/transfer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace orva {
class FirmSettingsStore;
}

namespace orva::sync {

class TdmlZelkTabs;

// The identifier firms once shared; a firm that still has it must get its own first.
inline QString sharedDefaultFirmId() {
    return QStringLiteral("{9CC82901-C83D-11D3-B81D-005004C89567}");
}

// The text of the duplicate identifier question.
QString duplicateIdQuestion();

class SyncRun {
public:
    // `values` are the program-wide values of the command line (server addresses, debug
    // mode, transfer details); `settingsDir` is the start directory.
    SyncRun(TdmlZelkTabs& module, FirmSettingsStore& store, ProgramValues values,
            QString settingsDir);

    // The firm's database is open, its record read, and the caller holds the in-use mark.
    // False at once, doing nothing, while any run of the process is in progress.
    bool RunSync(int firmPosition, bool silent, const QString& forcedAnswerFile = {});

    bool busy() const;
    // The login name of the interactive login (names the personal temporary directory).
    void setLoginName(const QString& name) { m_loginName = name; }

    QString downloadStatus() const { return m_downloadStatus; }
    QString uploadStatus() const { return m_uploadStatus; }
    QString statusText() const { return m_status; }
    QString zipPath() const { return m_zipPath; }
    // The last run ended early because a stop was requested.
    bool stopped() const { return m_stopped; }

    // Downloads into `answer` (a created AnswerFile).
    bool DownloadTime(bool silent, AnswerFile& answer);
    bool CheckDownloadResponse(bool silent, QString& keyword);
    bool ExportAllTables(int firmPosition, bool silent);
    bool PersonalTempDir(bool silent, QString* path);
    void FinishRun(bool silent);
    void SetStatus(const QString& text, bool animate);
    bool IsSharedDefaultFirmId() const;
    bool ConfirmNewFirmId(bool silent);
    void AssignNewFirmId();
    int FirmPosition();

private:
    // Writes the run's log; raises SyncError when it cannot be written.
    void logRun(const QString& download, const QString& upload);
    // The steps of RunSync. Each returns false when the run ends there, after reporting
    // why (message, log); failures they cannot report themselves are raised.
    void resetRunState();
    bool runSteps(int firmPosition, bool silent, const QString& forcedAnswerFile);
    bool prepareRunFiles(bool silent);
    bool receiveAnswer(bool silent, const QString& forcedAnswerFile);
    bool importAnswer(bool silent);
    bool exportForUpload(int firmPosition, bool silent);
    bool uploadExport(bool silent);
    // Records the run's start as the firm's last synchronisation.
    void recordRun(int firmPosition);
    // True, with the run logged as stopped, when the module's stop request has come.
    bool stoppedNow(bool silent);
    // A plain-HTTP server address: said in a message and in the error log on every run.
    void warnIfPlainHttp(bool silent);
    void removeRunFiles();
    TransferSettings transferSettings() const;
    void saveDebugFile(const QString& name, const AnswerFile& answer) const;

    TdmlZelkTabs& m_module;
    FirmSettingsStore& m_store;
    ProgramValues m_values;
    QString m_settingsDir;
    QString m_loginName;
    bool m_stopped = false;
    QDateTime m_startTime;
    QString m_tempDir;
    QString m_answerDir;  // where the download answer is kept during the run
    QString m_zipPath;
    AnswerFile m_answer;    // the download answer as received
    AnswerFile m_timeText;  // the same with the line breaks between its tags removed
    QStringList m_uploadResponses;
    QString m_downloadStatus;
    QString m_uploadStatus;
    QString m_status;
    QString m_serverRefreshFlag;
    QString m_clientAction;
};

}  // namespace orva::sync
