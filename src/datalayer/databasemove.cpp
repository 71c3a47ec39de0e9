/*
 * Moves a firm's database between a SQLite file and a PostgreSQL server, in either direction, by
 * copying its rows and then putting another LEDGERWELL.add in place by rename. moveDatabase drives
 * one Move through checking the request, opening the target, opening and holding the source,
 * copying, and switching. A step hands back a MoveResult only when the move must end there;
 * helpers that return nothing leave the reason in m_failure. The live LEDGERWELL.add is not
 * renamed before swap, so an earlier failure only has to clear the target and the incoming file.
 * The source stays inside one transaction from openSource until endSourceGuard, which both
 * switches call before they disconnect it.
 */
#include "datalayer/databasemove.h"

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/datalocation.h"
#include "datalayer/dberror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>

namespace orva::lw {

namespace {

// How often, in rows, a long table asks whether to stop.
constexpr int kStopCheckRows = 500;
// How long the server's list of sessions may take to lose one that has just ended.
constexpr int kSessionEndWaitMs = 3000;

// The new LEDGERWELL.add is made under this name and renamed into place at the end; one
// left by a move that was killed is the move's own and goes.
QString incomingName() {
    // The name is fixed rather than unique to a run, so a leftover is met again by the next move:
    // towards a file it is deleted before the new one is opened, towards a server QSaveFile
    // replaces it.
    return dictionaryFileName() + QStringLiteral(".moving");
}

// SQLite keeps companion files beside the database, and a stale "-wal" or "-journal" could be
// applied to a new file of the same name, so they go together. The empty suffix is the database
// itself. A file that does not exist just makes remove() return false, which is ignored.
void removeSqliteFile(const QString& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// A connection of its own to the target, or to nothing, closed and removed at the end.
class OwnDatabase {
public:
    // Registers the connection without opening it; openTarget opens it and reports the error. Qt
    // keeps connections in a registry by name for the whole process, so the UUID keeps this one
    // apart from the others. An empty `conninfo` selects `file`.
    OwnDatabase(const SqlDialect& dialect, const QString& file, const QString& conninfo)
        : m_name(QStringLiteral("lw-move-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driverName(), m_name);
        if (conninfo.isEmpty()) {
            db.setDatabaseName(file);
        } else {
            // The server lists this name among its sessions, so an administrator can see who is
            // copying. Cut to 40 characters plus " move" it has at most 45, within the 63 bytes
            // PostgreSQL keeps when the name is plain ASCII.
            QString program =
                QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
            if (program.isEmpty())
                program = QStringLiteral("OrvaAdmin");
            // The name may hold spaces, hence the quoting. It stands last because libpq lets the
            // later of two equal keywords win, so it also overrides an application_name inside
            // `conninfo`.
            db.setConnectOptions(conninfo + QStringLiteral(" application_name=") +
                                 conninfoQuote(program.left(40) + QStringLiteral(" move")));
        }
    }
    ~OwnDatabase() { close(); }
    // A copy would share the registered name, and the first of the two to go would remove the
    // connection from under the other.
    OwnDatabase(const OwnDatabase&) = delete;
    OwnDatabase& operator=(const OwnDatabase&) = delete;

    // The `false` hands out the connection as it is; by default Qt would try to open it here.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // May be called more than once: the cleared name marks the connection as already removed, so
    // the destructor does nothing after an explicit close.
    void close() {
        if (m_name.isEmpty())
            return;
        {
            // Qt expects no handle to the connection to be left when removeDatabase runs, so this
            // one lives in a block of its own that ends first.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }

private:
    QString m_name;
};

// The dictionary's own tables, described as the data tables are, so that their values go
// over by the same rules.
QList<TableDef> dictionaryTables() {
    // The length is left at 0 because these descriptions serve to copy, count and drop the tables;
    // copy() creates them from dictionaryTableStatements instead.
    const auto col = [](const char* name, LogicalType type) {
        return ColumnDef{QString::fromLatin1(name), type, 0};
    };
    using T = LogicalType;
    // Names of tables and columns go straight into the SELECT and INSERT of copyRows, so they must
    // agree with what dictionaryTableStatements creates. A column missing here would not be
    // copied, and the row counts would not show it. The Blob type of salt and hash makes
    // transferable hand them over as bytes.
    return {
        {QStringLiteral("dd_tables"), {col("name", T::CICharacter)}, {}},
        {QStringLiteral("dd_columns"),
         {col("table_name", T::CICharacter), col("position", T::Integer), col("name", T::Memo),
          col("type", T::Memo), col("length", T::Integer)},
         {}},
        {QStringLiteral("dd_indexes"),
         {col("table_name", T::CICharacter), col("name", T::CICharacter), col("fields", T::Memo),
          col("is_unique", T::Integer)},
         {}},
        {QStringLiteral("dd_properties"), {col("name", T::Memo), col("value", T::Memo)}, {}},
        {QStringLiteral("dd_users"),
         {col("name", T::CICharacter), col("salt", T::Blob), col("hash", T::Blob)},
         {}},
    };
}

// The types whose values transferable turns into a QByteArray, whatever form the source returned
// them in.
bool storedAsBytes(LogicalType type) {
    return type == LogicalType::Raw || type == LogicalType::VarBinary || type == LogicalType::Blob;
}

// A stored value as the target takes it. Values go over as they are stored; only what the
// target cannot hold in that form changes, as the data layer itself would write it there:
// bytes that the embedded file keeps as text or a number become those bytes, and a server's
// text leaves out NUL characters (a text of nothing else is no value).
QVariant transferable(const ColumnDef& column, const QVariant& value, Backend to,
                      qint64* withoutNul) {
    // A null that still carries a type becomes an empty QVariant, which is bound as a plain NULL.
    if (!value.isValid() || value.isNull())
        return QVariant();
    // SQLite lets a column hold a value of another type than declared, while a server's binary
    // column takes bytes. The number 12 in such a column goes over as the two characters "12".
    if (storedAsBytes(column.type))
        return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toByteArray());
    // PostgreSQL text cannot contain NUL. "A", NUL, "B" becomes "AB", and a lone NUL becomes NULL.
    // The counter rises by one for each value changed, not for each character removed.
    if (to == Backend::Postgres && value.typeId() == QMetaType::QString) {
        QString text = value.toString();
        if (text.contains(QChar(u'\0'))) {
            text.remove(QChar(u'\0'));
            ++*withoutNul;
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
    }
    // Numbers, dates and ordinary text reach the target's driver unchanged, in the type the
    // source's driver gave them.
    return value;
}

// What the target said about a row it refused: its message without the statement it quotes
// (which would show every value of the row, the scrambled passwords among them).
QString refusalText(const QSqlError& error) {
    // Only the first line is kept, since the quoted statement and the details follow on later
    // lines.
    QString text = error.databaseText().section(u'\n', 0, 0).trimmed();
    // "ERROR:" has six characters. "ERROR:  value too long" with code 22001 ends up as "value too
    // long (22001)".
    if (text.startsWith(QStringLiteral("ERROR:")))
        text = text.mid(6).trimmed();
    // Without a usable first line the general error text stands in, so the message never ends in a
    // bare colon for want of database text.
    if (text.isEmpty())
        text = error.text().trimmed();
    if (!error.nativeErrorCode().isEmpty())
        text += QStringLiteral(" (%1)").arg(error.nativeErrorCode());
    return text;
}

// `to` is where the firm goes, not what the backup holds: a "server" name keeps the old SQLite
// database, a "file" name keeps the small file that named the server.
QString backupName(const QString& directory, Backend to) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base =
        QStringLiteral("LEDGERWELL-before-move-to-%1-%2")
            .arg(to == Backend::Postgres ? QStringLiteral("server") : QStringLiteral("file"),
                 stamp);
    const QDir dir(directory);
    QString name = base + QStringLiteral(".add");
    // swap needs a free name, because QFile::rename refuses to overwrite. If the plain name is
    // taken, the next tries end in "-2.add", "-3.add" and so on.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = base + QStringLiteral("-%1.add").arg(n);
    return dir.filePath(name);
}

// Holds the state of a single move and is meant for one run(): the tables, counts and flags
// gathered by one step are used by later ones and are not reset.
class Move {
public:
    explicit Move(const MoveRequest& request)
        : m_request(request), m_dir(QDir(request.directory).absolutePath()) {}

    MoveResult run();

private:
    // Works on a copy of m_result, so a refusal still reports the tables, rows and changed texts
    // counted so far.
    MoveResult refuse(MoveStatus status, const QString& message) {
        MoveResult r = m_result;
        r.status = status;
        r.message = message;
        return r;
    }
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    // A request without this callback cannot be stopped; the test also keeps an empty function
    // from being called.
    bool stopRequested() const { return m_request.stopRequested && m_request.stopRequested(); }

    std::optional<MoveResult> checkRequest();
    std::optional<MoveResult> openSource();
    std::optional<MoveResult> openTarget();
    std::optional<MoveResult> otherServerSessions(const QSqlDatabase& db, const QString& when);
    std::optional<MoveResult> copy();
    // Copies one table's rows; its row count on the target, or nothing with m_failure set.
    std::optional<qint64> copyRows(const TableDef& table, bool withRowId);
    std::optional<MoveResult> compareCounts(const QList<TableDef>& tables);
    bool exec(QSqlQuery& q, const QString& sql);
    // Writes the LEDGERWELL.add that names the server, under its incoming name: before the
    // copy, so that a data directory that cannot take it is found out first.
    std::optional<MoveResult> writeIncomingServerFile();
    MoveResult switchToServer();
    MoveResult switchToFile();
    MoveResult swap(const QString& live, const QString& incoming, const QString& backup,
                    const std::function<MoveResult(MoveStatus, const QString&)>& undo);
    // Drops what the move created on the server; false when something is left.
    bool clearServerTarget();
    // Ends the transaction that openSource began on the source.
    void endSourceGuard();

public:
    // After a failure: the firm as it was, nothing of the move left in the data directory.
    void abandon();

private:
    // Only a reference, so the request and its callbacks must outlive the Move; moveDatabase keeps
    // both within one call.
    const MoveRequest& m_request;
    const QString m_dir;
    MoveResult m_result;
    QString m_conninfo;  // the target server's, checked
    // Its `file` is the live LEDGERWELL.add in both directions: the database itself, or the text
    // file that names the server.
    DatabaseLocation m_location;
    TmdnDictionary m_source;
    std::unique_ptr<OwnDatabase> m_target;
    QList<TableDef> m_tables;  // the firm's tables as its dictionary lists them
    // True while the source's transaction is open, so that endSourceGuard can be called from
    // several paths and rolls back once.
    bool m_guarded = false;
    QString m_failure;  // what failed, set by the steps that return nothing
    // Tells a requested stop from a failure, as copyRows returns nothing in both cases.
    bool m_stopped = false;
    // Set when copyRows has already rolled the target back, so that copy() does not send a second
    // ROLLBACK.
    bool m_targetRolledBack = false;
};

// Keeps the driver's error in m_failure; the caller's `failed` puts in front what was being
// attempted.
bool Move::exec(QSqlQuery& q, const QString& sql) {
    if (q.exec(sql))
        return true;
    m_failure = q.lastError().text();
    return false;
}

// Makes nothing and opens no connection, which is why run() needs no abandon() when it refuses.
std::optional<MoveResult> Move::checkRequest() {
    if (m_request.to == Backend::Postgres) {
        // The text makes a round trip through the file format: serverFileText writes it,
        // parseServerFile reads it back. An empty result means refused, with the reason in `why`;
        // otherwise m_conninfo is what a later reader of the file will get.
        QString why;
        // Checked as the file that would name it, so that nothing the file refuses is used.
        m_conninfo = parseServerFile(serverFileText(m_request.conninfo), &why);
        if (m_conninfo.isEmpty())
            return refuse(MoveStatus::Unusable,
                          QStringLiteral("The server database cannot be used: %1").arg(why));
    }
    try {
        m_location = locateDatabase(m_dir);
    } catch (const DatabaseError& e) {
        return refuse(MoveStatus::NoFirm, e.message());
    }
    // Source and target must be of different kinds, because the copy and both switches are built
    // on one side being a file and the other a server.
    if (m_location.backend == m_request.to)
        return refuse(
            MoveStatus::Unusable,
            m_request.to == Backend::Postgres
                ? QStringLiteral("The firm's database is on a server already (%1). To move it to "
                                 "another server, move it to a file first.")
                      .arg(m_location.conninfo)
                : QStringLiteral("The firm's database is a file already (%1).")
                      .arg(QDir::toNativeSeparators(m_location.file)));
    return std::nullopt;
}

// Opens the firm, makes sure that nobody else uses it, notes its table definitions and only then
// begins the transaction that holds it still. Each check can end the move, and run() then calls
// abandon() to clear the target opened before.
std::optional<MoveResult> Move::openSource() {
    m_source.setConnectPath(m_dir);
    m_source.setSystemAccountPassword(m_request.systemPassword);
    try {
        m_source.connect();
    } catch (const std::exception& e) {
        return refuse(MoveStatus::NoFirm,
                      QStringLiteral("The firm's database cannot be opened: %1").arg(errorText(e)));
    }
    if (!m_source.isConnected())
        return refuse(MoveStatus::NoFirm,
                      QStringLiteral("The firm's database cannot be opened (%1).")
                          .arg(QDir::toNativeSeparators(m_location.file)));
    // Exclusive use is not released explicitly in this class; it lasts until the source
    // disconnects, in one of the switches or when the Move goes.
    if (!m_source.acquireExclusive())
        return refuse(MoveStatus::InUse,
                      QStringLiteral("The firm's database is open in another program (the "
                                     "desktop program, a synchronisation, Ledgerwell) on this or "
                                     "another workstation. Close it everywhere, then try again."));
    // The server's session list also shows clients that do not take the use lock, such as an SQL
    // console.
    if (m_location.backend == Backend::Postgres) {
        if (auto refused = otherServerSessions(m_source.database(), QString()))
            return refused;
    }
    // The caller's own check gets the connected source to query. An empty answer means free; other
    // text is shown to the user as the reason.
    if (m_request.inUse) {
        const QString why = m_request.inUse(m_source);
        if (!why.isEmpty())
            return refuse(MoveStatus::InUse, why);
    }
    // The definitions are copied, because clearServerTarget still needs the table names after the
    // source has been disconnected.
    for (const QString& name : m_source.tableNames()) m_tables << *m_source.tableDef(name);

    // Nothing may change the firm while it is copied: on the file the write lock keeps every
    // other writer out, on a server the copy reads one snapshot and any session that connects
    // meanwhile stops the switch.
    QSqlQuery q(m_source.database());
    // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none before the
    // first write. On a server, REPEATABLE READ gives the queries one common snapshot, so
    // compareCounts sees the same rows that copyRows read.
    const bool guarded =
        m_location.backend == Backend::Sqlite
            ? q.exec(QStringLiteral("BEGIN IMMEDIATE"))
            : q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    if (!guarded) {
        // Busy means another writer; anything else (a read-only file, say) is no such thing.
        if (DatabaseError::fromSql(q.lastError()).errorNumber() == err::kRecordLocked)
            return refuse(MoveStatus::InUse,
                          QStringLiteral("Another program is changing the firm's database (%1). "
                                         "Try again when it is done.")
                              .arg(q.lastError().text()));
        return refuse(MoveStatus::Failed,
                      QStringLiteral("The firm's database cannot be held still for the move: %1")
                          .arg(q.lastError().text()));
    }
    m_guarded = true;
    return std::nullopt;
}

// Returns nothing when this connection is the only client of the database. `when` is put into the
// message right after the word "database", so a text passed in must begin with a space.
std::optional<MoveResult> Move::otherServerSessions(const QSqlDatabase& db, const QString& when) {
    // A program that has just disconnected is gone from the server's list a moment later.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The asking session is excluded by its process id, and the server's background workers by
        // their type. count(*) counts sessions while the names are distinct: three sessions of one
        // program give 3 and a single name. A session without an application name appears under
        // its user name.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT count(*), string_agg(DISTINCT coalesce(nullif(application_name, ''), "
                "usename::text, 'a session'), ', ') FROM pg_stat_activity WHERE datname = "
                "current_database() AND pid <> pg_backend_pid() AND backend_type = 'client "
                "backend'")) ||
            !q.next())
            return refuse(MoveStatus::Failed,
                          QStringLiteral("The server's sessions cannot be listed: %1")
                              .arg(q.lastError().text()));
        const qint64 others = q.value(0).toLongLong();
        if (others == 0)
            return std::nullopt;
        if (waited.elapsed() < kSessionEndWaitMs) {
            QThread::msleep(100);
            continue;
        }
        return refuse(MoveStatus::InUse,
                      QStringLiteral("%1 other session%2 connected to the firm's server "
                                     "database%3 (%4). Close them, then try again.")
                          .arg(others)
                          .arg(others == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
                          .arg(when, q.value(1).toString()));
    }
}

// Runs before the source is opened, so an unreachable or filled server is reported without
// touching the firm. A server must be empty; a file is always made anew.
std::optional<MoveResult> Move::openTarget() {
    if (m_request.to == Backend::Postgres) {
        m_target = std::make_unique<OwnDatabase>(postgresDialect(), QString(), m_conninfo);
        QSqlDatabase db = m_target->db();
        if (!db.open())
            return refuse(MoveStatus::Failed,
                          QStringLiteral("The server database %1 cannot be reached: %2 (a "
                                         "password belongs in ~/.pgpass or the file PGPASSFILE "
                                         "names)")
                              .arg(m_conninfo, db.lastError().text().trimmed()));
        QSqlQuery q(db);
        // current_schema() is NULL when the search_path leads to no existing schema, and the
        // unqualified CREATE TABLE statements of the copy would then have nowhere to go.
        if (!q.exec(QStringLiteral("SELECT current_schema()")) || !q.next() || q.value(0).isNull())
            return refuse(MoveStatus::Failed,
                          QStringLiteral("The server database %1 has no schema to create the "
                                         "tables in (its search_path). %2")
                              .arg(m_conninfo, q.lastError().text()));
        // Covers tables, partitioned tables, views, materialised views and foreign tables of the
        // schema the copy will write to. The emptiness matters later too: clearServerTarget drops
        // tables by name, and this check is what makes those names the move's own.
        if (!q.exec(QStringLiteral(
                "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                "ORDER BY c.relname")))
            return refuse(MoveStatus::Failed, QStringLiteral("The server database %1 cannot be "
                                                             "read: %2")
                                                  .arg(m_conninfo, q.lastError().text()));
        QStringList present;
        while (q.next()) present << q.value(0).toString();
        // At most five names are shown: with seven tables present the message says 7, lists the
        // first five and ends in ", ...".
        if (!present.isEmpty())
            return refuse(MoveStatus::TargetNotEmpty,
                          QStringLiteral("The server database %1 is not empty: it holds %2 "
                                         "table%3 (%4%5). A firm moves only into an empty "
                                         "database; create a new one for it.")
                              .arg(m_conninfo)
                              .arg(present.size())
                              .arg(present.size() == 1 ? QString() : QStringLiteral("s"))
                              .arg(present.mid(0, 5).join(QStringLiteral(", ")))
                              .arg(present.size() > 5 ? QStringLiteral(", ...") : QString()));
        return std::nullopt;
    }
    const QString file = path(incomingName());
    // SQLite would open an existing file and keep its tables, so a leftover has to go before the
    // connection is opened.
    removeSqliteFile(file);
    m_target = std::make_unique<OwnDatabase>(sqliteDialect(), file, QString());
    QSqlDatabase db = m_target->db();
    QSqlQuery q(db);
    // Write-ahead journalling is recorded in the file itself, so it stays in force after the
    // rename. It is set here because the mode cannot be changed inside the transaction that copy()
    // opens.
    if (!db.open() || !q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        const QString why = db.isOpen() ? q.lastError().text() : db.lastError().text();
        // The connection is closed before the deletion, since Windows does not delete a file that
        // is still open.
        m_target.reset();
        removeSqliteFile(file);
        return refuse(MoveStatus::Failed,
                      QStringLiteral("The new database file %1 cannot be made: %2")
                          .arg(QDir::toNativeSeparators(file), why));
    }
    return std::nullopt;
}

// Streams one table through a single prepared INSERT, passing each value through transferable.
// Returning nothing means either a failure, described in m_failure, or a stop, marked by
// m_stopped; copy() tells them apart.
std::optional<qint64> Move::copyRows(const TableDef& table, bool withRowId) {
    const SqlDialect& from = dialectFor(m_location.backend);
    const SqlDialect& to = dialectFor(m_request.to);
    QStringList columns;
    for (const ColumnDef& c : table.columns) columns << quoteIdentifier(c.name);
    QStringList read = columns;
    QStringList written = columns;
    // The row identifier is a column of its own name on each backend and is not among the table's
    // listed columns. It is carried over explicitly, so a record keeps its number after the move.
    if (withRowId) {
        read.prepend(from.rowId());
        written.prepend(to.rowId());
    }
    QSqlQuery in(m_source.database());
    // Rows are read once, in order, so Qt need not keep those already passed; this matters for
    // long tables.
    in.setForwardOnly(true);
    QString select = QStringLiteral("SELECT %1 FROM %2")
                         .arg(read.join(QStringLiteral(", ")), quoteIdentifier(table.name));
    // A fixed order makes the row number in a refusal repeatable, so the same row can be found
    // again.
    if (withRowId)
        select += QStringLiteral(" ORDER BY ") + from.rowId();
    if (!in.exec(select)) {
        m_failure = QStringLiteral("Reading %1 failed: %2").arg(table.name, in.lastError().text());
        return std::nullopt;
    }
    QStringList marks;
    for (qsizetype i = 0; i < written.size(); ++i) marks << QStringLiteral("?");
    QSqlQuery out(m_target->db());
    if (!out.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(quoteIdentifier(table.name), written.join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", "))))) {
        m_failure = QStringLiteral("Writing %1 failed: %2").arg(table.name, out.lastError().text());
        return std::nullopt;
    }
    // Position 0 belongs to the row identifier if there is one. A table of three columns then
    // binds 0 to 3, with its columns at 1 to 3; without the identifier they are at 0 to 2. Reading
    // and writing use the same positions.
    const int offset = withRowId ? 1 : 0;
    qint64 rows = 0;
    while (in.next()) {
        if (withRowId)
            out.bindValue(0, in.value(0).toLongLong());
        for (int i = 0; i < table.columns.size(); ++i)
            out.bindValue(offset + i, transferable(table.columns[i], in.value(offset + i),
                                                   m_request.to, &m_result.textsWithoutNul));
        // `rows` counts the rows accepted so far, so the refused one is rows + 1. The rollback
        // here discards the whole copy, not just this table.
        if (!out.exec()) {
            m_failure =
                QStringLiteral("%1 refused row %2 of %3%4: %5")
                    .arg(m_request.to == Backend::Postgres ? QStringLiteral("The server")
                                                           : QStringLiteral("The new file"))
                    .arg(rows + 1)
                    .arg(table.name)
                    .arg(withRowId ? QStringLiteral(" (row id %1)").arg(in.value(0).toLongLong())
                                   : QString())
                    .arg(refusalText(out.lastError()));
            // Before the statement goes: a server frees it only outside a failed transaction.
            QSqlQuery(m_target->db()).exec(QStringLiteral("ROLLBACK"));
            m_targetRolledBack = true;
            return std::nullopt;
        }
        ++rows;
        // Asks after row 500, 1000 and so on. Shorter tables are covered by the question copy()
        // asks before each table.
        if (rows % kStopCheckRows == 0 && stopRequested()) {
            m_stopped = true;
            return std::nullopt;
        }
    }
    // next() returns false at the end of the table and on a read error alike. Without this check a
    // broken read would look like a shorter table.
    if (in.lastError().type() != QSqlError::NoError) {
        m_failure = QStringLiteral("Reading %1 failed after %2 rows: %3")
                        .arg(table.name)
                        .arg(rows)
                        .arg(in.lastError().text());
        return std::nullopt;
    }
    return rows;
}

// Both counts run inside the open transactions, so the target's uncommitted rows are included and
// the source's are those that were copied. It gathers the tables that differ into one message.
// Only numbers of rows are compared, not their values.
std::optional<MoveResult> Move::compareCounts(const QList<TableDef>& tables) {
    QStringList differ;
    for (const TableDef& t : tables) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoteIdentifier(t.name));
        QSqlQuery a(m_source.database());
        QSqlQuery b(m_target->db());
        if (!a.exec(sql) || !a.next() || !b.exec(sql) || !b.next()) {
            m_failure = QStringLiteral("Counting the rows of %1 failed: %2")
                            .arg(t.name, a.lastError().isValid() ? a.lastError().text()
                                                                 : b.lastError().text());
            return refuse(MoveStatus::Failed, m_failure);
        }
        if (a.value(0).toLongLong() != b.value(0).toLongLong())
            differ << QStringLiteral("%1 (%2 in the firm, %3 copied)")
                          .arg(t.name)
                          .arg(a.value(0).toLongLong())
                          .arg(b.value(0).toLongLong());
    }
    if (!differ.isEmpty())
        return refuse(
            MoveStatus::Failed,
            QStringLiteral("The row counts differ: %1.").arg(differ.join(QStringLiteral(", "))));
    return std::nullopt;
}

