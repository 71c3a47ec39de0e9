#include "datalayer/dberror.h"

#include <QSqlError>

namespace orva::lw {

namespace {
// Primary SQLite result codes (sqlite3.h) that say the file could not take the write.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteProtocol = 15;
constexpr int kSqliteNotADb = 26;

bool storageCode(int code) {
    switch (code) {
        case kSqliteBusy:
        case kSqliteLocked:
        case kSqliteNoMem:
        case kSqliteReadOnly:
        case kSqliteIoErr:
        case kSqliteCorrupt:
        case kSqliteFull:
        case kSqliteCantOpen:
        case kSqliteProtocol:
        case kSqliteNotADb:
            return true;
        default:
            return false;
    }
}
}  // namespace

EDatabaseError::EDatabaseError(int number, const QString& message, int sqliteCode)
    : std::runtime_error(message.toStdString()),
      m_number(number),
      m_message(message),
      m_what(message.toStdString()),
      m_sqliteCode(sqliteCode & 0xff),  // an extended code carries the primary one in its low byte
      m_storageFailure(number == err::kRecordLocked || storageCode(m_sqliteCode)) {}

EDatabaseError EDatabaseError::fromSql(const QSqlError& error, const QString& context) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xff) : 0;
    const bool busy = primary == kSqliteBusy || primary == kSqliteLocked;
    return EDatabaseError(busy ? err::kRecordLocked : err::kGeneral, context + error.text(),
                          ok ? code : 0);
}

void EDatabaseError::setMessage(const QString& message) {
    m_message = message;
    m_what = message.toStdString();
}

}  // namespace orva::lw
