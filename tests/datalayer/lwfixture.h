#pragma once
// A small data directory for the database component tests: a handful of tables made for
// the behaviour under test, independent of the Ledgerwell table definitions.

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "support/testenv.h"

#include <memory>

namespace orva::test {

QList<lw::TableDef> componentTables();

class LwTest : public IsolatedTest {
protected:
    void SetUp() override;
    // A connection as the dictionary user, connected.
    std::unique_ptr<lw::TmdnConnection> connect() const;
    QString dataDir() const { return root() + QStringLiteral("data/"); }
};

}  // namespace orva::test