// Tables, rows, indexes and row numbering go to the target in one transaction, which both backends
// allow for CREATE TABLE as well. A failure before COMMIT therefore leaves none of it behind.
std::optional<MoveResult> Move::copy() {
    const SqlDialect& to = dialectFor(m_request.to);
    QSqlQuery q(m_target->db());
    // A requested stop takes precedence over an error text. An empty `what` is passed when
    // copyRows has already written a complete sentence into m_failure, or when there is nothing to
    // add because of a stop.
    auto failed = [&](const QString& what) {
        if (!m_targetRolledBack)
            q.exec(QStringLiteral("ROLLBACK"));
        if (m_stopped)
            return refuse(MoveStatus::Stopped, QStringLiteral("Stopped; nothing was moved."));
        return refuse(MoveStatus::Failed, what.isEmpty() ? m_failure : what + m_failure);
    };
    if (!exec(q, QStringLiteral("BEGIN")))
        return failed(QStringLiteral("Starting the copy failed: "));
    // The file's own preparation, its journal mode, cannot change inside a transaction and
    // was made with the file.
    if (to.backend() == Backend::Postgres) {
        for (const QString& s : to.preparationStatements())
            if (!exec(q, s))
                return failed(QStringLiteral("Preparing the server database failed: "));
    }
    for (const QString& s : dictionaryTableStatements(to))
        if (!exec(q, s))
            return failed(QStringLiteral("Creating the dictionary failed: "));
    for (const TableDef& t : m_tables)
        if (!exec(q, createTableStatement(to, t)))
            return failed(QStringLiteral("Creating table %1 failed: ").arg(t.name));

    const QList<TableDef> dictionary = dictionaryTables();
    // Holds pointers into `dictionary` and m_tables, so neither list may change while `order` is
    // in use. The flag says whether row identifiers go over: not for the dictionary's tables, but
    // for the firm's.
    QList<std::pair<const TableDef*, bool>> order;
    for (const TableDef& t : dictionary) order.append({&t, false});
    for (const TableDef& t : m_tables) order.append({&t, true});
    for (const auto& [table, withRowId] : order) {
        if (stopRequested()) {
            m_stopped = true;
            return failed(QString());
        }
        const std::optional<qint64> rows = copyRows(*table, withRowId);
        if (!rows)
            return failed(QString());
        // The dictionary's five tables count as well, so a firm with 20 tables reports 25. The
        // callback is told of them too.
        ++m_result.tables;
        m_result.rows += *rows;
        if (m_request.tableCopied)
            m_request.tableCopied(table->name, *rows);
    }
    // Indexes after the rows: each is built once instead of row by row, and a unique one
    // that the rows break says so here.
    for (const TableDef& t : m_tables) {
        // The error message pairs statement and index by position, so createIndexStatements has to
        // return one statement for each entry of t.indexes, in the same order.
        const QStringList indexes = createIndexStatements(t);
        for (int i = 0; i < indexes.size(); ++i)
            if (!exec(q, indexes[i]))
                return failed(QStringLiteral("Creating index %1 of %2 failed: ")
                                  .arg(t.indexes[i].name, t.name));
    }
    if (to.backend() == Backend::Postgres) {
        // New rows are numbered on from the highest row identifier that came over.
        for (const TableDef& t : m_tables) {
            QSqlQuery s(m_target->db());
            // Rows inserted with explicit identifiers do not advance the sequence. With 41 as the
            // highest, the next new row gets 42; without this step it could collide with a copied
            // one. An empty table yields no row through HAVING, and its sequence stays at its
            // start. pg_get_serial_sequence parses the table as an identifier, hence the quotes,
            // but takes the column name literally. The comma expression binds both values only
            // after a successful prepare.
            if (!s.prepare(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), max(%1)) "
                                          "FROM %2 HAVING max(%1) IS NOT NULL")
                               .arg(to.rowId(), quoteIdentifier(t.name))) ||
                (s.addBindValue(quoteIdentifier(t.name)), s.addBindValue(to.rowId()), !s.exec())) {
                m_failure = s.lastError().text();
                return failed(QStringLiteral("Numbering the new rows of %1 failed: ").arg(t.name));
            }
        }
    }
    // Compared before COMMIT, while a difference can still be undone by a rollback.
    QList<TableDef> all = dictionary;
    all += m_tables;
    if (auto differ = compareCounts(all)) {
        // Rolled back directly instead of through `failed`, because compareCounts has already
        // built the complete result.
        q.exec(QStringLiteral("ROLLBACK"));
        return differ;
    }
    // A server answers COMMIT of a transaction that a failed statement aborted by rolling it
    // back without an error: that must not pass for a stored copy.
    if (to.transactionAborted(m_target->db())) {
        m_failure = QStringLiteral("the server had rolled it back.");
        return failed(QStringLiteral("Storing the copy failed: "));
    }
    if (!exec(q, QStringLiteral("COMMIT")))
        return failed(QStringLiteral("Storing the copy failed: "));
    return std::nullopt;
}

