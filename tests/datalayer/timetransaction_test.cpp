/*
 * Runs time-entry rows through pricing and validation against a real firm database, with
 * GoogleTest repeating the tests for each backend it is given. One transaction object works on the
 * pending row of the time table and looks up clients, staff, projects, tasks, work codes and the
 * firm through shared lookup state. Every test starts from the same valid row, changes a few
 * fields, then either prices the row and reads the results back from its fields, or validates it
 * and compares the set of error codes. The signed-in user and the firm are records loaded into
 * memory, so a test that alters their tables must load them again before the change counts.
 */
#include "datalayer/timetransaction.h"

#include "datalayer/table.h"
#include "firmfixture.h"
#include "lwfixture.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orva::lw;
using namespace orva::lw::entityerr;
using namespace orva::test;
using TT = TmdnTimeTransaction;

namespace {
class TimeTxTest : public FirmTest, public ::testing::WithParamInterface<Backend> {
public:
    Backend backend() const override { return GetParam(); }
    // The base SetUp must come first, because the tables take their connection from m_conn. The
    // tables are opened before the user and firm records are loaded from them, and the transaction
    // is built last, from parts that are already wired together.
    void SetUp() override {
        FirmTest::SetUp();
        for (auto [t, name] : {std::pair{&m_client, "CLIENT"},
                               {&m_staff, "STAFF"},
                               {&m_project, "PROJECT"},
                               {&m_task, "TASK"},
                               {&m_workCode, "WORKCODE"},
                               {&m_time, "TIME"},
                               {&m_firmTable, "FIRM"}}) {
            t->setConnection(m_conn.get());
            t->setTableName(QLatin1String(name));
            t->open();
        }
        m_info = std::make_unique<TmdnDBTimeTxInfo>(
            TimeTxTables{&m_client, &m_staff, &m_project, &m_task, &m_workCode});
        m_user.setTable(&m_staff);
        m_info->user.attachStorage(&m_user);
        m_firm.setTable(&m_firmTable);
        m_firm.load();
        // Set after load(), on the record in memory. It fixes the end of the current period, so
        // that dates in June 2026 count as current whatever day the tests run. A test that loads
        // the firm again has to repeat this line.
        m_firm.setValue(QStringLiteral("CurrentPeriodEndDate"), QDate(2026, 6, 30));
        m_info->firm.attachStorage(&m_firm);
        m_tx = std::make_unique<TT>(&m_time, m_info.get(), m_clock);
        setUser("ADM");
    }
    // Makes the given employee the signed-in user, separate from the employee the row belongs to
    // (TT::EmpID). Calling it again for the same employee picks up options just changed in STAFF.
    void setUser(const char* empId) { ASSERT_TRUE(m_user.load(QLatin1String(empId))); }

    // A fresh row: ADM's own time on ACME-01, project AUDIT, task T1, code TAX, 2 hours.
    void newRow() {
        // Rows are not posted here, so the one from the previous call is still pending. Cancelling
        // it leaves the table in Browse state, ready for the next append.
        if (m_time.state() != DataSetState::Browse)
            m_time.cancel();
        m_time.append();
        // One transaction object serves all the rows of a test, so it is reset before the new
        // fields go in; otherwise a later case could depend on an earlier one.
        m_tx->reset();
        m_tx->setStringAt(TT::EmpID, QStringLiteral("ADM"));
        m_tx->setStringAt(TT::ClientID, QStringLiteral("ACME"));
        m_tx->setStringAt(TT::Engagement, QStringLiteral("01"));
        m_tx->setStringAt(TT::Project, QStringLiteral("AUDIT"));
        m_tx->setStringAt(TT::TaskID, QStringLiteral("T1"));
        m_tx->setStringAt(TT::WorkCode, QStringLiteral("TAX"));
        // Lies inside the period that ends on 06/30/2026, so the unchanged row yields no date
        // finding.
        m_tx->setDateAt(TT::TranDate, QDate(2026, 6, 10));
        m_tx->setIntegerAt(TT::Hours, 200);
    }
    // Validates the pending row and returns the codes as a set, so neither their order nor a
    // repeated code matters to the comparison. The value returned by Validate is kept in
    // m_lastSeverity for tests that also check how serious the outcome was.
    QSet<int> codes() {
        TmdnEntityErrorList list;
        m_lastSeverity = m_tx->Validate(&list);
        QSet<int> out;
        for (int i = 0; i < list.count(); ++i) out.insert(list.errorAt(i)->code());
        return out;
    }
    // Runs the three pricing steps in a fixed order, with the amounts calculated last. The results
    // are left in the fields of m_tx, where the tests read them.
    void price() {
        m_tx->AssignReviewer();
        m_tx->ApplyWorkCodeDefaults();
        m_tx->CalculateRatesAndAmounts();
    }

