#pragma once
// Which columns each exported table sends, in the order the web service expects them.

#include <QList>
#include <QString>

namespace orva::sync {

struct ExportColumnDef {
    QString name;        // the source column, and the element name before lower-casing
    int firstChars = 0;  // when above 0, only this many leading characters are sent
};

// The columns sent for an exported table ("client", "contact", ...); empty for the tables
// that are sent with every column they have.
QList<ExportColumnDef> exportColumnDefs(const QString& table);

}  // namespace orva::sync
