/*
 * Creates data dictionaries for tests on SQLite or PostgreSQL and provides the shared steps for
 * connecting to them and adding rows. LwTest::SetUp builds the small component tables through
 * createDictionaryOn, after which a test calls connect() for as many connections as it needs.
 * Other fixtures can use the same free functions with their own table lists. Creation and
 * connection depend on each other: the user that connectAsDictionaryUser logs in as is one of
 * those registered when the dictionary is made.
 */
#include "lwfixture.h"

#include "datalayer/table.h"
#include "support/pgcluster.h"

#include <QDir>

namespace orva::test {

using namespace orva::lw;

// ITEMS has one field of each kind under test and a two-field index, while LOOSE and RefNum have
// no index at all. GROUP is a reserved word in SQL, so statements naming that table work only if
// the identifier is quoted.
QList<TableDef> componentTables() {
    TableDef items{QStringLiteral("ITEMS"),
                   {{QStringLiteral("Code"), LogicalType::CICharacter, 10},
                    {QStringLiteral("Name"), LogicalType::Character, 20},
                    {QStringLiteral("Qty"), LogicalType::Integer, 0},
                    {QStringLiteral("Price"), LogicalType::Money, 0},
                    {QStringLiteral("Day"), LogicalType::Date, 0},
                    {QStringLiteral("Flag"), LogicalType::Logical, 0},
                    {QStringLiteral("Bytes"), LogicalType::Raw, 4},
                    {QStringLiteral("Notes"), LogicalType::Memo, 0}},
                   {{QStringLiteral("PRIMARY"), QStringLiteral("Code"), true},
                    {QStringLiteral("BYNAME"), QStringLiteral("Name;Code"), false}}};
    TableDef loose{
        QStringLiteral("LOOSE"), {{QStringLiteral("Word"), LogicalType::Character, 10}}, {}};
    TableDef time{QStringLiteral("TIME"),
                  {{QStringLiteral("ReferenceNumber"), LogicalType::Integer, 0},
                   {QStringLiteral("ExtReference"), LogicalType::Character, 40}},
                  {{QStringLiteral("PRIMARY"), QStringLiteral("ReferenceNumber"), true}}};
    TableDef refnum{QStringLiteral("RefNum"),
                    {{QStringLiteral("TIME_ReferenceNumber"), LogicalType::Integer, 0},
                     {QStringLiteral("OTHER_Key"), LogicalType::Integer, 0}},
                    {}};
    TableDef group{QStringLiteral("GROUP"),
                   {{QStringLiteral("GroupID"), LogicalType::Character, 10}},
                   {{QStringLiteral("PRIMARY"), QStringLiteral("GroupID"), false}}};
    return {items, loose, time, refnum, group};
}

bool createLedgerwellDatabase(const QString& dir, QString* error) {
    return QDir().mkpath(dir) &&
           createDataDictionary(dir, ledgerwellTables(), defaultUserProperty(),
                                {{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")},
                                 {QStringLiteral("LedgerwellUtils"), QStringLiteral("zq")}},
                                error);
}

// The path and credentials must be set before connect(), which takes no arguments of its own.
void connectAsDictionaryUser(TmdnConnection& connection, const QString& dir) {
    connection.setConnectPath(dir);
    connection.setUsername(QStringLiteral("LedgerwellUtils"));
    connection.setPassword(QStringLiteral("zq"));
    connection.connect();
}

// Values can be set only between append() and post(). The map hands them over in alphabetical
// order of field name, not in the order the caller wrote them.
void insertRow(TmdnConnection& connection, const QString& table, const QVariantMap& values) {
    TmdnTable t(&connection);
    t.setTableName(table);
    t.open();
    t.append();
    for (auto it = values.begin(); it != values.end(); ++it) t.setValue(it.key(), it.value());
    t.post();
}

// The directory is made for both backends, since a server database also has its data directory.
// The error pointer must not be null, as it is written here when no cluster is available.
bool createDictionaryOn(Backend backend, const QString& dir, const QList<TableDef>& tables,
                        const QString& userProperty, QString* error) {
    const QList<DictionaryUser> users{{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")},
                                      {QStringLiteral("LedgerwellUtils"), QStringLiteral("zq")}};
    QDir().mkpath(dir);
    if (backend == Backend::Sqlite)
        return createDataDictionary(dir, tables, userProperty, users, error);
    PgCluster* cluster = PgCluster::instance();
    if (!cluster) {
        *error = PgCluster::unavailableReason();
        return false;
    }
    const QString conninfo = cluster->createDatabase();
    return !conninfo.isEmpty() &&
           createServerDataDictionary(dir, conninfo, tables, userProperty, users, error);
}

// GoogleTest builds test names from this, so it may hold only letters, digits and underscores.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Postgres ? "Postgres" : "Sqlite";
}

void LwTest::SetUp() {
    IsolatedTest::SetUp();
    if (backend() == Backend::Postgres)
        ORVA_REQUIRE_PG_CLUSTER();
    QString error;
    ASSERT_TRUE(createDictionaryOn(backend(), dataDir(), componentTables(),
                                   QStringLiteral("*v*281*e*F"), &error))
        << error.toStdString();
}

// Each call opens a separate connection owned by the caller, so one test can set several against
// each other.
std::unique_ptr<TmdnConnection> LwTest::connect() const {
    auto c = std::make_unique<TmdnConnection>();
    connectAsDictionaryUser(*c, dataDir());
    return c;
}

}  // namespace orva::test