    TmdnTable m_client, m_staff, m_project, m_task, m_workCode, m_firmTable;
    TmdnTable m_time;
    std::unique_ptr<TmdnDBTimeTxInfo> m_info;
    TmdnDBToMemEmployeeRec m_user;
    TmdnDBToMemFirmRec m_firm;
    // Declared after the tables and records it points to, so it is destroyed before them.
    std::unique_ptr<TT> m_tx;
    int m_lastSeverity = 0;
};
}  // namespace

// Supplies the Backend values that GetParam() returns; a TEST_P without an instantiation has
// nothing to run with.
ORVA_ON_EVERY_BACKEND(TimeTxTest);

// Prices one fresh row per case. Two rules show up across the table: the standard amount is rate
// times hours, and the cost is 40 an hour, except for the expense code MILES, where 2 units at 100
// cost the full 200.
TEST_P(TimeTxTest, PricingRules) {
    struct Case {
        const char* name;
        const char* client;
        const char* project;
        const char* code;
        int hours;  // hundredths
        // The inputs with defaults still have to be written out in each case, because the expected
        // values follow them in the aggregate.
        bool override = false, flat = false;
        double adjRate = 0, adjAmount = 0;
        // expected
        double stdRate, stdAmount, expRate, expAmount, cost;
        bool discount, useFlat;
        const char* tranType;
    };
    // Discount: 1.5 h at 100 gives a standard 150, and 0.9 of the rate gives 90 and 135. Flat
    // override: 200 over 4 h gives an adjusted rate of 50, while the standard side shows 90 and
    // 360 with no discount flagged. The FEE code has a fixed amount of 25, so 2 hours give a rate
    // of 12.5, and zero hours give rate 0 instead of a division by zero.
    const Case cases[] = {
        {"level rate", "ACME", "AUDIT", "TAX", 200, false, false, 0, 0, 120, 240, 120, 240, 80,
         false, false, "T"},
        {"discount 0.9 on rate 100 for 1.5 h", "DISC", "", "ADMIN", 150, false, false, 0, 0, 100,
         150, 90, 135, 60, true, false, "T"},
        {"project flat rate first", "FLAT", "", "TAX", 100, false, false, 0, 0, 150, 150, 150, 150,
         40, false, false, "T"},
        {"project flat rate before client's", "ACME", "PFLAT", "TAX", 100, false, false, 0, 0, 200,
         200, 200, 200, 40, false, false, "T"},
        {"work code flat rate", "ACME", "", "FIXED", 300, false, false, 0, 0, 80, 240, 80, 240, 120,
         false, false, "T"},
        {"rate not used, no hours", "ACME", "", "FEE", 0, false, false, 0, 0, 0, 25, 0, 25, 0,
         false, true, "T"},
        {"rate not used, 2 hours", "ACME", "", "FEE", 200, false, false, 0, 0, 12.5, 25, 12.5, 25,
         80, false, true, "T"},
        {"expense ignores project and client flat rates", "FLAT", "PFLAT", "MILES", 200, false,
         false, 0, 0, 100, 200, 100, 200, 200, false, false, "E"},
        {"default rate if zero", "ACME", "", "ZERO", 100, false, false, 0, 0, 100, 100, 100, 100,
         40, false, false, "T"},
        {"override with flat amount", "DISC", "", "ADMIN", 400, true, true, 0, 200, 90, 360, 50,
         200, 160, false, true, "T"},
        {"override with rate", "ACME", "", "TAX", 200, true, false, 75, 0, 120, 240, 75, 150, 80,
         false, false, "T"},
        {"unknown work code", "ACME", "", "NOPE", 200, false, false, 0, 0, 0, 0, 0, 0, 80, false,
         false, ""},
    };
    for (const Case& c : cases) {
        newRow();
        m_tx->setStringAt(TT::ClientID, QLatin1String(c.client));
        m_tx->setStringAt(TT::Project, QLatin1String(c.project));
        m_tx->setStringAt(TT::WorkCode, QLatin1String(c.code));
        m_tx->setIntegerAt(TT::Hours, c.hours);
        m_tx->setStringAt(TT::Status, QStringLiteral("U"));
        // AdjRate and AdjAmount are both input and output: price() writes its results into the
        // same fields. With an override and no flat amount, the 75 set here survives and becomes
        // 75 x 2 h = 150. Without an override, the zeros are replaced by calculated values.
        m_tx->setBooleanAt(TT::UserOverride, c.override);
        m_tx->setBooleanAt(TT::UseFlatAmount, c.flat);
        m_tx->setRounded4At(TT::AdjRate, c.adjRate);
        m_tx->setRounded2At(TT::AdjAmount, c.adjAmount);
        price();
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case
        // name tells which one failed.
        EXPECT_DOUBLE_EQ(m_tx->floatAt(TT::StdRate), c.stdRate) << c.name;
        EXPECT_DOUBLE_EQ(m_tx->floatAt(TT::StdAmount), c.stdAmount) << c.name;
        EXPECT_DOUBLE_EQ(m_tx->floatAt(TT::AdjRate), c.expRate) << c.name;
        EXPECT_DOUBLE_EQ(m_tx->floatAt(TT::AdjAmount), c.expAmount) << c.name;
        EXPECT_DOUBLE_EQ(m_tx->floatAt(TT::Cost), c.cost) << c.name;
        EXPECT_EQ(m_tx->booleanAt(TT::DiscountApplied), c.discount) << c.name;
        EXPECT_EQ(m_tx->booleanAt(TT::UseFlatAmount), c.useFlat) << c.name;
        EXPECT_EQ(m_tx->stringAt(TT::TranType), QLatin1String(c.tranType)) << c.name;
    }
}

