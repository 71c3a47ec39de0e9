#pragma once
// Faults made to happen inside a firm database, for the tests of what the import makes of
// them, in the SQL of the connection's backend. Each is the backend's own way of failing:
// SQLite's triggers and pragmas, a server's trigger functions, error codes and read-only
// transactions. What is backend-specific about the tests' faults is all here.

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/query.h"
#include "datalayer/sqldialect.h"

#include <QString>
#include <QStringList>

namespace orva::test {

namespace fault_detail {
inline bool onServer(lw::TmdnConnection& connection) {
    connection.setConnected(true);
    return connection.dialect().backend() == lw::Backend::Postgres;
}

inline void run(lw::TmdnConnection& connection, const QStringList& statements) {
    for (const QString& sql : statements) {
        lw::TmdnQuery q(&connection);
        q.setSql(sql);
        q.execute();
    }
}

// A server-side trigger on `table` that runs `body` (PL/pgSQL) for each row `event` starts
// and `when` (a condition on NEW, or empty) admits.
inline QStringList serverTrigger(const QString& name, const QString& event, const QString& table,
                                 const QString& when, const QString& body) {
    return {QStringLiteral("CREATE OR REPLACE FUNCTION %1_fault() RETURNS trigger LANGUAGE "
                           "plpgsql AS $fault$ BEGIN %2 END $fault$")
                .arg(name, body),
            QStringLiteral("CREATE TRIGGER %1 %2 ON %3 FOR EACH ROW %4 EXECUTE FUNCTION %1_fault()")
                .arg(name, event, lw::quoteIdentifier(table),
                     when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when))};
}

inline QStringList dropServerTrigger(const QString& name, const QString& table) {
    return {QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(name, lw::quoteIdentifier(table)),
            QStringLiteral("DROP FUNCTION IF EXISTS %1_fault()").arg(name)};
}
}  // namespace fault_detail

// Writes to `table` that `event` ("BEFORE INSERT", "AFTER UPDATE OF Column") starts, for the
// rows `when` (a condition on NEW; empty: every row) admits, fail with "injected failure": a
// refusal of what is written, as a constraint would refuse it, not a failure to store.
inline void injectFailure(lw::TmdnConnection& connection, const QString& name, const QString& event,
                          const QString& table, const QString& when = {}) {
    if (fault_detail::onServer(connection)) {
        fault_detail::run(connection, fault_detail::serverTrigger(
                                          name, event, table, when,
                                          QStringLiteral("RAISE EXCEPTION 'injected failure';")));
        return;
    }
    fault_detail::run(
        connection,
        {QStringLiteral("CREATE TRIGGER %1 %2 ON %3 %4 BEGIN SELECT RAISE(ABORT, 'injected "
                        "failure'); END")
             .arg(name, event, lw::quoteIdentifier(table),
                  when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when)});
}

inline void removeFailure(lw::TmdnConnection& connection, const QString& name,
                          const QString& table) {
    if (fault_detail::onServer(connection))
        fault_detail::run(connection, fault_detail::dropServerTrigger(name, table));
    else
        fault_detail::run(connection, {QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name)});
}

// The database can take no more data. SQLite's file may not grow by another page, so any
// write that needs one fails with SQLITE_FULL; a server answers every row written to `table`
// as it does when its disk is full (SQLSTATE 53100), since its own files cannot be capped
// from a session.
inline void refuseGrowth(lw::TmdnConnection& connection, const QString& table) {
    if (fault_detail::onServer(connection)) {
        fault_detail::run(
            connection,
            fault_detail::serverTrigger(
                QStringLiteral("disk_full"), QStringLiteral("BEFORE INSERT OR UPDATE"), table, {},
                QStringLiteral("RAISE EXCEPTION 'could not extend file: disk full' USING ERRCODE = "
                               "'disk_full';")));
        return;
    }
    const QString pages =
        lw::TmdnQuery::scalar(&connection, QStringLiteral("PRAGMA page_count")).toString();
    fault_detail::run(connection, {QStringLiteral("PRAGMA max_page_count = ") + pages});
}

inline void allowGrowth(lw::TmdnConnection& connection, const QString& table) {
    if (fault_detail::onServer(connection))
        fault_detail::run(connection,
                          fault_detail::dropServerTrigger(QStringLiteral("disk_full"), table));
    else
        fault_detail::run(connection, {QStringLiteral("PRAGMA max_page_count = 1073741823")});
}

// The connection may read but no longer write: SQLite's query_only, a server's read-only
// transactions (SQLSTATE 25006 on the first write).
inline void setReadOnly(lw::TmdnConnection& connection, bool readOnly) {
    if (fault_detail::onServer(connection))
        fault_detail::run(connection,
                          {QStringLiteral("SET default_transaction_read_only = %1")
                               .arg(readOnly ? QStringLiteral("on") : QStringLiteral("off"))});
    else
        fault_detail::run(connection,
                          {QStringLiteral("PRAGMA query_only = %1").arg(readOnly ? 1 : 0)});
}

// A row of `table` that `when` admits makes the commit of the transaction that wrote it fail:
// the row adds one to a table whose deferred foreign key it breaks, checked only at the
// commit. Both backends check such keys the same way.
inline void breakCommitsWhen(lw::TmdnConnection& connection, const QString& table,
                             const QString& when) {
    const QStringList tables{
        QStringLiteral("CREATE TABLE fault_kept (id INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TABLE fault_refers (id INTEGER REFERENCES fault_kept (id) "
                       "DEFERRABLE INITIALLY DEFERRED)")};
    if (fault_detail::onServer(connection)) {
        fault_detail::run(connection, tables);
        fault_detail::run(connection, fault_detail::serverTrigger(
                                          QStringLiteral("breaks_commit"),
                                          QStringLiteral("AFTER INSERT"), table, when,
                                          QStringLiteral("INSERT INTO fault_refers VALUES (1); "
                                                         "RETURN NEW;")));
        return;
    }
    // SQLite checks foreign keys only where the connection asks for it.
    fault_detail::run(connection, QStringList{QStringLiteral("PRAGMA foreign_keys = ON")} + tables);
    fault_detail::run(connection,
                      {QStringLiteral("CREATE TRIGGER breaks_commit AFTER INSERT ON %1 WHEN %2 "
                                      "BEGIN INSERT INTO fault_refers VALUES (1); END")
                           .arg(lw::quoteIdentifier(table), when)});
}

inline void mendCommits(lw::TmdnConnection& connection, const QString& table) {
    if (fault_detail::onServer(connection))
        fault_detail::run(connection,
                          fault_detail::dropServerTrigger(QStringLiteral("breaks_commit"), table));
    else
        fault_detail::run(connection, {QStringLiteral("DROP TRIGGER IF EXISTS breaks_commit")});
}

}  // namespace orva::test
