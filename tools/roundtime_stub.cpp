// roundtime-stub: a local stand-in for the Roundtime web service, for development and tests.
//
//   roundtime-stub [--port N] [--bind ADDR] [--tls CERT KEY] --script FILE --record DIR
//
// Answers POST requests on any path that ends in /zelkadmin/zelkadmin.dll/download,
// .../upload or .../test (any prefix, any letter case), over HTTPS with --tls and plain
// HTTP without. Prints "listening on PORT" (the real port when N is 0) once it accepts
// connections and serves until SIGTERM or SIGINT.
//
// Script (JSON):
//   {
//     "downloads": [ ENTRY, ... ],       one per download request in order; the last repeats
//     "upload": UPLOAD | [UPLOAD, ...],  one per upload request in order; the last repeats
//     "record_defaults": RECORD          replaces built-in defaults for fields records omit
//   }
//   ENTRY: {
//     "response": "time",           keyword; "" sends no response line          (default "time")
//     "message": "",                sent only when not empty                    (default "")
//     "clientrefreshflag": "7",     string or number; sent only when given
//     "failure": null | "http500" | "drop" | "blank" | "malformed" | "trickle" | "chunked",
//     "records": [ RECORD, ... ],   time entered on the web since the previous entry
//     "lines": ["..."],             replaces the generated keyword lines (raw, one per line)
//     "document": true|false,       forces the time document in or out; by default it is
//                                   sent when the response is "time" or "ok" (any case)
//     "body": "...",                replaces the whole answer text
//     "trickle_ms": 200, "trickle_bytes": 1, "chunk_ms": 10
//   }
//   RECORD: an object keyed by the time document's element names (any case; "ExtReference"
//   also names referencenumber). Values:
//     string  text fields are sent in apostrophes ('E2'), except exactly "NULL" which is sent
//             bare; numeric and TRUE/FALSE fields are sent as given
//     number  sent bare for numeric fields, in apostrophes for text fields
//     true/false  TRUE / FALSE
//     null    NULL
//     {"raw": "..."}   exactly this text;   {"omit": true}   the element is left out
//   Built-in defaults: trandate 01/15/2024, empid E1, clientid C1, engagement 00,
//   workcode ADM, project/taskid/notes/description/whoentered NULL, hours 100, stdrate,
//   stdamount, adjamount, adjrate 0, useroverride/useflatamount FALSE, trantype T,
//   referencenumber 1001, 1002, ... in script order.
//   UPLOAD: { "status": "ok", "failure": ..., "body": "...", pacing as above }
//
// Failures: http500 answers HTTP 500; drop closes the connection without answering; blank
// answers 200 with an empty body; malformed sends the keyword lines and a time document
// that does not parse (upload: an answer without a status); trickle sends trickle_bytes
// every trickle_ms; chunked sends chunked transfer encoding cut between CR and LF, right
// after CR LF and inside tags, chunk_ms apart.
// An HTTP client may re-send a request whose connection closed before any answer
// (libcurl does when the connection was reused, Qt on any connection); the re-sent
// request takes the next entry, so a drop meant to reach the client is given twice.
// A time document is about 1 KB plus 0.5 KB per record, so trickling it at the default
// pace takes minutes; scripts for tests set trickle_ms and trickle_bytes.
//
// Download answer (CR LF line ends, ASCII only, other characters as &#N;):
//   <!-- response=time -->
//   <!-- message=... -->
//   <!-- clientrefreshflag=7 -->
//   <!DOCTYPE timerecords [
//   <!ELEMENT ...> ...
//   ]>
//   <!-- records=N -->
//   <timerecords>
//   <timerecord>
//   <trandate>'01/15/2024'</trandate>
//   ... the 19 elements in a fixed order, one per line ...
//   </timerecord>
//   </timerecords>
// One keyword per comment, because the client reads a key=value up to the next "<" or ">".
// Any other response keyword gets the keyword lines only. Upload answer: <status>ok</status>.
//
// Queue: the records of an entry join the queue when that entry is first used, whatever
// its failure. Every time document carries the whole queue. An upload whose answer
// reaches the client with status ok (any case; no failure, trickle or chunked) removes
// the records the client could read so far, that is those sent in a time document
// without failure, trickled or chunked.
//
// Records: every request gets the next number NNNN in DIR: NNNN-download.json,
// NNNN-upload.json (+ NNNN-upload.zip, the UploadedFile bytes, written before the json),
// NNNN-test.json, NNNN-unknown.json. Each is complete once it exists, and is written
// before the answer is sent. A record holds method, path, target, tls, remote,
// content_type, headers, "fields" in the order sent ({name, value}; file parts give
// filename, content_type, size, saved_as), for form bodies also the raw "body", and
// "answer": for downloads entry, response, message, clientrefreshflag, failure,
// document, records (the referencenumbers sent), delivered, queued; for uploads entry,
// status, failure, acknowledged, cleared (referencenumbers taken off the queue), queued.

