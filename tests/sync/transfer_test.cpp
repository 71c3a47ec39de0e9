// The transfers run against a real HTTPS server in this process, with a certificate
// authority made for the test run, so that certificate checking, the wire format of both
// requests and the protection against misbehaving servers are all exercised for real.

#include "sync/transfer.h"

#include "support/scriptedprompter.h"
#include "support/testenv.h"
#include "sync/answertext.h"
#include "sync/zipexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sync;

namespace {

// ---- a throwaway certificate authority ----------------------------------------------------

struct Pki {
    // Owns the directory that holds the generated keys and certificates. The paths below point
    // into it, so they stay usable only as long as this object exists.
    QTemporaryDir dir;
    // otherCaCert signs nothing here. It serves as a trust store that does not cover the server's
    // certificate.
    QString caCert, otherCaCert;
    QString serverCert, serverKey;        // for 127.0.0.1 and localhost, signed by caCert
    QString wrongNameCert, wrongNameKey;  // signed by caCert, for another host only
    // Empty when everything was made. Otherwise it names the failed openssl call with its error
    // output, and the paths above stay empty.
    QString error;
};

// Runs one openssl command with dir as working directory, so relative names such as "ca.pem" in
// args refer to files there. *error is written only on failure.
bool openssl(const QString& dir, const QStringList& args, QString* error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() has to come first, since exit status and exit code mean something only
    // once the process has ended. A program that cannot be started also makes it return false, so
    // a missing openssl takes the same error path as a failed or slow one.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1: %2")
                     .arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

// Makes a self-signed authority whose files all take their base name from name: "ca" gives ca.cnf,
// ca.key and ca.pem. The directory must end in a slash, because the config path is built by plain
// concatenation.
bool makeCa(const QString& dir, const QString& name, QString* error) {
    // CA:TRUE and keyCertSign are what allow this certificate to act as the issuer of others
    // during verification. With "prompt = no" the subject is taken from the file, so openssl does
    // not wait for input.
    test::writeFile(dir + name + QStringLiteral(".cnf"),
                    "[req]\ndistinguished_name = dn\nx509_extensions = v3ca\nprompt = no\n"
                    "[dn]\nCN = " +
                        name.toUtf8() +
                        " test authority\n"
                        "[v3ca]\nbasicConstraints = critical,CA:TRUE\n"
                        "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n");
    // -nodes leaves the key without a passphrase; otherwise openssl would ask for one here and
    // again whenever the key is used for signing.
    return openssl(dir,
                   {"req", "-x509", "-config", name + ".cnf", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".pem", "-days", "2"},
                   error);
}

bool makeServerCert(const QString& dir, const QString& name, const QString& ca,
                    const QByteArray& altNames, QString* error) {
    // The host check goes by subjectAltName. TestServer::url() addresses the server by number, so
    // the IP entry is the one that has to match; a DNS entry alone would not cover 127.0.0.1.
    test::writeFile(dir + name + QStringLiteral(".ext"),
                    "subjectAltName=" + altNames +
                        "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                        "extendedKeyUsage=serverAuth\n");
    // The signing step is skipped when the request could not be made, so the error text stays that
    // of the first failure.
    return openssl(
               dir,
               {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name},
               error) &&
           openssl(
               dir,
               {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"},
               error);
}

// Builds the certificates on first use and shares them among the tests, since each openssl call
// costs a process start. It does not report failure itself: callers look at error, as
// TransferTest::SetUp() does.
const Pki& pki() {
    // A function-local static is initialised exactly once, even with several threads. The object
    // is never deleted, so its directory and paths remain valid until the process ends.
    static Pki* made = [] {
        auto* p = new Pki;
        const QString d = p->dir.path() + u'/';
        // The authorities come before the certificates they sign, and && stops at the first
        // failure, which keeps that failure's text in error.
        if (makeCa(d, "ca", &p->error) && makeCa(d, "otherca", &p->error) &&
            makeServerCert(d, "server", "ca", "IP:127.0.0.1,DNS:localhost", &p->error) &&
            makeServerCert(d, "wrongname", "ca", "DNS:elsewhere.example", &p->error)) {
            p->caCert = d + "ca.pem";
            p->otherCaCert = d + "otherca.pem";
            p->serverCert = d + "server.pem";
            p->serverKey = d + "server.key";
            p->wrongNameCert = d + "wrongname.pem";
            p->wrongNameKey = d + "wrongname.key";
        }
        return p;
    }();
    return *made;
}

// ---- the server -------------------------------------------------------------------------

const char* const kDownloadPath = "/zelkadmin/zelkadmin.dll/download";
const char* const kUploadPath = "/zelkadmin/zelkadmin.dll/upload";

// An HTTPS server on a free port of 127.0.0.1. Handlers that wait for the test hold on
// `gate` until release() (called at the latest on destruction, so nothing is left hanging).
class TestServer {
public:
    // An unusable certificate or key does not throw here. It shows later as is_valid() being
    // false, which start() turns into its own false result.
    TestServer(const QString& cert, const QString& key)
        : m_server(QFile::encodeName(cert).constData(), QFile::encodeName(key).constData()) {
        static std::once_flag once;
        // The client may hang up in the middle of an answer; that must not end the tests.
        std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
        // One request per connection: no server thread is left waiting on an idle connection when
        // the server is to be stopped.
        m_server.set_keep_alive_max_count(1);
        // Target of the redirects that some tests answer with. A POST arriving here is counted,
        // which lets a test see that the client did not repeat its request at the new address.
        m_server.Post("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            ++redirectHits;
            res.set_content("<response>ok</response>", "text/html");
        });
    }
    ~TestServer() {
        // The gate must open before stop() and join(). A handler still blocked in waitForRelease()
        // would otherwise hold up the join until its own time limit of 60 seconds. The thread is
        // not joinable when start() was not called or failed early.
        release();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    httplib::SSLServer& http() { return m_server; }

    // Handlers have to be registered through http() before this call, because requests are
    // accepted from here on.
    bool start() {
        if (!m_server.is_valid())
            return false;
        // Binding is separate from listening so that the port is known before the thread starts.
        // The system picks a free one, so parallel test runs do not collide.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only reaches a server that is already running.
        for (int i = 0; i < 10000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // False when the server has not come up after 10000 waits of one millisecond, that is,
        // after ten seconds or a little more.
        return m_server.is_running();
    }
    int port() const { return m_port; }
    // Usable only after start(), since the port is 0 until then. The path must begin with a slash,
    // as it follows the port directly.
    QString url(const char* path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }

    // Blocks a handler until release(); false when the test never released it.
    bool waitForRelease() {
        std::unique_lock lock(m_gateMutex);
        // The predicate is checked before waiting too, so a handler that arrives after release()
        // passes at once. It also guards against spurious wake-ups. The flag is not reset, so a
        // released gate stays open.
        return m_gate.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
    }
    void release() {
        {
            // The flag is changed under the mutex so that a waiter cannot test it, find it false
            // and then miss the notification just before it goes to sleep.
            std::lock_guard lock(m_gateMutex);
            m_released = true;
        }
        m_gate.notify_all();
    }

    // Both counters are raised on server threads and read by the test thread, hence atomic.
    std::atomic<int> hits{0};
    std::atomic<int> redirectHits{0};

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_released = false;
};

// A web proxy that understands CONNECT, for one connection: it keeps the request head it was
// sent and then relays the bytes to the test server.
class ConnectProxy {
public:
    // Listens on a loopback port chosen by the system: the zeroed address asks for port 0, and
    // getsockname() then reads back the real number. If a step fails, port() stays 0, which the
    // test checks.
    explicit ConnectProxy(int targetPort) : m_target(targetPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        // Started even when listening failed; accept() then returns an error and run() ends at
        // once, so the destructor can join in either case.
        m_thread = std::thread([this] { run(); });
    }
    ~ConnectProxy() {
        // The flag ends relay() and the shutdown wakes a thread still blocked in accept(), which
        // happens when no client ever connected. The socket is closed only after the join, so its
        // number cannot be reused while the thread may still touch it.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Returns a copy, because run() writes the original on another thread. Empty until the request
    // head has been read.
    QByteArray head() {
        std::lock_guard lock(m_mutex);
        return m_head;
    }

private:
    void run() {
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        QByteArray head;
        // Read byte by byte so that nothing beyond the blank line is taken. What follows belongs
        // to the TLS connection, and bytes swallowed here would be missing from the relay.
        char c;
        while (!head.endsWith("\r\n\r\n") && ::read(client, &c, 1) == 1) head.append(c);
        {
            // Stored before the tunnel is confirmed. A transfer that got through the proxy
            // therefore finds head() already filled.
            std::lock_guard lock(m_mutex);
            m_head = head;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(m_target));
        // The connection goes to the test server whatever target the client named; the test
        // compares the named target separately through head(). Anything but CONNECT is hung up on
        // without an answer.
        if (head.startsWith("CONNECT ") &&
            ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // An array rather than a pointer, so that sizeof gives the length; the subtracted 1 is
            // the terminating zero, which must not go out.
            const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            if (::write(client, ok, sizeof ok - 1) == ssize_t(sizeof ok - 1))
                relay(client, server);
        }
        ::close(server);
        ::close(client);
    }
    // Copies bytes in both directions until one side closes, an error occurs or the destructor
    // sets m_stop. The contents are encrypted and are not looked at.
    void relay(int a, int b) {
        char buffer[16384];
        while (!m_stop) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            // The limit of 100 milliseconds lets the loop notice m_stop even when neither side
            // sends anything.
            if (::poll(fds, 2, 100) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // Hang-ups and errors count as readable too: the read() below then returns 0 or -1
                // and ends the relay, instead of poll() reporting the same event over and over.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // 1 - i is the opposite side: data from entry 0 goes to entry 1 and the other way
                // round. A partial write ends the relay, since the rest would be lost.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(fds[1 - i].fd, buffer, size_t(n)) != n)
                    return;
            }
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // Assigned at the end of the constructor body, when the members declared below it exist as
    // well. Starting it in the initialiser list would let run() use a mutex that is not yet
    // constructed.
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_head;
};

// ---- the front end ----------------------------------------------------------------------

class RecordingPrompter : public test::ScriptedPrompter {
public:
    // Keeps the scripted prompter's behaviour and then calls the hook, on the thread that reports
    // the status. A test can thus react in the middle of a transfer.
    void setStatus(const QString& text, bool animate) override {
        ScriptedPrompter::setStatus(text, animate);
        if (onStatus)
            onStatus(text);
    }
    void setProgress(int position, int maximum) override { progress.append({position, maximum}); }
    // Only counts the calls, so that a test can tell whether the front end was given time during a
    // transfer.
    void processEvents() override { ++eventRuns; }

    std::function<void(const QString&)> onStatus;
    QList<std::pair<int, int>> progress;
    int eventRuns = 0;
};

// Sets an environment variable for the current scope and restores it on leaving, also when a
// failed ASSERT returns early from the test.
struct EnvGuard {
    QByteArray name;
    QByteArray old;
    // Tells a variable that was unset from one set to an empty value; old is empty in both cases.
    bool had;
    EnvGuard(const char* n, const QByteArray& value)
        : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        // By now the initialisers above have saved the old state. Setting the value any earlier
        // would save the new value instead.
        qputenv(n, value);
    }
    ~EnvGuard() {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// The braces are part of the value and matter to the tests: the download form has to encode them,
// while the multipart upload sends them unchanged.
const QString kClientKey = QStringLiteral("{6F1C2A5E-3B7D-4E2A-9C41-7D8E0B5A2F13}");
const QString kFirmId = QStringLiteral("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");

// Each test gets a new fixture, so changed settings do not carry over from test to test. They do
// carry over between the cases of a loop. The order within a test is startServer(), then
// registering handlers, then listen(), then the request.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal, so the test body does not run with empty certificate paths.
        ASSERT_TRUE(pki().error.isEmpty()) << pki().error.toStdString();
        ASSERT_TRUE(scratch.isValid());
        settings.caBundle = pki().caCert;
        settings.connectTimeoutSeconds = 10;
        // Less than 1 byte per second for 2 seconds counts as a stall, which keeps the test with a
        // silent server short.
        settings.lowSpeedLimitBytes = 1;
        settings.lowSpeedTimeSeconds = 2;
        ASSERT_TRUE(answer.create(scratch.path()));
    }
    // Only constructs the server; it accepts connections after listen(). Handlers are registered
    // in between.
    void startServer(const QString& cert = pki().serverCert, const QString& key = pki().serverKey) {
        server = std::make_unique<TestServer>(cert, key);
    }
    bool listen() { return server->start(); }
    // Needs a listening server, since the port is part of the address. The account number contains
    // a blank and an ampersand so that a form field sent without encoding would be noticed.
    DownloadRequest download() const {
        return {server->url(kDownloadPath), kClientKey, kFirmId, QStringLiteral("AC 12&3")};
    }
    QString path(const QString& name) const { return scratch.path() + u'/' + name; }

    // Declared first and so destroyed last: the answer file and the server are gone before their
    // directory is removed.
    QTemporaryDir scratch;
    TransferSettings settings;
    RecordingPrompter prompter;
    AnswerFile answer;
    std::unique_ptr<TestServer> server;
};

// A server that keeps sending a byte now and then: fast enough for any low-speed limit,
// slow enough never to finish. It gives up when the client has gone.
void trickle(httplib::Response& res) {
    // Chunked, so no length is announced and the client cannot tell how much is still to come.
    res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            // Returning false breaks the answer off without a final chunk, so the client cannot
            // take it for a complete one.
            if (!sink.is_writable() || !sink.write("x", 1))
                return false;
            // One byte every 200 milliseconds makes about five a second, above the limit of 1 byte
            // per second that the tests set.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    });
}

// ---- download ---------------------------------------------------------------------------

TEST_F(TransferTest, DownloadPostsTheEncodedFieldsAndCollectsTheAnswerLines) {
    startServer();
    std::mutex seen;
    std::string body, contentType, method;
    // Cut at awkward places: between CR and LF, inside a comment, and with a last line that has no
    // line end. The literal is split after \x01 because the following "b" would otherwise be read
    // as another hex digit.
    const std::vector<std::string> pieces = {"<html>\r",
                                             "\n<response>TIME</response>\r\n<!-- client",
                                             "refreshflag=5 -->\r\nbad\x01"
                                             "byte\xff\r\n",
                                             "tail"};
    server->http().Post(kDownloadPath, [&](const httplib::Request& req, httplib::Response& res) {
        ++server->hits;
        {
            std::lock_guard lock(seen);
            body = req.body;
            contentType = req.get_header_value("Content-Type");
            method = req.method;
        }
        // The provider runs after this handler has returned, so it may refer only to things that
        // outlive the handler, such as pieces.
        res.set_chunked_content_provider("text/html", [&](size_t offset, httplib::DataSink& sink) {
            (void)offset;
            for (const std::string& p : pieces) sink.write(p.data(), p.size());
            sink.done();
            return true;
        });
    });
    ASSERT_TRUE(listen());
    // A proxy in the environment must not be used: no proxy configured means direct.
    EnvGuard proxy("https_proxy", "http://127.0.0.1:9");
    // Both spellings are set, since clients differ in which one they read. Using either would send
    // the request to port 9 instead of the test server.
    EnvGuard proxyUpper("HTTPS_PROXY", "http://127.0.0.1:9");
    settings.debugMode = true;
    // Nothing in the test creates this directory, so the transfer has to. The trailing slash is
    // needed because file names are appended directly.
    settings.debugDirectory = path("debug/xml/");

    // Puts a finished answer in place first. The comparison below then also shows that a new
    // download replaces the old lines instead of adding to them.
    answer.add("from an earlier download");
    ASSERT_TRUE(answer.finish());
    const QString error = RequestDownload(download(), settings, prompter, answer);

    ASSERT_EQ(error, QString());
    // The CR ending the first piece and the LF starting the second make one line break, not two.
    // The bytes 0x01 and 0xff each come out as a blank, which gives "bad byte " with a blank at
    // its end.
    EXPECT_EQ(answer.firstLines(100),
              QStringList({"<html>", "<response>TIME</response>", "<!-- clientrefreshflag=5 -->",
                           "bad byte ", "tail"}));
    {
        std::lock_guard lock(seen);
        EXPECT_EQ(method, "POST");
        EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
        // Braces become %7b and %7d in lower case, the blank in "AC 12&3" becomes a plus sign and
        // the ampersand %26. Left as it is, the ampersand would start a new field.
        EXPECT_EQ(body,
                  "GUIDKey=%7b6F1C2A5E-3B7D-4E2A-9C41-7D8E0B5A2F13%7d"
                  "&FirmID=%7b0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9%7d&AccNumber=AC+12%263");
    }
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_GT(prompter.eventRuns, 0);

    std::string raw;
    for (const std::string& p : pieces) raw += p;
    // Unlike the collected lines, the debug copy must hold the received bytes unchanged, including
    // line ends and control characters.
    EXPECT_EQ(test::readFile(settings.debugDirectory + "download.txt").toStdString(), raw);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settings.debugDirectory).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0700 means access for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the raw answer holds the firm's time entries";
}

TEST_F(TransferTest, DownloadEndsWithAShownErrorWhenTheServerMisbehaves) {
    using Handler = std::function<void(TestServer&, httplib::Response&)>;
    struct Case {
        const char* name;
        Handler handler;
        const char* errorPart;
    };
    const Case cases[] = {
        {"server error",
         [](TestServer&, httplib::Response& res) {
             res.status = 500;
             // The body reads like a success on purpose: a client that looked at the text and not
             // at the HTTP status would accept it.
             res.set_content("<response>ok</response>", "text/html");
         },
         "HTTP status 500"},
        {"redirect", [](TestServer&, httplib::Response& res) { res.set_redirect("/elsewhere"); },
         "redirect"},
        {"answer too long, length announced",
         [](TestServer&, httplib::Response& res) {
             res.set_content(std::string(5000, 'x'), "text/html");
         },
         "larger than 1000 bytes"},
        {"answer too long, length unknown",
         [](TestServer&, httplib::Response& res) {
             // Ten pieces of 500 bytes without an announced length: the limit of 1000 is still
             // kept after two pieces and broken by the third. A failing write is expected here,
             // since the client may hang up before the rest is sent.
             res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
                 const std::string piece(500, 'x');
                 for (int i = 0; i < 10; ++i)
                     if (!sink.write(piece.data(), piece.size()))
                         return false;
                 sink.done();
                 return true;
             });
         },
         "larger than 1000 bytes"},
        {"accepts and never answers",
         [](TestServer& s, httplib::Response& res) {
             // Nobody opens the gate while the request runs; that happens in the destructor at
             // server.reset(). The client therefore has to give up by itself, through the
             // low-speed limit from SetUp().
             s.waitForRelease();
             res.set_content("<response>ok</response>", "text/html");
         },
         "too slow"},
    };
    settings.maxAnswerBytes = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPrompter shown;
        startServer();
        Handler handler = c.handler;
        // Handlers use this pointer rather than the fixture's server member. reset() clears the
        // member before it destroys the server, while a handler may still be running until the
        // destructor has joined the thread.
        TestServer* s = server.get();
        server->http().Post(kDownloadPath,
                            [s, handler](const httplib::Request&, httplib::Response& res) {
                                ++s->hits;
                                handler(*s, res);
                            });
        ASSERT_TRUE(listen());
        const QString error = RequestDownload(download(), settings, shown, answer);

        EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
        // Exactly one message, with the same text that was returned: the error must be neither
        // hidden nor shown twice.
        EXPECT_EQ(shown.texts(QStringLiteral("message")), QStringList{error});
        // One hit means that the failed request was not tried again.
        EXPECT_EQ(server->hits.load(), 1);
        EXPECT_EQ(server->redirectHits.load(), 0);
        server.reset();
    }
}

TEST_F(TransferTest, DownloadRefusesAServerItCannotVerify) {
    struct Case {
        const char* name;
        QString caBundle;
        QString cert, key;
    };
    // Each case spoils one condition. The first two offer a good certificate but trust the wrong
    // authorities, with an empty bundle standing for the system store. The third trusts the right
    // authority, but the certificate names another host.
    const Case cases[] = {
        {"signed by another authority", pki().otherCaCert, pki().serverCert, pki().serverKey},
        {"test authority unknown to the system store", QString(), pki().serverCert,
         pki().serverKey},
        {"certificate for another host", pki().caCert, pki().wrongNameCert, pki().wrongNameKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPrompter shown;
        startServer(c.cert, c.key);
        TestServer* s = server.get();
        server->http().Post(kDownloadPath, [s](const httplib::Request&, httplib::Response& res) {
            ++s->hits;
            res.set_content("<response>ok</response>", "text/html");
        });
        ASSERT_TRUE(listen());
        settings.caBundle = c.caBundle;
        const QString error = RequestDownload(download(), settings, shown, answer);

        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(shown.texts(QStringLiteral("message")), QStringList{error});
        // Certificates are checked during the handshake, before any HTTP is sent, so the handler
        // and with it the client key must not come into play.
        EXPECT_EQ(server->hits.load(), 0) << "nothing may reach an unverified server";
        EXPECT_TRUE(answer.firstLines().isEmpty());
        server.reset();
    }
}

TEST_F(TransferTest, DownloadGoesThroughTheConfiguredProxyOrTunnel) {
    struct Case {
        const char* name;
        int firewallType;
        bool viaFirewall;
        QByteArray credentials;  // user:password the proxy must receive
        bool tunnelHeaders;
    };
    // The credentials are chosen to be awkward: a blank in the user name, a colon and an at sign
    // in the password. Basic authentication splits at the first colon, so "pr:ox@y" has to arrive
    // whole.
    const Case cases[] = {
        {"web proxy", ProxySettings::NoFirewall, false, "proxy user:pr:ox@y", false},
        {"tunnelling firewall", ProxySettings::Tunnel, true, "fw user:p@ss:word", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startServer();
        std::mutex seen;
        std::string tokenAtServer;
        TestServer* s = server.get();
        server->http().Post(kDownloadPath,
                            [&, s](const httplib::Request& req, httplib::Response& res) {
                                ++s->hits;
                                std::lock_guard lock(seen);
                                tokenAtServer = req.get_header_value("X-Tunnel-Token");
                                res.set_content("<response>ok</response>\r\n", "text/html");
                            });
        ASSERT_TRUE(listen());
        // Made anew for each case, because a ConnectProxy serves a single connection. It needs the
        // server's port, so the server must be listening first.
        ConnectProxy proxy(server->port());
        ASSERT_GT(proxy.port(), 0);
        ProxySettings& p = settings.proxy;
        // Clears what the previous case set. The web proxy would otherwise still be configured
        // beside the tunnel, a combination that is refused.
        p = {};
        p.firewallType = c.firewallType;
        // Set in both cases, so that the web proxy case shows that these headers are left out when
        // there is no tunnel.
        p.firewallData = QStringLiteral("X-Tunnel-Token: abc\r\nX-Other: 1\r\n");
        if (c.viaFirewall) {
            p.firewallHost = QStringLiteral("127.0.0.1");
            p.firewallPort = proxy.port();
            p.firewallUser = QStringLiteral("fw user");
            p.firewallPassword = QStringLiteral("p@ss:word");
        } else {
            p.host = QStringLiteral("127.0.0.1");
            p.port = proxy.port();
            p.user = QStringLiteral("proxy user");
            p.password = QStringLiteral("pr:ox@y");
        }
        QStringList tlsMessages;
        // The callback refers to this iteration's list, so it is valid only within the iteration
        // and is set again for each case.
        settings.sslStatus = [&](const QString& text) { tlsMessages << text; };
        const QString error = RequestDownload(download(), settings, prompter, answer);

        ASSERT_EQ(error, QString());
        EXPECT_EQ(answer.firstLines(100), QStringList{"<response>ok</response>"});
        // The handshake is reported for the error log, the credentials never.
        EXPECT_FALSE(tlsMessages.filter(QStringLiteral("SSL connection")).isEmpty())
            << tlsMessages.join(u'\n').toStdString();
        // Everything after the first colon: "fw user:p@ss:word" gives "p@ss:word".
        const QString password =
            QString::fromUtf8(c.credentials.mid(c.credentials.indexOf(':') + 1));
        for (const QString& m : tlsMessages) {
            EXPECT_FALSE(m.contains(password)) << m.toStdString();
            // The encoded form has to be looked for as well, since Base64 can be turned back into
            // the password by anyone.
            EXPECT_FALSE(m.contains(QString::fromLatin1(c.credentials.toBase64())));
        }
        const QByteArray head = proxy.head();
        const QByteArray target = "127.0.0.1:" + QByteArray::number(server->port());
        EXPECT_TRUE(head.startsWith("CONNECT " + target + " ")) << head.constData();
        EXPECT_TRUE(
            head.contains("\r\nProxy-Authorization: Basic " + c.credentials.toBase64() + "\r\n"))
            << head.constData();
        // Checked in both directions: the header must be there with the tunnel and absent with the
        // web proxy. The leading line break ensures that the text found begins a header line.
        EXPECT_EQ(head.contains("\r\nX-Tunnel-Token: abc\r\n"), c.tunnelHeaders)
            << head.constData();
        EXPECT_EQ(head.contains("\r\nX-Other: 1\r\n"), c.tunnelHeaders);
        {
            std::lock_guard lock(seen);
            // get_header_value() gives an empty string for a header that was not sent.
            EXPECT_EQ(tokenAtServer, "") << "the tunnel's headers are for the tunnel only";
        }
        server.reset();
    }
}

TEST_F(TransferTest, ConnectionSettingsThatCannotWorkStopTheRequestBeforeItIsSent) {
    struct Case {
        const char* name;
        ProxySettings proxy;
        const char* says;
    };
    ProxySettings both;
    both.host = QStringLiteral("proxy.example");
    both.firewallType = ProxySettings::Tunnel;
    both.firewallHost = QStringLiteral("firewall.example");
    ProxySettings badHeader;
    badHeader.firewallType = ProxySettings::Tunnel;
    badHeader.firewallHost = QStringLiteral("firewall.example");
    // The second line has no colon and so is no header. It carries the word "secret" so that the
    // check below can show that the error does not quote the line.
    badHeader.firewallData = QStringLiteral("X-Ok: 1\r\nsecret-token-without-name\r\n");
    ProxySettings badPort;
    badPort.host = QStringLiteral("proxy.example");
    // Port numbers end at 65535, so this one is too high; the 0 used for the firewall below is too
    // low.
    badPort.port = 99999;
    ProxySettings badFirewallPort;
    badFirewallPort.firewallType = ProxySettings::Socks4;
    badFirewallPort.firewallHost = QStringLiteral("firewall.example");
    badFirewallPort.firewallPort = 0;
    const Case cases[] = {
        {"tunnel and web proxy together", both, "cannot be used together"},
        {"extra header that is not a header", badHeader, "\"Name: value\""},
        {"proxy port out of range", badPort, "The proxy port 99999 is not valid"},
        {"firewall port out of range", badFirewallPort, "The firewall port 0 is not valid"},
    };
    // One server serves all the cases. It gives the requests a real address, so the count of zero
    // at the end shows that they were held back and did not merely miss their target.
    startServer();
    server->http().Post(kDownloadPath, [this](const httplib::Request&, httplib::Response& res) {
        ++server->hits;
        res.set_content("<response>ok</response>", "text/html");
    });
    ASSERT_TRUE(listen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPrompter shown;
        settings.proxy = c.proxy;
        const QString error = RequestDownload(download(), settings, shown, answer);

        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("secret"))) << error.toStdString();
        // Shown as a failed connection is, even in unattended runs: the run's log only says
        // that no connection could be made.
        EXPECT_EQ(shown.texts(QStringLiteral("message")), QStringList{error});
    }
    EXPECT_EQ(server->hits.load(), 0);
}

TEST_F(TransferTest, ATransferThatTricklesOnIsAbandonedAtItsDeadline) {
    // A few bytes a second keep any low-speed limit content; only the deadline ends it.
    const QString zip = path(QStringLiteral("upload.zip"));
    test::writeFile(zip, "PK not really");
    // The trickling server sends about five bytes a second, so a limit of 1 byte per second is not
    // undercut and the two-second deadline has to end the transfer.
    settings.lowSpeedLimitBytes = 1;
    settings.lowSpeedTimeSeconds = 1;
    settings.totalTimeoutSeconds = 2;
    const QString expected = QStringLiteral(
        "The transfer did not finish within its deadline of 2 seconds and was "
        "abandoned.");
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        startServer();
        TestServer* s = server.get();
        server->http().Post(kDownloadPath, [s](const httplib::Request&, httplib::Response& res) {
            ++s->hits;
            trickle(res);
        });
        server->http().Post(kUploadPath, [s](const httplib::Request&, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
            ++s->hits;
            // A handler with a content reader gets the body unread. Both callbacks discard it and
            // return true to go on, so the upload is taken in completely before the slow answer
            // begins.
            reader([](const httplib::MultipartFormData&) { return true; },
                   [](const char*, size_t) { return true; });
            trickle(res);
        });
        ASSERT_TRUE(listen());
        RecordingPrompter shown;

        if (upload) {
            UploadRequest request{server->url(kUploadPath), kClientKey, "AC", "u;f;l;",
                                  "'" + kFirmId + "'",      "NEW",      zip,  {}};
            QStringList responses;
            try {
                UploadExportData(request, settings, shown, responses);
                // Not fatal, so the remaining checks and the reset of the server still run.
                ADD_FAILURE() << "the upload did not end at its deadline";
            } catch (const TransferError& e) {
                EXPECT_EQ(e.message(), expected);
                // A missed deadline counts as a transport failure, in contrast to a stop by the
                // user, for which transport() is false.
                EXPECT_TRUE(e.transport());
            }
            EXPECT_FALSE(responses.isEmpty()) << "the server did answer, slowly";
        } else {
            EXPECT_EQ(RequestDownload(download(), settings, shown, answer), expected);
            EXPECT_EQ(shown.texts(QStringLiteral("message")), QStringList{expected});
            // value(0) yields an empty string when there is no line at all, so the check fails
            // cleanly. About ten bytes arrive in two seconds; asking for three leaves room for a
            // slow machine.
            EXPECT_TRUE(answer.firstLines().value(0).startsWith(QStringLiteral("xxx")));
        }
        EXPECT_EQ(server->hits.load(), 1);
        server.reset();
    }
}

TEST_F(TransferTest, TheDeadlineComesFromTheProgramSettings) {
    // A missing entry gives 1800 seconds without a warning. Zero and text that is no number also
    // give 1800, but with a warning that names the setting.
    const struct {
        const char* file;
        int seconds;
        bool warned;
    } cases[] = {
        {"", 1800, false},
        {"[Transfer]\nTotalTimeout=2\n", 2, false},
        {"[Transfer]\nTotalTimeout=0\n", 1800, true},
        {"[Transfer]\nTotalTimeout=soon\n", 1800, true},
    };
    for (const auto& c : cases) {
        const QString conf = path(QStringLiteral("orvaadmin.conf"));
        test::writeFile(conf, c.file);
        QString error;
        const TransferSettings s =
            TransferSettings::fromConfig(ProgramConfig::load(conf, &error), scratch.path(), false);
        EXPECT_EQ(s.totalTimeoutSeconds, c.seconds) << c.file;
        EXPECT_EQ(error.contains(QLatin1String("TotalTimeout")), c.warned) << error.toStdString();
    }
}

TEST_F(TransferTest, ARunningTransferIsAbandonedWhenTheRunIsStopped) {
    const QString zip = path(QStringLiteral("upload.zip"));
    test::writeFile(zip, "PK not really");
    // Far longer than the test should take, so that the silence of the waiting server is not ended
    // by the low-speed limit before the stop request takes effect.
    settings.lowSpeedTimeSeconds = 60;
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        startServer();
        std::atomic<bool> arrived{false};
        TestServer* s = server.get();
        // The hit is counted before arrived is set, so it is there when the client sees the flag.
        // The answer held behind the gate would be a success, so it cannot be the source of the
        // error.
        auto waitForTheTest = [s, &arrived](httplib::Response& res) {
            ++s->hits;
            arrived = true;
            s->waitForRelease();
            res.set_content("<status>ok</status>", "text/html");
        };
        server->http().Post(kDownloadPath,
                            [waitForTheTest](const httplib::Request&, httplib::Response& res) {
                                waitForTheTest(res);
                            });
        server->http().Post(kUploadPath,
                            [waitForTheTest](const httplib::Request&, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
                                reader([](const httplib::MultipartFormData&) { return true; },
                                       [](const char*, size_t) { return true; });
                                waitForTheTest(res);
                            });
        ASSERT_TRUE(listen());
        // The run is stopped while the server works on the request.
        settings.stopRequested = [&arrived] { return arrived.load(); };
        RecordingPrompter shown;

        QString error;
        if (upload) {
            UploadRequest request{server->url(kUploadPath), kClientKey, "AC", "u;f;l;",
                                  "'" + kFirmId + "'",      "NEW",      zip,  {}};
            QStringList responses;
            try {
                UploadExportData(request, settings, shown, responses);
                ADD_FAILURE() << "the upload was not abandoned";
            } catch (const TransferError& e) {
                error = e.message();
                // A stop is reported as an exception too, but transport() lets the caller tell it
                // from a failed connection.
                EXPECT_FALSE(e.transport());
            }
        } else {
            error = RequestDownload(download(), settings, shown, answer);
        }

        EXPECT_EQ(error, QLatin1String(kStoppedText));
        EXPECT_TRUE(shown.texts(QStringLiteral("message")).isEmpty())
            << "a stop is no failure to show";
        EXPECT_EQ(server->hits.load(), 1);
        server.reset();
    }
}

