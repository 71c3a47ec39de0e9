#include "sslsetup/tlslibrary.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVersionNumber>

#include <curl/curl.h>

namespace orva::sslsetup {

namespace {

// The first release of each backend with TLS 1.2 and with TLS 1.3 ("0": every release). A
// backend missing here is not guessed at: the check then cannot vouch for TLS 1.2.
struct BackendRow {
    const char* name;
    const char* tls12;
    const char* tls13;
};
constexpr BackendRow kBackends[] = {
    {"OpenSSL", "1.0.1", "1.1.1"}, {"LibreSSL", "2.0.0", "3.2.0"}, {"BoringSSL", "0", "0"},
    {"GnuTLS", "2.10.0", "3.6.5"}, {"wolfSSL", "3.0.0", "3.15.0"}, {"mbedTLS", "2.0.0", "3.2.0"},
    {"rustls", "0", "0"},
};

QString activeBackend(const QString& text) {
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (!part.startsWith(u'('))
            return part;
    return {};
}

}  // namespace

TlsLibrary describeTlsBackend(const QString& curlVersion, const QString& sslVersionText) {
    TlsLibrary library{curlVersion, activeBackend(sslVersionText), {}};
    if (library.backend.isEmpty())
        return library;
    const qsizetype slash = library.backend.indexOf(u'/');
    const QString name = slash < 0 ? library.backend : library.backend.left(slash);
    // "3.0.11", "1.0.2k", "3.5.0+quic": the leading numbers are the release.
    static const QRegularExpression leadingNumbers(QStringLiteral("^\\d+(\\.\\d+)*"));
    const QVersionNumber version = QVersionNumber::fromString(
        slash < 0 ? QString() : leadingNumbers.match(library.backend.mid(slash + 1)).captured());
    for (const BackendRow& row : kBackends) {
        if (!name.startsWith(QLatin1String(row.name), Qt::CaseInsensitive))
            continue;
        const QVersionNumber tls12 = QVersionNumber::fromString(QLatin1String(row.tls12));
        const QVersionNumber tls13 = QVersionNumber::fromString(QLatin1String(row.tls13));
        // BoringSSL names no version; it is listed as "every release".
        const bool everyRelease = tls12 == QVersionNumber(0);
        if (!everyRelease && (version.isNull() || version < tls12))
            return library;
        library.newestTls =
            everyRelease || version >= tls13 ? QStringLiteral("1.3") : QStringLiteral("1.2");
        return library;
    }
    return library;
}

TlsLibrary transferLibrary() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const bool hasTls = info && (info->features & CURL_VERSION_SSL) && info->ssl_version;
    return describeTlsBackend(QString::fromLatin1(info ? info->version : ""),
                              hasTls ? QString::fromLatin1(info->ssl_version) : QString());
}

}  // namespace orva::sslsetup