#include "stub/answer.h"
#include "stub/recorder.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <dirent.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

using namespace rtstub;

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

const char* const kHelp =
    "Usage: roundtime-stub [--port N] [--bind ADDR] [--tls CERT KEY] --script FILE --record DIR\n"
    "\n"
    "A local stand-in for the Roundtime web service. Answers POST on any path ending in\n"
    "/zelkadmin/zelkadmin.dll/download, .../upload and .../test. Prints \"listening on PORT\"\n"
    "and serves until SIGTERM or SIGINT.\n"
    "\n"
    "  --port N        port to listen on; 0 (the default) picks a free one\n"
    "  --bind ADDR     address to listen on (default 127.0.0.1)\n"
    "  --tls CERT KEY  serve HTTPS with this certificate chain and key (PEM)\n"
    "  --script FILE   what to answer (JSON, see below)\n"
    "  --record DIR    where every request is recorded as NNNN-download.json,\n"
    "                  NNNN-upload.json + NNNN-upload.zip, NNNN-test.json\n"
    "\n"
    "Script:\n"
    "  {\"downloads\": [ENTRY...], \"upload\": UPLOAD or [UPLOAD...], \"record_defaults\": "
    "RECORD}\n"
    "  Entries are used one per request in order; the last one repeats.\n"
    "  ENTRY:  {\"response\": \"time\", \"message\": \"\", \"clientrefreshflag\": \"7\",\n"
    "           \"failure\": "
    "null|\"http500\"|\"drop\"|\"blank\"|\"malformed\"|\"trickle\"|\"chunked\",\n"
    "           \"records\": [RECORD...], \"lines\": [\"raw keyword line\"...],\n"
    "           \"document\": true|false, \"body\": \"raw answer\",\n"
    "           \"trickle_ms\": 200, \"trickle_bytes\": 1, \"chunk_ms\": 10}\n"
    "  UPLOAD: {\"status\": \"ok\", \"failure\": ..., \"body\": \"raw answer\", pacing as above}\n"
    "  RECORD: {\"EmpID\": \"E2\", \"ClientID\": \"ACME\", \"hours\": 150, \"ExtReference\": 101, "
    "...}\n"
    "          keys are the time document's element names in any case (trandate, empid,\n"
    "          clientid, engagement, workcode, project, taskid, hours, stdrate, stdamount,\n"
    "          useroverride, useflatamount, trantype, referencenumber (or ExtReference),\n"
    "          notes, description, adjamount, adjrate, whoentered). Text fields go out in\n"
    "          apostrophes except \"NULL\"; null is NULL; true/false are TRUE/FALSE;\n"
    "          {\"raw\": \"text\"} goes out as is; {\"omit\": true} leaves the element out.\n"
    "          Fields not given take record_defaults, then built-in values; referencenumber\n"
    "          defaults to 1001, 1002, ... in script order.\n"
    "\n"
    "Download answer: one comment line per keyword (<!-- response=time -->,\n"
    "<!-- message=... -->, <!-- clientrefreshflag=7 -->), then, for \"time\" or \"ok\", the\n"
    "time document: an inline DOCTYPE, <!-- records=N -->, <timerecords> holding one\n"
    "<timerecord> per queued record with its 19 elements one per line. CR LF line ends.\n"
    "Upload answer: <status>ok</status>.\n"
    "\n"
    "Records of an entry are queued when the entry is first used and sent with every\n"
    "time document until an upload is answered with status ok.\n";

