#include "sync/timedownload.h"

#include "datalayer/autoinc.h"
#include "datalayer/dberror.h"
#include "datalayer/importbatch.h"
#include "datalayer/table.h"
#include "datalayer/timeimport.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/prompter.h"
#include "sync/logging.h"
#include "sync/synclog.h"
#include "sync/zelktabs.h"

#include <QFile>

#include <csignal>
#include <memory>
#include <vector>

namespace orva::sync {

namespace {

const QString kErrorCaption = QStringLiteral("Error");

// Progress goes out only when the percentage has grown, so a large download does not
// flood the display; the first report of an import always goes out.
class ProgressReport {
public:
    explicit ProgressReport(Prompter& prompter) : m_prompter(prompter) {}

    void report(const QString& text, int processed, int total) {
        const int percent = total > 0 ? static_cast<int>(qint64(processed) * 100 / total) : 100;
        if (percent > m_lastPercent) {
            if (text != m_lastText) {
                m_prompter.setStatus(text, false);
                m_lastText = text;
            }
            m_prompter.setProgress(percent, 100);
            m_prompter.processEvents();
        }
        m_lastPercent = percent;
    }

private:
    Prompter& m_prompter;
    int m_lastPercent = -1;
    QString m_lastText;
};

// Test hook, no part of the program's behaviour: ORVAADMIN_TEST_PAUSE_AFTER_ROWS=N makes the
// process stop itself (SIGSTOP) right after the Nth record of an import is stored, so that a
// test kills it at exactly that point instead of racing the import. Unset or 0: never. With
// ORVAADMIN_TEST_PAUSE_UNCOMMITTED=1 it stops before the batch holding that record is
// committed, which is where a kill loses the most. The environment is read once per
// process, outside the import loop.
struct TestPause {
    int afterRows = qEnvironmentVariableIntValue("ORVAADMIN_TEST_PAUSE_AFTER_ROWS");
    bool uncommitted = qEnvironmentVariableIntValue("ORVAADMIN_TEST_PAUSE_UNCOMMITTED") != 0;
};
const TestPause& testPause() {
    static const TestPause pause;
    return pause;
}

// The run's log entry of a record, kept until the record's batch is stored: the log never
// counts a row that a failed commit or a kill then loses.
struct PendingLogEntry {
    QString employee;
    QDate date;
    double hours = 0;
    QString tranType;
};

class RecordImport {
public:
    RecordImport(TdmlZelkTabs& zelkTabs, TimeDocument& document, lw::TImportModule& module,
                 lw::ImportBatch& batch, lw::TmdnTable& timeByExtReference, bool duplicateChecking)
        : m_zelkTabs(zelkTabs),
          m_document(document),
          m_module(module),
          m_batch(batch),
          m_time(timeByExtReference),
          m_duplicateChecking(duplicateChecking) {}

    void ParseTimeRecord(int position) {
        const ParsedTimeRecord parsed =
            sync::ParseTimeRecord(m_document, position, m_zelkTabs.clock().now());
        // Records go in order: only the entries of those still to come stay in memory.
        m_document.forgetBefore(position + 1);
        const lw::TimeImportRecord& r = parsed.record;
        // The entry is in TIME already when an earlier run stopped after importing it.
        if (m_duplicateChecking && m_time.findKey({r.ExtReference}))
            return;
        try {
            m_batch.begin();
        } catch (const std::exception& e) {
            throw SyncError(QStringLiteral("Time record %1 could not be stored: %2")
                                .arg(r.ExtReference)
                                .arg(errorText(e)));
        }
        // A row refused for its content is cancelled inside the module and still counts in
        // the run's log; a row that could not be stored stops the import, so that the run
        // fails and the service sends it again.
        switch (m_module.InsertTimeRecord(r)) {
            case lw::InsertOutcome::Inserted:
                break;
            case lw::InsertOutcome::Rejected:
                qCWarning(lcSync) << "downloaded time record" << position + 1
                                  << "not inserted:" << m_module.lastError();
                break;
            case lw::InsertOutcome::NotStored:
                throw SyncError(QStringLiteral("Time record %1 could not be stored: %2")
                                    .arg(r.ExtReference)
                                    .arg(m_module.lastError()));
        }
        m_pendingLog.push_back({r.EmpID, r.TranDate, r.Hours, parsed.tranType});
    }

