/*
 * Judges the TLS library and the CA store, and repairs the bundle setting when the system bundle
 * can stand in for a broken one. runSslCheck reads the configuration once and uses the same bytes
 * for parsing and for the edit. Its result starts with `providerAdded` set and only the path where
 * all was in order clears it, so every other return leaves it set.
 */
#include "sslsetup/sslcheck.h"

#include "platform/atomicfile.h"
#include "platform/dirs.h"
#include "platform/inifile.h"
#include "settings/programconfig.h"
#include "sslsetup/castore.h"
#include "sslsetup/confedit.h"
#include "sslsetup/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace orva::sslsetup {

namespace {

const QString kTransfer = QStringLiteral("Transfer");
const QString kCaBundle = QStringLiteral("CABundle");

// The transfers run with the settings directory as the current directory.
QString resolved(const QString& bundle, const QString& settingsDir) {
    // "certs/ca.pem" under "/etc/orva" becomes "/etc/orva/certs/ca.pem", while an absolute path
    // keeps its place. The cleaned form is also what the comparison with the system bundle relies
    // on.
    return QDir::cleanPath(QDir(settingsDir).absoluteFilePath(bundle));
}

// QSaveFile writes to a temporary file and commit puts it in place, so a failure at any step
// leaves the old configuration whole.
bool saveAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("Cannot write %1: %2")
                 .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

// Points [Transfer] CABundle at `bundle`, keeping the rest of the file as it is.
bool pointConfigAt(const QString& configPath, const QByteArray& text, const QString& bundle,
                   QString* error) {
    const auto edited = withIniValue(text, kTransfer, kCaBundle, bundle);
    if (!edited) {
        *error = QStringLiteral("The path %1 cannot be written into %2")
                     .arg(bundle, QDir::toNativeSeparators(configPath));
        return false;
    }
    return saveAtomically(configPath, *edited, error);
}

}  // namespace

SslCheckInputs inputsOfThisSystem() {
    const QString dir = settingsDirectoryPath();
    // The values follow the member order of SslCheckInputs; two of them are neighbouring strings
    // that could be swapped without a compiler error.
    return {ProgramConfig::defaultPath(dir), dir, systemBundlePath(), transferLibrary()};
}

SslCheckResult runSslCheck(const SslCheckInputs& in) {
    SslCheckResult r;
    r.library = in.library;

    QByteArray text;
    // A missing file is no error: the text stays empty, no bundle is configured and the system
    // bundle is judged.
    if (QFileInfo::exists(in.configPath)) {
        QString error;
        if (!readWholeFile(in.configPath, &text, &error)) {
            r.problems << error;
            qCWarning(lcSslSetup) << error;
            return r;
        }
    }
    r.checked = true;
    const IniFile config = IniFile::parse(text);
    r.companion =
        config.value(QStringLiteral("SslSetup"), QStringLiteral("Companion"), kDefaultCompanion);

    // No return here, so the store is still examined and the report can name both problems.
    if (!r.library.speaksTls12())
        r.problems
            << (r.library.backend.isEmpty()
                    ? QStringLiteral("libcurl %1 was built without TLS").arg(r.library.curlVersion)
                    : QStringLiteral("%1 is not known to speak TLS 1.2 or later")
                          .arg(r.library.backend));

    const QString configured = config.value(kTransfer, kCaBundle);
    r.fromConfig = !configured.isEmpty();
    r.store = r.fromConfig ? resolved(configured, in.settingsDir) : in.systemBundle;
    QString problem;
    r.certificates = certificatesIn(r.store, &problem);
    if (r.certificates == 0)
        r.problems << problem;

    // A repair further down does not come through here: it leaves `providerAdded` set, and the
    // companion starts even though usable() may be true.
    if (r.library.speaksTls12() && r.certificates > 0) {
        r.providerAdded = false;
        return r;
    }
    // There is nothing to repair when no bundle is configured, when the configured one loads (then
    // TLS is the problem), or when the system bundle is unknown or is the very one that failed.
    if (!r.fromConfig || r.certificates > 0 || in.systemBundle.isEmpty() ||
        QDir::cleanPath(in.systemBundle) == r.store)
        return r;
    // Loaded before the write, so the configuration is not pointed at a bundle without
    // certificates.
    const int systemCertificates = certificatesIn(in.systemBundle, &problem);
    if (systemCertificates == 0) {
        r.problems << problem;
        return r;
    }
    QString error;
    if (!pointConfigAt(in.configPath, text, in.systemBundle, &error)) {
        r.problems << error;
        qCWarning(lcSslSetup) << error;
        return r;
    }
    r.change = QStringLiteral("[Transfer] CABundle from %1 to %2").arg(configured, in.systemBundle);
    qCInfo(lcSslSetup) << r.change;
    // Updated only after the write succeeded; until then the result describes the configured
    // bundle. `fromConfig` stays true because the file now names this one.
    r.store = in.systemBundle;
    r.certificates = systemCertificates;
    return r;
}

}  // namespace orva::sslsetup
