/*
 * Turns column values staged one at a time into executed INSERT statements for one table. Each
 * insert binds the staged values to the statement prepared for exactly that set of columns, then
 * clears the staging area so that the next row starts empty. A failed prepare or execute ends in a
 * std::runtime_error that names the table.
 */
#include "sample/inserter.h"

#include "datalayer/datadir.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <stdexcept>

using orva::lw::quoteIdentifier;
using orva::lw::TableDef;
using orva::lw::toStorage;

namespace lwsample {

// Holds `table` by reference, so the definition must outlive this object.
Inserter::Inserter(const QSqlDatabase& db, const TableDef& table, bool present)
    : m_db(db),
      m_table(table),
      m_present(present),
      m_values(table.columns.size()),
      m_touched(table.columns.size(), false) {
    for (int i = 0; i < table.columns.size(); ++i)
        m_columnIndex.emplace(table.columns[i].name.toLower().toStdString(), i);
}

Inserter::~Inserter() = default;

void Inserter::insert() {
    if (m_present) {
        QSqlQuery& q = statement();
        int position = 0;
        // Positions count touched columns only, in table order, which is the order statement()
        // lists the names in.
        for (int i = 0; i < m_values.size(); ++i)
            if (m_touched[i])
                q.bindValue(position++, toStorage(m_table.columns[i], m_values[i]));
        if (!q.exec())
            fail(q.lastError().text());
        ++m_count;
    }
    // Clears dropped rows too, so a value never leaks into the next row.
    for (int i = 0; i < m_values.size(); ++i) {
        m_values[i] = QVariant();
        m_touched[i] = false;
    }
}

QSqlQuery& Inserter::statement() {
    auto& q = m_statements[m_touched];
    if (q)
        return *q;
    QStringList names, marks;
    for (int i = 0; i < m_table.columns.size(); ++i) {
        if (m_touched[i]) {
            names << quoteIdentifier(m_table.columns[i].name);
            marks << QStringLiteral("?");
        }
    }
    q = std::make_unique<QSqlQuery>(m_db);
    if (!q->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(quoteIdentifier(m_table.name), names.join(u','), marks.join(u','))))
        fail(q->lastError().text());
    return *q;
}

void Inserter::fail(const QString& why) const {
    throw std::runtime_error(QStringLiteral("Table %1: %2").arg(m_table.name, why).toStdString());
}

}  // namespace lwsample