// A rollback loses nothing, as the source was only read; it just gives up the lock or the
// snapshot. Without an open guard the call does nothing.
void Move::endSourceGuard() {
    if (!m_guarded)
        return;
    QSqlQuery(m_source.database()).exec(QStringLiteral("ROLLBACK"));
    m_guarded = false;
}

// Needed once the copy has been committed, when closing the connection no longer undoes it. The
// drops share one transaction, so either the tables all go or they all stay. After a failed
// statement `ok` keeps the remaining ones from being sent.
bool Move::clearServerTarget() {
    if (!m_target)
        return true;
    QSqlQuery q(m_target->db());
    bool ok = q.exec(QStringLiteral("BEGIN"));
    QList<TableDef> all = dictionaryTables();
    all += m_tables;
    for (const TableDef& t : all)
        ok = ok && q.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(t.name)));
    ok = ok && q.exec(QStringLiteral("COMMIT"));
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK"));
    return ok;
}

// QSaveFile writes to a temporary file and renames it on commit, so a half-written text never
// appears under the incoming name. open, write and commit must each succeed.
std::optional<MoveResult> Move::writeIncomingServerFile() {
    const QString incoming = path(incomingName());
    QSaveFile out(incoming);
    if (!out.open(QIODevice::WriteOnly) || out.write(serverFileText(m_conninfo)) < 0 ||
        !out.commit())
        return refuse(MoveStatus::Failed,
                      QStringLiteral("%1 cannot be written (%2); nothing was moved.")
                          .arg(QDir::toNativeSeparators(incoming), out.errorString()));
    return std::nullopt;
}