TEST_P(TimeTxTest, ReviewerAndWorkCodeDefaults) {
    newRow();
    price();
    EXPECT_EQ(m_tx->stringAt(TT::Reviewer), QStringLiteral("BOSS"));  // the employee's reviewer
    // newRow() does not set this field, so the value comes from pricing the row with code TAX.
    EXPECT_EQ(m_tx->stringAt(TT::Chargeable), QStringLiteral("C"));
    newRow();
    m_tx->setStringAt(TT::EmpID, QStringLiteral("E2"));
    price();
    EXPECT_EQ(m_tx->stringAt(TT::Reviewer), QStringLiteral("REV"));  // the firm's default
    newRow();
    m_tx->setStringAt(TT::EmpID, QStringLiteral("NOBODY"));
    // Filled in beforehand to show that an unknown employee leaves the reviewer as it was, rather
    // than clearing it or falling back to the firm's default.
    m_tx->setStringAt(TT::Reviewer, QStringLiteral("KEEP"));
    price();
    EXPECT_EQ(m_tx->stringAt(TT::Reviewer), QStringLiteral("KEEP"));
}

TEST_P(TimeTxTest, HoursInHundredths) {
    newRow();
    m_tx->setIntegerAt(TT::Hours, 150);
    EXPECT_DOUBLE_EQ(m_tx->hours(), 1.5);
    // Digits past the hundredths are cut off, not rounded: 1.239 becomes 123, where rounding would
    // give 124.
    m_tx->setHours(1.239);
    EXPECT_EQ(m_tx->integerAt(TT::Hours), 123);
}

