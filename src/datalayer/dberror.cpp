#include "datalayer/dberror.h"

#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

namespace orva::lw {

namespace {
// Primary SQLite result codes that say the file could not take the write.
bool storageCode(int code) {
    switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

// Unless extended result codes were asked for, the driver passes on the primary code
// alone, and only SQLite's own message tells a unique key from the other constraints.
bool uniqueConstraint(int code, const QString& text) {
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        return true;
    return code == SQLITE_CONSTRAINT && text.startsWith(QLatin1String("UNIQUE constraint failed"));
}
}  // namespace

// A PostgreSQL server's SQLSTATE classes and states that say it could not take the write
// just now: a lost connection, no space or memory, an I/O or internal failure, a server
// shutting down, a read-only server.
namespace {
bool storageState(const QString& state) {
    static const QStringList classes{QStringLiteral("08"), QStringLiteral("53"),
                                     QStringLiteral("58"), QStringLiteral("XX")};
    return classes.contains(state.left(2)) || state.startsWith(QStringLiteral("57P")) ||
           state == QStringLiteral("25006");
}
}  // namespace

DatabaseError::DatabaseError(int number, const QString& message, int sqliteCode)
    : Error(message),
      m_number(number),
      m_sqliteCode(sqliteCode & 0xff),  // an extended code carries the primary one in its low byte
      m_storageFailure(number == err::kRecordLocked || storageCode(m_sqliteCode)) {}

DatabaseError DatabaseError::fromSql(const QSqlError& error, const QString& context) {
    const QString native = error.nativeErrorCode();
    // A server reports a five-character SQLSTATE; SQLite's result codes have at most four
    // digits.
    if (native.size() == 5) {
        // The lock wait ran out, or two sessions waited for each other: both retried.
        const bool locked = native == QStringLiteral("55P03") || native == QStringLiteral("40P01");
        DatabaseError e(locked ? err::kRecordLocked : err::kGeneral, context + error.text());
        if (storageState(native))
            e.markStorageFailure();
        if (native == QStringLiteral("23505"))
            e.markUniqueKeyClash();
        return e;
    }
    if (native.isEmpty() && error.type() == QSqlError::ConnectionError) {
        DatabaseError e(err::kGeneral, context + error.text());
        e.markStorageFailure();
        return e;
    }
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xff) : 0;
    const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    DatabaseError e(busy ? err::kRecordLocked : err::kGeneral, context + error.text(),
                    ok ? code : 0);
    if (ok && uniqueConstraint(code, error.databaseText()))
        e.markUniqueKeyClash();
    return e;
}

}  // namespace orva::lw
