#pragma once
// What the export selection hands to the XML writer: the statement of one exported table,
// its bound values, and per result column the element name and the column definition whose
// logical type decides how the value is written.

#include "datalayer/schema.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace orva::sync {

struct ExportColumn {
    QString element;    // lower-case element name (the column name or its alias)
    lw::ColumnDef def;  // the source column, for its logical type
};

struct ExportQuery {
    QString table;                // lower-case table name: "client", "contact", ...
    QString sql;                  // statement text: never holds a value from outside
    QVariantList params;          // the values for its "?" placeholders, in order
    QList<ExportColumn> columns;  // the result columns, in order
};

}  // namespace orva::sync
