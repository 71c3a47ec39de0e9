/*
 * Turns the command line into one run of the secure-channel check and a plain-text report. The
 * arguments are judged first, so a wrong one ends the run before anything is examined. The
 * findings of runSslCheck then go to `out` and its problems to `err`. The optional handshake comes
 * last because it uses the store the check settled on, and it can only turn a usable verdict into
 * an unusable one.
 */
#include "sslsetup/checkcommand.h"

#include "settings/commandline.h"
#include "settings/programconfig.h"
#include "sslsetup/handshake.h"
#include "sslsetup/sslcheck.h"

#include <QDir>

namespace orva::sslsetup {

namespace {

const char* const kHelp =
    "Usage: sslsetup                      show the set-up window, check, and end\n"
    "       sslsetup --check [--handshake]\n"
    "\n"
    "Checks that the transfers can use a secure channel: libcurl speaks TLS 1.2 or later\n"
    "and the CA store they verify servers with ([Transfer] CABundle of orvaadmin.conf, else\n"
    "the system store) loads. A configured bundle that is missing or unusable is replaced\n"
    "by the system bundle. --handshake also completes a TLS handshake with the production\n"
    "server ([Servers] Production). Exit codes: 0 usable, 1 not usable, 2 wrong usage,\n"
    "3 orvaadmin.conf cannot be read.\n";

// Ranges start at 1.2 because older versions do not matter here: "OpenSSL/3.0.11" with newest
// "1.3" reads "libcurl 7.88.1 with OpenSSL/3.0.11 (TLS 1.2 to 1.3)".
QString libraryLine(const TlsLibrary& library) {
    QString line = QStringLiteral("libcurl ") + library.curlVersion;
    if (library.backend.isEmpty())
        return line + QStringLiteral(" without TLS");
    line += QStringLiteral(" with ") + library.backend;
    if (!library.speaksTls12())
        return line + QStringLiteral(" (TLS 1.2 not known)");
    return line + (library.newestTls == QLatin1String("1.2")
                       ? QStringLiteral(" (TLS 1.2)")
                       : QStringLiteral(" (TLS 1.2 to ") + library.newestTls + u')');
}

}  // namespace

int runCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    bool check = false;
    bool handshake = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--check")) {
            check = true;
        } else if (argument == QLatin1String("--handshake")) {
            handshake = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Arguments are taken left to right, so help wins over everything after it, but an
            // unknown argument before it has already ended the run.
            out << kHelp;
            return kUsable;
        } else {
            err << "sslsetup: unknown argument " << argument << '\n' << kHelp;
            return kUsage;
        }
    }
    // main opens the window when there are no arguments, so from there only a lone --handshake
    // gets here.
    if (!check) {
        err << "sslsetup: --handshake goes with --check\n" << kHelp;
        return kUsage;
    }

    const SslCheckInputs inputs = inputsOfThisSystem();
    const SslCheckResult r = runSslCheck(inputs);
    out << "Transfer library: " << libraryLine(r.library) << '\n';
    if (!r.checked) {
        out << "CA store: unknown\n";
    } else {
        out << "CA store: " << QDir::toNativeSeparators(r.store)
            << (r.fromConfig ? " ([Transfer] CABundle)" : " (the system store)") << '\n';
        out << "Certificates loaded: " << r.certificates << '\n';
    }
    out << "Changed: " << (r.change.isEmpty() ? QStringLiteral("nothing") : r.change) << '\n';
    for (const QString& problem : r.problems) err << "sslsetup: " << problem << '\n';

    bool usable = r.usable();
    if (handshake && r.checked) {
        // Read after the check, which may have rewritten the file. Only the server and the timeout
        // come from here; the store comes from `r`, which already reflects a repair.
        const ProgramConfig config = ProgramConfig::load(inputs.configPath);
        const HandshakeResult h =
            tryHandshake(productionTarget(config.servers).urlTest,
                         r.fromConfig ? r.store : QString(), config.connectTimeoutSeconds);
        out << "Handshake with " << h.peer << (h.ok ? ": " : " failed: ") << h.detail << '\n';
        usable = usable && h.ok;
    }
    out << "Secure channel: " << (usable ? "usable" : "not usable") << '\n';
    // Tested before `usable`, which is false here too and would hide exit code 3 behind 1.
    if (!r.checked)
        return kUnchecked;
    return usable ? kUsable : kNotUsable;
}

}  // namespace orva::sslsetup
