#pragma once
// Exports every table of the firm that exists, in export order: selection, invalid-row
// warning, query, XML file. Shared by the synchronisation run and `orvaadmin-cli export`.

#include "sync/exportselection.h"

#include <QList>
#include <QString>

namespace orva::sync {

class TdmlZelkTabs;

struct TableExportResult {
    QString table;
    QString file;     // the written file; empty when the table failed
    qint64 rows = 0;
    QString error;    // why the table was not exported
};

// Writes the XML files into `directory`. A table that fails is reported in its result and
// the others go on.
QList<TableExportResult> ExportAllTables(TdmlZelkTabs& module, ExportSelection& selection,
                                         const QString& directory, const QString& accountNumber);

// The warning callback of ExportSelection for a module: the text goes to the error log as a
// warning ("W"), then the message type is "E" again.
std::function<void(const QString&)> warningLogger(TdmlZelkTabs& module);

}  // namespace orva::sync
