#include "sync/transfer.h"

#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/prompter.h"
#include "sync/answertext.h"
#include "sync/logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace orva::sync {

namespace {

const QString kErrorCaption = QStringLiteral("Error");

void ensureCurlReady() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw TransferError(QStringLiteral("The transfer library cannot be started: ") +
                                QString::fromUtf8(curl_easy_strerror(result)),
                            false);
}

// Owners of the libcurl objects of one exchange, so that every way out frees them.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const QByteArray& line) {
        curl_slist* grown = curl_slist_append(list, line.constData());
        if (!grown)
            throw std::bad_alloc();
        list = grown;
    }
};

// Owns the form of a multipart post; it must outlive the easy handle that sends it.
struct MimeForm {
    curl_mime* mime = nullptr;
    MimeForm() = default;
    MimeForm(const MimeForm&) = delete;
    MimeForm& operator=(const MimeForm&) = delete;
    ~MimeForm() { curl_mime_free(mime); }

    curl_mimepart* addPart(const char* name) {
        curl_mimepart* part = curl_mime_addpart(mime);
        if (!part || curl_mime_name(part, name) != CURLE_OK)
            throw std::bad_alloc();
        return part;
    }
    void addField(const char* name, const QString& value) {
        const QByteArray bytes = wireBytes(value);
        if (curl_mime_data(addPart(name), bytes.constData(), size_t(bytes.size())) != CURLE_OK)
            throw std::bad_alloc();
    }
    void addFile(const char* name, const QString& path) {
        if (curl_mime_filedata(addPart(name), QFile::encodeName(path).constData()) != CURLE_OK)
            throw TransferError(QStringLiteral("The upload file cannot be read: ") + path, false);
    }
};

struct EasyHandle {
    CURL* handle = curl_easy_init();
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle() { curl_easy_cleanup(handle); }
};

QByteArray hostAndPort(const QString& host, int port) {
    QString h = host;
    if (h.contains(u':') && !h.startsWith(u'['))
        h = u'[' + h + u']';  // an IPv6 address
    return (h + u':' + QString::number(port)).toUtf8();
}

// Connection settings that cannot work. Found before anything is sent, but like a failed
// connection they are shown even in unattended runs: only the person who can correct the
// settings can make the next run succeed, and the run's log says no more than that no
// connection could be established.
class ConnectionSettingsError : public TransferError {
public:
    explicit ConnectionSettingsError(const QString& message) : TransferError(message, false) {}
};

void checkPort(int port, const QString& what) {
    if (port < 1 || port > 65535)
        throw ConnectionSettingsError(
            QStringLiteral("The %1 port %2 is not valid: a port is a whole number from 1 to "
                           "65535. Correct it in the connection settings.")
                .arg(what)
                .arg(port));
}

void setCredentials(CURL* h, const QString& user, const QString& password) {
    if (user.isEmpty())
        return;
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
}

