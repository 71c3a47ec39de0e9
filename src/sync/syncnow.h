#pragma once
// Sync Now for one recorded firm: the checks before a run (the firm limit, the firm record,
// the product's lock, the question), the in-use mark, the run and the release of the mark.
// Every front end starts runs through it: the command line, the auto-sync timer and the
// desktop window. Interactive runs ask and show what stops them; unattended runs wait the
// product's lock out for a while and write what stops them to the synchronisation log.

#include "settings/commandline.h"

#include <QString>
#include <functional>

namespace orva {
class FirmSettingsStore;
}

namespace orva::sync {

class TdmlZelkTabs;

enum class SyncNowStatus {
    Synchronised,
    Busy,          // a run is in progress in this process; nothing was done
    RunFailed,     // the run itself failed; it reported why
    TooManyFirms,  // more firms are recorded than an account allows
    NoDatabase,    // the firm's database cannot be opened
    NoFirmRecord,  // its firm record cannot be read
    Locked,        // the product's lock stayed on
    Declined,      // the person answered No
    MarkRefused,   // the in-use mark could not be set (administratorMarkOutcome() says why)
    NotStarted,    // a stop was requested before the run began
};

struct SyncNowOutcome {
    SyncNowStatus status = SyncNowStatus::RunFailed;
    QString reason;        // why it did not run, or what ended the run with an exception
    bool released = true;  // the mark this action set has been cleared again
};

struct SyncNowOptions {
    bool unattended = false;
    QString forcedAnswerFile;  // interactive runs only: import this file instead of downloading
    QString loginName;         // interactive runs: who logged in (names the temporary directory)
    // Called once the person has agreed, right before the mark is set.
    std::function<void()> confirmed;
};

enum class FirmOpening { Opened, NoDatabase, NoFirmRecord };

// Opens the firm database in `directory` and reads its firm record. On failure `reason`
// says why; a firm record that cannot be read also goes to the error log.
FirmOpening openFirmDatabase(TdmlZelkTabs& module, const QString& directory, QString* reason);

class SyncNow {
public:
    SyncNow(TdmlZelkTabs& module, FirmSettingsStore& store, ProgramValues values,
            QString settingsDir, SyncNowOptions options = {});

    // The whole Sync Now for the firm at `position` (0-based): prepare, set the mark, run,
    // release the mark. The mark is never left set by this call.
    SyncNowOutcome syncFirm(int position);

    // The pieces, for callers that keep one mark over several firms.
    // Opens the firm's database and passes every check before a run; on anything but
    // Synchronised the run must not start (the outcome is already shown or logged).
    SyncNowOutcome prepare(int position);
    // Sets the mark in the database that is open; on refusal shows or logs why.
    bool setMark();
    // Clears the mark in the database of `directory`, and closes the database.
    bool releaseMark(const QString& directory);
    // Runs the prepared firm while the caller holds the mark.
    SyncNowOutcome run(int position);

    // The data directory recorded for `position`, empty when none is.
    QString directoryOf(int position) const;
    // The download status of the last run.
    QString downloadStatus() const { return m_downloadStatus; }

    static QString confirmationText();
    static QString limitText();

private:
    // An unattended outcome: one synchronisation log with "No action taken." as upload status.
    void logNoAction(const QString& directory, const QString& downloadStatus);
    bool waitForLock(QString* reason);

    TdmlZelkTabs& m_module;
    FirmSettingsStore& m_store;
    ProgramValues m_values;
    QString m_settingsDir;
    SyncNowOptions m_options;
    QString m_downloadStatus;
};

}  // namespace orva::sync
