#pragma once
// A small data directory for the database component tests: a handful of tables made for
// the behaviour under test, independent of the Ledgerwell table definitions.

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/sqldialect.h"
#include "support/testenv.h"

#include <QVariantMap>
#include <memory>

namespace orva::lw {
// Readable backend names in failure messages.
inline void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Postgres ? "PostgreSQL" : "SQLite");
}
}  // namespace orva::lw

namespace orva::test {

QList<lw::TableDef> componentTables();

// A database with every Ledgerwell table in `dir`; false (with the reason) on failure.
bool createLedgerwellDatabase(const QString& dir, QString* error);
// Connects as the dictionary user with the default password.
void connectAsDictionaryUser(lw::TmdnConnection& connection, const QString& dir);
// Appends one row through the table component.
void insertRow(lw::TmdnConnection& connection, const QString& table, const QVariantMap& values);

// Creates the dictionary and `tables` for a data directory on either backend: the SQLite
// file, or a new database of the test cluster named by LEDGERWELL.add.
bool createDictionaryOn(lw::Backend backend, const QString& dir, const QList<lw::TableDef>& tables,
                        const QString& userProperty, QString* error);

class LwTest : public IsolatedTest {
protected:
    void SetUp() override;
    // The backend this test runs on; SQLite unless the test is one of LwBackendTest's.
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    // A connection as the dictionary user, connected.
    std::unique_ptr<lw::TmdnConnection> connect() const;
    QString dataDir() const { return root() + QStringLiteral("data/"); }
};

// The same tests on each backend (instantiate with ORVA_ON_EVERY_BACKEND).
class LwBackendTest : public LwTest, public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
};

std::string backendName(const ::testing::TestParamInfo<lw::Backend>& info);

#define ORVA_ON_EVERY_BACKEND(fixture)                                                 \
    INSTANTIATE_TEST_SUITE_P(                                                          \
        Backends, fixture,                                                             \
        ::testing::Values(::orva::lw::Backend::Sqlite, ::orva::lw::Backend::Postgres), \
        ::orva::test::backendName)

}  // namespace orva::test
