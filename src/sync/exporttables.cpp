#include "sync/exporttables.h"

#include "platform/prompter.h"
#include "sync/logging.h"
#include "sync/xmlexport.h"
#include "sync/zelktabs.h"

#include <QDir>

namespace orva::sync {

std::function<void(const QString&)> warningLogger(TdmlZelkTabs& module) {
    return [&module](const QString& text) {
        module.state().messageType = u'W';
        module.LogException(QStringLiteral("CountInvalidRows"), text);
        module.state().messageType = u'E';
    };
}

QList<TableExportResult> ExportAllTables(TdmlZelkTabs& module, ExportSelection& selection,
                                         const QString& directory, const QString& accountNumber) {
    QList<TableExportResult> results;
    const QStringList tables = ExportSelection::exportTables();
    int done = 0;
    for (const QString& table : tables) {
        module.prompter().setProgress(done++, static_cast<int>(tables.size()));
        module.prompter().processEvents();
        if (!selection.tableExists(table))
            continue;
        TableExportResult result{table, {}, 0, {}};
        try {
            const ExportQuery query = selection.BuildSelection(table);
            selection.CountInvalidRows(table);
            selection.OpenExportQuery(query, module.qryDB());
            result.rows = WriteTableXml(table, module.qryDB(), query.columns, directory,
                                        identityFor(table, module.state().quotedFirmId, accountNumber));
            result.file = QDir(directory).filePath(table + QStringLiteral(".xml"));
        } catch (const std::exception& e) {
            const auto* q = dynamic_cast<const EExportQueryError*>(&e);
            result.error = q ? q->message() : QString::fromStdString(e.what());
            qCWarning(lcSync) << "export of" << table << "failed:" << result.error;
        }
        module.qryDB().close();
        results.append(result);
    }
    module.prompter().setProgress(static_cast<int>(tables.size()), static_cast<int>(tables.size()));
    return results;
}

}  // namespace orva::sync
