#include "datalayer/connection.h"

#include "datalayer/datadir.h"
#include "datalayer/datalocation.h"
#include "datalayer/dberror.h"
#include "datalayer/dictinfo.h"
#include "datalayer/serverpasswords.h"
#include "datalayer/statementcache.h"
#include "platform/dirs.h"
#include "platform/filelock.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

namespace orva::lw {

namespace {
// Statements outside an edit wait this long for another process's write to finish.
constexpr int kBusyWaitMs = 10000;
// An edit rides over another process's brief writes (a key drawn, a row appended) without
// reporting a lock; only a record held longer is the other user's lock.
constexpr int kEditLockWaitMs = 200;
// How long exclusive use of a server database waits for the shares of sessions that are
// ending (a disconnect is finished on the server a moment after the client has left).
constexpr int kExclusiveUseWaitMs = 2000;

QString dictionaryPath(const QString& dir) {
    return QDir(dir).filePath(dictionaryFileName());
}

QString savepointName(int level) {
    return QStringLiteral("lw_write_%1").arg(level);
}

// How this session shows up in the server's list of sessions, and so in another
// workstation's lock message: the program and the host it runs on.
QString applicationName() {
    QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (program.isEmpty())
        program = QStringLiteral("OrvaAdmin");
    QByteArray name = (program + QStringLiteral(" on ") + QSysInfo::machineHostName()).toUtf8();
    // The server keeps 63 bytes; cut at a character boundary.
    while (name.size() > 63) name = QString::fromUtf8(name).chopped(1).toUtf8();
    return QString::fromUtf8(name);
}

// Another server session as a lock message names it: "PROGRAM on HOST (user U, from H)".
QString sessionText(const QString& program, const QString& user, const QString& clientHostname,
                    const QString& clientAddress) {
    QStringList details;
    if (!user.isEmpty())
        details << QStringLiteral("user %1").arg(user);
    const QString host = clientHostname.isEmpty() ? clientAddress : clientHostname;
    if (!host.isEmpty())
        details << QStringLiteral("from %1").arg(host);
    QString owner = program.isEmpty() ? QStringLiteral("another session") : program;
    if (!details.isEmpty())
        owner += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + u')';
    return owner;
}

DatabaseError lostTransactionError() {
    // Only a failed write (no space, I/O, lock, a dropped server connection) loses a
    // transaction.
    DatabaseError error(err::kGeneral,
                        QStringLiteral("The database rolled the pending changes back after a "
                                       "failed write."),
                        SQLITE_ABORT);
    error.markStorageFailure();
    return error;
}

// A data directory as the commands that set its server password take it.
QString commandLineDirectory(const QString& dataDir) {
    return QDir::toNativeSeparators(QDir::cleanPath(dataDir));
}

// What this user's settings hold for a server database: its key (when libpq cannot resolve
// the connection string there is none; opening then says why) and the stored password, if
// any.
struct ServerLogin {
    bool resolved = false;
    ServerKey server;
    QString password;
};

ServerLogin storedServerLogin(const QString& conninfo, const QString& dataDir) {
    ServerLogin login;
    QString unused;
    login.resolved = resolveServerKey(conninfo, &login.server, &unused);
    if (!login.resolved)
        return login;
    ServerPasswordStore store(settingsDirectoryPath());
    if (store.find(login.server, &login.password) == ServerPasswordStore::Lookup::Failed)
        throw DatabaseError(
            err::kNoDictionary,
            QStringLiteral("The password stored for the server database %1 "
                           "cannot be used: %2.\nSet it again with "
                           "'orvaadmin-cli database password %3'.")
                .arg(login.server.describe(), store.errorString(), commandLineDirectory(dataDir)));
    return login;
}

// libpq's own words for a refused login name the host and role, never the password; the
// message around them says where the password came from and where to put the right one.
// Only the client library's and an English-speaking server's words tell a refused password
// from other failures; anything else still names the server database.
DatabaseError serverOpenError(const ServerLogin& login, const QString& dataDir,
                              const QString& why) {
    const QString dir = commandLineDirectory(dataDir);
    if (!login.resolved)
        return DatabaseError(
            err::kNoDictionary,
            QStringLiteral("The server database of %1 cannot be opened: %2").arg(dir, why));
    const QString server = login.server.describe();
    QString text;
    if (!login.password.isEmpty() && why.contains(QStringLiteral("password authentication"))) {
        text = QStringLiteral(
                   "The server database %1 did not accept the password stored for it in this "
                   "user's settings: %2\nSet the right one with 'orvaadmin-cli database password "
                   "%3', or remove it with 'orvaadmin-cli database password --clear %3' to use "
                   "~/.pgpass.")
                   .arg(server, why, dir);
    } else if (!login.password.isEmpty()) {
        text = QStringLiteral(
                   "The server database %1 cannot be opened with the password stored for it in "
                   "this user's settings: %2")
                   .arg(server, why);
    } else if (why.contains(QStringLiteral("no password supplied"))) {
        text = QStringLiteral(
                   "The server database %1 asks for a password, and none is stored for it: set "
                   "it with 'orvaadmin-cli database password %2', or put it in ~/.pgpass (or the "
                   "file PGPASSFILE names).")
                   .arg(server, dir);
    } else {
        text = QStringLiteral("The server database %1 cannot be opened: %2").arg(server, why);
    }
    return DatabaseError(err::kNoDictionary, text);
}

}  // namespace

QString customPropertyEntry(const QString& property, const QString& marker) {
    const qsizetype at = property.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype end = property.indexOf(u'*', start);
    return property.mid(start, end < 0 ? -1 : end - start).trimmed();
}

TmdnConnection::TmdnConnection()
    : m_connectionName(QStringLiteral("lw-") + QUuid::createUuid().toString(QUuid::Id128)) {}

TmdnConnection::~TmdnConnection() {
    try {
        setConnected(false);
    } catch (...) {
    }
}

void TmdnConnection::setConnectPath(const QString& directory) {
    m_path = directory;
    if (!m_path.isEmpty() && !m_path.endsWith(u'/'))
        m_path += u'/';
}

bool TmdnConnection::isConnected() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase TmdnConnection::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

StatementCache& TmdnConnection::statements() {
    requireConnected();
    if (!m_statements)
        m_statements =
            std::make_unique<StatementCache>(database(), m_dialect->streamsRowsBesideOthers());
    return *m_statements;
}

void TmdnConnection::requireConnected() const {
    if (!isConnected())
        throw DatabaseError(err::kGeneral, QStringLiteral("The database is not connected."));
}

void TmdnConnection::setConnected(bool connected) {
    if (connected == isConnected())
        return;
    if (!connected) {
        if (m_writeDepth > 0) {
            QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
            m_writeDepth = 0;
        }
        m_exclusive = false;
        m_sessionLock.reset();
        m_statements.reset();
        {
            QSqlDatabase db = database();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        m_tables.clear();
        return;
    }

    const QString file = dictionaryPath(m_path);
    try {
        openDatabase(file);
    } catch (DatabaseError& e) {
        if (FilterAdsError(e, file))
            return;
        throw;
    }
}

void TmdnConnection::openDatabase(const QString& file) {
    const DatabaseLocation location = locateDatabase(m_path);
    m_dialect = &dialectFor(location.backend);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
        if (location.backend == Backend::Postgres) {
            // The whole connection string goes in as options; the name comes last so that
            // it is always this program's.
            db.setConnectOptions(location.conninfo + QStringLiteral(" application_name=") +
                                 conninfoQuote(applicationName()));
        } else {
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs));
        }
        ServerLogin login;
        if (location.backend == Backend::Postgres) {
            try {
                login = storedServerLogin(location.conninfo, m_path);
            } catch (...) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(m_connectionName);
                throw;
            }
            if (!login.password.isEmpty())
                db.setPassword(login.password);
        }
        const bool opened = db.open() && (location.backend == Backend::Sqlite ||
                                          QSqlQuery(db).exec(m_dialect->lockWait(kBusyWaitMs)));
        if (!opened) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            if (location.backend == Backend::Postgres)
                throw serverOpenError(login, m_path, why);
            throw DatabaseError(
                err::kNoDictionary,
                QStringLiteral("The data dictionary %1 cannot be opened: %2").arg(file, why));
        }
    }
    try {
        loadDictionary();
        checkLogin(m_user, m_password);
    } catch (...) {
        {
            QSqlDatabase db = database();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        m_tables.clear();
        throw;
    }
    if (m_dialect->trySharedUse().isEmpty()) {
        m_sessionLock = std::make_unique<SharedFileLock>();
        m_sessionLock->lockShared(file + QStringLiteral(".lck"));
    } else {
        // Like the file lock: connecting waits for no one.
        QSqlQuery(database()).exec(m_dialect->trySharedUse());
    }
}