// Each expected set is exact, so an extra finding fails a case just as a missing one does.
TEST_P(TimeTxTest, CheckGroupsByErrorCode) {
    struct Case {
        const char* name;
        // Receives the fixture as a reference to TimeTxTest. The lambdas can reach m_tx through it
        // only because the fixture's members are public; protected ones would be closed to the
        // derived test class on this path.
        std::function<void(TimeTxTest&)> change;
        QSet<int> expected;
    };
    auto set = [](int field, QVariant v) {
        // Captures by value, since the returned lambda runs long after set() has returned.
        return [field, v](TimeTxTest& t) { t.m_tx->setValueAt(field, v); };
    };
    // One bad key can bring further codes with it. An unknown client is reported through the
    // engagement, project and task that cannot be found under it, while an empty client gives its
    // own code plus those for a project without client and a task without project.
    const QList<Case> cases = {
        {"a clean row", [](TimeTxTest&) {}, {}},
        {"no date", set(TT::TranDate, QVariant()), {kDateRequired}},
        {"prior period", set(TT::TranDate, QDate(2025, 12, 1)), {kPriorPeriod}},
        {"future chargeable", set(TT::TranDate, QDate(2026, 7, 10)), {kFuturePeriodChargeable}},
        {"no client",
         set(TT::ClientID, QString()),
         {kClientIdRequired, kProjectWithoutClient, kTaskWithoutProject}},
        {"unknown client",
         set(TT::ClientID, QStringLiteral("NONE")),
         {kEngagementNotFound, kProjectNotFound, kTaskNotFound}},
        {"no engagement",
         set(TT::Engagement, QString()),
         {kEngagementRequired, kProjectWithoutClient, kTaskWithoutProject}},
        {"wrong engagement",
         set(TT::Engagement, QStringLiteral("99")),
         {kEngagementNotFound, kProjectNotFound, kTaskNotFound}},
        {"dropped client",
         [](TimeTxTest& t) {
             t.m_tx->setStringAt(TT::ClientID, QStringLiteral("DROP"));
             // AUDIT and T1 belong to the ACME row, so they are emptied to keep project and task
             // findings out of a case about the client.
             t.m_tx->setStringAt(TT::Project, QString());
             t.m_tx->setStringAt(TT::TaskID, QString());
         },
         {kClientDropped}},
        {"delinquent over its limit",
         [](TimeTxTest& t) {
             t.m_tx->setStringAt(TT::ClientID, QStringLiteral("LATE"));
             t.m_tx->setStringAt(TT::Project, QString());
             t.m_tx->setStringAt(TT::TaskID, QString());
         },
         {kClientDelinquent, kArLimitExceeded}},
        {"no work code", set(TT::WorkCode, QString()), {kWorkCodeRequired}},
        {"unknown work code", set(TT::WorkCode, QStringLiteral("NOPE")), {kWorkCodeNotFound}},
        {"chargeable code on non-chargeable client",
         [](TimeTxTest& t) {
             t.m_tx->setStringAt(TT::ClientID, QStringLiteral("NOCH"));
             t.m_tx->setStringAt(TT::Project, QString());
             t.m_tx->setStringAt(TT::TaskID, QString());
         },
         {kChargeableCodeOnNonChargeableClient}},
        {"non-chargeable code on chargeable client",
         set(TT::WorkCode, QStringLiteral("ADMIN")),
         {kNonChargeableCodeOnChargeableClient}},
        {"unknown employee", set(TT::EmpID, QStringLiteral("NOBODY")), {kEmployeeNotFound}},
        {"inactive employee", set(TT::EmpID, QStringLiteral("OFF")), {kEmployeeInactive}},
        {"unknown project",
         set(TT::Project, QStringLiteral("NOPE")),
         {kProjectNotFound, kTaskNotFound}},
        {"unknown task", set(TT::TaskID, QStringLiteral("T9")), {kTaskNotFound}},
    };
    for (const Case& c : cases) {
        newRow();
        c.change(*this);
        EXPECT_EQ(codes(), c.expected) << c.name;
    }
}