// ---- upload -----------------------------------------------------------------------------

struct ReceivedPart {
    // Parts are kept in a list in order of arrival, so that both wrong order and repeated fields
    // would show.
    std::string name, filename, content;
};

TEST_F(TransferTest, UploadSendsTheFieldsInOrderThenTheArchive) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug mode" : "normal");
        startServer();
        const QString zip = path(kFirmId + QStringLiteral(".zip"));
        QByteArray zipBytes;
        // Produces nearly 100 KB of digits that vary along the way (0, 7919, 15838 and so on), so
        // a lost, repeated or swapped block would change the comparison. The largest product is
        // about 158 million and fits an int.
        for (int i = 0; i < 20000; ++i) zipBytes += QByteArray::number(i * 7919 % 65521);
        test::writeFile(zip, zipBytes);
        const std::string statusAnswer = "<html>\r\n<status>OK</status>\r\n</html>\r\n";

        std::mutex seen;
        std::vector<ReceivedPart> parts;
        std::string contentType;
        std::atomic<bool> loading{false};
        std::mutex loadingMutex;
        std::condition_variable loadingSeen;
        bool answeredAfterLoading = false;
        RecordingPrompter front;
        // Called from within UploadExportData() when the client reports that the server is
        // loading. It opens the way for the handler, which holds back its answer until then.
        front.onStatus = [&](const QString& text) {
            if (text == QLatin1String("Loading on Server")) {
                std::lock_guard lock(loadingMutex);
                loading = true;
                loadingSeen.notify_all();
            }
        };
        TestServer* s = server.get();
        server->http().Post(kUploadPath, [&, s](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader) {
            ++s->hits;
            std::vector<ReceivedPart> got;
            if (req.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData& f) {
                        // The first callback starts a part and the second adds to it. Content may
                        // come in several pieces, and back() is the part being received.
                        got.push_back({f.name, f.filename, {}});
                        return true;
                    },
                    [&](const char* data, size_t size) {
                        got.back().content.append(data, size);
                        return true;
                    });
            }
            {
                // This lock ends with its block, so it is not held during the long wait below.
                std::lock_guard lock(seen);
                parts = got;
                contentType = req.get_header_value("Content-Type");
            }
            // The client must keep its front end running while the server works.
            std::unique_lock lock(loadingMutex);
            // Waiting gives up the lock, which lets the status hook take it and set the flag. If
            // the status does not come within 30 seconds the answer goes out anyway, and the test
            // fails on the false result instead of hanging.
            answeredAfterLoading = loadingSeen.wait_for(lock, std::chrono::seconds(30),
                                                        [&] { return loading.load(); });
            res.set_content(statusAnswer, "text/html");
        });
        ASSERT_TRUE(listen());
        settings.debugMode = debug;
        // Separate directories keep the two runs apart, so upload.txt can only come from the run
        // that is being checked.
        settings.debugDirectory = path(debug ? "debug/" : "nodebug/");
        UploadRequest request{server->url(kUploadPath),
                              kClientKey,
                              QStringLiteral("AC 12"),
                              QStringLiteral("jdoe;Jos\u00e9;N\u00fa\u00f1ez;"),
                              u'\'' + kFirmId + u'\'',
                              QStringLiteral("add"),
                              zip,
                              {}};
        QByteArray chunks;
        request.chunkReceived = [&](const QByteArray& chunk) { chunks += chunk; };
        // Holds an entry beforehand to show that the upload appends to the list and does not clear
        // it.
        QStringList responses{QStringLiteral("kept from before")};

        const QString status = UploadExportData(request, settings, front, responses);

        // The server wrote "OK"; the status is handed back in lower case.
        EXPECT_EQ(status, QStringLiteral("ok"));
        EXPECT_EQ(responses.first(), QStringLiteral("kept from before"));
        // Joining without a separator gives back the exact answer, so the collected lines must
        // still contain their line ends.
        EXPECT_EQ(responses.mid(1).join(QString()).toStdString(), statusAnswer);
        EXPECT_EQ(chunks.toStdString(), statusAnswer);
        {
            std::lock_guard lock(seen);
            // Searching backwards from position 0 can match only at the very start, so this is a
            // test for the prefix.
            EXPECT_EQ(contentType.rfind("multipart/form-data; boundary=", 0), 0u) << contentType;
            std::vector<std::pair<std::string, std::string>> fields;
            for (const ReceivedPart& p : parts)
                if (p.name != "UploadedFile")
                    fields.emplace_back(p.name, p.content);
            // Names and order both count, as lists of pairs are compared. The accented letters
            // must arrive as single bytes: é as \xe9, ú as \xfa and ñ as \xf1. The literal is
            // split after \xf1 because the following "e" is a hex digit.
            std::vector<std::pair<std::string, std::string>> expected = {
                {"GUIDKey", kClientKey.toStdString()},
                {"AccNumber", "AC 12"},
                {"UserInfo",
                 "jdoe;Jos\xe9;N\xfa\xf1"
                 "ez;"},
                {"FirmID", "'" + kFirmId.toStdString() + "'"},
                {"dbVersion", "8.1"},
                {"ClientAction", "add"},
            };
            if (debug)
                expected.emplace_back("DebugLevel", "3");
            EXPECT_EQ(fields, expected);
            // Fatal because back() below must not be called on an empty list. The one extra part
            // is the file.
            ASSERT_EQ(parts.size(), expected.size() + 1);
            EXPECT_EQ(parts.back().name, "UploadedFile") << "the file comes after every field";
            EXPECT_EQ(parts.back().filename, QFileInfo(zip).fileName().toStdString());
            // Compared inside EXPECT_TRUE so that a mismatch does not print the whole archive
            // twice.
            EXPECT_TRUE(parts.back().content == zipBytes.toStdString());
        }
        EXPECT_TRUE(answeredAfterLoading);
        EXPECT_FALSE(front.progress.isEmpty());
        // The check above does not end the test, and last() must not be called on an empty list.
        if (!front.progress.isEmpty()) {
            EXPECT_EQ(front.progress.last(), std::make_pair(0, 0)) << "busy while the server loads";
        }
        // Two forms are allowed: a position from 1 to 99 out of 100 while sending, and 0 of 0 for
        // the busy display.
        for (const auto& [position, maximum] : front.progress)
            EXPECT_TRUE((maximum == 100 && position > 0 && position < 100) ||
                        (maximum == 0 && position == 0));
        EXPECT_EQ(QFile::exists(settings.debugDirectory + "upload.txt"), debug);
        if (debug) {
            EXPECT_TRUE(test::readFile(settings.debugDirectory + "upload.txt")
                            .contains("<status>OK</status>"));
        }
        server.reset();
    }
}

