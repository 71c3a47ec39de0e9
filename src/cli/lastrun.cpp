#include "cli/lastrun.h"

#include "cli/consoleprompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace orva::cli {

namespace {

// A log is named after the day it was written and its place among that day's logs:
// "O" DDMMYY, then A..Z, then 1A..1Z up to 9A..9Z.
struct LogName {
    QDate day;
    int sequence = -1;
};

std::optional<LogName> parseLogName(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^O(\\d\\d)(\\d\\d)(\\d\\d)([1-9]?)([A-Z])\\.txt$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    // Two-digit years: the program was not written before 2000.
    const QDate day(2000 + m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!day.isValid())
        return std::nullopt;
    const int round = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    return LogName{day, round * 26 + (m.captured(5)[0].unicode() - u'A')};
}

// "M/DD/YY  HH:MM:SS AM/PM"
QDateTime parseTransmission(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2})/(\\d{2})/(\\d{2})\\s+(\\d{2}):(\\d{2}):(\\d{2}) (AM|PM)$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const int hour12 = m.captured(4).toInt();
    if (hour12 < 1 || hour12 > 12)
        return {};
    const int hour = hour12 % 12 + (m.captured(7) == QStringLiteral("PM") ? 12 : 0);
    const QDate day(2000 + m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt());
    return day.isValid() && time.isValid() ? QDateTime(day, time) : QDateTime();
}

void readLog(LastRun& run) {
    QFile file(run.logPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Lines end in CR LF; a status may carry a lone CR of its own as a line break.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    bool haveUpload = false;
    for (const QString& line : lines) {
        static const QString transmission = QStringLiteral("Transmission : ");
        static const QString download = QStringLiteral("Download status = ");
        static const QString upload = QStringLiteral("Upload status = ");
        if (line.startsWith(transmission)) {
            if (const QDateTime t = parseTransmission(line.mid(transmission.size())); t.isValid())
                run.time = t;
        } else if (line.startsWith(download)) {
            run.downloadStatus = ConsolePrompter::plain(line.mid(download.size())).trimmed();
        } else if (line.startsWith(upload)) {
            run.uploadStatus = ConsolePrompter::plain(line.mid(upload.size())).trimmed();
            haveUpload = true;
        }
    }
    // Only an upload the server acknowledged makes a run a success; every failed or refused
    // attempt logs something else there ("No action taken.", "Not sent: ...", "OK - ...").
    if (haveUpload)
        run.result = run.uploadStatus == QStringLiteral("OK") ? LastRun::Result::Success
                                                              : LastRun::Result::Failure;
}

}  // namespace

std::optional<LastRun> lastRunOf(const QString& dataDirectory) {
    const QDir folder(QDir(dataDirectory.trimmed()).filePath(QStringLiteral("DataLogs")));
    std::optional<LogName> newest;
    QString newestName;
    for (const QString& name : folder.entryList({QStringLiteral("O*.txt")}, QDir::Files)) {
        const std::optional<LogName> n = parseLogName(name);
        if (!n)
            continue;
        if (!newest || n->day > newest->day ||
            (n->day == newest->day && n->sequence > newest->sequence)) {
            newest = n;
            newestName = name;
        }
    }
    if (!newest)
        return std::nullopt;
    LastRun run;
    run.logPath = folder.filePath(newestName);
    run.time = QFileInfo(run.logPath).lastModified();
    readLog(run);
    return run;
}

QString resultWord(LastRun::Result result) {
    switch (result) {
        case LastRun::Result::Success:
            return QStringLiteral("success");
        case LastRun::Result::Failure:
            return QStringLiteral("failure");
        case LastRun::Result::Unknown:
            break;
    }
    return QStringLiteral("unknown");
}

}  // namespace orva::cli
