// lookup-bench DATADIR [PREFIX...]: opens the employee and client lookups of the selection
// page on the firm in DATADIR (made by ledgerwell-sample, `--size large` for 200,000
// clients) and prints the time to the first page, to a page at the end, and to each prefix
// search (default: the first row's ID, one from the middle, one past the end), with the peak
// memory of the process. The lookups read a page at a time, so none of these should grow
// with the number of rows. A benchmark, not a test.

#include "datalayer/connection.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"
#include "ui/lookupsource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <functional>

using namespace orva;

namespace {

double millis(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr), out(stdout);
    if (args.isEmpty()) {
        err << "Usage: lookup-bench DATADIR [PREFIX...]\n";
        return 2;
    }
    const ProgramConfig config;
    try {
        lw::TmdnConnection conn;
        conn.setConnectPath(args[0]);
        conn.setUsername(QStringLiteral("LedgerwellUtils"));
        conn.setPassword(config.dictionaryUserPassword);
        conn.connect();

        for (const auto kind :
             {ui::LookupSource::Kind::Employees, ui::LookupSource::Kind::Clients}) {
            ui::LookupSource source(conn, kind);
            const QString name = kind == ui::LookupSource::Kind::Employees
                                     ? QStringLiteral("staff")
                                     : QStringLiteral("client");
            int rows = 0;
            const double firstPage = millis([&] {
                rows = source.rowCount();
                source.row(0);
            });
            const double lastPage = millis([&] { source.row(rows - 1); });
            out << QStringLiteral("%1 rows %2  first page %3 ms  last page %4 ms\n")
                       .arg(name, -6)
                       .arg(rows, 7)
                       .arg(firstPage, 0, 'f', 2)
                       .arg(lastPage, 0, 'f', 2);

            QStringList prefixes = args.mid(1);
            if (prefixes.isEmpty())
                prefixes << source.resultAt(0).left(3) << source.resultAt(rows / 2)
                         << QStringLiteral("~");
            for (const QString& prefix : prefixes) {
                // As when the lookup has just opened: the count is known, no page is held.
                source.reset();
                source.rowCount();
                std::optional<int> found;
                const double ms = millis([&] { found = source.findPrefix(prefix); });
                out << QStringLiteral("%1 prefix %2 -> row %3  %4 ms\n")
                           .arg(name, -6)
                           .arg(u'"' + prefix + u'"', -14)
                           .arg(found ? QString::number(*found) : QStringLiteral("none"), 7)
                           .arg(ms, 0, 'f', 2);
            }
        }
        out << QStringLiteral("peak memory %1 MiB\n").arg(peakResidentKb() / 1024.0, 0, 'f', 1);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