TEST_F(TransferTest, UploadFailureStillYieldsTheStatusOfTheAnswer) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> handler;
        const char* errorPart;
        const char* status;
    };
    // The first answer carries a status despite its error code, and "Error" must come back as
    // "error". The redirect carries none, so the result is empty.
    const Case cases[] = {
        {"server error",
         [](httplib::Response& res) {
             res.status = 500;
             res.set_content("<html>\r\n<status>Error</status>\r\n", "text/html");
         },
         "HTTP status 500", "error"},
        {"redirect", [](httplib::Response& res) { res.set_redirect("/elsewhere"); }, "redirect",
         ""},
    };
    const QString zip = path(QStringLiteral("upload.zip"));
    test::writeFile(zip, "PK not really");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startServer();
        TestServer* s = server.get();
        auto handler = c.handler;
        server->http().Post(kUploadPath,
                            [s, handler](const httplib::Request&, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
                                ++s->hits;
                                reader([](const httplib::MultipartFormData&) { return true; },
                                       [](const char*, size_t) { return true; });
                                handler(res);
                            });
        ASSERT_TRUE(listen());
        UploadRequest request{server->url(kUploadPath), kClientKey, "AC", "u;f;l;",
                              "'" + kFirmId + "'",      "NEW",      zip,  {}};
        QStringList responses;
        // Starts with a value that no case expects, so a status that was not written shows up. The
        // caller needs this separate output because an exception leaves no return value.
        QString status = QStringLiteral("unset");
        try {
            UploadExportData(request, settings, prompter, responses, &status);
            ADD_FAILURE() << "the upload did not fail";
        } catch (const TransferError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.errorPart))) << e.what();
            EXPECT_TRUE(e.transport());
        }
        EXPECT_EQ(status, QLatin1String(c.status));
        EXPECT_EQ(server->redirectHits.load(), 0);
        server.reset();
    }
}

