// import-bench DIR [N] [--seed S]: imports N generated time rows (default 5000) into the firm
// database in DIR (made by ledgerwell-sample) through the time import module, and prints
// rows per second and the peak memory. About one row in five is invalid in some way (an
// unknown client, work code, project or employee, a missing date). A benchmark, not a test:
// it changes the database, so run it on a copy.

#include "datalayer/query.h"
#include "datalayer/timeimport.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <random>

using namespace orva;
using namespace orva::lw;

namespace {
QStringList column(TmdnConnection& c, const QString& sql) {
    TmdnQuery q(&c);
    q.setSql(sql);
    QStringList out;
    for (q.open(); !q.eof(); q.next()) out << q.value(0).toString();
    return out;
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr), out(stdout);
    quint64 seed = 1;
    const qsizetype at = args.indexOf(QStringLiteral("--seed"));
    if (at >= 0 && at + 1 < args.size()) {
        seed = args[at + 1].toULongLong();
        args.remove(at, 2);
    }
    if (args.isEmpty() || args.size() > 2) {
        err << "Usage: import-bench DIR [N] [--seed S]\n";
        return 2;
    }
    const int n = args.size() > 1 ? args[1].toInt() : 5000;
    const ProgramConfig config;
    try {
        TmdnConnection conn;
        conn.setConnectPath(args[0]);
        conn.setUsername(QStringLiteral("LedgerwellUtils"));
        conn.setPassword(config.dictionaryUserPassword);
        conn.connect();
        struct ProjectKey {
            QString client, engagement, project;
        };
        QList<ProjectKey> projects;
        {
            TmdnQuery q(&conn);
            q.setSql(
                QStringLiteral("SELECT ClientID, Engagement, Project FROM PROJECT WHERE "
                               "ClientID <> 'TEMPLATE' LIMIT 2000"));
            for (q.open(); !q.eof(); q.next())
                projects.append(
                    {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        }
        const QStringList staff = column(conn, QStringLiteral("SELECT EmpID FROM STAFF LIMIT 200"));
        const QStringList codes = column(conn, QStringLiteral("SELECT WorkCode FROM WORKCODE"));
        const QString admin =
            column(conn, QStringLiteral("SELECT SystemAdministrator FROM FIRM")).value(0);
        if (projects.isEmpty() || staff.isEmpty() || codes.isEmpty()) {
            err << "The firm in " << args[0] << " has no projects, staff or work codes.\n";
            return 1;
        }
        std::mt19937_64 rng(seed);
        auto pick = [&rng](qsizetype size) { return static_cast<qsizetype>(rng() % size); };

        // Real time, as a run would import: the benchmark measures the import as it is.
        TImportModule module(conn, SystemClock::instance(), SystemSleeper::instance());
        module.SetCurrentUser(admin);
        int posted = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < n; ++i) {
            const ProjectKey& p = projects[pick(projects.size())];
            TimeImportRecord r;
            r.EmpID = staff[pick(staff.size())];
            r.Status = QStringLiteral("U");
            r.ClientID = p.client;
            r.Engagement = p.engagement;
            r.Project = p.project;
            r.WorkCode = codes[pick(codes.size())];
            r.TranDate = QDate(2026, 1, 1).addDays(static_cast<qint64>(pick(180)));
            r.Hours = static_cast<double>(25 * (1 + pick(32)));
            r.Description = QStringLiteral("Benchmark row %1").arg(i);
            r.Origin = QStringLiteral("O");
            r.ExtReference = 9'000'000 + i;
            r.SourceApp = QStringLiteral("W");
            switch (pick(20)) {  // about one row in five is invalid
                case 0:
                    r.ClientID = QStringLiteral("NOSUCH");
                    break;
                case 1:
                    r.WorkCode = QStringLiteral("ZZZZ");
                    break;
                case 2:
                    r.Project = QStringLiteral("NOPROJ");
                    break;
                case 3:
                    r.TranDate = QDate();
                    break;
                default:
                    break;
            }
            posted += module.InsertTimeRecord(r) == lw::InsertOutcome::Inserted ? 1 : 0;
        }
        const double seconds = timer.elapsed() / 1000.0;
        out << QStringLiteral("%1 rows (%2 posted) in %3 s: %4 rows/s, peak memory %5 MiB\n")
                   .arg(n)
                   .arg(posted)
                   .arg(seconds, 0, 'f', 2)
                   .arg(seconds > 0 ? n / seconds : 0.0, 0, 'f', 0)
                   .arg(peakResidentKb() / 1024.0, 0, 'f', 1);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