std::atomic<bool> g_stopping{false};

// Sleeps in short steps so that a slow answer does not hold up shutting down.
void pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
}

std::pair<std::string, int> numericAddress(const sockaddr_storage& a, socklen_t len) {
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {std::string(), -1};
    return {host, std::atoi(serv)};
}

// httplib offers no way to abandon a request, so the connection's socket is found by its
// two ends and shut down; httplib's own write then fails and it closes the socket.
int connectionSocket(const httplib::Request& req) {
    if (req.ssl)
        return SSL_get_fd(req.ssl);
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == dirfd(dir))
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLen = sizeof peer, localLen = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        if (numericAddress(peer, peerLen) == std::make_pair(req.remote_addr, req.remote_port) &&
            numericAddress(local, localLen).second == req.local_port) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

void send(const httplib::Request& req, httplib::Response& res, const Answer& a) {
    // A fixed content type the library will not compress, so the bytes, the chunk
    // boundaries and the trickle reach the client as the script made them.
    const std::string type = "Text/HTML";
    switch (a.failure) {
        case Failure::Http500:
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\r\n",
                            type);
            return;
        case Failure::Drop: {
            const int fd = connectionSocket(req);
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            else
                std::cerr << "roundtime-stub: cannot find the connection to drop\n";
            res.status = 500;
            return;
        }
        case Failure::Trickle:
            if (a.text.empty())
                break;
            res.set_content_provider(
                a.text.size(), type,
                [text = a.text, pacing = a.pacing](std::size_t offset, std::size_t length,
                                                   httplib::DataSink& sink) {
                    if (offset > 0)
                        pause(pacing.trickleMs);
                    if (g_stopping)
                        return false;
                    const std::size_t n = std::min<std::size_t>(length, pacing.trickleBytes);
                    return sink.write(text.data() + offset, n);
                });
            return;
        case Failure::Chunked: {
            auto chunks = std::make_shared<std::vector<std::string>>(awkwardChunks(a.text));
            auto next = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider(
                type, [chunks, next, ms = a.pacing.chunkMs](std::size_t, httplib::DataSink& sink) {
                    if (*next > 0)
                        pause(ms);
                    if (g_stopping)
                        return false;
                    if (*next < chunks->size() &&
                        !sink.write((*chunks)[*next].data(), (*chunks)[*next].size()))
                        return false;
                    if (++*next >= chunks->size())
                        sink.done();
                    return true;
                });
            return;
        }
        default:
            break;
    }
    res.set_content(a.text, type);
}

QJsonArray headerList(const httplib::Headers& headers) {
    QJsonArray list;
    for (const auto& [name, value] : headers) {
        // httplib files the connection's addresses among the headers; the client sent none.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
            name == "REMOTE_PORT")
            continue;
        list.append(QJsonObject{{"name", QString::fromStdString(name)},
                                {"value", QString::fromStdString(value)}});
    }
    return list;
}

bool endsWith(const std::string& path, const char* tail) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t n = std::strlen(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
}

struct Stub {
    Stub(Script script, bool overTls) : service(std::move(script)), tls(overTls) {}

    Service service;
    Recorder recorder;
    bool tls = false;

