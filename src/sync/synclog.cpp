/*
 * Sums up a run's downloaded time per employee and day, writes it as a text report, and keeps the
 * marker files of unfinished runs. RecordLogEntry fills the summary list during the import;
 * WriteSyncLog then turns the list, the log time and both status texts into a file, whose path
 * ShowRunLog uses afterwards. One log time serves the report's heading and its file name, so it
 * has to be settled before either is built. The marker functions share no state with the log and
 * work on files alone.
 */
#include "sync/synclog.h"

#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/prompter.h"
#include "settings/datetext.h"
#include "settings/paths.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace orva::sync {

namespace {

// Log files sit in the firm's data directory, which the Ledgerwell users share.
constexpr int kLogFileMode = 0644;
// The marker sits in the private settings directory.
constexpr int kMarkerFileMode = 0600;

// Both inserting and looking up go through this folding; a key folded in only one of them would
// never be found again.
QString foldedKey(const QString& key) {
    return key.toCaseFolded();
}

QString logFolder(const QString& dataDirectory) {
    return AddBackslash(dataDirectory.trimmed()) + QStringLiteral("DataLogs");
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// "M/DD/YY  HH:MM:SS AM/PM": the head line keeps the classic short form, not formatDateTime12.
QString transmissionText(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // Midnight and noon both leave 0, which a 12-hour clock shows as 12: 00:05 becomes 12:05 AM
    // and 13:05 becomes 01:05 PM.
    int hour = tm.hour() % 12;
    if (hour == 0)
        hour = 12;
    // 15 June 2026 at 14:03:09 gives "6/15/26  02:03:09 PM": the month alone is not padded.
    return QStringLiteral("%1/%2/%3  %4:%5:%6 %7")
        .arg(d.month())
        .arg(twoDigits(d.day()), twoDigits(d.year() % 100), twoDigits(hour), twoDigits(tm.minute()),
             twoDigits(tm.second()), tm.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The columns are 6, 16, 13 and 12 characters wide. Hours are held in hundredths, so a total of
// 825 prints as 8.25.
QString recordLine(const TSynchLog& r) {
    // Justify without truncating: a value wider than its column is written whole.
    return r.employee.leftJustified(6) + r.transactionDate.rightJustified(16) +
           QString::number(r.totalHours / 100.0, 'f', 2).rightJustified(13) +
           QString::number(r.transactions).rightJustified(12);
}

bool taken(const QString& path) {
    // A dangling link still holds the name; writing through it would land somewhere else.
    const QFileInfo info(path);
    // exists() follows a link and answers false when its target is missing, hence the second test.
    return info.exists() || info.isSymLink();
}

}  // namespace

TSynchLog& LogSummaryList::findOrAdd(const QString& key) {
    const QString folded = foldedKey(key);
    const auto it = m_index.constFind(folded);
    if (it != m_index.constEnd())
        return m_records[*it];
    // The size before the append is the new record's position. Positions are stored rather than
    // pointers because a growing vector moves its records; for the same reason a returned
    // reference holds only until the next record is added.
    m_index.insert(folded, m_records.size());
    return m_records.emplace_back();
}

// Returns null for an unknown key. The pointer is good only until the list next grows or is
// cleared.
const TSynchLog* LogSummaryList::find(const QString& key) const {
    const auto it = m_index.constFind(foldedKey(key));
    return it == m_index.constEnd() ? nullptr : &m_records[*it];
}

// List and index are emptied together; a position left in the index would point past the end of
// the list.
void LogSummaryList::clear() {
    m_records.clear();
    m_index.clear();
}

void SyncLog::RecordLogEntry(const QString& employee, const QDate& transactionDate, double hours,
                             const QString& transactionType) {
    const QString dateText = formatDate(transactionDate);
    // "ab1" and "AB1" on the same date share one record. A "T" entry of 800 followed by another
    // type with 50 leaves 2 transactions and 800 hundredths, which is 8.00 hours.
    TSynchLog& r = m_entries.findOrAdd(employee + dateText);
    // The latest spelling of the EmpID wins when only the case differs.
    r.employee = employee;
    r.transactionDate = dateText;
    r.transactions += 1;
    if (transactionType == QLatin1String("T"))
        r.totalHours += hours;
}

void SyncLog::setLogTimeNow() {
    m_logTime = m_clock.now();
}

// A time already set is kept, so heading and file name agree. In a process that makes several
// runs, a caller has to set the time anew for each, or later reports carry the first one's.
void SyncLog::ensureLogTime() {
    if (!m_logTime.isValid())
        setLogTimeNow();
}

std::optional<QString> SyncLog::NextLogFileName(const QString& dataDirectory) {
    ensureLogTime();
    const QString folder = logFolder(dataDirectory);
    // A folder that cannot be made shows up as a failed write, which reaches the run.
    QDir().mkpath(folder);
    const QDate d = m_logTime.date();
    // Day, month, year: 15 June 2026 gives "O150626".
    const QString stem = folder + QStringLiteral("/O") + twoDigits(d.day()) + twoDigits(d.month()) +
                         twoDigits(d.year() % 100);
    // Round 0 adds no digit, so the names go from O150626A.txt to O150626Z.txt, then from
    // O1506261A.txt up to O1506269Z.txt: ten rounds of 26 letters.
    for (int digit = 0; digit <= 9; ++digit) {
        const QString prefix = digit == 0 ? stem : stem + QString::number(digit);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const QString candidate = prefix + QLatin1Char(letter) + QStringLiteral(".txt");
            if (!taken(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

QStringList SyncLog::logLines(const QString& downloadStatus, const QString& uploadStatus) {
    ensureLogTime();
    QStringList lines{
        QStringLiteral("Internet Synchronization Log"),
        QStringLiteral("Transmission : ") + transmissionText(m_logTime),
        QString(),
        QString(37, u' ') + QStringLiteral("----  Number of Transactions ---"),
        QStringLiteral("Employee    Trans.Date    TotalHours       Total"),
        QString(49, u'-'),
    };
    for (const TSynchLog& r : m_entries.records()) lines << recordLine(r);
    lines << QString() << QString() << QStringLiteral("Download status = ") + downloadStatus
          << QStringLiteral("Upload status = ") + uploadStatus;
    return lines;
}

void SyncLog::WriteSyncLog(const QString& dataDirectory, const QString& downloadStatus,
                           const QString& uploadStatus) {
    const QStringList lines = logLines(downloadStatus, uploadStatus);
    const std::optional<QString> path = NextLogFileName(dataDirectory);
    if (!path)
        return;
    QByteArray bytes;
    // Each line ends in CR LF, the last one included.
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    QString error;
    if (!writeFileAtomically(*path, bytes, &error, kLogFileMode))
        throw SyncError(error);
    // Reached only after a successful write, so the path kept here names a file that was really
    // written.
    m_logFilePath = *path;
}

void SyncLog::ShowRunLog(bool silent, Prompter& prompter) const {
    if (silent)
        return;
    prompter.setAnimating(false);
    prompter.setStatus(QStringLiteral("Completed"), false);
    prompter.setProgress(100, 100);
    // Before the first log is written the path is empty; the display then still finishes, but no
    // log opens.
    if (!m_logFilePath.isEmpty())
        prompter.showLog(m_logFilePath);
}

namespace {
// A firm identifier is text from the firm's database: only the characters of a GUID go
// into a file name as they are; anything else is spelled out in hexadecimal.
QString markerNamePart(const QString& firmId) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9{}-]{1,64}$"));
    if (plain.match(firmId).hasMatch())
        return firmId;
    // "A/1" becomes "412f31", so a separator in the identifier cannot lead out of the directory.
    return QString::fromLatin1(firmId.toUtf8().toHex());
}
}  // namespace

// Creating, testing, deleting and renaming all take the firm's path from here, which keeps them on
// the same file.
QString badSyncMarkerPath(const QString& programDirectory, const QString& firmId) {
    return AddBackslash(programDirectory) + QStringLiteral("BadSync-") + markerNamePart(firmId) +
           QStringLiteral(".txt");
}

QString sharedBadSyncMarkerPath(const QString& programDirectory) {
    return AddBackslash(programDirectory) + QLatin1String(kBadSyncFileName);
}

bool badSyncMarkerExists(const QString& programDirectory, const QString& firmId) {
    return QFileInfo::exists(badSyncMarkerPath(programDirectory, firmId)) ||
           QFileInfo::exists(sharedBadSyncMarkerPath(programDirectory));
}

// Only the file's existence is ever tested; the text in it is for a person who opens it.
void createBadSyncMarker(const QString& programDirectory, const QString& firmId) {
    QString error;
    if (!writeFileAtomically(badSyncMarkerPath(programDirectory, firmId),
                             QByteArray(kBadSyncText) + "\r\n", &error, kMarkerFileMode))
        throw SyncError(error);
}

bool deleteBadSyncMarker(const QString& programDirectory, const QString& firmId,
                         const QStringList& otherFirmIds) {
    const QString shared = sharedBadSyncMarkerPath(programDirectory);
    if (QFileInfo::exists(shared)) {
        // Every other firm keeps duplicate checking until its own clean run; the shared
        // marker goes only once all of their markers are on disk.
        bool handedOn = true;
        for (const QString& other : otherFirmIds) {
            // This firm has just finished its clean run and needs no marker, and an empty
            // identifier names no firm.
            if (other.isEmpty() || other == firmId)
                continue;
            try {
                createBadSyncMarker(programDirectory, other);
            } catch (const SyncError&) {
                // The loop goes on, so the remaining firms still get their markers. The shared
                // file stays and the next clean run tries again.
                handedOn = false;
            }
        }
        if (handedOn)
            QFile::remove(shared);
    }
    const QString own = badSyncMarkerPath(programDirectory, firmId);
    QFile::remove(own);
    // The answer comes from the disk, not from remove(), which also returns false when there was
    // no file to delete. If the shared marker had to stay, the result is false although the firm's
    // own is gone.
    return !QFileInfo::exists(own) && !QFileInfo::exists(shared);
}

void renameBadSyncMarker(const QString& programDirectory, const QString& oldId,
                         const QString& newId) {
    const QString from = badSyncMarkerPath(programDirectory, oldId);
    if (!QFileInfo::exists(from))
        return;
    // The new marker is written before the old one goes: a crash in between leaves two markers
    // instead of none, and a failed write raises with the old one still in place.
    createBadSyncMarker(programDirectory, newId);
    QFile::remove(from);
}

std::optional<QChar> errorLogType(ErrorLogEvent event) {
    switch (event) {
        case ErrorLogEvent::UnhandledError:
        case ErrorLogEvent::SslStatusInDebugMode:
            return std::nullopt;
        case ErrorLogEvent::InvalidRows:
            return u'W';
        case ErrorLogEvent::DownloadRequestFailed:
        case ErrorLogEvent::ServerAnsweredError:
        case ErrorLogEvent::DatabaseLockedOnTimer:
            return u'E';
    }
    return std::nullopt;
}

// A count of 3 for "staff" gives "3 record(s) with invalid data in STAFF".
QString invalidRowsText(qint64 count, const QString& tableName) {
    return QString::number(count) + QStringLiteral(" record(s) with invalid data in ") +
           tableName.toUpper();
}

void logErrorEvent(ErrorLogEvent event, const QString& text, QChar& messageType,
                   const ErrorLogWriter& write) {
    const std::optional<QChar> type = errorLogType(event);
    // Set before the write, because the writer picks the type up from there. An event without a
    // letter leaves the current type as it is.
    if (type)
        messageType = *type;
    // A warning must not leave later rows marked as warnings, even if the writer raises.
    struct BackToError {
        QChar& type;
        bool active;
        // Runs on return and on an exception alike. For InvalidRows the type goes to W, the row is
        // written, and the type ends at E.
        ~BackToError() {
            if (active)
                type = u'E';
        }
    } restore{messageType, type && *type == u'W'};
    // Calling an empty std::function would raise, so without a writer only the type is updated.
    if (write)
        write(text);
}

}  // namespace orva::sync
