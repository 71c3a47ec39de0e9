// export-bench DATADIR [OUTDIR]: writes the XML export file of each of the nine exported
// tables present in DATADIR (made by ledgerwell-sample), with every column of the table, and
// prints per table the rows and bytes per second and the peak memory of the process. The
// files are streamed, so the peak should stay flat from small tables to large ones. OUTDIR
// defaults to a temporary directory that is removed afterwards. A benchmark, not a test.

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/query.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"
#include "sync/xmlexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace orva;
using namespace orva::lw;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr), out(stdout);
    if (args.isEmpty() || args.size() > 2) {
        err << "Usage: export-bench DATADIR [OUTDIR]\n";
        return 2;
    }
    QTemporaryDir scratch;
    const QString outDir = args.size() > 1 ? args[1] : scratch.path();
    if (!QDir().mkpath(outDir)) {
        err << "Cannot create " << outDir << "\n";
        return 1;
    }
    const ProgramConfig config;
    try {
        TmdnConnection conn;
        conn.setConnectPath(args[0]);
        conn.setUsername(QStringLiteral("LedgerwellUtils"));
        conn.setPassword(config.dictionaryUserPassword);
        conn.connect();

        // The identity values do not change the work done per row; these stand in for the
        // firm's FirmID and the settings' account number.
        QString firmId;
        if (conn.tableDef(QStringLiteral("FIRM")))
            firmId = TmdnQuery::scalar(&conn, QStringLiteral("SELECT FirmID FROM FIRM")).toString();
        if (firmId.isEmpty())
            firmId = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
        const QString quotedFirmId = u'\'' + firmId + u'\'';
        const QString accountNumber = QStringLiteral("1000001");

        const QStringList tables{"CLIENT",  "CONTACT", "FIRM", "GROUP",   "PERIODS",
                                 "PROJECT", "STAFF",   "TASK", "WORKCODE"};
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(QStringLiteral("table"), -10)
                   .arg(QStringLiteral("rows"), 9)
                   .arg(QStringLiteral("MiB"), 9)
                   .arg(QStringLiteral("rows/s"), 10)
                   .arg(QStringLiteral("MiB/s"), 8)
                   .arg(QStringLiteral("peak MiB"), 9);
        for (const QString& table : tables) {
            const TableDef* def = conn.tableDef(table);
            if (!def) {
                out << QStringLiteral("%1 (not in the database)\n").arg(table.toLower(), -10);
                continue;
            }
            QList<sync::ExportColumn> columns;
            QStringList names;
            for (const ColumnDef& c : def->columns) {
                columns.append({c.name.toLower(), c});
                names << quoteIdentifier(c.name);
            }
            TmdnQuery query(&conn);
            query.setSql(QStringLiteral("SELECT %1 FROM %2")
                             .arg(names.join(QStringLiteral(", ")), quoteIdentifier(def->name)));
            QElapsedTimer timer;
            timer.start();
            query.open();
            const qint64 rows =
                sync::WriteTableXml(table, query, columns, outDir,
                                    sync::identityFor(table, quotedFirmId, accountNumber));
            const double seconds = std::max(timer.nsecsElapsed() / 1e9, 1e-9);
            const qint64 bytes =
                QFileInfo(QDir(outDir).filePath(table.toLower() + QStringLiteral(".xml"))).size();
            out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(table.toLower(), -10)
                       .arg(rows, 9)
                       .arg(bytes / 1048576.0, 9, 'f', 2)
                       .arg(rows / seconds, 10, 'f', 0)
                       .arg(bytes / 1048576.0 / seconds, 8, 'f', 1)
                       .arg(peakResidentKb() / 1024.0, 9, 'f', 1);
            out.flush();
        }
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