// Maps the connection settings onto libcurl. The firewall is the first hop and the HTTP
// proxy the second: a SOCKS firewall in front of a proxy becomes libcurl's pre-proxy. Two
// HTTP hops (a tunnelling firewall and a proxy) cannot be chained by libcurl, and quietly
// leaving one of them out would send the traffic past a hop the user configured.
void applyProxy(CURL* h, const ProxySettings& p, HeaderList& proxyHeaders) {
    const QString proxyHost = p.host.trimmed();
    const QString firewallHost = p.firewallHost.trimmed();
    const int firewall = firewallHost.isEmpty() ? ProxySettings::NoFirewall : p.firewallType;

    if (firewall < ProxySettings::Socks4 || firewall > ProxySettings::Tunnel) {
        if (proxyHost.isEmpty()) {
            // Also keeps the environment's proxy variables out: no proxy means direct.
            curl_easy_setopt(h, CURLOPT_PROXY, "");
            return;
        }
        checkPort(p.port, QStringLiteral("proxy"));
        curl_easy_setopt(h, CURLOPT_PROXY, hostAndPort(proxyHost, p.port).constData());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        setCredentials(h, p.user, p.password);
        return;
    }

    checkPort(p.firewallPort, QStringLiteral("firewall"));
    if (firewall == ProxySettings::Tunnel) {
        if (!proxyHost.isEmpty())
            throw ConnectionSettingsError(
                QStringLiteral("A tunnelling firewall cannot be used together with a web "
                               "proxy. Clear one of the two in the connection settings."));
        curl_easy_setopt(h, CURLOPT_PROXY, hostAndPort(firewallHost, p.firewallPort).constData());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        setCredentials(h, p.firewallUser, p.firewallPassword);
        static const QRegularExpression header(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+:"));
        static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
        for (const QString& raw : p.firewallData.split(lineBreaks, Qt::SkipEmptyParts)) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            // The line itself may hold a credential, so it stays out of the message.
            if (!header.match(line).hasMatch())
                throw ConnectionSettingsError(
                    QStringLiteral("The firewall's extra headers must be lines of the form "
                                   "\"Name: value\"."));
            proxyHeaders.append(line.toUtf8());
        }
        if (proxyHeaders.list) {
            curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.list);
            curl_easy_setopt(h, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
        }
        return;
    }

    // SOCKS 5 lets the firewall resolve the server's name: behind a firewall the
    // workstation often cannot. SOCKS 4 knows no names and no passwords, only a user id.
    const bool socks5 = firewall == ProxySettings::Socks5;
    if (proxyHost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, hostAndPort(firewallHost, p.firewallPort).constData());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE,
                         long(socks5 ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_SOCKS4));
        setCredentials(h, p.firewallUser, socks5 ? p.firewallPassword : QString());
        return;
    }
    checkPort(p.port, QStringLiteral("proxy"));
    QByteArray preProxy = socks5 ? "socks5h://" : "socks4://";
    if (!p.firewallUser.isEmpty()) {
        preProxy += QUrl::toPercentEncoding(p.firewallUser);
        if (socks5 && !p.firewallPassword.isEmpty())
            preProxy += ':' + QUrl::toPercentEncoding(p.firewallPassword);
        preProxy += '@';
    }
    preProxy += hostAndPort(firewallHost, p.firewallPort);
    curl_easy_setopt(h, CURLOPT_PRE_PROXY, preProxy.constData());
    preProxy.fill('\0');
    curl_easy_setopt(h, CURLOPT_PROXY, hostAndPort(proxyHost, p.port).constData());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    // libcurl keeps one set of proxy credentials and fills it from the pre-proxy's address
    // last: it would answer the web proxy with the firewall's user and password, giving them
    // away to the proxy and never sending the proxy's own. So the proxy's Basic credentials
    // go in a header of our own, which libcurl then leaves alone; without credentials an
    // empty one stops libcurl from sending any.
    QByteArray authorization = "Proxy-Authorization:";
    if (!p.user.isEmpty()) {
        QByteArray pair = p.user.toUtf8() + ':' + p.password.toUtf8();
        authorization += " Basic " + pair.toBase64();
        pair.fill('\0');
    }
    proxyHeaders.append(authorization);
    authorization.fill('\0');
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.list);
    curl_easy_setopt(h, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
}

bool isTlsMessage(const QString& text) {
    static const char* const kMarks[] = {"SSL",    "TLS",        "certificate", "subject",
                                         "issuer", "start date", "expire date", "ALPN",
                                         "CAfile", "CApath"};
    for (const char* mark : kMarks)
        if (text.contains(QLatin1String(mark)))
            return true;
    return false;
}

void writeDebugFile(const QString& directory, const QString& name, const QByteArray& bytes) {
    if (directory.isEmpty())
        return;
    QString error;
    if (!ensurePrivateDirectory(directory, &error)) {
        qCWarning(lcSync) << "debug directory not usable:" << error;
        return;
    }
    QFile file(QDir(directory).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size()) {
        qCWarning(lcSync) << "cannot write" << file.fileName() << ":" << file.errorString();
    }
}

