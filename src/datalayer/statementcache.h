#pragma once
// Prepared statements of one database connection, kept by their SQL text: what the data
// layer runs for every record (a key search, a row read, an insert) is parsed once per
// connection instead of once per use.

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

namespace orva::lw {

class StatementCache;

// One statement on loan: prepared, forward-only where the backend allows, its values bound by
// position. Given back (reset, so it holds no read open) when the loan ends. A statement already on
// loan is lent as a fresh one of its own, so nested uses of the same text never disturb each other.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    QSqlQuery& query() { return *m_query; }
    const QSqlQuery& query() const { return *m_query; }
    QSqlQuery* operator->() { return m_query; }
    // Binds `values` to the placeholders in order and runs the statement.
    bool exec(const QVariantList& values);

private:
    friend class StatementCache;
    struct Entry {
        QSqlQuery query;
        bool lent = false;
        explicit Entry(const QSqlDatabase& db) : query(db) {}
    };
    CachedStatement(std::shared_ptr<Entry> entry, std::unique_ptr<QSqlQuery> own);

    std::shared_ptr<Entry> m_entry;  // null for a statement of its own
    std::unique_ptr<QSqlQuery> m_own;
    QSqlQuery* m_query = nullptr;
};

class StatementCache {
public:
    // `forwardOnly`: whether the backend keeps a result read forward-only while other
    // statements run (SQLite does; Qt's PostgreSQL driver drops the rest of it).
    StatementCache(QSqlDatabase db, bool forwardOnly)
        : m_db(std::move(db)), m_forwardOnly(forwardOnly) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for `sql`, prepared. Raises DatabaseError when it cannot be prepared.
    CachedStatement statement(const QString& sql);
    // Forgets every statement (before the connection closes).
    void clear() { m_entries.clear(); }
    qsizetype size() const { return m_entries.size(); }

private:
    using Entry = CachedStatement::Entry;
    void prepareOrThrow(QSqlQuery& q, const QString& sql) const;

    QSqlDatabase m_db;
    bool m_forwardOnly;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

}  // namespace orva::lw