    void handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
        QString kind = QStringLiteral("unknown");
        if (endsWith(req.path, "/zelkadmin/zelkadmin.dll/download"))
            kind = QStringLiteral("download");
        else if (endsWith(req.path, "/zelkadmin/zelkadmin.dll/upload"))
            kind = QStringLiteral("upload");
        else if (endsWith(req.path, "/zelkadmin/zelkadmin.dll/test"))
            kind = QStringLiteral("test");
        if (req.method != "POST" && kind != QLatin1String("test"))
            kind = QStringLiteral("unknown");

        // The whole request is read before anything is answered, also for a dropped one,
        // so that the client has finished sending when the connection goes.
        std::string body;
        std::vector<httplib::MultipartFormData> parts;
        if (reader && req.is_multipart_form_data()) {
            (*reader)(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back(part);
                    return true;
                },
                [&](const char* data, std::size_t n) {
                    parts.back().content.append(data, n);
                    return true;
                });
        } else if (reader) {
            (*reader)([&](const char* data, std::size_t n) {
                body.append(data, n);
                return true;
            });
        }

        const int number = recorder.take();
        QJsonObject rec{
            {"number", number},
            {"kind", kind},
            {"method", QString::fromStdString(req.method)},
            {"path", QString::fromStdString(req.path)},
            {"target", QString::fromStdString(req.target)},
            {"tls", tls},
            {"remote", QStringLiteral("%1:%2")
                           .arg(QString::fromStdString(req.remote_addr))
                           .arg(req.remote_port)},
            {"content_type", QString::fromStdString(req.get_header_value("Content-Type"))},
            {"headers", headerList(req.headers)},
        };

        QString error;
        if (req.is_multipart_form_data()) {
            QJsonArray fields;
            int fileIndex = 0;
            for (const httplib::MultipartFormData& p : parts) {
                QJsonObject f{{"name", QString::fromStdString(p.name)}};
                if (p.filename.empty() && p.content_type.empty()) {
                    f.insert("value", QString::fromUtf8(p.content.data(),
                                                        static_cast<qsizetype>(p.content.size())));
                } else {
                    const QString saved =
                        p.name == "UploadedFile" && !rec.contains("file")
                            ? QStringLiteral("%1.zip").arg(kind)
                            : QStringLiteral("%1-part%2.bin").arg(kind).arg(++fileIndex);
                    if (!recorder.write(
                            number, saved,
                            QByteArray(p.content.data(), static_cast<qsizetype>(p.content.size())),
                            &error))
                        std::cerr << "roundtime-stub: " << error.toStdString() << '\n';
                    const QString file =
                        QStringLiteral("%1-%2").arg(number, 4, 10, QLatin1Char('0')).arg(saved);
                    if (saved.endsWith(QLatin1String(".zip")))
                        rec.insert("file", file);
                    f.insert("filename", QString::fromStdString(p.filename));
                    f.insert("content_type", QString::fromStdString(p.content_type));
                    f.insert("size", static_cast<qint64>(p.content.size()));
                    f.insert("saved_as", file);
                }
                fields.append(f);
            }
            rec.insert("fields", fields);
        } else {
            rec.insert("body", QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
            rec.insert("fields", decodeForm(body));
        }

        Answer answer;
        if (kind == QLatin1String("download")) {
            answer = service.nextDownload();
        } else if (kind == QLatin1String("upload")) {
            answer = service.nextUpload();
        } else if (kind == QLatin1String("test")) {
            answer.text = "<html><body>roundtime-stub</body></html>\r\n";
        }
        if (kind != QLatin1String("unknown"))
            rec.insert("answer", answer.summary);

        if (!recorder.write(number, kind + QStringLiteral(".json"),
                            QJsonDocument(rec).toJson(QJsonDocument::Indented), &error))
            std::cerr << "roundtime-stub: " << error.toStdString() << '\n';
        std::cerr << "roundtime-stub: " << number << ' ' << kind.toStdString() << ' ' << req.path
                  << ' '
                  << QJsonDocument(answer.summary).toJson(QJsonDocument::Compact).toStdString()
                  << '\n';

        if (kind == QLatin1String("unknown")) {
            res.status = 404;
            res.set_content("Not Found\r\n", "Text/Plain");
            return;
        }
        send(req, res, answer);
    }
};

