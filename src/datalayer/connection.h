#pragma once
// The connection to a firm's Ledgerwell database, and the data dictionary.

#include "datalayer/schema.h"
#include "datalayer/sqldialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

namespace orva {
class SharedFileLock;
}

namespace orva::lw {

class StatementCache;

class TmdnConnection {
public:
    TmdnConnection();
    virtual ~TmdnConnection();
    TmdnConnection(const TmdnConnection&) = delete;
    TmdnConnection& operator=(const TmdnConnection&) = delete;

    // The data directory (with or without a trailing separator) that holds LEDGERWELL.add.
    void setConnectPath(const QString& directory);
    QString connectPath() const { return m_path; }
    void setUsername(const QString& name) { m_user = name; }
    void setPassword(const QString& password) { m_password = password; }
    // The password of the system account "adssys" (a program setting).
    void setSystemAccountPassword(const QString& password) { m_systemPassword = password; }

    // Connecting opens LEDGERWELL.add (or the server database it names; see
    // datalocation.h), checks that it is a Ledgerwell dictionary and that
    // the user and password match a dictionary user (as "adssys", the system-account
    // password). Failures raise DatabaseError after FilterAdsError (with the dictionary
    // file's path) has seen them: 5004 no dictionary, 7074/7077 damaged dictionary (with
    // the restore-from-backup message), 7078 wrong user or password.
    virtual void setConnected(bool connected);
    void connect() { setConnected(true); }
    void disconnect() { setConnected(false); }
    bool isConnected() const;

    // Upper-case names of the dictionary's tables (the embedded backend has no views).
    virtual QStringList tableNames() const;
    // A table's definition as the dictionary records it; null when it lists no such table.
    const TableDef* tableDef(const QString& table) const;
    // The dictionary's user-defined property text.
    QString userProperty() const;

    QSqlDatabase database() const;
    // Prepared statements of this connection, kept until it disconnects.
    StatementCache& statements();
    // The SQL of the backend the data directory names (SQLite until connected).
    const SqlDialect& dialect() const { return *m_dialect; }

    // The database write lock, held from an edit to its post or cancel. The outermost call
    // starts the transaction (on SQLite it takes the lock on the whole file; on a server
    // an edit locks just its record); a nested call is a savepoint inside it, so a nested
    // rollback undoes only what was written since its begin, and nothing is stored before
    // the outermost commit. `failFast` gives up at once with 5035 when another process
    // holds the lock (the record-lock wait retries); otherwise waits up to a few seconds.
    // A failed nested commit leaves its level open for the caller's rollbackWrite; a failed
    // outermost commit is rolled back and ends the write.
    void beginWrite(bool failFast);
    void commitWrite();
    void rollbackWrite();
    // Rolls back every level from `depth` (1: the outermost) up.
    void rollbackWriteTo(int depth);
    bool inWrite() const { return m_writeDepth > 0; }
    int writeDepth() const { return m_writeDepth; }
    // True when the backend dropped the pending transaction after a failed write (no space,
    // I/O error, a lost server connection) although levels are still open; nested begins
    // and commits then raise.
    bool transactionLost() const;
    // Raises (a storage failure) when the transaction was lost.
    void requireLiveTransaction() const;

    // Where the backend locks single records (read for update) instead of the whole
    // database, an edit waits only briefly for another session's record lock: on while
    // the record is read for the edit, off again after it.
    void waitBrieflyForRecords(bool brief);
    // Who holds the lock on a table's record, as the server knows the other session (its
    // program and host, user, address); empty where the backend cannot tell.
    QString recordLockHolder(const QString& table, qint64 rowid) const;

    // Exclusive use: true when no other connection, in any process (on a server: on any
    // workstation), has the database open. Held until releaseExclusive() or disconnect.
    bool acquireExclusive();
    void releaseExclusive();
    bool isExclusive() const { return m_exclusive; }

    // Adds an index (name, ";"-separated fields) to a table and records it in the dictionary.
    void addIndex(const QString& table, const QString& index, const QString& fields);

protected:
    void requireConnected() const;

private:
    void openDatabase(const QString& file);
    void loadDictionary();
    void checkLogin(const QString& user, const QString& password);
    // Runs one of the dialect's use-lock statements; its answer.
    bool runUseLock(const QString& sql);

    QString m_path;
    QString m_user;
    QString m_password;
    QString m_systemPassword = QStringLiteral("Pxw_Kon");
    QString m_connectionName;
    const SqlDialect* m_dialect = &sqliteDialect();
    int m_writeDepth = 0;
    bool m_exclusive = false;
    std::unique_ptr<SharedFileLock> m_sessionLock;
    std::unique_ptr<StatementCache> m_statements;
    QHash<QString, TableDef> m_tables;  // by upper-case name
    QString m_userProperty;
};

// The data dictionary itself: always connects as the system account.
class TmdnDictionary : public TmdnConnection {
public:
    void setConnected(bool connected) override;
    // The *p*, *v*, *e* or *t* entry (kind 0 to 3) of the user-defined property; empty on
    // any error.
    QString CustomPropertyEntry(int kind) const;
};

// The text after `marker` up to the next "*" (or the end), trimmed; empty without marker.
QString customPropertyEntry(const QString& property, const QString& marker);

}  // namespace orva::lw
