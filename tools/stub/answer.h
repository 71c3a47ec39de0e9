#pragma once
// What roundtime-stub answers: the script read from JSON, the answer texts built from it,
// and the queue of time records that are handed out until an upload confirms them.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rtstub {

enum class Failure { None, Http500, Drop, Blank, Malformed, Trickle, Chunked };

QString failureName(Failure f);

struct Pacing {
    int trickleMs = 200;   // pause between two pieces of a trickled answer
    int trickleBytes = 1;  // bytes per piece of a trickled answer
    int chunkMs = 10;      // pause between two chunks of a chunked answer
};

struct TimeRecord {
    QString reference;  // the referencenumber value without the added apostrophes
    std::string xml;    // the record element with its 19 children, CR LF line ends
};

struct DownloadEntry {
    QString response = QStringLiteral("time");
    QString message;
    std::optional<QString> refreshFlag;
    Failure failure = Failure::None;
    std::vector<TimeRecord> records;
    std::optional<QStringList> lines;  // replaces the generated keyword lines
    std::optional<std::string> body;   // replaces the whole answer
    std::optional<bool> document;      // forces the time document in or out
    Pacing pacing;
};

struct UploadEntry {
    QString status = QStringLiteral("ok");
    Failure failure = Failure::None;
    std::optional<std::string> body;
    Pacing pacing;
};

struct Script {
    std::vector<DownloadEntry> downloads;
    std::vector<UploadEntry> uploads;
};

// Reads and checks a script; unknown keys are refused so that a typo cannot silently
// leave a test running against defaults.
bool loadScript(const QString& path, Script* script, QString* error);
bool parseScript(const QByteArray& json, Script* script, QString* error);

struct Answer {
    Failure failure = Failure::None;
    std::string text;  // the answer body (unused for drop and http500)
    Pacing pacing;
    QJsonObject summary;  // what was answered, stored with the request record
};

// The service side of the conversation. Safe to call from several server threads.
class Service {
public:
    explicit Service(Script script);

    Answer nextDownload();
    Answer nextUpload();

private:
    struct Queued {
        TimeRecord record;
        bool delivered = false;
    };

    std::mutex mutex_;
    Script script_;
    std::size_t downloadCount_ = 0;
    std::size_t uploadCount_ = 0;
    std::size_t entriesQueued_ = 0;  // download entries whose records joined the queue
    std::vector<Queued> queue_;
};

// The answer cut at places a reader must cope with: between CR and LF, right after a
// CR LF, and inside tags.
std::vector<std::string> awkwardChunks(const std::string& text);

}  // namespace rtstub
