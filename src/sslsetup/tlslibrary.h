#pragma once
// What the transfer library (libcurl) can speak: its TLS backend and the newest TLS version
// that backend supports, judged from the version text libcurl reports.

#include <QString>

namespace orva::sslsetup {

struct TlsLibrary {
    QString curlVersion;  // "7.88.1"
    QString backend;      // the active TLS backend, "OpenSSL/3.0.11"; empty: libcurl has none
    QString newestTls;    // "1.3" or "1.2"; empty when the backend cannot be trusted with 1.2

    bool speaksTls12() const { return !newestTls.isEmpty(); }
};

// The libcurl this program runs with.
TlsLibrary transferLibrary();

// From libcurl's TLS version text ("OpenSSL/3.0.11"; a build with several backends names
// the inactive ones in parentheses).
TlsLibrary describeTlsBackend(const QString& curlVersion, const QString& sslVersionText);

}  // namespace orva::sslsetup
