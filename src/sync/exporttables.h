#pragma once
// Exports every table of the firm that exists, in export order: selection, invalid-row
// warning, query, XML file. Shared by the synchronisation run and `orvaadmin-cli export`.

#include "sync/exportselection.h"

#include <QList>
#include <QString>
#include <functional>

namespace orva::sync {

class TdmlZelkTabs;

struct TableExportResult {
    QString table;
    QString file;  // the written file; empty when the table failed
    qint64 rows = 0;
    QString error;  // why the table was not exported
    // How far the table got before it failed: 0 selection, 1 invalid-row count, 2 query,
    // 3 writing the file.
    int statusPoint = 0;
};

// Called before each table with the number of tables handled before it.
using ExportProgress = std::function<void(int handled, const QString& table)>;

// Writes the XML files into `directory`. A table that fails is reported in its result and
// the others go on. Without `progress` the prompter's progress shows tables out of all.
// The tables not reached when the module's stop request comes are left out of the result.
QList<TableExportResult> ExportAllTables(TdmlZelkTabs& module, ExportSelection& selection,
                                         const QString& directory, const QString& accountNumber,
                                         const ExportProgress& progress = {});

// The warning callback of ExportSelection for a module: the text goes to the error log as a
// warning ("W"), then the message type is "E" again.
std::function<void(const QString&)> warningLogger(TdmlZelkTabs& module);

}  // namespace orva::sync
