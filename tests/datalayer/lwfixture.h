#pragma once
// A small data directory for the database component tests: a handful of tables made for
// the behaviour under test, independent of the Ledgerwell table definitions.

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "support/testenv.h"

#include <QVariantMap>
#include <memory>

namespace orva::test {

QList<lw::TableDef> componentTables();

// A database with every Ledgerwell table in `dir`; false (with the reason) on failure.
bool createLedgerwellDatabase(const QString& dir, QString* error);
// Connects as the dictionary user with the default password.
void connectAsDictionaryUser(lw::TmdnConnection& connection, const QString& dir);
// Appends one row through the table component.
void insertRow(lw::TmdnConnection& connection, const QString& table, const QVariantMap& values);

class LwTest : public IsolatedTest {
protected:
    void SetUp() override;
    // A connection as the dictionary user, connected.
    std::unique_ptr<lw::TmdnConnection> connect() const;
    QString dataDir() const { return root() + QStringLiteral("data/"); }
};

}  // namespace orva::test