struct Options {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::string cert;
    std::string key;
    QString script;
    QString record;
};

// Returns -1 when the command line is usable, else the exit code.
int parseArguments(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](int count) {
            if (i + count >= argc) {
                std::cerr << "roundtime-stub: " << a << " needs " << count << " value(s)\n";
                return false;
            }
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--port" && value(1)) {
            char* end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (*end || p < 0 || p > 65535) {
                std::cerr << "roundtime-stub: not a port: " << argv[i] << '\n';
                return kUsage;
            }
            o->port = static_cast<int>(p);
        } else if (a == "--bind" && value(1)) {
            o->bind = argv[++i];
        } else if (a == "--tls" && value(2)) {
            o->cert = argv[++i];
            o->key = argv[++i];
        } else if (a == "--script" && value(1)) {
            o->script = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--record" && value(1)) {
            o->record = QString::fromLocal8Bit(argv[++i]);
        } else {
            if (a.rfind("--", 0) != 0 || (a != "--port" && a != "--bind" && a != "--tls" &&
                                          a != "--script" && a != "--record"))
                std::cerr << "roundtime-stub: unknown argument: " << a << '\n';
            std::cerr << "Try roundtime-stub --help\n";
            return kUsage;
        }
    }
    if (o->script.isEmpty() || o->record.isEmpty()) {
        std::cerr
            << "roundtime-stub: --script and --record are required\nTry roundtime-stub --help\n";
        return kUsage;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int code = parseArguments(argc, argv, &o); code >= 0)
        return code;

    Script script;
    QString error;
    if (!loadScript(o.script, &script, &error)) {
        std::cerr << "roundtime-stub: " << error.toStdString() << '\n';
        return kUsage;
    }
    auto stub = std::make_unique<Stub>(std::move(script), !o.cert.empty());
    if (!stub->recorder.open(o.record, &error)) {
        std::cerr << "roundtime-stub: " << error.toStdString() << '\n';
        return kFailure;
    }

    // Signals are taken by one thread with sigwait, so stopping the server happens in
    // ordinary code; every other thread, the server's included, inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A dropped connection makes later writes fail; that must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<httplib::Server> server;
    if (o.cert.empty()) {
        server = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
        if (!tls->is_valid()) {
            std::cerr << "roundtime-stub: cannot use the certificate " << o.cert << " with the key "
                      << o.key << '\n';
            return kFailure;
        }
        server = std::move(tls);
    }
    // The library's default also sets SO_REUSEPORT, which would let a second stub on the
    // same port share the connections with the first instead of failing to start.
    server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Stub* s = stub.get();
    server->Post(R"(.*)",
                 [s](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { s->handle(req, res, &reader); });
    server->Get(R"(.*)", [s](const httplib::Request& req, httplib::Response& res) {
        s->handle(req, res, nullptr);
    });

    const int port = o.port == 0 ? server->bind_to_any_port(o.bind)
                                 : (server->bind_to_port(o.bind, o.port) ? o.port : -1);
    if (port < 0) {
        std::cerr << "roundtime-stub: cannot listen on " << o.bind << ':' << o.port << '\n';
        return kFailure;
    }

    std::atomic<bool> listening{true};
    std::thread stopper([&server, &listening, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        g_stopping = true;
        // stop() does nothing before listen_after_bind has started, so keep asking.
        while (listening) {
            server->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::cout << "listening on " << port << std::endl;
    const bool ok = server->listen_after_bind();
    const bool stoppedBySignal = g_stopping;
    listening = false;
    if (!stoppedBySignal)
        pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok || stoppedBySignal ? 0 : kFailure;
}