bool TmdnConnection::runUseLock(const QString& sql) {
    QSqlQuery q(database());
    return q.exec(sql) && q.next() && q.value(0).toBool();
}

void TmdnConnection::loadDictionary() {
    QSqlQuery q(database());
    const QString file = dictionaryPath(m_path);
    const QStringList dictionaryTables{QStringLiteral("dd_tables"), QStringLiteral("dd_columns"),
                                       QStringLiteral("dd_indexes"),
                                       QStringLiteral("dd_properties"), QStringLiteral("dd_users")};
    // A file that SQLite cannot read at all is not a dictionary.
    q.prepare(m_dialect->existingTablesQuery(dictionaryTables.size()));
    for (const QString& t : dictionaryTables) q.addBindValue(t);
    if (!q.exec())
        throw DatabaseError(err::kCorruptDictionary,
                            QStringLiteral("%1 is not a Ledgerwell data dictionary: %2")
                                .arg(file, q.lastError().text()));
    int found = 0;
    while (q.next()) ++found;
    if (found != 5)
        throw DatabaseError(err::kCorruptDictionary,
                            QStringLiteral("%1 is not a Ledgerwell data dictionary.").arg(file));

    m_tables.clear();
    auto fail = [&](const QSqlQuery& query) {
        return DatabaseError(err::kDictionaryDamaged,
                             QStringLiteral("The data dictionary %1 is damaged: %2")
                                 .arg(file, query.lastError().text()));
    };
    if (!q.exec(QStringLiteral("SELECT name FROM dd_tables")))
        throw fail(q);
    while (q.next())
        m_tables.insert(q.value(0).toString().toUpper(), TableDef{q.value(0).toString(), {}, {}});
    if (!q.exec(QStringLiteral("SELECT table_name, name, type, length FROM dd_columns ORDER BY "
                               "table_name, position")))
        throw fail(q);
    while (q.next()) {
        auto it = m_tables.find(q.value(0).toString().toUpper());
        LogicalType type;
        if (it == m_tables.end() || !logicalTypeFromName(q.value(2).toString(), &type))
            throw DatabaseError(err::kDictionaryDamaged,
                                QStringLiteral("The data dictionary %1 is damaged: column %2.%3")
                                    .arg(file, q.value(0).toString(), q.value(1).toString()));
        it->columns.append({q.value(1).toString(), type, q.value(3).toInt()});
    }
    if (!q.exec(QStringLiteral("SELECT table_name, name, fields, is_unique FROM dd_indexes")))
        throw fail(q);
    while (q.next()) {
        auto it = m_tables.find(q.value(0).toString().toUpper());
        if (it != m_tables.end())
            it->indexes.append({q.value(1).toString(), q.value(2).toString(), q.value(3).toBool()});
    }
    if (!q.exec(QStringLiteral("SELECT value FROM dd_properties WHERE name='UserDefined'")))
        throw fail(q);
    m_userProperty = q.next() ? q.value(0).toString() : QString();
}