    // The rows handed over since the last call are stored: into the run's log with them.
    void rowsStored() {
        for (const PendingLogEntry& e : m_pendingLog)
            m_zelkTabs.syncLog().RecordLogEntry(e.employee, e.date, e.hours, e.tranType);
        m_pendingLog.clear();
    }
    // They are not, and will not be.
    void rowsLost() { m_pendingLog.clear(); }

private:
    TdmlZelkTabs& m_zelkTabs;
    TimeDocument& m_document;
    lw::TImportModule& m_module;
    lw::ImportBatch& m_batch;
    lw::TmdnTable& m_time;
    bool m_duplicateChecking;
    std::vector<PendingLogEntry> m_pendingLog;
};

// The batch of rows not yet stored, and what goes with storing it: the rows count as
// processed and enter the run's log only once they are in the database.
class StoredRows {
public:
    StoredRows(lw::ImportBatch& batch, RecordImport& records)
        : m_batch(batch), m_records(records) {}

    // A record handed to the import module, or skipped as a duplicate.
    void handled() {
        ++m_pending;
        m_due = m_batch.rowDone();
    }
    void storeWhenDue() {
        if (m_due)
            store();
    }
    void store() {
        m_due = false;
        try {
            m_batch.commit();
        } catch (...) {
            m_records.rowsLost();
            m_pending = 0;
            throw;
        }
        m_records.rowsStored();
        m_stored += m_pending;
        m_pending = 0;
    }
    int stored() const { return m_stored; }
    int handledSoFar() const { return m_stored + m_pending; }

private:
    lw::ImportBatch& m_batch;
    RecordImport& m_records;
    int m_stored = 0;
    int m_pending = 0;
    bool m_due = false;
};

}  // namespace

void StripRecordLineBreaks(TdmlZelkTabs& zelkTabs, const QString& inPath, const QString& outPath) {
    QFile in(inPath);
    QFile out(outPath);
    if (!in.open(QIODevice::ReadOnly))
        throw SyncError(QStringLiteral("The downloaded time cannot be read: ") + in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SyncError(QStringLiteral("The cleaned time cannot be written: ") + out.errorString());
    bool dtdEndFound = false;
    QString error;
    if (!StripRecordLineBreaks(in, out, &dtdEndFound, &error) || !out.flush())
        throw SyncError(error.isEmpty() ? out.errorString() : error);
    if (!dtdEndFound)
        zelkTabs.prompter().showMessage(QStringLiteral("Error: Could not find the end of the DTD"),
                                        kErrorCaption);
}

int ImportTheXML(TdmlZelkTabs& zelkTabs, TimeDocument& document, bool silent, int received,
                 bool* stopped) {
    Prompter& prompter = zelkTabs.prompter();
    lw::ImportModuleOptions options;
    options.planningHorizonMonths = zelkTabs.config().planningHorizonMonths;
    lw::TImportModule module(zelkTabs.ZelkWin(), zelkTabs.clock(), zelkTabs.sleeper(), options);
    module.SetCurrentUser(zelkTabs.state().currentUserEmpId);

    struct ReleaseLists {
        TimeDocument& document;
        ~ReleaseLists() { document.releaseNodeLists(); }
    } release{document};
    try {
        document.InitTimeNodeLists();
    } catch (const std::exception& e) {
        prompter.showMessage(QStringLiteral("XML Node Init error: \r") + errorText(e) +
                                 QStringLiteral("\rTime download cannot complete properly."),
                             kErrorCaption);
        return 0;
    }

    int processed = 0;
    lw::TmdnTable timeByExtReference(&zelkTabs.ZelkWin());
    lw::ImportBatch batch(zelkTabs.ZelkWin(), zelkTabs.sleeper(), options.lockWaitMs);
    std::unique_ptr<RecordImport> records;
    std::unique_ptr<StoredRows> stored;
    try {
        // The marker must be on disk before the first row is committed: a crash after that
        // row leaves it behind, and the next run then skips what this one imported.
        const QString programDirectory = zelkTabs.programDirectory();
        const QString firmId = zelkTabs.state().firmId;
        const bool duplicateChecking = badSyncMarkerExists(programDirectory, firmId);
        if (!duplicateChecking)
            createBadSyncMarker(programDirectory, firmId);

        timeByExtReference.setTableName(QStringLiteral("TIME"));
        timeByExtReference.setIndexName(QStringLiteral("ByExtReference"));
        timeByExtReference.open();

        records = std::make_unique<RecordImport>(zelkTabs, document, module, batch,
                                                 timeByExtReference, duplicateChecking);
        stored = std::make_unique<StoredRows>(batch, *records);
        ProgressReport progress(prompter);
        const int count = document.recordCount();
        const TestPause& pause = testPause();
        for (int i = 0; i < count; ++i) {
            // Between two records: each row is whole, in TIME and in the log, or not begun.
            if (zelkTabs.stopRequested()) {
                stored->store();
                qCInfo(lcSync) << "time import stopped on request after" << stored->stored() << "of"
                               << count << "records";
                if (stopped)
                    *stopped = true;
                break;
            }
            records->ParseTimeRecord(i);
            stored->handled();
            if (stored->handledSoFar() == pause.afterRows) {
                if (!pause.uncommitted)
                    stored->store();
                std::raise(SIGSTOP);
            }
            stored->storeWhenDue();
            if (!silent && i % 100 == 0) {
                // Events may run here: nothing of this connection's is left pending for them.
                stored->store();
                progress.report(QStringLiteral("Inserting Time data"), stored->stored(), received);
            }
        }
        stored->store();
        processed = stored->stored();
    } catch (const std::exception& e) {
        // The rows before the failure stay: they are stored before it is reported.
        QString why = errorText(e);
        if (stored) {
            try {
                stored->store();
            } catch (const std::exception& lost) {
                why += QStringLiteral("\r") + errorText(lost);
            }
            processed = stored->stored();
        }
        qCWarning(lcSync) << "time import stopped after" << processed << "records:" << why;
        prompter.showMessage(QStringLiteral("Error in ImportTheXML, message was: \r") + why,
                             kErrorCaption);
    }
    timeByExtReference.close();
    return processed;
}

TimeImportResult ImportDownloadedTime(TdmlZelkTabs& zelkTabs, const QString& path, bool silent) {
    TimeImportResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSync) << "downloaded time not readable:" << file.errorString();
        result.message = QStringLiteral("Error: No response string found from download.");
        return result;
    }
    if (file.size() <= 4) {
        result.message = QStringLiteral("Error: No response string found from download.");
        return result;
    }

