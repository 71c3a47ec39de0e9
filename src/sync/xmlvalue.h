#pragma once
// The text of one stored column value in an export file, written as bytes straight from the
// value the database returns. The dates, times and time stamps are read from their fixed
// storage formats digit by digit: no date-time object, so no time zone, is involved, and a
// large table costs no date parser per value. Whatever is not in one of those formats goes
// the general way (lw::fromStorage, then encodeXmlValue), so every value is written exactly
// as that way writes it.

#include "datalayer/schema.h"
#include "datalayer/sqlitecursor.h"

#include <QByteArray>
#include <QVariant>

namespace orva::sync {

// Appends the text of `stored` (the raw value of a column of the given definition; null for
// a null) as it appears between the element tags.
void appendStoredValue(QByteArray& out, const lw::ColumnDef& column, const QVariant& stored);
// The same, from the value as the embedded database holds it, written exactly as the value
// Qt's driver makes of it would be. False, with nothing appended, for what only that value
// can give (text that is not well-formed UTF-8, a value of another type than the column's):
// the caller then appends the driver's value.
bool appendStoredBytes(QByteArray& out, const lw::ColumnDef& column, const lw::StoredBytes& stored);

}  // namespace orva::sync