void TmdnConnection::checkLogin(const QString& user, const QString& password) {
    const QString effective = user == QStringLiteral("adssys") ? m_systemPassword : password;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT salt, hash FROM dd_users WHERE name = ?"));
    q.addBindValue(user);
    if (!q.exec())
        throw DatabaseError(err::kDictionaryDamaged, q.lastError().text());
    if (!q.next() || passwordHash(q.value(0).toByteArray(), effective) != q.value(1).toByteArray())
        throw DatabaseError(err::kInvalidLogin,
                            QStringLiteral("The user name or password for %1 is not valid.")
                                .arg(dictionaryPath(m_path)));
}

QStringList TmdnConnection::tableNames() const {
    requireConnected();
    QStringList names;
    for (const TableDef& t : m_tables) names << t.name.toUpper();
    names.sort();
    return names;
}

const TableDef* TmdnConnection::tableDef(const QString& table) const {
    auto it = m_tables.constFind(table.toUpper());
    return it == m_tables.constEnd() ? nullptr : &*it;
}

QString TmdnConnection::userProperty() const {
    requireConnected();
    return m_userProperty;
}

void TmdnConnection::beginWrite(bool failFast) {
    requireConnected();
    if (m_writeDepth > 0) {
        // A nested write is a savepoint, so that its own rollback undoes exactly its part
        // and the outermost level decides what is kept.
        requireLiveTransaction();
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("SAVEPOINT %1").arg(savepointName(m_writeDepth))))
            throw DatabaseError::fromSql(q.lastError(),
                                         QStringLiteral("Starting a nested write failed: "));
        ++m_writeDepth;
        return;
    }
    QSqlQuery q(database());
    // Where the write takes the whole database, an edit's short wait applies here; where
    // it takes single records, to reading the record (lockedRead).
    const bool waitShort = failFast && m_dialect->writeLocksDatabase();
    if (waitShort)
        q.exec(m_dialect->lockWait(kEditLockWaitMs));
    const bool ok = q.exec(m_dialect->beginWrite());
    const QSqlError e = q.lastError();
    if (waitShort)
        q.exec(m_dialect->lockWait(kBusyWaitMs));
    if (!ok) {
        DatabaseError error = DatabaseError::fromSql(e);
        if (error.errorNumber() == err::kRecordLocked)
            error.setMessage(QStringLiteral("The record is locked by another user."));
        throw error;
    }
    m_writeDepth = 1;
}

