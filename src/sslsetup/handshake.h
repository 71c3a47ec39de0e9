#pragma once
// A TLS handshake with the service, set up as the transfers set up theirs (TLS 1.2 or
// later, the server's certificate and name verified), without sending a request.

#include <QString>

namespace orva::sslsetup {

struct HandshakeResult {
    bool ok = false;
    QString peer;    // host:port
    QString detail;  // the TLS version agreed on, or why it failed
};

// `caBundle` empty: libcurl's default store. Goes directly, not through a proxy.
HandshakeResult tryHandshake(const QString& url, const QString& caBundle,
                             int connectTimeoutSeconds);

}  // namespace orva::sslsetup
