/*
 * Reads a SELECT straight from the SQLite library on the connection that Qt's driver already holds
 * open, so the rows come from the same session and transaction. open borrows the driver's handle,
 * prepares the text, binds the parameters and gives the statement to a cursor that finalizes it
 * when destroyed. next steps through the rows, and value or qtValue reads a column of the row it
 * stopped on. The database handle stays the driver's, so a cursor must be gone before its
 * connection closes.
 */
#include "datalayer/sqlitecursor.h"

#include "datalayer/dberror.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace orva::lw {

namespace {

sqlite3* handleOf(TmdnConnection* connection) {
    if (!connection)
        return nullptr;
    const QSqlDatabase db = connection->database();
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver hands its handle over as an untyped QVariant; the type name is compared before
    // the cast below reads the contents as a pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Binds as Qt's driver binds the same value; false for a type it binds in a form of its
// own (dates and times as text in its formats).
bool bind(sqlite3_stmt* statement, int index, const QVariant& value) {
    // A QVariant that has a type but no value binds as NULL too, before its type is looked at.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
            return sqlite3_bind_int(statement, index, value.toInt()) == SQLITE_OK;
        // An unsigned value goes through the 64-bit call because it may exceed a signed int:
        // 3000000000 is above 2147483647.
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
        case QMetaType::Double:
            return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the local
            // buffer is gone when this function returns.
            return sqlite3_bind_blob64(statement, index, bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
        }
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text64(statement, index, text.constData(),
                                       static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8) == SQLITE_OK;
        }
        default:
            return false;
    }
}

DatabaseError failure(sqlite3* db, int code, const QString& context) {
    // Extended result codes keep the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xFF is 5, SQLITE_BUSY, and so counts as a locked record. The message belongs to the
    // connection's latest call, so it has to be read before another one is made.
    const int primary = code & 0xFF;
    const int number =
        primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? err::kRecordLocked : err::kGeneral;
    return DatabaseError(number, context.arg(QString::fromUtf8(sqlite3_errmsg(db))), primary);
}

}  // namespace

std::unique_ptr<SqliteCursor> SqliteCursor::open(TmdnConnection* connection, const QString& sql,
                                                 const QVariantList& params) {
    sqlite3* db = handleOf(connection);
    if (!db)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()),
                                        &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw failure(db, code, QStringLiteral("The query cannot be prepared: %1"));
    }
    // From here the cursor owns the statement, so each early return below also finalizes it.
    std::unique_ptr<SqliteCursor> cursor(new SqliteCursor(statement));
    if (sqlite3_bind_parameter_count(statement) != params.size())
        return nullptr;
    // SQLite numbers parameters from 1, the list from 0.
    for (int i = 0; i < params.size(); ++i)
        if (!bind(statement, i + 1, params[i]))
            return nullptr;
    return cursor;
}

SqliteCursor::~SqliteCursor() {
    sqlite3_finalize(m_statement);
}

int SqliteCursor::columnCount() const {
    return sqlite3_column_count(m_statement);
}

// The first step also starts the query. After false the caller must stop: a further step would run
// the statement from the beginning again.
bool SqliteCursor::next() {
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw failure(sqlite3_db_handle(m_statement), code, QStringLiteral("Reading failed: %1"));
}

// The type is asked before the data, since reading a column in another form can convert it. For
// text and blobs the pointer is fetched first and the byte count after it, so that the count
// belongs to that form. An empty blob may come with a null pointer; its kind still tells it from
// NULL.
StoredBytes SqliteCursor::value(int column) const {
    StoredBytes v;
    switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
            v.kind = StoredBytes::Kind::Integer;
            v.integer = sqlite3_column_int64(m_statement, column);
            break;
        case SQLITE_FLOAT:
            v.kind = StoredBytes::Kind::Real;
            v.real = sqlite3_column_double(m_statement, column);
            break;
        case SQLITE_TEXT:
            v.kind = StoredBytes::Kind::Text;
            v.data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
            v.size = sqlite3_column_bytes(m_statement, column);
            break;
        case SQLITE_BLOB:
            v.kind = StoredBytes::Kind::Blob;
            v.data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
            v.size = sqlite3_column_bytes(m_statement, column);
            break;
        default:
            break;
    }
    return v;
}

}  // namespace orva::lw

namespace orva::lw {

QVariant SqliteCursor::qtValue(int column) const {
    switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_statement, column));
        case SQLITE_TEXT: {
            const auto* text =
                static_cast<const QChar*>(sqlite3_column_text16(m_statement, column));
            // SQLite counts bytes and QString takes UTF-16 units: "abc" is 6 bytes, so 3 units.
            // The string is a copy and outlives the row.
            return QVariant(QString(text, sqlite3_column_bytes16(m_statement, column) / 2));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
            return QVariant(QByteArray(data, sqlite3_column_bytes(m_statement, column)));
        }
        default:
            return QVariant();
    }
}

}  // namespace orva::lw
