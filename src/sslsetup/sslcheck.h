#pragma once
// The secure-channel check: can the transfers speak TLS 1.2 or later, and does the
// certificate-authority store they verify servers with load? When the configured CA bundle
// is missing or unusable and the system's bundle loads, the check points orvaadmin.conf at
// the system's bundle (its one write). Widget-free: the window and `sslsetup --check` both
// run it.

#include "sslsetup/tlslibrary.h"

#include <QString>
#include <QStringList>

namespace orva::sslsetup {

// The companion program started when the check had to act or could not check:
// [SslSetup] Companion of orvaadmin.conf, a file name in the helper's own directory.
inline const QString kDefaultCompanion = QStringLiteral("sslsetup-companion");

struct SslCheckInputs {
    QString configPath;    // orvaadmin.conf
    QString settingsDir;   // a relative [Transfer] CABundle is read from here
    QString systemBundle;  // the bundle the transfers use when none is configured
    TlsLibrary library;
};

struct SslCheckResult {
    // Set when the check starts; cleared only when everything was found usable as it was.
    bool providerAdded = true;
    bool checked = false;  // false: orvaadmin.conf could not be read; nothing was touched
    TlsLibrary library;
    QString store;            // the CA bundle the transfers use now
    bool fromConfig = false;  // named by [Transfer] CABundle (also after the change)
    int certificates = 0;     // loaded from `store`
    QString change;           // what the check wrote; empty when nothing
    QStringList problems;     // what it found wrong, for the person reading the report
    QString companion = kDefaultCompanion;

    bool usable() const { return checked && library.speaksTls12() && certificates > 0; }
};

// The inputs of this machine: the settings directory's orvaadmin.conf, libcurl's default
// bundle and libcurl itself.
SslCheckInputs inputsOfThisSystem();

SslCheckResult runSslCheck(const SslCheckInputs& inputs);

}  // namespace orva::sslsetup
