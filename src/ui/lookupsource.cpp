#include "ui/lookupsource.h"

#include "datalayer/datadir.h"
#include "datalayer/query.h"

#include <QStringList>

#include <algorithm>

namespace orva::ui {

namespace {

// Every statement below is made of these fixed names; typed text only ever travels as a
// bound value.
struct LookupTable {
    QString table;
    QList<LookupColumn> columns;
    QStringList order;  // the index's fields
    QString key;        // the returned field, the first of the order
};

const LookupTable& tableOf(LookupSource::Kind kind) {
    static const LookupTable staff{QStringLiteral("STAFF"),
                                   {{QStringLiteral("EmpID"), 5},
                                    {QStringLiteral("FirstName"), 15},
                                    {QStringLiteral("MiddleName"), 15},
                                    {QStringLiteral("LastName"), 20}},
                                   {QStringLiteral("EmpID")},
                                   QStringLiteral("EmpID")};
    static const LookupTable client{QStringLiteral("CLIENT"),
                                    {{QStringLiteral("ClientID"), 10},
                                     {QStringLiteral("Engagement"), 5},
                                     {QStringLiteral("Name1"), 45}},
                                    {QStringLiteral("ClientID"), QStringLiteral("Engagement")},
                                    QStringLiteral("ClientID")};
    return kind == LookupSource::Kind::Employees ? staff : client;
}

QString fromTable(const LookupTable& t) {
    return QStringLiteral(" FROM ") + lw::quoteIdentifier(t.table);
}

QString pageSql(const LookupTable& t, const lw::SqlDialect& dialect) {
    QStringList columns, order;
    for (const LookupColumn& c : t.columns) columns << lw::quoteIdentifier(c.field);
    for (const QString& f : t.order) order << lw::quoteIdentifier(f) + dialect.nullsFirst();
    // The row id breaks ties between equal keys, so every row has one place in the order
    // and the pages neither skip nor repeat a row. The order follows the table's index, rows
    // without a key first (as findPrefix counts them).
    order << dialect.rowId();
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + fromTable(t) +
           QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) +
           QStringLiteral(" LIMIT ? OFFSET ?");
}

}  // namespace

LookupSource::LookupSource(lw::TmdnConnection& connection, Kind kind, int pageSize, int keptPages)
    : m_connection(connection),
      m_kind(kind),
      m_pageSize(std::max(pageSize, 1)),
      m_keptPages(std::max(keptPages, 1)) {}

const QList<LookupColumn>& LookupSource::columns() const {
    return tableOf(m_kind).columns;
}

QString LookupSource::resultField() const {
    return tableOf(m_kind).key;
}

int LookupSource::rowCount() {
    if (!m_count)
        m_count = lw::TmdnQuery::scalar(
                      &m_connection, QStringLiteral("SELECT count(*)") + fromTable(tableOf(m_kind)))
                      .toInt();
    return *m_count;
}

QVariantList LookupSource::row(int index) {
    if (index < 0 || index >= rowCount())
        return {};
    const QList<QVariantList>& rows = page(index / m_pageSize);
    const int at = index % m_pageSize;
    return at < rows.size() ? rows[at] : QVariantList{};
}

QString LookupSource::resultAt(int index) {
    // The returned field is the first column of both lookups.
    const QVariantList values = row(index);
    return values.isEmpty() ? QString() : values.first().toString();
}

std::optional<int> LookupSource::findPrefix(const QString& prefix) {
    const LookupTable& t = tableOf(m_kind);
    const QString key = lw::quoteIdentifier(t.key);
    // Rows without an ID come first in the order; each count is one range of the index.
    const QString sql = QStringLiteral(
                            "SELECT (SELECT count(*)%1 WHERE %2 IS NULL) + "
                            "(SELECT count(*)%1 WHERE %2 < ?)")
                            .arg(fromTable(t), key);
    const int index = lw::TmdnQuery::scalar(&m_connection, sql, {prefix}).toInt();
    if (index >= rowCount() || !resultAt(index).startsWith(prefix))
        return std::nullopt;
    return index;
}

bool LookupSource::containsKey(const QString& id) {
    const LookupTable& t = tableOf(m_kind);
    const QString sql = QStringLiteral("SELECT 1%1 WHERE %2 = ? LIMIT 1")
                            .arg(fromTable(t), lw::quoteIdentifier(t.key));
    return !lw::TmdnQuery::scalar(&m_connection, sql, {id}).isNull();
}

void LookupSource::reset() {
    m_count.reset();
    m_pages.clear();
    m_recent.clear();
}

const QList<QVariantList>& LookupSource::page(int number) {
    m_recent.removeOne(number);
    m_recent.append(number);
    auto it = m_pages.find(number);
    if (it != m_pages.end())
        return *it;

    const LookupTable& t = tableOf(m_kind);
    lw::TmdnQuery query(&m_connection);
    m_connection.connect();  // the statement is the connected backend's
    query.setSql(pageSql(t, m_connection.dialect()));
    query.setParams({m_pageSize, qint64(number) * m_pageSize});
    query.open();
    QList<QVariantList> rows;
    rows.reserve(m_pageSize);
    for (; query.active() && !query.eof(); query.next()) {
        QVariantList values;
        for (int i = 0; i < t.columns.size(); ++i) values << query.value(i);
        rows << values;
    }
    while (m_recent.size() > m_keptPages) m_pages.remove(m_recent.takeFirst());
    return *m_pages.insert(number, rows);
}

}  // namespace orva::ui