// The raw bytes of an answer as they arrive, kept in the debug directory.
class DebugStream {
public:
    DebugStream(const QString& directory, const QString& name) {
        if (directory.isEmpty())
            return;
        QString error;
        if (!ensurePrivateDirectory(directory, &error)) {
            qCWarning(lcSync) << "debug directory not usable:" << error;
            return;
        }
        m_file.setFileName(QDir(directory).filePath(name));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            qCWarning(lcSync) << "cannot write" << m_file.fileName() << ":" << m_file.errorString();
    }
    void write(const char* data, size_t size) {
        if (m_file.isOpen() && m_file.write(data, qint64(size)) != qint64(size)) {
            qCWarning(lcSync) << "cannot write" << m_file.fileName() << ":" << m_file.errorString();
            m_file.close();
        }
    }

private:
    QFile m_file;
};

// How an exchange ended. `error` is empty when the server answered with a success status.
struct Outcome {
    QString error;
    bool transport = false;
};

// One request on its own easy handle, with the settings every exchange shares.
class Exchange {
public:
    Exchange(const QString& url, const TransferSettings& settings, Prompter& prompter)
        : m_settings(settings), m_prompter(prompter) {
        CURL* h = m_easy.handle;
        if (!h)
            throw TransferError(QStringLiteral("The transfer library cannot be started."), false);
        m_errorBuffer[0] = '\0';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(h, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // The service's server application was written for HTTP/1.x.
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));

        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        if (!settings.caBundle.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(settings.caBundle).constData());

        if (settings.connectTimeoutSeconds > 0)
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSeconds));
        if (settings.lowSpeedLimitBytes > 0 && settings.lowSpeedTimeSeconds > 0) {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(settings.lowSpeedLimitBytes));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedTimeSeconds));
        }
        if (settings.totalTimeoutSeconds > 0)
            curl_easy_setopt(h, CURLOPT_TIMEOUT, long(settings.totalTimeoutSeconds));
        if (settings.maxAnswerBytes > 0)
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxAnswerBytes));

        applyProxy(h, settings.proxy, m_proxyHeaders);

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        if (settings.sslStatus) {
            curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
            curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
            curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    CURL* handle() const { return m_easy.handle; }
    // The multipart form to post, created on first use.
    MimeForm& form() {
        if (!m_form.mime) {
            m_form.mime = curl_mime_init(m_easy.handle);
            if (!m_form.mime)
                throw std::bad_alloc();
            curl_easy_setopt(m_easy.handle, CURLOPT_MIMEPOST, m_form.mime);
        }
        return m_form;
    }
    void addHeader(const QByteArray& line) {
        m_headers.append(line);
        curl_easy_setopt(m_easy.handle, CURLOPT_HTTPHEADER, m_headers.list);
    }

    std::function<void(const char*, size_t)> onData;
    std::function<void(curl_off_t sent, curl_off_t total)> onSent;

    Outcome perform() {
        QElapsedTimer clock;
        clock.start();
        const CURLcode result = curl_easy_perform(m_easy.handle);
        if (m_failure)
            std::rethrow_exception(m_failure);  // from a callback, which must not throw
        long status = 0;
        curl_easy_getinfo(m_easy.handle, CURLINFO_RESPONSE_CODE, &status);
        // Reaching the deadline here means libcurl's time-out was the total one, not the
        // connect or the low-speed one. libcurl's clock may run a little faster than ours
        // (it reads the clock the kernel does not slew), hence the margin.
        const qint64 deadlineMs = qint64(m_settings.totalTimeoutSeconds) * 1000;
        const qint64 margin = std::max<qint64>(50, deadlineMs / 1000);
        const bool pastDeadline = deadlineMs > 0 && clock.elapsed() >= deadlineMs - margin;

        Outcome out;
        out.transport = true;
        if (m_stopped) {
            out.error = QString::fromLatin1(kStoppedText);
            out.transport = false;
        } else if (result == CURLE_OPERATION_TIMEDOUT && pastDeadline) {
            out.error = QStringLiteral(
                            "The transfer did not finish within its deadline of %1 "
                            "seconds and was abandoned.")
                            .arg(m_settings.totalTimeoutSeconds);
        } else if (m_tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            out.error = QStringLiteral(
                            "The server's answer is larger than %1 bytes; the "
                            "transfer was stopped.")
                            .arg(m_settings.maxAnswerBytes);
        } else if (result != CURLE_OK) {
            out.error = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer).trimmed()
                                         : QString::fromUtf8(curl_easy_strerror(result));
        } else if (status >= 300 && status < 400) {
            out.error = QStringLiteral(
                            "The server redirected the request (HTTP status %1); "
                            "redirects are not followed.")
                            .arg(status);
        } else if (status < 200 || status >= 400) {
            out.error = QStringLiteral("The server answered with HTTP status %1").arg(status);
            if (!m_reason.isEmpty())
                out.error += QStringLiteral(" (%1)").arg(QString::fromLatin1(m_reason));
            out.error += u'.';
        } else {
            out.transport = false;
        }
        if (!out.error.isEmpty())
            qCWarning(lcSync) << "transfer failed:" << out.error;
        return out;
    }

