#pragma once
// Damages one page of a table in an SQLite file, the way a failing disk does: the table's
// first pages still read, a later one does not.

#include <QString>

namespace orva::test {

// Makes the last leaf page of `table` unreadable (its page type byte becomes invalid).
// The database must be closed and checkpointed. Returns false, with `why`, when the table
// fits on one page (there is no "later" page to damage) or the file cannot be changed.
bool damageLastPageOf(const QString& databasePath, const QString& table, QString* why);

}  // namespace orva::test
