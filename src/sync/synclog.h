#pragma once
// The report every synchronisation run leaves behind: a summary of the downloaded time per
// employee and day, written with the download and upload status into a new text file in
// the firm's "DataLogs" folder. Also the "BadSync.txt" marker that outlives an unfinished
// run, and which events end up in the firm's error log.

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace orva {
class Clock;
class Prompter;
}  // namespace orva

namespace orva::sync {

// One employee and transaction date of the current run's download.
struct TSynchLog {
    QString employee;         // EmpID, up to 5 characters
    QString transactionDate;  // "MM/dd/yyyy"
    double totalHours = 0;    // hundredths of an hour, "T" records only
    int transactions = 0;     // records of any type
};

// The run's summary records in the order their keys first appeared. A key is the EmpID
// run together with the date text and matches whatever the case.
class LogSummaryList {
public:
    // The record under the key, added at the end when there is none yet.
    TSynchLog& findOrAdd(const QString& key);
    const TSynchLog* find(const QString& key) const;
    void clear();

    const std::vector<TSynchLog>& records() const { return m_records; }
    qsizetype size() const { return static_cast<qsizetype>(m_records.size()); }

private:
    std::vector<TSynchLog> m_records;
    QHash<QString, std::size_t> m_index;  // case-folded key -> position
};

// The log state of the process: the summary list, the log time and the last file written.
class SyncLog {
public:
    explicit SyncLog(const Clock& clock) : m_clock(clock) {}

    // Called at the start of each run.
    void ClearSyncLogEntries() { m_entries.clear(); }
    // Called by the time import for every record it does not skip as a duplicate.
    void RecordLogEntry(const QString& employee, const QDate& transactionDate, double hours,
                        const QString& transactionType);
    const LogSummaryList& entries() const { return m_entries; }

    // Names and heads the next log file; null until a caller sets it, and then taken
    // from the clock by whichever of the operations below needs it first.
    QDateTime logTime() const { return m_logTime; }
    void setLogTime(const QDateTime& time) { m_logTime = time; }
    void setLogTimeNow();

    // The first of the day's 260 names in <dataDirectory>DataLogs that is not taken;
    // creates the folder. Empty when every name of the day is taken.
    std::optional<QString> NextLogFileName(const QString& dataDirectory);
    // The report as written, one entry per line, without line ends.
    QStringList logLines(const QString& downloadStatus, const QString& uploadStatus);
    // Writes a new log file and remembers its path. Without a free name nothing is written.
    // Raises SyncError when the file cannot be written.
    void WriteSyncLog(const QString& dataDirectory, const QString& downloadStatus,
                      const QString& uploadStatus);
    // The last log file written; empty before the first.
    QString logFilePath() const { return m_logFilePath; }

    // After an interactive run: "Completed" at 100 on the progress display, then the log.
    // The progress animation stops first: the bar stands at 100 while the log is read.
    void ShowRunLog(bool silent, Prompter& prompter) const;

private:
    void ensureLogTime();

    const Clock& m_clock;
    LogSummaryList m_entries;
    QDateTime m_logTime;
    QString m_logFilePath;
};

// --- The marker of an unfinished run, one per firm, in the program directory -----------
//
// Each firm has its own marker ("BadSync-<firm identifier>.txt"), so a clean run of one
// firm never switches duplicate checking off for another firm's unfinished import. The
// older shared marker ("BadSync.txt") counts for every firm until each has finished a
// clean run: the first clean run hands it on as one marker per other recorded firm.

inline constexpr char kBadSyncFileName[] = "BadSync.txt";  // the older shared form
inline constexpr char kBadSyncText[] =
    "An incomplete sync may have occured.  Duplicate checking will be enabled.";

QString badSyncMarkerPath(const QString& programDirectory, const QString& firmId);
QString sharedBadSyncMarkerPath(const QString& programDirectory);
// The firm's own marker or the shared one.
bool badSyncMarkerExists(const QString& programDirectory, const QString& firmId);
// On disk when this returns, so no imported row can outlive a crash without it. Raises
// SyncError when it cannot be written.
void createBadSyncMarker(const QString& programDirectory, const QString& firmId);
// After a clean run of `firmId`: a shared marker becomes a marker of each of `otherFirmIds`
// first, then the firm's own marker goes. True when neither the firm's nor the shared
// marker is left.
bool deleteBadSyncMarker(const QString& programDirectory, const QString& firmId,
                         const QStringList& otherFirmIds = {});
// The firm got a new identifier: its marker follows it.
void renameBadSyncMarker(const QString& programDirectory, const QString& oldId,
                         const QString& newId);

// --- Events that write a row into the firm's error log (firmrec) -----------------------

enum class ErrorLogEvent {
    UnhandledError,         // text: the error's message
    InvalidRows,            // text: invalidRowsText()
    DownloadRequestFailed,  // text: the transport error
    ServerAnsweredError,    // text: the detail text or the account-on-hold text
    SslStatusInDebugMode,   // text: the download client's status message
    DatabaseLockedOnTimer,  // text: the lock reason after the timer's retries
};

// The type letter the event's row gets; empty for "whatever the message type is now".
std::optional<QChar> errorLogType(ErrorLogEvent event);

QString invalidRowsText(qint64 count, const QString& tableName);

// The error-log writer (LogException with its sender filled in); it reads the current
// message type itself.
using ErrorLogWriter = std::function<void(const QString& text)>;

// Writes the event's row under its type. `messageType` is the connection's current
// message type: an error leaves it at "E", a warning puts it back to "E" afterwards.
void logErrorEvent(ErrorLogEvent event, const QString& text, QChar& messageType,
                   const ErrorLogWriter& write);

}  // namespace orva::sync
