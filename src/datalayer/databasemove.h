#pragma once
// Moving a firm's database between the embedded file and a PostgreSQL server, either way.
// Everything goes over: the dictionary (its users with their passwords as stored, the table
// definitions, the indexes, the properties) and every table's rows with their row
// identifiers, in one transaction of the target, while the firm is held for exclusive use and
// nothing else can write to it. The row counts of every table are compared before the target
// commits; only then is LEDGERWELL.add switched, the old one kept beside it under a name that
// says what it is. Whatever fails before the switch leaves the firm on its old backend and
// the target as it was.

#include "datalayer/sqldialect.h"

#include <QString>
#include <functional>

namespace orva::lw {

class TmdnConnection;

enum class MoveStatus {
    Moved,
    Unusable,        // the request itself: a password in the connection string, the firm
                     // already on the backend asked for
    NoFirm,          // no usable LEDGERWELL.add in the directory
    InUse,           // another connection, someone writing, or the caller's in-use check
    TargetNotEmpty,  // the server database holds tables already
    Stopped,         // the caller asked to stop
    Failed,          // the copy or the switch failed; `message` says what
};

struct MoveRequest {
    QString directory;  // the firm's data directory
    Backend to = Backend::Postgres;
    QString conninfo;        // the server database, when moving to one (no password)
    QString systemPassword;  // the dictionary's system account (adssys)
    // Called with the firm's connection once it is held for exclusive use: why the firm is in
    // use (its in-use mark, say), or empty to go on.
    std::function<QString(TmdnConnection&)> inUse;
    // Called when a table has been copied, with its row count.
    std::function<void(const QString& table, qint64 rows)> tableCopied;
    // Asked between tables and every few hundred rows: true stops the move, leaving the firm
    // as it was.
    std::function<bool()> stopRequested;
};

struct MoveResult {
    MoveStatus status = MoveStatus::Failed;
    QString message;     // why not, or what failed; empty when moved
    QString backupFile;  // where the old LEDGERWELL.add was kept
    int tables = 0;      // tables copied, the dictionary's own included
    qint64 rows = 0;
    // Texts whose NUL characters a server cannot keep and which went over without them,
    // as the program itself writes them there.
    qint64 textsWithoutNul = 0;
};

MoveResult moveDatabase(const MoveRequest& request);

}  // namespace orva::lw
