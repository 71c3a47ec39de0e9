#include "sync/timedownload.h"

#include "datalayer/autoinc.h"
#include "datalayer/dberror.h"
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
// test kills it at exactly that point instead of racing the import. Unset or 0: never. The
// environment is read once per process, outside the import loop.
int testPauseAfterRows() {
    static const int rows = qEnvironmentVariableIntValue("ORVAADMIN_TEST_PAUSE_AFTER_ROWS");
    return rows;
}

class RecordImport {
public:
    RecordImport(TdmlZelkTabs& zelkTabs, TimeDocument& document, lw::TImportModule& module,
                 lw::TmdnTable& timeByExtReference, bool duplicateChecking)
        : m_zelkTabs(zelkTabs),
          m_document(document),
          m_module(module),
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
        m_zelkTabs.syncLog().RecordLogEntry(r.EmpID, r.TranDate, r.Hours, parsed.tranType);
    }

private:
    TdmlZelkTabs& m_zelkTabs;
    TimeDocument& m_document;
    lw::TImportModule& m_module;
    lw::TmdnTable& m_time;
    bool m_duplicateChecking;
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

        RecordImport records(zelkTabs, document, module, timeByExtReference, duplicateChecking);
        ProgressReport progress(prompter);
        const int count = document.recordCount();
        const int pauseAfter = testPauseAfterRows();
        for (int i = 0; i < count; ++i) {
            // Between two records: each row is whole, in TIME and in the log, or not begun.
            if (zelkTabs.stopRequested()) {
                qCInfo(lcSync) << "time import stopped on request after" << processed << "of"
                               << count << "records";
                if (stopped)
                    *stopped = true;
                break;
            }
            records.ParseTimeRecord(i);
            ++processed;
            if (processed == pauseAfter)
                std::raise(SIGSTOP);
            if (!silent && i % 100 == 0)
                progress.report(QStringLiteral("Inserting Time data"), processed, received);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "time import stopped after" << processed << "records:" << errorText(e);
        prompter.showMessage(
            QStringLiteral("Error in ImportTheXML, message was: \r") + errorText(e), kErrorCaption);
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
