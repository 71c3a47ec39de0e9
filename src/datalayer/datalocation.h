#pragma once
// Where a data directory's database lives. LEDGERWELL.add is either the SQLite database
// itself or a short text file that names a database on a PostgreSQL server:
//
//     # comments and blank lines are ignored
//     postgresql: host=db1.example.com dbname=ledgerwell user=orva
//
// The value is a libpq connection string (key=value pairs) or just a service name from
// pg_service.conf. It never holds a password: that is the one stored for the server
// database in the user's settings (serverpasswords.h), else the client library reads it
// from ~/.pgpass or the file PGPASSFILE names.

#include "datalayer/sqldialect.h"

#include <QByteArray>
#include <QString>

namespace orva::lw {

struct DatabaseLocation {
    Backend backend = Backend::Sqlite;
    QString file;      // the data directory's LEDGERWELL.add
    QString conninfo;  // the server's connection string, for Backend::Postgres
};

// Looks at the data directory's LEDGERWELL.add. Raises DatabaseError 5004 when it is
// missing and 7000 for a server file that cannot be used (a password in it, no or two
// server lines, a malformed connection string). Anything that is not a server file is
// taken for the embedded database; opening it then tells whether it is one.
DatabaseLocation locateDatabase(const QString& directory);

// The connection string in a server file's text; empty with `error` set when there is
// none or it is not allowed.
QString parseServerFile(const QByteArray& text, QString* error);
// The text of a server file for `conninfo` (which must pass parseServerFile's checks).
QByteArray serverFileText(const QString& conninfo);

// Writes LEDGERWELL.add into `directory` naming the server database; false with the reason
// when it exists already or the connection string is not allowed.
bool writeServerFile(const QString& directory, const QString& conninfo, QString* error);

// A value quoted for a connection string.
QString conninfoQuote(const QString& value);

}  // namespace orva::lw
