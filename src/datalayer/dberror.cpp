#include "datalayer/dberror.h"

#include <QSqlError>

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
}  // namespace

DatabaseError::DatabaseError(int number, const QString& message, int sqliteCode)
    : Error(message),
      m_number(number),
      m_sqliteCode(sqliteCode & 0xff),  // an extended code carries the primary one in its low byte
      m_storageFailure(number == err::kRecordLocked || storageCode(m_sqliteCode)) {}

DatabaseError DatabaseError::fromSql(const QSqlError& error, const QString& context) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xff) : 0;
    const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    return DatabaseError(busy ? err::kRecordLocked : err::kGeneral, context + error.text(),
                         ok ? code : 0);
}

}  // namespace orva::lw
