/*
 * Makes a libcurl connection that stops once TLS is established and reports the agreed version or
 * the reason it failed. agreedVersion asks the session of the open connection, so it has to run
 * before the handle is freed.
 */
#include "sslsetup/handshake.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>

namespace orva::sslsetup {

namespace {
struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

QString agreedVersion(CURL* h) {
    curl_tlssessioninfo* info = nullptr;
    // `internals` is an OpenSSL SSL pointer only with that backend; for others the cast would be
    // wrong, so the answer is just "TLS".
    if (curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return QStringLiteral("TLS");
    return QString::fromLatin1(SSL_get_version(static_cast<SSL*>(info->internals)));
}
}  // namespace

HandshakeResult tryHandshake(const QString& url, const QString& caBundle,
                             int connectTimeoutSeconds) {
    HandshakeResult result;
    const QUrl address(url);
    result.peer = QStringLiteral("%1:%2").arg(address.host()).arg(address.port(443));
    if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        result.detail = QStringLiteral("%1 is not an https address").arg(url);
        return result;
    }
    const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    CURL* h = easy.get();
    if (!h) {
        result.detail = QStringLiteral("the transfer library cannot be started");
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // libcurl copies string options, so the temporary byte array may end with this statement.
    curl_easy_setopt(h, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // With this option curl_easy_perform returns after the connection and its TLS handshake,
    // before any request is sent.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version accepted, not the only one.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caBundle.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(caBundle).constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(connectTimeoutSeconds));
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // The buffer holds the more specific text when libcurl filled it; otherwise the general
        // text for the code is used.
        result.detail = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code));
        return result;
    }
    result.ok = true;
    result.detail = agreedVersion(h) + QStringLiteral(", certificate verified");
    return result;
}

}  // namespace orva::sslsetup
