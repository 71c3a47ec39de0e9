#pragma once
// A SQL query over the firm database: parameters always bound, rows read forward from the
// first to the end, values by column name.

#include "datalayer/connection.h"
#include "datalayer/statementcache.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace orva::lw {

class TmdnQuery {
public:
    explicit TmdnQuery(TmdnConnection* connection = nullptr);
    ~TmdnQuery();

    void setConnection(TmdnConnection* connection) { m_connection = connection; }
    TmdnConnection* connection() const { return m_connection; }
    void setSql(const QString& sql);
    // Values for the "?" placeholders, in order.
    void setParams(const QVariantList& params) { m_params = params; }
    // A further condition on the result, as in TmdnTable::setFilter.
    void setFilter(const QString& condition, const QVariantList& params = {});

    // Raises DatabaseError after FilterAdsError; one it swallows leaves the query closed.
    void open();
    void close();
    bool active() const { return m_active; }
    void first();  // runs the query again when it has moved on
    void next();
    bool eof() const { return m_eof; }
    int recordCount();  // counts without moving

    // The statement as it runs (with the filter) and its parameters in order, for a reader
    // of its own over the same rows.
    QString statementText() const { return effectiveSql(); }
    QVariantList statementParams() const;

    QStringList fieldNames() const;
    QVariant value(const QString& name) const;  // raw stored value; null when absent
    QVariant value(int column) const;

    // Runs a statement that returns no rows; the number of rows it changed.
    int execute();
    // The first column of the first row, or a null QVariant.
    static QVariant scalar(TmdnConnection* connection, const QString& sql,
                           const QVariantList& params = {});

private:
    QString effectiveSql() const;
    void run();
    void advance();

    TmdnConnection* m_connection = nullptr;
    QString m_sql;
    QVariantList m_params;
    QString m_filter;
    QVariantList m_filterParams;
    std::optional<CachedStatement> m_query;
    bool m_active = false;
    bool m_eof = true;
    bool m_moved = false;
    QStringList m_fieldNames;
};

}  // namespace orva::lw
