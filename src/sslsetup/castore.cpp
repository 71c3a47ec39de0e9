/*
 * Checks a CA bundle by loading it into a temporary OpenSSL store and counting its certificates,
 * and finds the default bundle of the libraries. In certificatesIn() every failure returns 0
 * through one lambda that also fills in the reason. systemBundlePath() does not check that the
 * file exists; certificatesIn() can do that with its result.
 */
#include "sslsetup/castore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace orva::sslsetup {

namespace {
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// Call this directly after the failing OpenSSL call: it reports the newest queued error and then
// empties the queue. The text is empty when nothing was queued.
QString openSslReason() {
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}
}  // namespace

int certificatesIn(const QString& path, QString* problem) {
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem =
                QStringLiteral("The CA bundle %1 %2").arg(QDir::toNativeSeparators(path), why);
        return 0;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("is not named"));
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("does not exist"));
    // A device or a pipe named as the bundle would hang or feed the reader endlessly.
    if (!info.isFile())
        return fail(QStringLiteral("is not a regular file"));

    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store)
        return fail(QStringLiteral("cannot be loaded: out of memory"));
    // Errors left over from earlier calls in this thread could otherwise be reported as the
    // reason.
    ERR_clear_error();
    if (X509_STORE_load_file(store.get(), QFile::encodeName(path).constData()) != 1)
        return fail(QStringLiteral("holds no certificate that loads (%1)").arg(openSslReason()));
    int count = 0;
    // The store keeps ownership of this list, so it must not be freed here. It can also hold
    // revocation lists, which are not counted: two certificates and one such list give 2.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509)
            ++count;
    if (count == 0)
        return fail(QStringLiteral("holds no certificate"));
    return count;
}

QString systemBundlePath() {
    const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    char* builtIn = nullptr;
    if (easy && curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn &&
        *builtIn)
        return QFile::decodeName(builtIn);
    // Reached when curl gives no handle or has no built-in path.
    const char* openSsl = X509_get_default_cert_file();
    return openSsl && *openSsl ? QFile::decodeName(openSsl) : QString();
}

}  // namespace orva::sslsetup