    const QString malformed = QStringLiteral("Time records in malformed XML.");
    TimeDocument document;
    try {
        QString reason;
        if (!document.load(file, &reason)) {
            qCWarning(lcSync) << "downloaded time document rejected:" << reason;
            result.message = malformed;
            return result;
        }
    } catch (const std::exception& e) {
        result.message = malformed;
        zelkTabs.prompter().showMessage(QStringLiteral("Error1: ") + errorText(e), kErrorCaption);
        return result;
    }
    result.received = document.recordCount();

    try {
        result.processed =
            ImportTheXML(zelkTabs, document, silent, result.received, &result.stopped);
        result.success = !result.stopped && result.processed == result.received;
    } catch (const std::exception& e) {
        zelkTabs.prompter().showMessage(QStringLiteral("Error: ") + errorText(e), kErrorCaption);
        result.success = false;
    }
    if (result.stopped)
        result.message = QStringLiteral(
                             "The import of the downloaded time was stopped after "
                             "%1 of %2 records.")
                             .arg(result.processed)
                             .arg(result.received);
    else if (!result.success)
        result.message = QStringLiteral(
                             "Not all downloaded time records got put into the Ledgerwell "
                             "database.  Insert:") +
                         QString::number(result.processed) + QStringLiteral(" of ") +
                         QString::number(result.received);
    return result;
}

}  // namespace orva::sync