// ---- the archive ------------------------------------------------------------------------

QMap<QString, QByteArray> zipContents(const QString& path) {
    // Sorted by name, so comparisons do not depend on the order of the entries in the archive.
    QMap<QString, QByteArray> out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": libzip error " << error;
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !f) {
            ADD_FAILURE() << "cannot read entry " << i;
            continue;
        }
        QByteArray bytes(qsizetype(st.size), '\0');
        EXPECT_EQ(zip_fread(f, bytes.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        // The name belongs to the open archive, so it is copied before zip_close() releases it.
        out.insert(QString::fromUtf8(st.name), bytes);
    }
    zip_close(z);
    return out;
}

class ZipExportTest : public ::testing::Test {
protected:
    QString dir() const { return m_dir.path() + u'/'; }
    // The archive lies in the same directory as the files that go into it.
    QString archive() const { return dir() + kFirmId + QStringLiteral(".zip"); }
    QTemporaryDir m_dir;
    test::ScriptedPrompter prompter;
};

TEST_F(ZipExportTest, HoldsEveryXmlFileOfItsDirectoryUnderItsBareNameAndReplacesAnOldArchive) {
    test::writeFile(dir() + "client.xml", "<client>" + QByteArray(50000, 'c') + "</client>");
    // The upper-case ending must be recognised as well, and the name must keep its spelling in the
    // archive.
    test::writeFile(dir() + "Staff.XML", "<staff/>");
    test::writeFile(dir() + "left-by-earlier-run.xml", "<old/>");
    test::writeFile(dir() + "notes.txt", "not exported");
    test::writeFile(dir() + "sub/task.xml", "<task/>");
    // A link that has the right ending but is not a regular file. It has to be left out, like the
    // text file and the file in the subdirectory.
    ASSERT_TRUE(QFile::link(dir() + "notes.txt", dir() + "link.xml"));
    {
        int error = 0;
        zip_t* old = zip_open(QFile::encodeName(archive()).constData(), ZIP_CREATE, &error);
        ASSERT_NE(old, nullptr);
        // The final 0 means that libzip does not free the data. The data has to last until
        // zip_close(), which is when the archive is written; a literal does.
        zip_source_t* src = zip_source_buffer(old, "stale", 5, 0);
        ASSERT_GE(zip_file_add(old, "stale.xml", src, 0), 0);
        ASSERT_EQ(zip_close(old), 0);
    }

    EXPECT_EQ(ZipExportFiles(archive(), prompter), 3);

    const QMap<QString, QByteArray> expected = {
        {"client.xml", "<client>" + QByteArray(50000, 'c') + "</client>"},
        {"Staff.XML", "<staff/>"},
        {"left-by-earlier-run.xml", "<old/>"},
    };
    EXPECT_EQ(zipContents(archive()), expected);
    EXPECT_TRUE(prompter.shown.isEmpty());
    // The trailing star in the pattern also finds names with something appended after ".zip", such
    // as a temporary file for the archive.
    EXPECT_EQ(QDir(dir()).entryList({"*.zip*"}, QDir::Files), QStringList{kFirmId + ".zip"})
        << "no temporary file is left beside the archive";
}