TEST_P(TimeTxTest, PermissionsAndPeriods) {
    // The options are changed in the table, so setUser() must follow to load them into m_user.
    update(QStringLiteral("STAFF"), QStringLiteral("EmpID = ?"), {QStringLiteral("ADM")},
           {{"Options", employeeOptions({1})}});  // own time only
    setUser("ADM");
    newRow();
    m_tx->setStringAt(TT::EmpID, QStringLiteral("E2"));
    EXPECT_EQ(codes(), QSet<int>{kNoPermissionOthers});
    EXPECT_EQ(m_lastSeverity, severity::kError);
    newRow();
    m_tx->setStringAt(TT::WorkCode, QStringLiteral("MILES"));
    EXPECT_EQ(codes(), QSet<int>{kNoPermissionExpense});

    update(QStringLiteral("STAFF"), QStringLiteral("EmpID = ?"), {QStringLiteral("ADM")},
           {{"Options", employeeOptions({6, 11})}});  // others' time, not own
    setUser("ADM");
    newRow();
    EXPECT_EQ(codes(), QSet<int>{kNoPermissionOwn});

    // Prior period: period 5 ends 05/31/2026.
    update(QStringLiteral("FIRM"), QStringLiteral("1 = 1"), {}, {{"CurrentPeriod", 6}});
    update(QStringLiteral("STAFF"), QStringLiteral("EmpID = ?"), {QStringLiteral("ADM")},
           {{"Options", employeeOptions({1, 6, 11})}});
    setUser("ADM");
    // Loads the changed CurrentPeriod, after which the period end has to be set again.
    m_firm.load();
    m_firm.setValue(QStringLiteral("CurrentPeriodEndDate"), QDate(2026, 6, 30));
    newRow();
    // The last day of period 5, one day short of the current period, so this checks the boundary
    // itself.
    m_tx->setDateAt(TT::TranDate, QDate(2026, 5, 31));
    EXPECT_EQ(codes(), QSet<int>{kPriorPeriod});
    EXPECT_EQ(m_lastSeverity, severity::kNone);  // date findings only notify

    // Permission 12 skips the date checks entirely, even without a date.
    update(QStringLiteral("STAFF"), QStringLiteral("EmpID = ?"), {QStringLiteral("ADM")},
           {{"Options", employeeOptions({1, 6, 11, 12})}});
    setUser("ADM");
    newRow();
    // The same missing date gives kDateRequired in the test above, where the user's options are
    // left as the fixture has them.
    m_tx->setValueAt(TT::TranDate, QVariant());
    EXPECT_EQ(codes(), QSet<int>{});
}

TEST_P(TimeTxTest, SurchargeRowsIgnoreACompleteProjectPastItsFinish) {
    // The finish date of June 1 is before the row's June 10, so the row is both past the finish
    // and on a completed project.
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
           {{"Completed", "T"}, {"FinishDate", QDate(2026, 6, 1)}});
    newRow();
    m_tx->setStringAt(TT::TaskID, QString());
    EXPECT_EQ(codes(), (QSet<int>{kAfterProjectFinish, kProjectCompleted}));
    newRow();
    m_tx->setStringAt(TT::TaskID, QString());
    // The only difference from the row before it, so the Origin value alone makes both project
    // findings disappear.
    m_tx->setStringAt(TT::Origin, QStringLiteral("S"));
    EXPECT_EQ(codes(), QSet<int>{});
}
