#include "datalayer/statementcache.h"

#include "datalayer/dberror.h"

#include <QSqlError>

namespace orva::lw {

namespace {
// Texts built from a table's filter or from null key values vary; beyond this many the
// cache starts again rather than grow without end.
constexpr qsizetype kMaxStatements = 256;
}  // namespace

void StatementCache::prepareOrThrow(QSqlQuery& q, const QString& sql) const {
    q.setForwardOnly(m_forwardOnly);
    if (!q.prepare(sql))
        throw DatabaseError::fromSql(q.lastError());
}

CachedStatement::CachedStatement(std::shared_ptr<Entry> entry, std::unique_ptr<QSqlQuery> own)
    : m_entry(std::move(entry)), m_own(std::move(own)) {
    m_query = m_entry ? &m_entry->query : m_own.get();
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : m_entry(std::move(other.m_entry)), m_own(std::move(other.m_own)), m_query(other.m_query) {
    other.m_query = nullptr;
}

CachedStatement::~CachedStatement() {
    if (!m_entry)
        return;
    // Reset, so that a half-read result keeps no read transaction open, and bindings go.
    m_entry->query.finish();
    m_entry->lent = false;
}

bool CachedStatement::exec(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) m_query->bindValue(i, values[i]);
    return m_query->exec();
}

CachedStatement StatementCache::statement(const QString& sql) {
    auto it = m_entries.find(sql);
    if (it != m_entries.end()) {
        if (!(*it)->lent) {
            (*it)->lent = true;
            return CachedStatement(*it, nullptr);
        }
        auto own = std::make_unique<QSqlQuery>(m_db);
        prepareOrThrow(*own, sql);
        return CachedStatement(nullptr, std::move(own));
    }
    if (m_entries.size() >= kMaxStatements)
        m_entries.removeIf([](const auto& e) { return !e.value()->lent; });
    auto entry = std::make_shared<Entry>(m_db);
    prepareOrThrow(entry->query, sql);
    entry->lent = true;
    m_entries.insert(sql, entry);
    return CachedStatement(std::move(entry), nullptr);
}

}  // namespace orva::lw
