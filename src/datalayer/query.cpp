/*
 * Runs SQL with bound parameters through a statement borrowed from the connection and reads the
 * rows forward one at a time. open() and first() lead to run(), which executes the statement,
 * notes the column names and fetches the first row through advance(); next() then steps on. A
 * caller therefore sets the SQL and its parameters before opening, and checks eof() before reading
 * values. execute() takes a separate path that leaves this reading state alone.
 */
#include "datalayer/query.h"

#include "datalayer/dberror.h"
#include "datalayer/dictinfo.h"

#include <QSqlError>
#include <QSqlRecord>

namespace orva::lw {

TmdnQuery::TmdnQuery(TmdnConnection* connection) : m_connection(connection) {}
TmdnQuery::~TmdnQuery() = default;

// The filter and the parameters stay in place, so a caller that changes the SQL must set new ones
// where the placeholders differ.
void TmdnQuery::setSql(const QString& sql) {
    close();
    m_sql = sql;
}

void TmdnQuery::setFilter(const QString& condition, const QVariantList& params) {
    QString text = condition;
    text.replace(QStringLiteral("''"), QStringLiteral("NULL"));
    m_filter = text;
    m_filterParams = params;
    // An open query runs again at once with the new condition and is back on its first row.
    if (m_active)
        run();
}

QString TmdnQuery::effectiveSql() const {
    if (m_filter.trimmed().isEmpty())
        return m_sql;
    // Both texts are filled in by one arg() call, so a %1 or %2 inside the SQL or a LIKE pattern
    // is not taken for a place marker.
    return QStringLiteral("SELECT * FROM (%1) AS lw_filtered WHERE %2").arg(m_sql, m_filter);
}

void TmdnQuery::run() {
    if (!m_connection)
        throw DatabaseError(err::kGeneral, QStringLiteral("No connection for the query."));
    m_connection->setConnected(true);
    m_query.reset();  // gives the statement back before it is lent again
    m_query.emplace(m_connection->statements().statement(effectiveSql()));
    if (!m_query->exec(statementParams()))
        throw DatabaseError::fromSql(m_query->query().lastError());
    m_fieldNames.clear();
    const QSqlRecord rec = m_query->query().record();
    for (int i = 0; i < rec.count(); ++i) m_fieldNames << rec.fieldName(i);
    m_active = true;
    m_moved = false;
    advance();
}

void TmdnQuery::advance() {
    QSqlQuery& q = m_query->query();
    m_eof = !q.next();
    // A row that cannot be read (a damaged page, an I/O error) also ends next(); taking it
    // for the end of the data would pass a cut-short result off as the whole.
    if (m_eof && q.lastError().isValid()) {
        // Copied first, because close() destroys the statement that q refers to.
        const QSqlError e = q.lastError();
        close();
        throw DatabaseError(err::kGeneral, QStringLiteral("Reading failed: %1").arg(e.text()));
    }
}

void TmdnQuery::open() {
    if (m_active)
        return;
    try {
        run();
    } catch (DatabaseError& e) {
        if (FilterAdsError(e, QString()))
            return;
        throw;
    }
}

void TmdnQuery::close() {
    m_query.reset();
    m_active = false;
    m_eof = true;
}

void TmdnQuery::first() {
    if (!m_active || m_moved)
        run();
}

void TmdnQuery::next() {
    if (!m_active || m_eof)
        return;
    m_moved = true;
    advance();
}

int TmdnQuery::recordCount() {
    const QString sql =
        QStringLiteral("SELECT count(*) FROM (%1) AS lw_counted").arg(effectiveSql());
    return scalar(m_connection, sql, statementParams()).toInt();
}

QVariantList TmdnQuery::statementParams() const {
    // The filter's placeholders stand behind those of the inner SQL: with two values there and one
    // in the filter, the filter's is bound third.
    QVariantList params = m_params;
    if (!m_filter.trimmed().isEmpty())
        params << m_filterParams;
    return params;
}

QStringList TmdnQuery::fieldNames() const {
    return m_fieldNames;
}

QVariant TmdnQuery::value(const QString& name) const {
    for (int i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return value(i);
    return QVariant();
}

QVariant TmdnQuery::value(int column) const {
    if (!m_active || m_eof || column < 0 || column >= m_fieldNames.size())
        return QVariant();
    return m_query->query().value(column);
}

int TmdnQuery::execute() {
    if (!m_connection)
        throw DatabaseError(err::kGeneral, QStringLiteral("No connection for the statement."));
    m_connection->setConnected(true);
    // A statement without values runs as it is: a server prepares only queries and changes
    // of rows, not definitions such as CREATE TABLE.
    if (m_params.isEmpty()) {
        QSqlQuery q(m_connection->database());
        if (!q.exec(m_sql))
            throw DatabaseError::fromSql(q.lastError());
        return q.numRowsAffected();
    }
    CachedStatement q = m_connection->statements().statement(m_sql);
    if (!q.exec(m_params))
        throw DatabaseError::fromSql(q->lastError());
    return q->numRowsAffected();
}

QVariant TmdnQuery::scalar(TmdnConnection* connection, const QString& sql,
                           const QVariantList& params) {
    TmdnQuery q(connection);
    q.setSql(sql);
    q.setParams(params);
    q.open();
    // An error that open() swallows leaves eof() true, so it yields a null value just as an empty
    // result does.
    return q.eof() ? QVariant() : q.value(0);
}

}  // namespace orva::lw
