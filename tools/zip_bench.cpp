// zip-bench ARCHIVE: writes ARCHIVE from every XML file beside it, as a run packs its export
// files for the upload, and prints the time, the archive's size and the peak memory. A
// benchmark, not a test.

#include "platform/dirs.h"
#include "platform/prompter.h"
#include "sync/zipexport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

using namespace orva;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr), out(stdout);
    if (args.size() != 1) {
        err << "Usage: zip-bench ARCHIVE\n";
        return 2;
    }
    try {
        SilentPrompter prompter;
        QElapsedTimer timer;
        timer.start();
        const int files = sync::ZipExportFiles(args[0], prompter);
        const double seconds = timer.nsecsElapsed() / 1e9;
        out << QStringLiteral("%1 files in %2 s, %3 bytes, peak memory %4 MiB\n")
                   .arg(files)
                   .arg(seconds, 0, 'f', 2)
                   .arg(QFileInfo(args[0]).size())
                   .arg(peakResidentKb() / 1024.0, 0, 'f', 1);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
