#pragma once
// Prepared INSERTs of one table, reused for every row. Values are set by column name and
// converted to their stored form; columns no row sets are left to the database (null). A
// statement is prepared per set of columns that rows fill, as template rows fill other
// columns than ordinary ones. An instance for a table that the database does not have
// accepts rows and drops them.

#include "datalayer/schema.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QSqlQuery;

namespace lwsample {

class Inserter {
public:
    Inserter(const QSqlDatabase& db, const orva::lw::TableDef& table, bool present);
    ~Inserter();

    // Called for every column of every row, so it stays inline.
    Inserter& set(const char* column, const QVariant& value) {
        // Column names are literals, so their address finds them again quickly.
        auto known = m_byAddress.find(column);
        if (known == m_byAddress.end()) {
            std::string key(column);
            for (char& ch : key)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const auto it = m_columnIndex.find(key);
            if (it == m_columnIndex.end())
                fail(QStringLiteral("no column %1").arg(QLatin1String(column)));
            known = m_byAddress.emplace(column, it->second).first;
        }
        m_values[known->second] = value;
        m_touched[known->second] = true;
        return *this;
    }

    void insert();

    qint64 count() const { return m_count; }
    bool present() const { return m_present; }

private:
    QSqlQuery& statement();
    [[noreturn]] void fail(const QString& why) const;

    QSqlDatabase m_db;
    const orva::lw::TableDef& m_table;
    bool m_present;
    QList<QVariant> m_values;
    std::vector<bool> m_touched;
    std::map<std::vector<bool>, std::unique_ptr<QSqlQuery>> m_statements;
    std::map<std::string, int> m_columnIndex;
    std::unordered_map<const char*, int> m_byAddress;
    qint64 m_count = 0;
};

}  // namespace lwsample