// The speed of the run depends on the level: libzip's own default (9) costs far more time
// than it saves bytes. The local header's flag bits 1-2 tell the deflate level class:
// 00 normal, 01 maximum.
TEST_F(ZipExportTest, EntriesAreDeflatedAtTheNormalLevel) {
    QByteArray text;
    // Repetitive markup with changing numbers compresses well, so the entry is really deflated and
    // not merely stored.
    for (int i = 0; i < 5000; ++i) text += "<ROW><n>" + QByteArray::number(i * 7919 % 997) + "</n>";
    test::writeFile(dir() + "a.xml", text);
    ASSERT_EQ(ZipExportFiles(archive(), prompter), 1);

    QFile raw(archive());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // 30 bytes are the fixed part of a zip local file header, which stands at the start of the
    // archive for its first entry.
    const QByteArray header = raw.read(30);
    ASSERT_EQ(header.left(4), QByteArray("PK\x03\x04", 4));
    // Zip numbers have their low byte first: bytes 6 and 7 are the flags, 8 and 9 the method. The
    // conversion to quint8 keeps bytes above 127 from turning negative.
    const int flags = quint8(header[6]) | quint8(header[7]) << 8;
    const int method = quint8(header[8]) | quint8(header[9]) << 8;
    EXPECT_EQ(method, ZIP_CM_DEFLATE);
    // The shift drops bit 0 and the mask keeps bits 1 and 2. A flags value of 2 would give 1, the
    // maximum level, and fail here.
    EXPECT_EQ((flags >> 1) & 3, 0) << "not deflated at the normal level";
    EXPECT_EQ(zipContents(archive()).value("a.xml"), text);
}

