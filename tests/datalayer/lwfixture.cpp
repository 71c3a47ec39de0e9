#include "lwfixture.h"

#include "datalayer/table.h"

#include <QDir>

namespace orva::test {

using namespace orva::lw;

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

void connectAsDictionaryUser(TmdnConnection& connection, const QString& dir) {
    connection.setConnectPath(dir);
    connection.setUsername(QStringLiteral("LedgerwellUtils"));
    connection.setPassword(QStringLiteral("zq"));
    connection.connect();
}

void insertRow(TmdnConnection& connection, const QString& table, const QVariantMap& values) {
    TmdnTable t(&connection);
    t.setTableName(table);
    t.open();
    t.append();
    for (auto it = values.begin(); it != values.end(); ++it) t.setValue(it.key(), it.value());
    t.post();
}

void LwTest::SetUp() {
    IsolatedTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    QString error;
    ASSERT_TRUE(createDataDictionary(dataDir(), componentTables(), QStringLiteral("*v*281*e*F"),
                                     {{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")},
                                      {QStringLiteral("LedgerwellUtils"), QStringLiteral("zq")}},
                                     &error))
        << error.toStdString();
}

std::unique_ptr<TmdnConnection> LwTest::connect() const {
    auto c = std::make_unique<TmdnConnection>();
    connectAsDictionaryUser(*c, dataDir());
    return c;
}

}  // namespace orva::test