void TmdnConnection::commitWrite() {
    if (m_writeDepth == 0)
        return;
    QSqlQuery q(database());
    if (m_writeDepth > 1) {
        // On failure a nested level stays open: the caller's rollbackWrite (or cancel)
        // closes it.
        requireLiveTransaction();
        if (!q.exec(QStringLiteral("RELEASE %1").arg(savepointName(m_writeDepth - 1))))
            throw DatabaseError::fromSql(q.lastError(), QStringLiteral("Saving failed: "));
        --m_writeDepth;
        return;
    }
    // The outermost level ends here, stored or not; a later rollbackWrite finds nothing.
    const bool lost = transactionLost();
    m_writeDepth = 0;
    if (lost)
        throw lostTransactionError();
    // A server answers COMMIT of an aborted transaction by rolling it back, without an
    // error: that must not pass for stored.
    if (m_dialect->transactionAborted(database())) {
        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
        throw lostTransactionError();
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const DatabaseError error =
            DatabaseError::fromSql(q.lastError(), QStringLiteral("Saving failed: "));
        // Nothing of this write may reach the file later through another statement.
        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
        throw error;
    }
}

void TmdnConnection::rollbackWrite() {
    if (m_writeDepth == 0)
        return;
    // After a failed statement SQLite may have rolled the whole transaction back itself;
    // then there is nothing left to undo at any level.
    if (!transactionLost()) {
        QSqlQuery q(database());
        if (m_writeDepth > 1) {
            const QString name = savepointName(m_writeDepth - 1);
            q.exec(QStringLiteral("ROLLBACK TO %1").arg(name));
            q.exec(QStringLiteral("RELEASE %1").arg(name));
        } else {
            q.exec(QStringLiteral("ROLLBACK"));
        }
    }
    --m_writeDepth;
}

void TmdnConnection::rollbackWriteTo(int depth) {
    while (m_writeDepth >= depth && m_writeDepth > 0) rollbackWrite();
}

bool TmdnConnection::transactionLost() const {
    if (m_writeDepth == 0 || !isConnected())
        return false;
    return m_dialect->transactionLost(database());
}

void TmdnConnection::requireLiveTransaction() const {
    if (transactionLost())
        throw lostTransactionError();
}

void TmdnConnection::waitBrieflyForRecords(bool brief) {
    if (m_dialect->writeLocksDatabase() || !isConnected())
        return;
    QSqlQuery q(database());
    q.exec(m_dialect->lockWait(brief ? kEditLockWaitMs : kBusyWaitMs));
}

