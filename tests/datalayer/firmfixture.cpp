/*
 * Builds one small firm in a new data dictionary and gives tests a connection to it, with helpers
 * to change and read its rows. SetUp creates the schema on the backend the test chooses, connects
 * as the dictionary user, then fills the tables through insert(), so the data passes through the
 * table component and not raw SQL. That connection, m_conn, serves insert(), update() and
 * scalar(), which therefore work only once SetUp has made it. Two free functions pack permissions
 * and firm settings into the fixed-size Options bytes that the rows store.
 */
#include "firmfixture.h"

#include "lwfixture.h"
#include "support/pgcluster.h"

#include "datalayer/datadir.h"
#include "datalayer/query.h"
#include "datalayer/schema.h"
#include "datalayer/table.h"

#include <QDir>

namespace orva::test {

using namespace orva::lw;

// Permission n is bit n % 8 of byte 1 + n / 8, so byte 0 stays zero. For {1, 6, 11}, byte 1 gets
// bits 1 and 6 (0x42) and byte 2 gets bit 3 (0x08). Numbers must lie between 0 and 2039, the last
// that still falls inside the 256 bytes.
QByteArray employeeOptions(std::initializer_list<int> permissions) {
    QByteArray bytes(256, '\0');
    for (int n : permissions)
        bytes[1 + n / 8] = static_cast<char>(bytes[1 + n / 8] | (1 << (n % 8)));
    return bytes;
}

// The reviewer is kept as a length in byte 38 with its text from byte 39: "REV" gives 3, then R, E
// and V in bytes 39 to 41.
QByteArray firmOptions(bool projects, bool tasks, const QByteArray& defaultReviewer,
                       bool engagementRequired, bool projectRequired) {
    QByteArray bytes(124, '\0');
    bytes[0] = engagementRequired ? 1 : 0;
    bytes[1] = projects ? 1 : 0;
    bytes[2] = tasks ? 1 : 0;
    bytes[38] = static_cast<char>(defaultReviewer.size());
    // The copy ends at byte 43 at the latest, because byte 44 holds the project-required flag.
    for (int i = 0; i < defaultReviewer.size() && i < 5; ++i) bytes[39 + i] = defaultReviewer[i];
    bytes[44] = projectRequired ? 1 : 0;
    return bytes;
}

void FirmTest::SetUp() {
    IsolatedTest::SetUp();
    if (backend() == Backend::Postgres)
        ORVA_REQUIRE_PG_CLUSTER();
    QString error;
    // A failed assertion returns from SetUp at once and the test body is not run, so nothing below
    // has to cope with a missing database.
    ASSERT_TRUE(
        createDictionaryOn(backend(), dataDir(), ledgerwellTables(), defaultUserProperty(), &error))
        << error.toStdString();
    m_conn = std::make_unique<TmdnConnection>();
    connectAsDictionaryUser(*m_conn, dataDir());

    const QByteArray all = employeeOptions({1, 6, 11});
    insert(QStringLiteral("FIRM"), {{"FirmID", "{F1}"},
                                    {"FirmName", "Test Firm"},
                                    {"Options", firmOptions(true, true, "REV")},
                                    {"CurrentPeriod", 6},
                                    {"SystemAdministrator", "ADM"}});
    // A month on and a day back gives the month's last day whatever its length: period 2 goes from
    // 1 February to 1 March to 28 February 2026. The firm's current period, 6, ends on 30 June, in
    // the same month as the fixture clock's 15 June.
    for (int p = 1; p <= 12; ++p)
        insert(QStringLiteral("PERIODS"),
               {{"PeriodNum", p}, {"PeriodDate", QDate(2026, p, 1).addMonths(1).addDays(-1)}});
    insert(QStringLiteral("STAFF"), {{"EmpID", "ADM"},
                                     {"LastName", "Admin"},
                                     {"Options", all},
                                     {"Active", QByteArray(1, '\1')},
                                     {"Rate1", 100.0},
                                     {"Rate2", 120.0},
                                     {"CostRate", 40.0},
                                     {"TransReviewer", "BOSS"}});
    insert(QStringLiteral("STAFF"), {{"EmpID", "E2"},
                                     {"LastName", "Two"},
                                     {"Options", all},
                                     {"Active", QByteArray(1, '\1')},
                                     {"Rate1", 95.0},
                                     {"Rate2", 110.0},
                                     {"CostRate", 30.0}});
    // The length 2 is passed because the bytes begin with a zero, which would otherwise end the C
    // string and leave the array empty. The first byte is 0 here, where the other two employees
    // have 1.
    insert(QStringLiteral("STAFF"), {{"EmpID", "OFF"},
                                     {"LastName", "Gone"},
                                     {"Options", all},
                                     {"Active", QByteArray("\0\1", 2)}});
    // ACME is the plain case, with a discount rate of 1.0; the clients after it each vary one
    // pricing or status condition.
    insert(QStringLiteral("CLIENT"), {{"ClientID", "ACME"},
                                      {"Engagement", "01"},
                                      {"Name1", "Acme & Co"},
                                      {"DiscountRate", 1.0}});
    insert(QStringLiteral("CLIENT"),
           {{"ClientID", "DISC"}, {"Engagement", "01"}, {"DiscountRate", 0.9}});
    insert(
        QStringLiteral("CLIENT"),
        {{"ClientID", "FLAT"}, {"Engagement", "01"}, {"DiscountRate", 1.0}, {"FlatRate", 150.0}});
    insert(QStringLiteral("CLIENT"), {{"ClientID", "NOCH"},
                                      {"Engagement", "01"},
                                      {"DiscountRate", 1.0},
                                      {"NonChargeAccount", true}});
    insert(QStringLiteral("CLIENT"), {{"ClientID", "DROP"},
                                      {"Engagement", "01"},
                                      {"DiscountRate", 1.0},
                                      {"DroppedDate", QDate(2026, 3, 1)}});
    insert(QStringLiteral("CLIENT"), {{"ClientID", "LATE"},
                                      {"Engagement", "01"},
                                      {"DiscountRate", 1.0},
                                      {"Delinquent", true},
                                      {"ARLimit", 100.0},
                                      {"ARBalance", 500.0}});
    // The rows below are filled by position, so a field added or moved here must be matched in
    // each of them.
    const struct {
        const char* code;
        const char* type;
        const char* charge;
        int level;
        bool notUsed;
        double flatRate, flatAmount;
        bool defaultIfZero;
    } codes[] = {
        {"TAX", "T", "C", 2, false, 0, 0, false},    {"ADMIN", "T", "N", 1, false, 0, 0, false},
        {"FIXED", "T", "C", 0, false, 80, 0, false}, {"FEE", "T", "C", 0, true, 0, 25, false},
        {"MILES", "E", "C", 1, false, 0, 0, false},  {"ZERO", "T", "C", 0, false, 0, 0, true},
        {"SURCH", "E", "", 0, true, 0, 0, false},
    };
    for (const auto& c : codes)
        insert(QStringLiteral("WORKCODE"), {{"WorkCode", c.code},
                                            {"TranType", c.type},
                                            {"Chargeable", c.charge},
                                            {"RateLevel", c.level},
                                            {"RateNotUsed", c.notUsed},
                                            {"FlatRate", c.flatRate},
                                            {"FlatAmount", c.flatAmount},
                                            {"DefaultRateIfZero", c.defaultIfZero}});
    insert(QStringLiteral("PROJECT"), {{"ClientID", "ACME"},
                                       {"Engagement", "01"},
                                       {"Project", "AUDIT"},
                                       {"Name", "Audit"},
                                       {"Completed", "F"}});
    insert(QStringLiteral("PROJECT"), {{"ClientID", "ACME"},
                                       {"Engagement", "01"},
                                       {"Project", "PFLAT"},
                                       {"Completed", "F"},
                                       {"FlatRate", 200.0}});
    // The first three values repeat the key of the AUDIT project above. Completed is a boolean
    // here but the text "F" in PROJECT.
    insert(QStringLiteral("TASK"), {{"ClientID", "ACME"},
                                    {"Engagement", "01"},
                                    {"Project", "AUDIT"},
                                    {"TaskID", "T1"},
                                    {"TaskOrder", 1},
                                    {"Completed", false}});
    insert(QStringLiteral("RefNum"), {{"TIME_ReferenceNumber", 1000}});
}

void FirmTest::insert(const QString& table, const QVariantMap& values) {
    insertRow(*m_conn, table, values);
}

// Edits and posts the matching rows one at a time, leaving fields not named in values as they
// were. When no row matches, the loop does not run and nothing is reported.
void FirmTest::update(const QString& table, const QString& where, const QVariantList& whereParams,
                      const QVariantMap& values) {
    TmdnTable t(m_conn.get());
    t.setTableName(table);
    t.setFilter(where, whereParams);
    t.setFiltered(true);
    t.open();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        for (auto it = values.begin(); it != values.end(); ++it) t.setValue(it.key(), it.value());
        t.post();
    }
}

QVariant FirmTest::scalar(const QString& sql, const QVariantList& params) {
    return TmdnQuery::scalar(m_conn.get(), sql, params);
}

}  // namespace orva::test
