#pragma once
// A small firm on the full Ledgerwell schema for the transaction and import tests:
// employees with rates and permissions, clients with and without discounts, work codes of
// every pricing kind, projects and tasks.

#include "datalayer/connection.h"
#include "datalayer/sqldialect.h"
#include "support/fakeclock.h"
#include "support/testenv.h"

#include <QVariantMap>
#include <memory>

namespace orva::test {

// Options bytes with the given permission numbers granted.
QByteArray employeeOptions(std::initializer_list<int> permissions);
QByteArray firmOptions(bool projects, bool tasks, const QByteArray& defaultReviewer,
                       bool engagementRequired = false, bool projectRequired = false);

class FirmTest : public IsolatedTest {
protected:
    void SetUp() override;
    // The backend the firm lives on; SQLite unless a test asks for each.
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    void insert(const QString& table, const QVariantMap& values);
    void update(const QString& table, const QString& where, const QVariantList& whereParams,
                const QVariantMap& values);
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    QString dataDir() const { return root() + QStringLiteral("firm/"); }

    std::unique_ptr<lw::TmdnConnection> m_conn;
    ManualClock m_clock{QDateTime(QDate(2026, 6, 15), QTime(10, 0))};
};

}  // namespace orva::test