// The copy is already committed on the server here, so giving up means dropping its tables as well
// as the incoming file. The target connection stays open through the swap for that purpose.
MoveResult Move::switchToServer() {
    const QString live = m_location.file;
    const QString incoming = path(incomingName());
    auto undo = [&](MoveStatus status, const QString& why) {
        QFile::remove(incoming);
        QString message = why + QStringLiteral(" The firm stays on its file.");
        if (!clearServerTarget())
            message += QStringLiteral(
                           " The copy could not be removed from the server database %1; drop "
                           "its tables before trying again.")
                           .arg(m_conninfo);
        return refuse(status, message);
    };
    // The last connection to close takes the journal into the file and removes it, so the
    // file moved aside is whole by itself; a journal still there means that another
    // program opened the firm meanwhile.
    endSourceGuard();
    // Must follow the end of the guard and come before the look at the journal, which goes only
    // with the last connection.
    m_source.disconnect();
    if (QFileInfo::exists(live + QStringLiteral("-wal")))
        return undo(MoveStatus::InUse,
                    QStringLiteral("Another program opened the firm's database during the move; "
                                   "nothing was switched. Close it, then try again."));
    // The "-shm" file is just an index to the journal. Without a journal it has no use, and left
    // in place it would lie beside the text file that now takes the live name.
    QFile::remove(live + QStringLiteral("-shm"));
    return swap(live, incoming, backupName(m_dir, Backend::Postgres), undo);
}

