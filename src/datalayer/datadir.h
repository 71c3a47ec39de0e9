#pragma once
// A Ledgerwell data directory: "LEDGERWELL.add" is a SQLite database (WAL journal) holding
// the data dictionary and every table, or names a PostgreSQL database that holds them
// (datalocation.h). The dictionary lists
// each table with its columns in order (name, logical type, length), its indexes by name
// with their field lists, the dictionary's user-defined property text and the dictionary
// users with salted password hashes.

#include "datalayer/schema.h"

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace orva::lw {

class SqlDialect;

inline QString dictionaryFileName() {
    return QStringLiteral("LEDGERWELL.add");
}

struct DictionaryUser {
    QString name;
    QString password;
};

// Creates LEDGERWELL.add in `directory` (which must exist and hold no dictionary yet) with
// the given tables (their SQL tables and real indexes), the user-defined property and the
// users (stored as salted hashes). False with a reason on failure; nothing is left behind.
bool createDataDictionary(const QString& directory, const QList<TableDef>& tables,
                          const QString& userProperty, const QList<DictionaryUser>& users,
                          QString* error);

// The stored form of a dictionary user's password.
QByteArray passwordHash(const QByteArray& salt, const QString& password);

// The same on a PostgreSQL server: the tables and the dictionary are created in the
// (empty) database `conninfo` connects to, then LEDGERWELL.add in `directory` names it.
bool createServerDataDictionary(const QString& directory, const QString& conninfo,
                                const QList<TableDef>& tables, const QString& userProperty,
                                const QList<DictionaryUser>& users, QString* error);

// Undoes createServerDataDictionary for `directory`: drops every table its dictionary lists
// and the dictionary itself from the server database (one transaction, nothing else in the
// database is touched), then removes LEDGERWELL.add. For a data directory whose filling
// failed, so the same database can be filled again. False with the reason on failure.
bool removeServerDataDictionary(const QString& directory, QString* error);

// The statements that create the dictionary's own tables (dd_tables, dd_columns,
// dd_indexes, dd_properties, dd_users), empty.
QStringList dictionaryTableStatements(const SqlDialect& dialect);
// CREATE TABLE for a table the dictionary lists (with the backend's row identifier), and
// CREATE INDEX for each of its indexes, in the order of table.indexes.
QString createTableStatement(const SqlDialect& dialect, const TableDef& table);
QStringList createIndexStatements(const TableDef& table);

// SQL identifier quoting ("GROUP" is a reserved word), in lower case.
QString quoteIdentifier(const QString& name);

// The name of the database index that stands for a dictionary index of a table.
QString sqlIndexName(const QString& table, const QString& index);

// Column values as stored on both backends: dates as "yyyy-MM-dd", timestamps as
// "yyyy-MM-dd HH:mm:ss.zzz", times as "HH:mm:ss", logicals as 0/1, money rounded to four
// decimals, raw values as bytes (raw(n) padded or cut to n bytes), character(n) cut to n
// characters with trailing blanks removed.
QVariant toStorage(const ColumnDef& column, const QVariant& value);
// The value of a stored column in its logical type (QDate, QDateTime, QTime, bool, int,
// double, QString, QByteArray); a null or unreadable value gives a null QVariant.
QVariant fromStorage(const ColumnDef& column, const QVariant& stored);

}  // namespace orva::lw