private:
    template <typename F>
    bool guarded(F&& f) {
        try {
            f();
            return true;
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* ex = static_cast<Exchange*>(self);
        const size_t bytes = size * count;
        ex->m_received += qint64(bytes);
        // Content-Length may be missing or wrong, so the limit is also kept while reading.
        if (ex->m_settings.maxAnswerBytes > 0 && ex->m_received > ex->m_settings.maxAnswerBytes) {
            ex->m_tooLarge = true;
            return 0;
        }
        const bool ok = ex->guarded([&] {
            if (ex->onData)
                ex->onData(data, bytes);
        });
        return ok ? bytes : 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* ex = static_cast<Exchange*>(self);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A later status line ("100 Continue" first) replaces an earlier one.
            const qsizetype code = line.indexOf(' ');
            const qsizetype reason = code < 0 ? -1 : line.indexOf(' ', code + 1);
            ex->m_reason = reason < 0 ? QByteArray() : line.mid(reason + 1, 80);
            // The phrase ends up in a message box: only plain text from a stranger.
            for (char& c : ex->m_reason)
                if (c < 32 || c > 126)
                    c = ' ';
        }
        return bytes;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal,
                          curl_off_t ulNow) {
        auto* ex = static_cast<Exchange*>(self);
        const bool ok = ex->guarded([&] {
            if (ex->onSent)
                ex->onSent(ulNow, ulTotal);
            // Lets the front end repaint and react while we wait for the server.
            ex->m_prompter.processEvents();
            if (ex->m_settings.stopRequested && ex->m_settings.stopRequested())
                ex->m_stopped = true;
        });
        return ok && !ex->m_stopped ? 0 : 1;
    }

    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto* ex = static_cast<Exchange*>(self);
        if (type != CURLINFO_TEXT)
            return 0;  // headers and data could carry credentials or the firm's data
        const QString text = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (isTlsMessage(text))
            ex->guarded([&] { ex->m_settings.sslStatus(text); });
        return 0;
    }

    // Global set-up first; what the handle refers to is declared before it, so that the
    // handle is cleaned up before any of it is freed.
    struct CurlReady {
        CurlReady() { ensureCurlReady(); }
    } m_ready;
    const TransferSettings& m_settings;
    Prompter& m_prompter;
    char m_errorBuffer[CURL_ERROR_SIZE];
    HeaderList m_proxyHeaders;
    HeaderList m_headers;
    MimeForm m_form;
    EasyHandle m_easy;
    qint64 m_received = 0;
    bool m_tooLarge = false;
    bool m_stopped = false;
    QByteArray m_reason;
    std::exception_ptr m_failure;
};

QByteArray joinedEntries(const QStringList& entries) {
    QByteArray out;
    for (const QString& entry : entries) out += entry.toLatin1() + '\n';
    return out;
}

}  // namespace

TransferSettings TransferSettings::fromConfig(const ProgramConfig& config,
                                              const QString& settingsDir, bool debugMode) {
    TransferSettings s;
    s.caBundle = config.caBundle;
    s.connectTimeoutSeconds = config.connectTimeoutSeconds;
    s.lowSpeedLimitBytes = config.lowSpeedLimitBytes;
    s.lowSpeedTimeSeconds = config.lowSpeedTimeSeconds;
    s.totalTimeoutSeconds = config.totalTimeoutSeconds;
    s.maxAnswerBytes = config.maxDownloadBytes;
    s.debugMode = debugMode;
    if (debugMode)
        s.debugDirectory = config.debugDirectoryIn(settingsDir);
    return s;
}

