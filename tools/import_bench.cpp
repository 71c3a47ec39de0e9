// import-bench DIR [N] [--seed S]: imports N generated time rows (default 5000) into the firm
// database in DIR (made by ledgerwell-sample) through the time import module, in batches as
// a run stores them, and prints rows per second and the peak memory. About one row in five
// fails a check (an unknown client, work code or project, a missing date): those are posted
// all the same, as an import always does. About one row in twenty holds an amount that
// cannot be stored and is refused, which undoes that row alone inside its batch. A
// benchmark, not a test: it changes the database, so run it on a copy.

#include "datalayer/importbatch.h"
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
        ImportBatch batch(conn, SystemSleeper::instance(), ImportModuleOptions{}.lockWaitMs);
        int posted = 0;
        int refused = 0;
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
            switch (pick(20)) {  // about one row in five fails a check, one in twenty is refused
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
                case 4:
                    r.AdjAmount = 1e308;
                    break;
                default:
                    break;
            }
            batch.begin();
            switch (module.InsertTimeRecord(r)) {
                case lw::InsertOutcome::Inserted:
                    ++posted;
                    break;
                case lw::InsertOutcome::Rejected:
                    ++refused;
                    break;
                case lw::InsertOutcome::NotStored:
                    throw std::runtime_error(module.lastError().toStdString());
            }
            if (batch.rowDone())
                batch.commit();
        }
        batch.commit();
        const double seconds = timer.elapsed() / 1000.0;
        out << QStringLiteral(
                   "%1 rows (%2 posted, %6 refused) in %3 s: %4 rows/s, peak memory "
                   "%5 MiB\n")
                   .arg(n)
                   .arg(posted)
                   .arg(seconds, 0, 'f', 2)
                   .arg(seconds > 0 ? n / seconds : 0.0, 0, 'f', 0)
                   .arg(peakResidentKb() / 1024.0, 0, 'f', 1)
                   .arg(refused);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
