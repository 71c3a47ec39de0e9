#pragma once
// The SQL that only one database backend understands, in one place: the embedded SQLite
// file and a PostgreSQL server run the same data layer, and the callers build their
// statements from these pieces instead of writing either backend's syntax themselves.

#include "datalayer/schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlQuery;

namespace orva::lw {

enum class Backend { Sqlite, Postgres };

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    virtual Backend backend() const = 0;
    // The Qt SQL driver that talks to the backend.
    virtual QString driverName() const = 0;

    // The column that identifies a row within its table for as long as the row lives.
    virtual QString rowId() const = 0;
    // Its definition in CREATE TABLE, empty where every table has one by itself.
    virtual QString rowIdDefinition() const = 0;
    // Appended to an INSERT so that the statement returns the new row's identifier, and how
    // it is read after the statement ran.
    virtual QString returningRowId() const = 0;
    virtual qint64 insertedRowId(QSqlQuery& query) const = 0;

    // The column type (with its collation) a logical type is stored as.
    virtual QString columnType(const ColumnDef& column) const = 0;
    // Text compared without regard to case, for the dictionary's own name columns.
    virtual QString caseInsensitiveText() const = 0;
    virtual QString binaryType() const = 0;
    // Appended to a comparison to make it exact and case-sensitive whatever the column's
    // own collation.
    virtual QString exactCollation() const = 0;
    // A value as the backend can store it in a text or other column.
    virtual QVariant storable(const QVariant& value) const = 0;

    // Appended to every ORDER BY term: rows without a value come first on both backends.
    virtual QString nullsFirst() const = 0;

    // Whether a query may read its rows one at a time while other statements run on the
    // same connection. The Qt driver for a server reads such a query's rows off the
    // connection as they are asked for, and the next statement loses the rest.
    virtual bool streamsRowsBesideOthers() const = 0;

    // Statements run once on a new, empty database before the dictionary is created.
    virtual QStringList preparationStatements() const = 0;
    // Lists which of `tables` exist; "?" for each name, in order.
    virtual QString existingTablesQuery(int count) const = 0;

    // Whether an open write holds the whole database (every other writer waits) rather
    // than just the records it reads for update.
    virtual bool writeLocksDatabase() const = 0;
    // Starts the outermost write.
    virtual QString beginWrite() const = 0;
    // Sets how long a statement waits for another session's lock before failing.
    virtual QString lockWait(int ms) const = 0;
    // Appended to a SELECT that reads a record for an edit, to lock it.
    virtual QString forUpdate() const = 0;
    // The lock every connection holds shared and exclusive use takes exclusively, where the
    // database keeps it (its holders may be on other machines): statements that try to take
    // it shared, exclusively, and let go of the exclusive hold, each returning true or false
    // (the exclusive one waits as long as the session's lock wait allows, and fails after it).
    // Empty where it is a file in the data directory instead.
    virtual QString trySharedUse() const = 0;
    virtual QString tryExclusiveUse() const = 0;
    virtual QString endExclusiveUse() const = 0;
    // True when a failed statement left the open transaction unable to store anything until
    // it is rolled back (to a savepoint); committing it then would store nothing.
    virtual bool transactionAborted(const QSqlDatabase& db) const = 0;
    // True when the backend dropped the open transaction after a failed statement although
    // the caller still counts levels.
    virtual bool transactionLost(const QSqlDatabase& db) const = 0;
};

const SqlDialect& sqliteDialect();
const SqlDialect& postgresDialect();
const SqlDialect& dialectFor(Backend backend);

}  // namespace orva::lw