QString TmdnConnection::recordLockHolder(const QString& table, qint64 rowid) const {
    if (m_dialect->backend() != Backend::Postgres || !isConnected())
        return {};
    // A record read for update carries the locking transaction in its xmax; the session
    // that holds that transaction holds its lock.
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT a.application_name, a.usename, a.client_hostname, "
                             "host(a.client_addr) FROM pg_locks l JOIN pg_stat_activity a ON "
                             "a.pid = l.pid WHERE l.locktype = 'transactionid' AND l.granted AND "
                             "l.pid <> pg_backend_pid() AND l.transactionid = (SELECT xmax FROM "
                             "%1 WHERE %2 = ?) LIMIT 1")
                  .arg(quoteIdentifier(table), m_dialect->rowId()));
    q.addBindValue(rowid);
    if (q.exec() && q.next())
        return sessionText(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString());
    // A lock taken inside a savepoint (each row of an import batch is one) carries the
    // savepoint's transaction, whose own lock the server drops when the savepoint is
    // released; the record stays locked until the whole transaction ends. The holder is then
    // among the sessions with row locks in the table (they hold the table for row changes)
    // whose transaction began no later than the lock's: named when it is the only one.
    q.prepare(QStringLiteral("SELECT DISTINCT a.pid, a.application_name, a.usename, "
                             "a.client_hostname, host(a.client_addr), age(a.backend_xid) >= "
                             "age(r.xmax) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = "
                             "l.pid CROSS JOIN (SELECT xmax FROM %1 WHERE %2 = ?) r WHERE "
                             "l.locktype = 'relation' AND l.granted AND l.relation = "
                             "to_regclass(?) AND l.mode IN ('RowShareLock', 'RowExclusiveLock') "
                             "AND l.pid <> pg_backend_pid() AND a.backend_xid IS NOT NULL")
                  .arg(quoteIdentifier(table), m_dialect->rowId()));
    q.addBindValue(rowid);
    q.addBindValue(quoteIdentifier(table));
    if (!q.exec())
        return {};
    QStringList holders;
    while (q.next())
        if (q.value(5).toBool())
            holders << sessionText(q.value(1).toString(), q.value(2).toString(),
                                   q.value(3).toString(), q.value(4).toString());
    return holders.size() == 1 ? holders.first() : QString();
}

bool TmdnConnection::acquireExclusive() {
    requireConnected();
    if (m_exclusive)
        return true;
    if (!m_dialect->tryExclusiveUse().isEmpty()) {
        QSqlQuery(database()).exec(m_dialect->lockWait(kExclusiveUseWaitMs));
        m_exclusive = runUseLock(m_dialect->tryExclusiveUse());
        QSqlQuery(database()).exec(m_dialect->lockWait(kBusyWaitMs));
    } else {
        m_exclusive = m_sessionLock && m_sessionLock->tryExclusive();
    }
    return m_exclusive;
}

void TmdnConnection::releaseExclusive() {
    if (m_exclusive && !m_dialect->endExclusiveUse().isEmpty() && isConnected())
        runUseLock(m_dialect->endExclusiveUse());
    else if (m_exclusive && m_sessionLock)
        m_sessionLock->backToShared();
    m_exclusive = false;
}

void TmdnConnection::addIndex(const QString& table, const QString& index, const QString& fields) {
    requireConnected();
    const TableDef* def = tableDef(table);
    if (!def)
        throw DatabaseError(err::kTableNotFound, QStringLiteral("Table %1 not found.").arg(table));
    QStringList cols;
    for (const QString& f : fields.split(u';', Qt::SkipEmptyParts)) {
        if (!def->column(f.trimmed()))
            throw DatabaseError(err::kFieldNotFound,
                                QStringLiteral("Column %1 not found in %2.").arg(f, table));
        cols << quoteIdentifier(f.trimmed());
    }
    beginWrite(false);
    QSqlQuery q(database());
    const bool ok =
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(quoteIdentifier(sqlIndexName(def->name, index)), quoteIdentifier(def->name),
                        cols.join(QStringLiteral(", ")))) &&
        q.prepare(QStringLiteral("DELETE FROM dd_indexes WHERE table_name = ? AND name = ?")) &&
        (q.addBindValue(def->name), q.addBindValue(index), q.exec()) &&
        q.prepare(QStringLiteral("INSERT INTO dd_indexes VALUES (?, ?, ?, 0)")) &&
        (q.addBindValue(def->name), q.addBindValue(index), q.addBindValue(fields), q.exec());
    if (!ok) {
        const DatabaseError error = DatabaseError::fromSql(q.lastError());
        rollbackWrite();
        throw error;
    }
    try {
        commitWrite();
    } catch (...) {
        rollbackWrite();
        throw;
    }
    QList<IndexDef>& indexes = m_tables[def->name.toUpper()].indexes;
    indexes.removeIf(
        [&](const IndexDef& i) { return i.name.compare(index, Qt::CaseInsensitive) == 0; });
    indexes.append({index, fields, false});
}

void TmdnDictionary::setConnected(bool connected) {
    if (connected)
        setUsername(QStringLiteral("adssys"));
    TmdnConnection::setConnected(connected);
}

QString TmdnDictionary::CustomPropertyEntry(int kind) const {
    static const char* const markers[] = {"*p*", "*v*", "*e*", "*t*"};
    if (kind < 0 || kind > 3 || !isConnected())
        return {};
    return customPropertyEntry(userProperty().left(3000), QLatin1String(markers[kind]));
}

}  // namespace orva::lw