// The server was only read, so giving up means just deleting the new file. After a successful
// switch the server's tables remain, and the backup file still names them.
MoveResult Move::switchToFile() {
    const QString live = m_location.file;
    const QString incoming = path(incomingName());
    auto undo = [&](MoveStatus status, const QString& why) {
        removeSqliteFile(incoming);
        return refuse(status, why + QStringLiteral(" The firm stays on the server."));
    };
    // Closing takes the journal into the new file: it is whole by itself.
    m_target.reset();
    // Asked over the source connection, so it has to come before the disconnect. A session that
    // came in after the snapshot may have written rows the copy lacks, so finding one ends the
    // move.
    if (auto others = otherServerSessions(m_source.database(),
                                          QStringLiteral(" during the move; nothing was switched")))
        return undo(others->status, others->message);
    endSourceGuard();
    m_source.disconnect();
    return swap(live, incoming, backupName(m_dir, Backend::Sqlite), undo);
}

// The old LEDGERWELL.add becomes `backup` and `incoming` takes its place; should the second
// step fail, the first is undone.
MoveResult Move::swap(const QString& live, const QString& incoming, const QString& backup,
                      const std::function<MoveResult(MoveStatus, const QString&)>& undo) {
    // Building this result already runs the caller's `undo`, which deletes the incoming file and,
    // towards a server, drops the copied tables.
    const auto cannotRename = [&undo](const QString& from, const QString& to) {
        return undo(MoveStatus::Failed,
                    QStringLiteral("%1 cannot be renamed to %2.")
                        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
    };
    // The live file has to move away first, because QFile::rename does not replace an existing
    // file.
    if (!QFile::rename(live, backup))
        return cannotRename(live, backup);
    if (!QFile::rename(incoming, live)) {
        // Gives the firm its LEDGERWELL.add back before `undo` clears away the rest.
        QFile::rename(backup, live);
        return cannotRename(incoming, live);
    }
    // The one place that sets the status to Moved; the counts gathered by copy() go out in the
    // same result.
    m_result.backupFile = backup;
    m_result.status = MoveStatus::Moved;
    return m_result;
}

// Can be called at whatever stage a step failed: a missing target, guard or incoming file is
// simply passed over. moveDatabase also uses it when an exception ends the move.
void Move::abandon() {
    endSourceGuard();
    if (m_request.to == Backend::Sqlite) {
        // Closes the file before deleting it; the transaction still open in it, if there is one,
        // ends with the connection.
        m_target.reset();
        removeSqliteFile(path(incomingName()));
    } else {
        // An uncommitted copy goes with its connection.
        m_target.reset();
        QFile::remove(path(incomingName()));
    }
}

// The order goes from cheap to costly: the request, the target and the right to write in the data
// directory are tested before the firm is opened for exclusive use and copied.
MoveResult Move::run() {
    if (auto refused = checkRequest())
        return *refused;
    if (auto refused = openTarget()) {
        abandon();
        return *refused;
    }
    if (m_request.to == Backend::Postgres) {
        if (auto refused = writeIncomingServerFile()) {
            abandon();
            return *refused;
        }
    }
    if (auto refused = openSource()) {
        abandon();
        return *refused;
    }
    if (auto failed = copy()) {
        abandon();
        // A stop already says that nothing was moved, so only a failure gets the reassurance
        // appended.
        if (failed->status == MoveStatus::Failed)
            failed->message += m_request.to == Backend::Postgres
                                   ? QStringLiteral(
                                         "\nNothing was moved: the firm stays on its "
                                         "file and the server database is as it was.")
                                   : QStringLiteral(
                                         "\nNothing was moved: the firm stays on the "
                                         "server.");
        return *failed;
    }
    // No abandon() follows here, as each switch clears up after itself through its own `undo`.
    return m_request.to == Backend::Postgres ? switchToServer() : switchToFile();
}

}  // namespace

// Turns exceptions, including those thrown by the request's callbacks, into a Failed result, so
// callers have only the status to look at. That result starts fresh and carries no counts from the
// broken run.
MoveResult moveDatabase(const MoveRequest& request) {
    Move move(request);
    try {
        return move.run();
    } catch (const std::exception& e) {
        move.abandon();
        MoveResult r;
        r.status = MoveStatus::Failed;
        r.message = errorText(e);
        return r;
    }
}

}  // namespace orva::lw
