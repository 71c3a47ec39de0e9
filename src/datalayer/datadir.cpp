/*
 * Creates and removes the database behind a data directory, either an embedded SQLite file or a
 * PostgreSQL database named by a file in that directory, and converts values between logical
 * column types and their stored form. Both creating functions pass a short-lived connection to
 * createDictionary, which writes the dd_ tables, the data tables and their indexes in one
 * transaction, using SQL from the statement builders and the dialect. The directory's server file
 * is written after the server has committed, and on removal deleted after the commit. toStorage
 * and fromStorage keep no state but form a pair: a text format changed in one must change in the
 * other.
 */
#include "datalayer/datadir.h"

#include "datalayer/datalocation.h"
#include "datalayer/sqldialect.h"
#include "platform/random.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cmath>

namespace orva::lw {

namespace {
// Registers a Qt connection for the life of the object and unregisters it at the end. The random
// name keeps two of them apart in Qt's process-wide connection list. Queries and handles made from
// it must be gone before it is destroyed, so declare them after it or in an inner scope.
class ScopedDatabase {
public:
    ScopedDatabase(const SqlDialect& dialect, const QString& file, const QString& conninfo)
        : m_name(QStringLiteral("lw-create-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driverName(), m_name);
        // An empty conninfo selects the file; otherwise the whole string goes in as connect
        // options and the file is ignored. Nothing is opened here: the caller opens the connection
        // and so gets to see the error.
        if (conninfo.isEmpty())
            db.setDatabaseName(file);
        else
            db.setConnectOptions(conninfo);
    }
    // The inner block ends the local handle before removeDatabase runs; Qt warns that the
    // connection is still in use when a handle outlives it.
    ~ScopedDatabase() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

QByteArray randomSalt() {
    // The array starts uninitialised, so the loop has to write each of the 16 bytes before it is
    // returned.
    QByteArray salt(16, Qt::Uninitialized);
    for (char& c : salt) c = static_cast<char>(secureRandomBelow(256));
    return salt;
}

// The dictionary and every table in one transaction of a new database.
bool createDictionary(const SqlDialect& dialect, QSqlDatabase db, const QList<TableDef>& tables,
                      const QString& userProperty, const QList<DictionaryUser>& users,
                      QString* error) {
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // The preparation statements come before BEGIN, so the transaction does not cover them; the
    // dictionary's CREATE TABLE statements come after it and are undone with the rest.
    QStringList statements = dialect.preparationStatements();
    statements << QStringLiteral("BEGIN") << dictionaryTableStatements(dialect);
    QSqlQuery q(db);
    auto run = [&](const QString& sql, const QVariantList& params = {}) {
        // Statements without values run as they are: a server prepares only queries and
        // changes of rows, never its definitions.
        if (params.isEmpty() ? !q.exec(sql) : !q.prepare(sql)) {
            if (error)
                *error = q.lastError().text() + QStringLiteral(": ") + sql;
            return false;
        }
        // Without values the statement has already run above, and both this loop and the second
        // exec are skipped.
        for (const QVariant& p : params) q.addBindValue(p);
        if (!params.isEmpty() && !q.exec()) {
            if (error)
                *error = q.lastError().text() + QStringLiteral(": ") + sql;
            return false;
        }
        return true;
    };
    // From the first failure on, ok stays false and no further statement runs, so the error text
    // remains that of the statement that broke the sequence.
    bool ok = true;
    for (const QString& s : statements) ok = ok && run(s);
    for (const TableDef& t : tables) {
        if (!ok)
            break;
        ok = run(createTableStatement(dialect, t));
        ok = ok && run(QStringLiteral("INSERT INTO dd_tables (name) VALUES (?)"), {t.name});
        for (int i = 0; ok && i < t.columns.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            // The position counts from 0 and records the column order. The logical type is stored
            // by name, not as the backend's SQL type, so the definition reads the same on either
            // backend. The name keeps its spelling here, while the SQL column is created in lower
            // case.
            ok = run(QStringLiteral("INSERT INTO dd_columns VALUES (?, ?, ?, ?, ?)"),
                     {t.name, i, c.name, logicalTypeName(c.type), c.length});
        }
        // createIndexStatements returns one statement per index in the order of t.indexes, which
        // is what lets indexes[i] be paired with t.indexes[i] below. Leaving an index out there
        // would shift the pairs.
        const QStringList indexes = createIndexStatements(t);
        for (int i = 0; ok && i < t.indexes.size(); ++i) {
            const IndexDef& ix = t.indexes[i];
            ok = run(indexes[i]);
            ok = ok && run(QStringLiteral("INSERT INTO dd_indexes VALUES (?, ?, ?, ?)"),
                           {t.name, ix.name, ix.fields, ix.unique ? 1 : 0});
        }
    }
    ok = ok &&
         run(QStringLiteral("INSERT INTO dd_properties VALUES ('UserDefined', ?)"), {userProperty});
    for (const DictionaryUser& u : users) {
        if (!ok)
            break;
        // A fresh salt for each user gives two users with the same password different hashes. The
        // salt is stored beside the hash, since the hash cannot be computed again without it.
        const QByteArray salt = randomSalt();
        ok = run(QStringLiteral("INSERT INTO dd_users VALUES (?, ?, ?)"),
                 {u.name, salt, passwordHash(salt, u.password)});
    }
    ok = ok && run(QStringLiteral("COMMIT"));
    // SQLite and PostgreSQL both undo table definitions on rollback, so no half-built dictionary
    // stays behind. This goes through q directly rather than run, which would overwrite the first
    // error if the rollback failed too.
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK"));
    return ok;
}
}  // namespace

// Hashes the salt bytes followed by the password's UTF-8 bytes into 32 bytes. Stored hashes depend
// on this order and encoding; changing either would make the existing passwords fail to match.
QByteArray passwordHash(const QByteArray& salt, const QString& password) {
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

QString quoteIdentifier(const QString& name) {
    // Lower case: SQLite matches names without regard to case, a server only the unquoted
    // ones, which it folds to lower case, as the tables are created.
    QString q = name.toLower();
    // A quote inside the name is doubled so that it cannot end the identifier early: a"B becomes
    // "a""b".
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Index names share one namespace across tables in SQLite and within a PostgreSQL schema, so the
// table name goes in front: Customers and ByName give CUSTOMERS.BYNAME. The dot is part of the
// name, not a qualifier, so the result must be quoted, which also folds it to lower case.
QString sqlIndexName(const QString& table, const QString& index) {
    return table.toUpper() + u'.' + index.toUpper();
}

// createDictionary inserts into dd_columns, dd_indexes and dd_users without naming columns, so the
// column order here is binding for those statements. No foreign keys tie the rows to dd_tables;
// code that drops or renames a table must see to its column and index rows itself.
QStringList dictionaryTableStatements(const SqlDialect& dialect) {
    const QString ciText = dialect.caseInsensitiveText();
    return {QStringLiteral("CREATE TABLE dd_tables (name %1 PRIMARY KEY)").arg(ciText),
            QStringLiteral("CREATE TABLE dd_columns (table_name %1, position INTEGER, name "
                           "TEXT, type TEXT, length INTEGER)")
                .arg(ciText),
            QStringLiteral("CREATE TABLE dd_indexes (table_name %1, name %1, fields TEXT, "
                           "is_unique INTEGER)")
                .arg(ciText),
            QStringLiteral("CREATE TABLE dd_properties (name TEXT PRIMARY KEY, value TEXT)"),
            QStringLiteral("CREATE TABLE dd_users (name %1 PRIMARY KEY, salt %2, hash %2)")
                .arg(ciText, dialect.binaryType())};
}

QString createTableStatement(const SqlDialect& dialect, const TableDef& table) {
    QStringList cols;
    // An empty definition means the dialect needs no row identifier column of its own; otherwise
    // that column comes first.
    if (!dialect.rowIdDefinition().isEmpty())
        cols << dialect.rowIdDefinition();
    for (const ColumnDef& c : table.columns)
        cols << quoteIdentifier(c.name) + u' ' + dialect.columnType(c);
    // Both values go into one arg call, which fills the placeholders in a single pass, so a %1
    // within a column name is left alone. Chained calls would replace it.
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(quoteIdentifier(table.name), cols.join(QStringLiteral(", ")));
}

// The field list is split at semicolons, with empty parts dropped and spaces trimmed. A unique
// index ByName on Customers with the fields "Name; City" gives CREATE UNIQUE INDEX
// "customers.byname" ON "customers" ("name", "city").
QStringList createIndexStatements(const TableDef& table) {
    QStringList statements;
    for (const IndexDef& ix : table.indexes) {
        QStringList fields;
        for (const QString& f : ix.fields.split(u';', Qt::SkipEmptyParts))
            fields << quoteIdentifier(f.trimmed());
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(),
                               quoteIdentifier(sqlIndexName(table.name, ix.name)),
                               quoteIdentifier(table.name), fields.join(QStringLiteral(", ")));
    }
    return statements;
}

bool createDataDictionary(const QString& directory, const QList<TableDef>& tables,
                          const QString& userProperty, const QList<DictionaryUser>& users,
                          QString* error) {
    const QString file = QDir(directory).filePath(dictionaryFileName());
    // Refusing an existing file also protects it from the clean-up below, which deletes the file
    // under this name after a failure.
    if (QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("%1 already exists").arg(file);
        return false;
    }
    // The block closes the connection before the clean-up, because Windows does not delete a file
    // that is still open. The -wal and -shm files are the ones SQLite keeps beside a database in
    // write-ahead mode.
    bool ok = false;
    {
        ScopedDatabase scoped(sqliteDialect(), file, QString());
        ok = createDictionary(sqliteDialect(), scoped.db(), tables, userProperty, users, error);
    }
    if (!ok) {
        QFile::remove(file);
        QFile::remove(file + QStringLiteral("-wal"));
        QFile::remove(file + QStringLiteral("-shm"));
    }
    return ok;
}

bool createServerDataDictionary(const QString& directory, const QString& conninfo,
                                const QList<TableDef>& tables, const QString& userProperty,
                                const QList<DictionaryUser>& users, QString* error) {
    const QString file = QDir(directory).filePath(dictionaryFileName());
    if (QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("%1 already exists").arg(file);
        return false;
    }
    // The connection string is turned into the file's text and parsed back, so it meets the same
    // checks as when the file is read later, and a refused one fails before any connection is
    // made.
    QString why;
    const QString checked = parseServerFile(serverFileText(conninfo), &why);
    if (checked.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // A database that already holds a dictionary makes the first CREATE TABLE fail, and the
    // rollback leaves its tables as they were.
    bool ok = false;
    {
        ScopedDatabase scoped(postgresDialect(), QString(), checked);
        ok = createDictionary(postgresDialect(), scoped.db(), tables, userProperty, users, error);
    }
    // The file goes last: a data directory never names a database without a dictionary.
    return ok && writeServerFile(directory, conninfo, error);
}

// Drops the tables listed in the server's dictionary, then the dictionary's own, and finally
// deletes the file in the directory. If any step up to the commit fails, the file stays and still
// leads to the unchanged database.
bool removeServerDataDictionary(const QString& directory, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(QDir(directory).filePath(dictionaryFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    QString why;
    const QString conninfo = parseServerFile(file.read(64 * 1024), &why);
    file.close();
    if (conninfo.isEmpty())
        return fail(why);
    {
        ScopedDatabase scoped(postgresDialect(), QString(), conninfo);
        QSqlDatabase db = scoped.db();
        if (!db.open())
            return fail(db.lastError().text());
        QSqlQuery q(db);
        // Gives back the error text, or an empty string on success, so `failed` serves as both the
        // flag and the message.
        const auto run = [&q](const QString& sql) {
            return q.exec(sql) ? QString() : q.lastError().text();
        };
        QString failed = run(QStringLiteral("BEGIN"));
        QStringList tables;
        if (failed.isEmpty()) {
            // The list comes from the dictionary, not the server's catalogue, so tables it does
            // not know are left alone. The names are collected first because the DROP statements
            // reuse q, which discards its result set.
            if (q.exec(QStringLiteral("SELECT name FROM dd_tables")))
                while (q.next()) tables << q.value(0).toString();
            else
                failed = q.lastError().text();
        }
        tables << QStringLiteral("dd_tables") << QStringLiteral("dd_columns")
               << QStringLiteral("dd_indexes") << QStringLiteral("dd_properties")
               << QStringLiteral("dd_users");
        for (const QString& table : std::as_const(tables)) {
            if (!failed.isEmpty())
                break;
            // IF EXISTS lets the removal go on when a listed table is already gone. A table that
            // other objects still depend on is refused by the server, and then the whole removal
            // is rolled back.
            failed = run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table)));
        }
        if (failed.isEmpty())
            failed = run(QStringLiteral("COMMIT"));
        if (!failed.isEmpty()) {
            q.exec(QStringLiteral("ROLLBACK"));
            return fail(failed);
        }
    }
    // This comes after the block so that the connection is closed and the drop committed before
    // the way to the database disappears.
    if (!file.remove())
        return fail(
            QStringLiteral("Cannot remove %1: %2").arg(file.fileName(), file.errorString()));
    return true;
}

namespace {
QString fromText(const QVariant& v) {
    return v.toString();
}

std::optional<QDate> toDate(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate();
        case QMetaType::QDateTime:
            return v.toDateTime().date();
        // A number counts days from 30 December 1899, with the time of day as its fraction; floor
        // drops the fraction, so 45000.75 gives 2023-03-15. Zero stands for no date, not for the
        // starting day.
        case QMetaType::Double: {
            const double d = v.toDouble();
            if (d == 0)
                return std::nullopt;
            return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(d)));
        }
        case QMetaType::QString: {
            const QString s = v.toString().trimmed();
            // Only the first ten characters are tried, so "2024-03-05 14:30:00" still yields its
            // date. With slashes the month comes first: 03/05/2024 is 5 March.
            for (const char* fmt : {"yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy"}) {
                const QDate d = QDate::fromString(s.left(10), QLatin1String(fmt));
                if (d.isValid())
                    return d;
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}
}  // namespace

// Converts a value to the form its column is stored in, with an invalid QVariant standing for
// NULL. Dates and times become fixed-width text, which sorts in time order. A number or date that
// cannot be converted becomes NULL rather than an error, so a caller that must tell the two apart
// has to check beforehand.
QVariant toStorage(const ColumnDef& column, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (column.type) {
        case LogicalType::Character:
        case LogicalType::CICharacter: {
            QString s = value.typeId() == QMetaType::Bool
                            ? (value.toBool() ? QStringLiteral("T") : QStringLiteral("F"))
                            : fromText(value);
            while (s.endsWith(u' ')) s.chop(1);
            // Trailing spaces are gone before the length is applied, so they never cost a text its
            // last letters: "Miller  " fits a length of 6 whole. The length counts QString's
            // UTF-16 units, not bytes.
            if (column.length > 0 && s.size() > column.length)
                s.truncate(column.length);
            return s.isEmpty() ? QVariant() : QVariant(s);  // an empty text is no value
        }
        // Unlike the character types, a memo keeps its trailing spaces and is not cut to a length.
        case LogicalType::Memo: {
            const QString s = fromText(value);
            return s.isEmpty() ? QVariant() : QVariant(s);
        }
        case LogicalType::Date: {
            const auto d = toDate(value);
            return d && d->isValid() ? QVariant(d->toString(QStringLiteral("yyyy-MM-dd")))
                                     : QVariant();
        }
        // A value that holds just a date is stored as midnight: 5 March 2024 becomes "2024-03-05
        // 00:00:00.000".
        case LogicalType::Timestamp: {
            QDateTime dt;
            if (value.typeId() == QMetaType::QDateTime)
                dt = value.toDateTime();
            else if (const auto d = toDate(value))
                dt = QDateTime(*d, QTime(0, 0));
            if (value.typeId() == QMetaType::QString)
                dt = QDateTime::fromString(value.toString(),
                                           QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            return dt.isValid() ? QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
                                : QVariant();
        }
        case LogicalType::Time: {
            const QTime t =
                value.typeId() == QMetaType::QTime ? value.toTime() : value.toDateTime().time();
            // Fractions of a second are dropped, not rounded: 14:30:15.900 is stored as
            // "14:30:15".
            return t.isValid() ? QVariant(t.toString(QStringLiteral("HH:mm:ss"))) : QVariant();
        }
        case LogicalType::Logical:
            if (value.typeId() == QMetaType::QString) {
                const QString s = value.toString().trimmed().toUpper();
                return s == QStringLiteral("T") || s == QStringLiteral("TRUE") ||
                               s == QStringLiteral("Y")
                           ? 1
                           : 0;
            }
            return value.toBool() ? 1 : 0;
        case LogicalType::ShortInt:
        case LogicalType::Integer:
        case LogicalType::AutoInc: {
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (!ok)
                return QVariant();
            // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5
            // becomes -3.
            return QVariant(static_cast<qint64>(std::llround(d)));
        }
        case LogicalType::Double: {
            bool ok = false;
            const double d = value.toDouble(&ok);
            return ok ? QVariant(d) : QVariant();
        }
        case LogicalType::Money: {
            bool ok = false;
            const double d = value.toDouble(&ok);
            // Keeps four decimal places: 12.34567 is scaled to 123456.7, rounded to 123457 and
            // stored as 12.3457.
            return ok ? QVariant(std::round(d * 10000.0) / 10000.0) : QVariant();
        }
        case LogicalType::Raw: {
            QByteArray b = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                   : value.toString().toUtf8();
            // A fixed-length value is cut or filled with zero bytes to exactly its length: "AB" in
            // a column of 4 becomes 41 42 00 00. The cut comes first, so the number of bytes to
            // add cannot be negative.
            if (column.length > 0) {
                b = b.left(column.length);
                b.append(QByteArray(column.length - b.size(), '\0'));
            }
            return b;
        }
        case LogicalType::VarBinary:
        case LogicalType::Blob: {
            QByteArray b = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                   : value.toString().toUtf8();
            // VarBinary is cut to its length but not filled up; a Blob keeps all its bytes even
            // when the column states a length.
            if (column.type == LogicalType::VarBinary && column.length > 0)
                b = b.left(column.length);
            return b;
        }
    }
    return QVariant();
}

// Turns a stored value back into the type the program works with: QDate, QDateTime, QTime, bool,
// int, double, text or bytes. Stored text that does not parse comes back as an invalid QVariant,
// just like NULL.
QVariant fromStorage(const ColumnDef& column, const QVariant& stored) {
    if (!stored.isValid() || stored.isNull())
        return QVariant();
    switch (column.type) {
        case LogicalType::Character:
        case LogicalType::CICharacter:
        case LogicalType::Memo:
            return stored.toString();
        case LogicalType::Date: {
            const QDate d = QDate::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd"));
            return d.isValid() ? QVariant(d) : QVariant();
        }
        case LogicalType::Timestamp: {
            QDateTime dt =
                QDateTime::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            // toStorage writes milliseconds, so the first format fits its rows; the second accepts
            // timestamps stored without them.
            if (!dt.isValid())
                dt =
                    QDateTime::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case LogicalType::Time: {
            const QTime t = QTime::fromString(stored.toString(), QStringLiteral("HH:mm:ss"));
            return t.isValid() ? QVariant(t) : QVariant();
        }
        case LogicalType::Logical: {
            bool ok = false;
            const qlonglong v = stored.toLongLong(&ok);
            return ok ? QVariant(v != 0) : QVariant();
        }
        case LogicalType::ShortInt:
        case LogicalType::Integer:
        case LogicalType::AutoInc: {
            // Text must be a whole number within the range of int; "12.5" or a word comes back as
            // no value.
            if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray) {
                bool ok = false;
                const int v = stored.toString().toInt(&ok);
                return ok ? QVariant(v) : QVariant();
            }
            bool ok = false;
            const qlonglong v = stored.toLongLong(&ok);
            return ok ? QVariant(static_cast<int>(v)) : QVariant();
        }
        case LogicalType::Double:
        case LogicalType::Money: {
            bool ok = false;
            const double v = stored.toDouble(&ok);
            return ok ? QVariant(v) : QVariant();
        }
        case LogicalType::Raw:
        case LogicalType::VarBinary:
        case LogicalType::Blob:
            return stored.typeId() == QMetaType::QByteArray ? stored
                                                            : QVariant(stored.toByteArray());
    }
    return QVariant();
}

}  // namespace orva::lw
