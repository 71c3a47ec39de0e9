#pragma once
// A forward read over a SELECT on the embedded backend that hands out each value as the
// database holds it (bytes of UTF-8 text, a 64-bit integer, a double), with no Qt object per
// value. Qt's driver turns every value of every row into a QVariant holding a UTF-16 copy;
// on the large export tables that conversion costs more than reading the rows.

#include "datalayer/connection.h"

#include <QVariantList>

#include <memory>

struct sqlite3_stmt;

namespace orva::lw {

// One value of the current row. `data` and `size` are valid for text and blobs until the
// cursor moves.
struct StoredBytes {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    const char* data = nullptr;
    qsizetype size = 0;
};

class SqliteCursor {
public:
    // Runs `sql` with `params` bound in order. Null when the connection is not on the
    // embedded backend, or a parameter has a type that the driver would bind differently
    // (dates, times): the caller then reads through TmdnQuery. Raises DatabaseError when
    // the statement cannot be prepared.
    static std::unique_ptr<SqliteCursor> open(TmdnConnection* connection, const QString& sql,
                                              const QVariantList& params);
    ~SqliteCursor();
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    int columnCount() const;
    // Moves to the next row (the first on the first call); false after the last. A row that
    // cannot be read raises DatabaseError instead of ending the result early.
    bool next();
    StoredBytes value(int column) const;
    // The value exactly as Qt's SQLite driver gives it (text converted by SQLite to UTF-16),
    // for what a reader of the bytes cannot take. Moves any pointer `value` gave.
    QVariant qtValue(int column) const;

private:
    explicit SqliteCursor(sqlite3_stmt* statement) : m_statement(statement) {}
    sqlite3_stmt* m_statement;
};

}  // namespace orva::lw