QString RequestDownload(const DownloadRequest& request, const TransferSettings& settings,
                        Prompter& prompter, AnswerFile& answer) {
    try {
        if (!answer.clear())
            throw TransferError(answer.errorString(), false);
        Exchange exchange(request.url, settings, prompter);
        const QByteArray body = "GUIDKey=" + formEncode(request.clientKey) +
                                "&FirmID=" + formEncode(request.firmId) +
                                "&AccNumber=" + formEncode(request.accountNumber);
        curl_easy_setopt(exchange.handle(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(exchange.handle(), CURLOPT_COPYPOSTFIELDS, body.constData());

        DebugStream raw(settings.debugMode ? settings.debugDirectory : QString(),
                        QStringLiteral("download.txt"));
        exchange.onData = [&](const char* data, size_t size) {
            if (!answer.add(data, qsizetype(size)))
                throw TransferError(answer.errorString(), false);
            raw.write(data, size);
        };
        const Outcome outcome = exchange.perform();
        if (!answer.finish())
            throw TransferError(answer.errorString(), false);

        if (outcome.transport)
            prompter.showMessage(outcome.error, kErrorCaption);
        return outcome.error;
    } catch (const ConnectionSettingsError& e) {
        const QString text = errorText(e);
        prompter.showMessage(text, kErrorCaption);
        return text;
    } catch (const std::exception& e) {
        return errorText(e);
    }
}

QString UploadExportData(const UploadRequest& request, const TransferSettings& settings,
                         Prompter& prompter, QStringList& responseList, QString* status) {
    Outcome outcome;
    std::exception_ptr failure;
    try {
        if (!QFileInfo(request.zipPath).isFile())
            throw TransferError(
                QStringLiteral("The upload file cannot be read: ") + request.zipPath, false);
        Exchange exchange(request.url, settings, prompter);
        MimeForm& form = exchange.form();
        // The server reads the fields in this order.
        form.addField("GUIDKey", request.clientKey);
        form.addField("AccNumber", request.accountNumber);
        form.addField("UserInfo", request.userInfo);
        form.addField("FirmID", request.quotedFirmId);
        form.addField("dbVersion", QStringLiteral("8.1"));
        form.addField("ClientAction", request.clientAction);
        if (settings.debugMode)
            form.addField("DebugLevel", QStringLiteral("3"));
        form.addFile("UploadedFile", request.zipPath);
        // Without this libcurl waits for a "100 Continue" that not every server sends.
        exchange.addHeader("Expect:");

        exchange.onData = [&](const char* data, size_t size) {
            const QByteArray chunk(data, qsizetype(size));
            responseList.append(QString::fromLatin1(chunk));
            if (request.chunkReceived)
                request.chunkReceived(chunk);
        };
        int shownPercent = 0;
        exchange.onSent = [&](curl_off_t sent, curl_off_t total) {
            if (total <= 0)
                return;
            const int percent = int(sent * 100 / total);
            if (percent == shownPercent || percent <= 0)
                return;
            if (percent >= 100) {
                // Sent; the server now unpacks and loads, which can take a while: a busy
                // indicator rather than a bar standing at 100.
                prompter.setStatus(QStringLiteral("Loading on Server"), true);
                prompter.setProgress(0, 0);
            } else {
                if (shownPercent == 0)
                    prompter.setStatus(QStringLiteral("Uploading data"), false);
                prompter.setProgress(percent, 100);
            }
            shownPercent = percent;
        };
        outcome = exchange.perform();
    } catch (...) {
        failure = std::current_exception();
    }

    const QString found = FindValueInLines(QStringLiteral("status"), responseList).toLower();
    if (status)
        *status = found;
    if (settings.debugMode)
        writeDebugFile(settings.debugDirectory, QStringLiteral("upload.txt"),
                       joinedEntries(responseList));
    if (failure)
        std::rethrow_exception(failure);
    if (!outcome.error.isEmpty())
        throw TransferError(outcome.error, outcome.transport);
    return found;
}

}  // namespace orva::sync