// A file that is gone between the listing and its turn cannot be opened, whoever runs the
// test (file permissions would not stop root): the prompter's event pump after the first file
// removes the second.
class VanishingFilePrompter : public test::ScriptedPrompter {
public:
    explicit VanishingFilePrompter(QString path) : m_path(std::move(path)) {}
    // Runs in place of the real event handling. Further calls find the file already gone and
    // change nothing.
    void processEvents() override { QFile::remove(m_path); }

private:
    QString m_path;
};

TEST_F(ZipExportTest, AFileThatCannotBeReadIsReportedAndTheOthersStillGoIn) {
    // The names put b.xml between two others, so the result shows both that the first file stays
    // in and that the run goes on after the failure.
    test::writeFile(dir() + "a.xml", "<a/>");
    test::writeFile(dir() + "b.xml", "<b/>");
    test::writeFile(dir() + "c.xml", "<c/>");
    VanishingFilePrompter vanishing(dir() + "b.xml");

    // The return value counts the files that went in, not the ones found.
    EXPECT_EQ(ZipExportFiles(archive(), vanishing), 2);

    const auto contents = zipContents(archive());
    EXPECT_EQ(contents.keys(), (QStringList{"a.xml", "c.xml"}));
    EXPECT_EQ(contents.value("c.xml"), "<c/>");
    // One message for the one lost file, with libzip's code for a file that cannot be opened.
    EXPECT_EQ(vanishing.texts(QStringLiteral("message")),
              QStringList{"The following error occurred while compressing the upload data:\r"
                          "Error Code: " +
                          QString::number(ZIP_ER_OPEN)});
}

}  // namespace
