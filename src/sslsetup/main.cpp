// sslsetup: the secure-channel setup helper. Without arguments it shows its window, checks
// and ends by itself; `sslsetup --check` does the same check on a terminal.

#include "sslsetup/checkcommand.h"
#include "sslsetup/setupwindow.h"

#include <QApplication>
#include <QTextStream>

#include <curl/curl.h>

using namespace orva::sslsetup;

namespace {
// libcurl wants its global set-up before any handle, once per process.
struct CurlLibrary {
    CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlLibrary() { curl_global_cleanup(); }
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
};
}  // namespace

int main(int argc, char* argv[]) {
    const CurlLibrary curl;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!arguments.isEmpty()) {
        // No display needed: this is what servers without a desktop run.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runCheckCommand(arguments, out, err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sslsetup"));
    QApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));
    TForm1 form(inputsOfThisSystem(), QApplication::applicationDirPath());
    form.show();
    return QApplication::exec();
}
