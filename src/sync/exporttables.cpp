/*
 * Exports the firm's tables one after another through the module's single query. For each table
 * the database has, ExportSelection builds the statement, counts the invalid rows and opens the
 * query, and WriteTableXml then turns the open rows into a file. An exception ends only the table
 * it came from: its text goes into that table's result and the loop carries on.
 */
#include "sync/exporttables.h"

#include "datalayer/dberror.h"
#include "platform/error.h"
#include "platform/prompter.h"
#include "sync/logging.h"
#include "sync/xmlexport.h"
#include "sync/zelktabs.h"

#include <QDir>

namespace orva::sync {

// The callback keeps a reference to the module, so it must not outlive it. The message type is
// shared module state: it is switched for this one entry and then set to 'E', not to whatever it
// was before.
std::function<void(const QString&)> warningLogger(TdmlZelkTabs& module) {
    return [&module](const QString& text) {
        module.state().messageType = u'W';
        module.LogException(QStringLiteral("CountInvalidRows"), text);
        module.state().messageType = u'E';
    };
}

QList<TableExportResult> ExportAllTables(TdmlZelkTabs& module, ExportSelection& selection,
                                         const QString& directory, const QString& accountNumber,
                                         const ExportProgress& progress) {
    QList<TableExportResult> results;
    const QStringList tables = ExportSelection::exportTables();
    int done = 0;
    int handled = 0;
    for (const QString& table : tables) {
        if (module.stopRequested())
            break;
        if (!progress)
            module.prompter().setProgress(done, static_cast<int>(tables.size()));
        // Missing tables count in done but not in handled. If the second table is missing, the
        // third shows 2 on the prompter's bar, but a progress callback would be given 1.
        ++done;
        module.prompter().processEvents();
        if (!selection.tableExists(table))
            continue;
        if (progress)
            progress(handled, table);
        ++handled;
        TableExportResult result{table, {}, 0, {}, 0};
        try {
            const ExportQuery query = selection.BuildSelection(table);
            // Raised only after a step has returned, so a failed result names the step that threw:
            // a refused query leaves 2.
            result.statusPoint = 1;
            selection.CountInvalidRows(table);
            result.statusPoint = 2;
            selection.OpenExportQuery(query, module.qryDB());
            result.statusPoint = 3;
            result.rows =
                WriteTableXml(table, module.qryDB(), query.columns, directory,
                              identityFor(table, module.state().quotedFirmId, accountNumber));
            result.file = QDir(directory).filePath(table + QStringLiteral(".xml"));
        } catch (const std::exception& e) {
            result.error = errorText(e);
            qCWarning(lcSync) << "export of" << table << "failed at point" << result.statusPoint
                              << ":" << result.error;
        }
        // Closed after success and failure alike, because the next table reuses this query.
        module.qryDB().close();
        results.append(result);
    }
    if (!progress)
        module.prompter().setProgress(static_cast<int>(tables.size()),
                                      static_cast<int>(tables.size()));
    return results;
}

}  // namespace orva::sync
