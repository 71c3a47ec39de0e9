#pragma once
// Database failures carry the error numbers of the product family's database client, so
// that callers act on the same numbers whatever backend stores the data. How the embedded
// backend's failures map onto them is listed in README.md.

#include "platform/error.h"

#include <QString>

class QSqlError;

namespace orva::lw {

namespace err {
constexpr int kNoCurrentRecord = 5005;       // harmless: swallowed by FilterAdsError
constexpr int kNoDictionary = 5004;          // no LEDGERWELL.add, or not readable
constexpr int kIndexNotFound = 5016;         // the named index is not in the dictionary
constexpr int kExclusiveUnavailable = 5033;  // exclusive use while others have it open
constexpr int kRecordLocked = 5035;          // another process holds the write lock
constexpr int kHarmless5138 = 5138;          // swallowed by FilterAdsError
constexpr int kCollationMismatch = 5175;
constexpr int kGeneral = 7000;            // any other database failure
constexpr int kTableNotFound = 7041;      // the dictionary does not list the table
constexpr int kCorruptDictionary = 7074;  // LEDGERWELL.add is not a Ledgerwell dictionary
constexpr int kDictionaryDamaged = 7077;  // a dictionary table is damaged
constexpr int kInvalidLogin = 7078;       // unknown user or wrong password
constexpr int kFieldNotFound = 7200;      // no column of that name
}  // namespace err

class DatabaseError : public Error {
public:
    // `sqliteCode` is the SQLite result code behind the failure (0: none, the failure was
    // found by this layer).
    DatabaseError(int number, const QString& message, int sqliteCode = 0);
    // A failed statement: 5035 when another process holds the lock, otherwise 7000; the
    // SQLite result code is kept (a server's failures carry none). `context` goes in front of the
    // backend's text.
    static DatabaseError fromSql(const QSqlError& error, const QString& context = {});

    int errorNumber() const { return m_number; }
    // The primary SQLite result code (SQLITE_FULL, SQLITE_IOERR, ...), 0 when none.
    int sqliteCode() const { return m_sqliteCode; }
    // The database could not store anything just now: no space, the lock wait ran out,
    // an I/O error, a damaged or read-only file. Unlike a refusal of the data written,
    // the same write can succeed later.
    bool isStorageFailure() const { return m_storageFailure; }
    void markStorageFailure() { m_storageFailure = true; }
    // The row written would have repeated the value of a unique key: SQLite's unique or
    // primary-key constraint, a server's SQLSTATE 23505.
    bool isUniqueKeyClash() const { return m_uniqueKeyClash; }
    void markUniqueKeyClash() { m_uniqueKeyClash = true; }

private:
    int m_number;
    int m_sqliteCode;
    bool m_storageFailure;
    bool m_uniqueKeyClash = false;
};

}  // namespace orva::lw
