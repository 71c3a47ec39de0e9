#pragma once
// Certificate-authority stores as the transfers meet them: a PEM bundle is loaded the way
// libcurl hands it to OpenSSL, so a bundle that loads here loads there.

#include <QString>

namespace orva::sslsetup {

// How many certificates OpenSSL loads from the bundle at `path`; 0, with the reason in
// `problem`, when it is missing, not a regular file, unreadable or holds none.
int certificatesIn(const QString& path, QString* problem = nullptr);

// The bundle libcurl verifies servers with when the program configures none (its built-in
// default, else OpenSSL's); empty when neither names one.
QString systemBundlePath();

}  // namespace orva::sslsetup
