#include "datalayer/entity.h"
#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/entities.h"
#include "datalayer/entitydata.h"
#include "datalayer/entityerrors.h"
#include "datalayer/schema.h"
#include "datalayer/table.h"
#include "support/testenv.h"

#include <QDir>
#include <QVariantMap>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "lwfixture.h"
#include "support/pgcluster.h"

#include <gtest/gtest.h>

using namespace orva::lw;
using namespace orva::lw::entityerr;

namespace {

QList<int> codesOf(const TmdnEntityErrorList& list) {
    QList<int> codes;
    for (int i = 0; i < list.count(); ++i) codes << list.errorAt(i)->code();
    return codes;
}

// Memory storage standing on a record, holding the given values.
std::unique_ptr<TmdnMemEntityData> memRecord(const QVariantMap& values) {
    auto data = std::make_unique<TmdnMemEntityData>(values.keys());
    for (auto it = values.begin(); it != values.end(); ++it) data->setValue(it.key(), it.value());
    data->setFound(true);
    return data;
}

// ---- error list and error building ----------------------------------------------------

TEST(EntityErrorsTest, SameCodeTwiceKeepsOnlyTheLaterErrorAtTheEnd) {
    TmdnEntityErrorList list;
    int result = 0;
    addEntityError(result, &list, 30, {QStringLiteral("FIRST")});
    addEntityError(result, &list, 31);
    addEntityError(result, &list, 30, {QStringLiteral("SECOND")});

    EXPECT_EQ(codesOf(list), (QList<int>{31, 30}));
    EXPECT_EQ(list.errorAt(1)->text(), QStringLiteral("Client ID SECOND not found."));
    EXPECT_EQ(list.errorByCode(30), list.errorAt(1));
    EXPECT_EQ(list.errorAt(-1), nullptr);
    EXPECT_EQ(list.errorAt(2), nullptr);
    EXPECT_EQ(list.errorByCode(29), nullptr);

    list.setAllowDuplicates(true);
    addEntityError(result, &list, 30, {QStringLiteral("THIRD")});
    EXPECT_EQ(codesOf(list), (QList<int>{31, 30, 30}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST(EntityErrorsTest, NotificationCodesCarrySeverityZeroAndTheirNotificationRecord) {
    const struct {
        int code;
        int number;  // 0: no notification record
        bool attention;
    } cases[] = {
        {0, 17000, false}, {2, 17002, false}, {25, 17003, true}, {28, 17006, true},
        {50, 17007, true}, {53, 17010, true}, {75, 17011, true}, {78, 17014, true},
        {3, 0, false},     {24, 0, false},    {29, 0, false},    {49, 0, false},
        {54, 0, false},    {74, 0, false},    {79, 0, false},    {105, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto error = buildEntityError(c.code, {QStringLiteral("X")});
        EXPECT_EQ(error->code(), c.code);
        const TmdnNotificationInfo* info = error->notification();
        if (c.number == 0) {
            EXPECT_EQ(error->severity(), 2);
            EXPECT_EQ(info, nullptr);
            continue;
        }
        EXPECT_EQ(error->severity(), 0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->kind, 2);
        EXPECT_EQ(info->notificationNumber, c.number);
        EXPECT_EQ(info->level, 0);
        EXPECT_EQ(info->needsAttention, c.attention);
        EXPECT_EQ(info->text, error->text());
    }
}

TEST(EntityErrorsTest, AddingRaisesTheRunningResultOnlyForRealErrors) {
    TmdnEntityErrorList list;
    int result = 0;
    addEntityError(result, &list, kClientDelinquent, {QStringLiteral("A-1")});
    EXPECT_EQ(result, severity::kNone);
    addEntityError(result, nullptr, kWorkCodeRequired);  // built and dropped, but still counts
    EXPECT_EQ(result, severity::kError);
    EXPECT_EQ(list.count(), 1);
    addEntityError(result, &list, kArLimitExceeded, {QStringLiteral("A-1")});
    EXPECT_EQ(result, severity::kError);
}

TEST(EntityErrorsTest, MessagesFillTheirPlaceholdersInOrder) {
    const struct {
        int code;
        QStringList args;
        const char* text;
    } cases[] = {
        {52,
         {entityErrorDate(QDate(2024, 3, 5)), QStringLiteral("P1"),
          entityErrorDate(QDate(2024, 2, 29))},
         "Transaction date 03/05/2024 is after project P1 planned finish date 02/29/2024."},
        {127,
         {QStringLiteral("BILL"), QStringLiteral("ACME-001")},
         "Cannot use chargeable work code BILL on non-chargeable client ACME-001."},
        {27, {QStringLiteral("ACME-001")}, "Client ACME-001 was dropped on ."},
        {101, {QStringLiteral("ignored")}, "Insufficient permission to enter own transactions."},
        {1,
         {QStringLiteral("12/31/2024")},
         "Date 12/31/2024 is in a future period, for a non-chargeable transaction."},
        {57, {QStringLiteral("X")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(buildEntityError(c.code, c.args)->text(), QString::fromLatin1(c.text));
    }
}

// ---- rounding -------------------------------------------------------------------------

TEST(RoundToTest, RoundsHalfAwayFromZeroDespiteBinaryFractions) {
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {2.345, 2, 2.35},  {-2.345, 2, -2.35}, {1.005, 2, 1.01},     {2.344, 2, 2.34},
        {2.5, 0, 3.0},     {-2.5, 0, -3.0},    {0.12345, 4, 0.1235}, {123.456749, 4, 123.4567},
        {150.0, 2, 150.0}, {0.0, 2, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(roundTo(c.value, c.decimals), c.expected);
    }
    EXPECT_FALSE(std::signbit(roundTo(-0.001, 2)));
}

// ---- entity basics ----------------------------------------------------------------------

TEST(EntityReadTest, TypedReadsAcceptOnlyTheirOwnValueKinds) {
    const QDate epoch(1899, 12, 30);
    const struct {
        const char* label;
        QVariant value;
        QString str;
        int integer;
        double flt;
        QDate date;
        bool boolean;
    } cases[] = {
        {"string", QStringLiteral("12"), QStringLiteral("12"), 0, 0, {}, false},
        {"int", 5, {}, 5, 0, epoch.addDays(5), false},
        {"double", 2.75, {}, 0, 2.75, epoch.addDays(2), false},
        {"double zero", 0.0, {}, 0, 0, {}, false},
        {"short", QVariant::fromValue<short>(7), {}, 7, 0, {}, false},
        {"int8", QVariant::fromValue<qint8>(-3), {}, -3, 0, {}, false},
        {"int64", QVariant::fromValue<qint64>(9), {}, 0, 0, {}, false},
        {"uint", QVariant::fromValue<uint>(9), {}, 0, 0, {}, false},
        {"bool", true, {}, 0, 0, {}, true},
        {"date", QDate(2024, 1, 2), {}, 0, 0, QDate(2024, 1, 2), false},
        {"timestamp",
         QDateTime(QDate(2024, 1, 2), QTime(13, 0)),
         {},
         0,
         0,
         QDate(2024, 1, 2),
         false},
        {"bytes", QByteArray("1"), {}, 0, 0, {}, false},
        {"null", QVariant(), {}, 0, 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto data = memRecord({{QStringLiteral("V"), c.value}});
        TmdnEntity entity;
        entity.attachStorage(data.get());
        EXPECT_EQ(entity.stringValue(QStringLiteral("V")), c.str);
        EXPECT_EQ(entity.integerValue(QStringLiteral("V")), c.integer);
        EXPECT_DOUBLE_EQ(entity.floatValue(QStringLiteral("V")), c.flt);
        EXPECT_EQ(entity.dateValue(QStringLiteral("V")), c.date);
        EXPECT_EQ(entity.booleanValue(QStringLiteral("V")), c.boolean);
    }
}

TEST(EntityReadTest, ReadsGiveDefaultsUntilTheStorageStandsOnARecord) {
    auto data = memRecord(
        {{QStringLiteral("Name"), QStringLiteral("Ann")}, {QStringLiteral("Rate"), 12.5}});
    TmdnEntity entity;
    entity.attachStorage(data.get());
    EXPECT_EQ(entity.stringValue(QStringLiteral("name")), QStringLiteral("Ann"));
    // A name the record does not keep reads as a byte 0 and is never written.
    EXPECT_EQ(entity.value(QStringLiteral("Other")).typeId(), QMetaType::UChar);
    entity.setValue(QStringLiteral("Other"), QStringLiteral("x"));
    EXPECT_EQ(entity.stringValue(QStringLiteral("Other")), QString());

    data->setFound(false);
    EXPECT_EQ(entity.stringValue(QStringLiteral("Name")), QString());
    EXPECT_DOUBLE_EQ(entity.floatValue(QStringLiteral("Rate")), 0.0);

    data->setFound(true);
    entity.reset();  // memory storage also drops its values
    data->setFound(true);
    EXPECT_TRUE(entity.value(QStringLiteral("Name")).isNull());
    EXPECT_EQ(entity.stringValue(QStringLiteral("Name")), QString());
}

TEST(EntityReadTest, EntityWithoutStorageRaises) {
    TmdnClient client;
    EXPECT_FALSE(client.value(QStringLiteral("ClientID")).isValid());
    const auto expectNoStorage = [](const std::function<void()>& use) {
        try {
            use();
            ADD_FAILURE() << "no exception";
        } catch (const EmdnEntityException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Data Storage has not been initialized."));
        }
    };
    expectNoStorage([&] { client.isValid(); });
    expectNoStorage([&] { client.clientId(); });
    expectNoStorage([&] { client.findClient(QStringLiteral("ACME")); });
    expectNoStorage([&] { client.setValue(QStringLiteral("ClientID"), QStringLiteral("A")); });
    try {
        client.raiseEntityError(7);
        ADD_FAILURE() << "no exception";
    } catch (const EmdnEntityException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unknown Entity Error"));
    }
}

class CountedData : public TmdnEntityData {
public:
    CountedData() { ++alive; }
    ~CountedData() override { --alive; }
    static inline int alive = 0;
};

TEST(EntityStorageTest, OwnedStorageIsFreedAndBorrowedStorageIsLeftToItsOwner) {
    CountedData::alive = 0;
    {
        CountedData borrowed;
        {
            TmdnEntity entity(entityDataClass<CountedData>());
            EXPECT_TRUE(entity.ownsStorage());
            EXPECT_EQ(CountedData::alive, 2);
            entity.attachStorage(&borrowed);  // frees the created one
            EXPECT_FALSE(entity.ownsStorage());
            EXPECT_EQ(CountedData::alive, 1);
            entity.createStorage(entityDataClass<CountedData>());  // borrowed one untouched
            EXPECT_EQ(CountedData::alive, 2);
        }
        EXPECT_EQ(CountedData::alive, 1);
    }
    EXPECT_EQ(CountedData::alive, 0);
}

// Memory storage that remembers every write reaching it.
class RecordingData : public TmdnMemEntityData {
public:
    using TmdnMemEntityData::TmdnMemEntityData;
    void setValue(const QString& name, const QVariant& value) override {
        writes << name;
        TmdnMemEntityData::setValue(name, value);
    }
    QStringList writes;
};

TEST(EntityFieldNumberTest, WritesByNumberSkipEqualValuesRoundAndIgnoreUnknownNumbers) {
    QStringList names;
    TmdnProject probe;
    for (int i = 0; i < TmdnProject::FieldCount; ++i) names << probe.fieldName(i);
    RecordingData data(names);
    data.setFound(true);
    TmdnProject project;
    project.attachStorage(&data);

    project.setStringAt(TmdnProject::Project, QStringLiteral("P1"));
    project.setStringAt(TmdnProject::Project, QStringLiteral("P1"));
    project.setRounded2At(TmdnProject::FlatRate, 2.345);
    project.setRounded2At(TmdnProject::FlatRate, 2.3549);  // rounds to the stored value
    project.setStringAt(TmdnProject::FieldCount, QStringLiteral("lost"));
    project.setStringAt(-1, QStringLiteral("lost"));

    EXPECT_EQ(data.writes, (QStringList{QStringLiteral("Project"), QStringLiteral("FlatRate")}));
    EXPECT_DOUBLE_EQ(project.floatAt(TmdnProject::FlatRate), 2.35);
    EXPECT_EQ(project.stringAt(TmdnProject::FieldCount), QString());

    project.setFloatAt(TmdnProject::FixedFee, -10.00005);
    EXPECT_DOUBLE_EQ(project.rounded4At(TmdnProject::FixedFee), -10.0001);
    EXPECT_DOUBLE_EQ(project.rounded2At(TmdnProject::FixedFee), -10.0);
}

TEST(EntityNameTableTest, EveryNameTableEntryIsAColumnOfItsTable) {
    const auto check = [](const char* table, QStringList names, int expected) {
        SCOPED_TRACE(table);
        EXPECT_EQ(names.size(), expected);
        EXPECT_EQ(names.removeDuplicates(), 0);
        const TableDef* def = findTableDef(QString::fromLatin1(table));
        ASSERT_NE(def, nullptr);
        for (const QString& name : names)
            EXPECT_NE(def->column(name), nullptr) << name.toStdString();
    };
    const auto numbered = [](const TmdnStringEntity& entity, int count) {
        QStringList names;
        for (int i = 0; i <= count; ++i) names << entity.fieldName(i);
        EXPECT_EQ(names.takeLast(), QString());
        return names;
    };
    check("PROJECT", numbered(TmdnProject(), TmdnProject::FieldCount), 40);
    check("TASK", numbered(TmdnTask(), TmdnTask::FieldCount), 24);
    check("STAFF", TmdnMemEmployeeRec::valueNames(), 54);
    check("FIRM", TmdnMemFirmRec::loadedNames(), 52);
    EXPECT_EQ(TmdnMemFirmRec().names().size(), 59);
}

// ---- entity values and checks (memory storage) ------------------------------------------

TEST(EntityClientTest, DiscountRateThatCannotBeReadMeansNoDiscount) {
    const struct {
        const char* label;
        QVariant rate;
        double expected;
    } cases[] = {
        {"null", QVariant(), 1.0}, {"text", QStringLiteral("0.9"), 1.0},
        {"int", 0, 1.0},           {"rate", 0.9, 0.9},
        {"zero", 0.0, 0.0},        {"one", 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto data = memRecord({{QStringLiteral("DiscountRate"), c.rate}});
        TmdnClient client;
        client.attachStorage(data.get());
        EXPECT_DOUBLE_EQ(client.discountRate(), c.expected);
        EXPECT_EQ(client.hasDiscount(), c.expected != 1.0);
        data->setFound(false);
        EXPECT_DOUBLE_EQ(client.discountRate(), 1.0);
    }
}

TEST(EntityClientTest, ValidationReportsDelinquencyThenLimitsWithTheDisplayId) {
    const struct {
        const char* label;
        bool delinquent;
        double arLimit, arBalance, wipLimit, wipBalance;
        QList<int> codes;
    } cases[] = {
        {"all", true, 100, 101, 50, 51, {kClientDelinquent, kArLimitExceeded, kWipLimitExceeded}},
        {"no limits", false, 0, 500, 0, 500, {}},
        {"at the limits", false, 100, 100, 50, 50, {}},
        {"wip only", false, 100, 10, 50, 60, {kWipLimitExceeded}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto data = memRecord({{QStringLiteral("ClientID"), QStringLiteral("ACME")},
                               {QStringLiteral("Engagement"), QStringLiteral("001")},
                               {QStringLiteral("Delinquent"), c.delinquent},
                               {QStringLiteral("ARLimit"), c.arLimit},
                               {QStringLiteral("ARBalance"), c.arBalance},
                               {QStringLiteral("WIPLimit"), c.wipLimit},
                               {QStringLiteral("WIPBalance"), c.wipBalance}});
        TmdnClient client;
        client.attachStorage(data.get());
        TmdnEntityErrorList list;
        int earlier = 0;
        addEntityError(earlier, &list, kWorkCodeRequired);  // cleared by the validation
        EXPECT_EQ(client.Validate(&list, {}, true), 0);
        EXPECT_EQ(codesOf(list), c.codes);
        if (c.delinquent) {
            EXPECT_EQ(list.errorAt(0)->text(), QStringLiteral("Client ACME-001 is delinquent."));
        }
    }
}

TEST(EntityClientTest, DroppedAndChargeabilityTests) {
    auto clientData = memRecord({{QStringLiteral("NonChargeAccount"), true},
                                 {QStringLiteral("DroppedDate"), QDate(2024, 3, 1)}});
    auto codeData = memRecord({{QStringLiteral("Chargeable"), QStringLiteral("C")}});
    TmdnClient client;
    client.attachStorage(clientData.get());
    TmdnWorkCode code;
    code.attachStorage(codeData.get());

    EXPECT_TRUE(client.isDroppedAsOf(QDate(2024, 3, 2)));
    EXPECT_FALSE(client.isDroppedAsOf(QDate(2024, 3, 1)));

    const struct {
        QVariant nonCharge;
        const char* codeCharge;
        bool chargeableOnNon, nonOnChargeable;
    } cases[] = {
        {true, "C", true, false},       {false, "N", false, true},
        {QVariant(), "N", false, true},  // a client without the flag is chargeable
        {false, "C", false, false},     {true, "N", false, false},
        {true, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeCharge);
        clientData->setValue(QStringLiteral("NonChargeAccount"), c.nonCharge);
        codeData->setValue(QStringLiteral("Chargeable"), QString::fromLatin1(c.codeCharge));
        EXPECT_EQ(client.chargeableCodeOnNonChargeable(code), c.chargeableOnNon);
        EXPECT_EQ(client.nonChargeableCodeOnChargeable(code), c.nonOnChargeable);
    }

    clientData->setValue(QStringLiteral("DroppedDate"), QVariant());
    EXPECT_FALSE(client.isDroppedAsOf(QDate(2024, 3, 2)));
}

TEST(EntityProjectTaskTest, ProjectAndTaskChecksFollowTheirOwnBudgetRules) {
    const QDate finish(2024, 3, 1);
    const struct {
        const char* label;
        int budgetHours, actualHours;
        double budgetAmount, actualAmount;
        QDate finishDate;
        QVariantList args;
        bool completed;
        QList<int> projectCodes;
        QList<int> taskCodes;
    } cases[] = {
        {"hours over",
         100,
         150,
         0,
         0,
         {},
         {},
         false,
         {kProjectHoursOverBudget},
         {kTaskHoursOverBudget}},
        {"no hour budget", 0, 150, 0, 0, {}, {}, false, {}, {}},
        {"amount over",
         0,
         0,
         100,
         150,
         {},
         {},
         false,
         {kProjectAmountOverBudget},
         {kTaskAmountOverBudget}},
        {"negative amount budget", 0, 0, -100, 0, {}, {}, false, {kProjectAmountOverBudget}, {}},
        {"finish before date",
         0,
         0,
         0,
         0,
         finish,
         {QDate(2024, 3, 2)},
         false,
         {kAfterProjectFinish},
         {kAfterTaskFinish}},
        {"finish on date", 0, 0, 0, 0, finish, {QDate(2024, 3, 1)}, false, {}, {}},
        {"no date argument", 0, 0, 0, 0, finish, {}, false, {}, {}},
        {"no finish date", 0, 0, 0, 0, {}, {QDate(2024, 3, 2)}, false, {}, {}},
        {"completed", 0, 0, 0, 0, {}, {}, true, {kProjectCompleted}, {kTaskCompleted}},
        {"everything",
         1,
         2,
         1,
         2,
         finish,
         {QDate(2024, 3, 2)},
         true,
         {kProjectHoursOverBudget, kProjectAmountOverBudget, kAfterProjectFinish,
          kProjectCompleted},
         {kTaskHoursOverBudget, kTaskAmountOverBudget, kAfterTaskFinish, kTaskCompleted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QVariantMap values{{QStringLiteral("BudgetHours"), c.budgetHours},
                           {QStringLiteral("ActualHours"), c.actualHours},
                           {QStringLiteral("BudgetAmount"), c.budgetAmount},
                           {QStringLiteral("ActualAmount"), c.actualAmount},
                           {QStringLiteral("FinishDate"), c.finishDate},
                           {QStringLiteral("Project"), QStringLiteral("P1")},
                           {QStringLiteral("TaskID"), QStringLiteral("T1")}};
        // PROJECT.Completed is text, TASK.Completed a logical.
        values[QStringLiteral("Completed")] =
            c.completed ? QStringLiteral("T") : QStringLiteral("F");
        auto projectData = memRecord(values);
        values[QStringLiteral("Completed")] = c.completed;
        auto taskData = memRecord(values);
        TmdnProject project;
        project.attachStorage(projectData.get());
        TmdnTask task;
        task.attachStorage(taskData.get());

        TmdnEntityErrorList projectErrors, taskErrors;
        EXPECT_EQ(project.Validate(&projectErrors, c.args), 0);
        EXPECT_EQ(task.Validate(&taskErrors, c.args), 0);
        EXPECT_EQ(codesOf(projectErrors), c.projectCodes);
        EXPECT_EQ(codesOf(taskErrors), c.taskCodes);
        if (TmdnEntityError* e = taskErrors.errorByCode(kAfterTaskFinish)) {
            EXPECT_EQ(e->text(), QStringLiteral("Transaction date 03/02/2024 is after task T1 "
                                                "planned finish date 03/01/2024."));
        }
    }
}

TEST(EntityProjectTaskTest, CompletionReadsTheColumnAsEachTableStoresIt) {
    // A task's Completed must be a real logical; the project's is the text "T".
    auto projectData = memRecord({{QStringLiteral("Completed"), true}});
    auto taskData = memRecord({{QStringLiteral("Completed"), QStringLiteral("T")}});
    TmdnProject project;
    project.attachStorage(projectData.get());
    TmdnTask task;
    task.attachStorage(taskData.get());
    EXPECT_FALSE(project.isCompleted());
    EXPECT_FALSE(task.isCompleted());
}

TEST(EntityEmployeeTest, OnlyTheFirstActiveByteDecides) {
    const struct {
        QVariant active;
        bool expected;
    } cases[] = {
        {QByteArray("\x00\x01\x01\x01", 4), false},
        {QByteArray("\x01\x00\x00\x00", 4), true},
        {QByteArray(), false},
        {QVariant(), false},
        {true, false},  // not a byte array
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto data = memRecord({{QStringLiteral("EmpID"), QStringLiteral("E1")},
                               {QStringLiteral("Active"), c.active}});
        TmdnEmployee employee;
        employee.attachStorage(data.get());
        EXPECT_EQ(employee.isActive(), c.expected);
        TmdnEntityErrorList list;
        EXPECT_EQ(employee.Validate(&list), c.expected ? 0 : 2);
        if (!c.expected) {
            ASSERT_EQ(list.count(), 1);
            EXPECT_EQ(list.errorAt(0)->text(), QStringLiteral("Employee E1 is inactive."));
        }
    }
}

TEST(EntityEmployeeTest, PermissionsComeFromBitsOfBytesOneToFour) {
    QByteArray options(EmployeeOptions::kSize, '\0');
    options[1] = '\x02';                   // 1
    options[2] = '\x08';                   // 11
    options[4] = static_cast<char>(0x80);  // 31
    options[5] = static_cast<char>(0xFF);  // would be 32 to 39
    auto data = memRecord({{QStringLiteral("Options"), options},
                           {QStringLiteral("Rate1"), 10.0},
                           {QStringLiteral("Rate10"), 100.0}});
    TmdnEmployee employee;
    employee.attachStorage(data.get());
    const struct {
        int number;
        bool granted;
    } cases[] = {{-1, false}, {0, false}, {1, true},   {6, false},  {11, true},
                 {12, false}, {31, true}, {32, false}, {39, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(employee.hasPermission(c.number), c.granted);
    }
    EXPECT_DOUBLE_EQ(employee.rate(1), 10.0);
    EXPECT_DOUBLE_EQ(employee.rate(10), 100.0);
    EXPECT_DOUBLE_EQ(employee.rate(0), 0.0);
    EXPECT_DOUBLE_EQ(employee.rate(11), 0.0);
}

TEST(EntityFirmTest, FirmOptionsBytesAndDefaultReviewer) {
    QByteArray bytes(FirmOptions::kSize, '\0');
    bytes[0] = 1;
    bytes[2] = 1;
    bytes[44] = 1;
    bytes.replace(38, 7,
                  QByteArray("\x07"
                             "ABCDEFG",
                             8)
                      .left(7));
    FirmOptions o = FirmOptions::fromBytes(bytes);
    EXPECT_TRUE(o.engagementRequired());
    EXPECT_FALSE(o.projectsInUse());
    EXPECT_TRUE(o.tasksInUse());
    EXPECT_TRUE(o.projectRequired());
    EXPECT_EQ(o.defaultReviewer(), QStringLiteral("ABCDE"));  // never more than five

    bytes[38] = 2;
    EXPECT_EQ(FirmOptions::fromBytes(bytes).defaultReviewer(), QStringLiteral("AB"));
    EXPECT_EQ(FirmOptions::fromBytes(QByteArray("\x01", 1)).byte(1), 0);  // short: zero-filled
}

// ---- database-bound storage ---------------------------------------------------------------

class EntityDbTest : public orva::test::IsolatedTest,
                     public ::testing::WithParamInterface<orva::lw::Backend> {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (GetParam() == Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        const QString dir = root() + QStringLiteral("lw/");
        QString err;
        ASSERT_TRUE(orva::test::createDictionaryOn(GetParam(), dir, ledgerwellTables(),
                                                   defaultUserProperty(), &err))
            << err.toStdString();
        orva::test::connectAsDictionaryUser(m_conn, dir);
    }

    void insert(const QString& table, const QVariantMap& values) {
        orva::test::insertRow(m_conn, table, values);
    }

    std::unique_ptr<TmdnTable> table(const QString& name) {
        auto t = std::make_unique<TmdnTable>(&m_conn);
        t->setTableName(name);
        return t;
    }

    TmdnConnection m_conn;
};

TEST_P(EntityDbTest, KeyLookupsMatchTheirColumnsExactlyAndCaseSensitively) {
    insert(QStringLiteral("CLIENT"), {{QStringLiteral("ClientID"), QStringLiteral("ACME")},
                                      {QStringLiteral("Engagement"), QStringLiteral("001")}});
    insert(QStringLiteral("STAFF"), {{QStringLiteral("EmpID"), QStringLiteral("EMP1")}});
    insert(QStringLiteral("PROJECT"), {{QStringLiteral("ClientID"), QStringLiteral("ACME")},
                                       {QStringLiteral("Engagement"), QStringLiteral("001")},
                                       {QStringLiteral("Project"), QStringLiteral("AUDIT")}});
    insert(QStringLiteral("TASK"), {{QStringLiteral("ClientID"), QStringLiteral("ACME")},
                                    {QStringLiteral("Engagement"), QStringLiteral("001")},
                                    {QStringLiteral("Project"), QStringLiteral("AUDIT")},
                                    {QStringLiteral("TaskID"), QStringLiteral("T1")}});
    insert(QStringLiteral("WORKCODE"), {{QStringLiteral("WorkCode"), QStringLiteral("BILL")}});
    insert(QStringLiteral("TIME"), {{QStringLiteral("ReferenceNumber"), 42}});

    const QString a = QStringLiteral("ACME"), e = QStringLiteral("001"),
                  p = QStringLiteral("AUDIT");
    using Make = std::function<std::unique_ptr<TmdnDBEntityData>()>;
    const struct {
        const char* table;
        Make make;
        QVariantList hit;
        QVariantList miss;
        const char* lastKeyColumn;
    } cases[] = {
        {"CLIENT",
         [] { return std::make_unique<TmdnDBClientRec>(); },
         {a},
         {QStringLiteral("Acme")},
         "ClientID"},
        {"CLIENT",
         [] { return std::make_unique<TmdnDBClientRec>(); },
         {a, e},
         {a, QStringLiteral("002")},
         "Engagement"},
        {"STAFF",
         [] { return std::make_unique<TmdnDBEmployeeRec>(); },
         {QStringLiteral("EMP1")},
         {QStringLiteral("emp1")},
         "EmpID"},
        {"PROJECT",
         [] { return std::make_unique<TmdnDBProjectRec>(); },
         {a, e, p},
         {a, e, QStringLiteral("Audit")},
         "Project"},
        {"TASK",
         [] { return std::make_unique<TmdnDBTaskRec>(); },
         {a, e, p, QStringLiteral("T1")},
         {a, e, p, QStringLiteral("t1")},
         "TaskID"},
        {"WORKCODE",
         [] { return std::make_unique<TmdnDBWorkCodeRec>(); },
         {QStringLiteral("BILL")},
         {QStringLiteral("Bill")},
         "WorkCode"},
        {"TIME", [] { return std::make_unique<TmdnDBTimeRec>(); }, {42}, {43}, "ReferenceNumber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastKeyColumn);
        auto t = table(QString::fromLatin1(c.table));
        t->open();
        auto rec = c.make();
        rec->bindDataSet(t.get());
        EXPECT_NE(rec->find(c.miss), 0);
        EXPECT_FALSE(rec->found());
        EXPECT_EQ(rec->find(c.hit), 0);
        EXPECT_TRUE(rec->found());
        EXPECT_EQ(rec->value(QString::fromLatin1(c.lastKeyColumn)), c.hit.last());
    }
}

TEST_P(EntityDbTest, ClientFindStaysOnTheCurrentRecordWhenTheKeyMatches) {
    for (const char* eng : {"001", "002"})
        insert(QStringLiteral("CLIENT"), {{QStringLiteral("ClientID"), QStringLiteral("ACME")},
                                          {QStringLiteral("Engagement"), QString::fromLatin1(eng)},
                                          {QStringLiteral("FlatRate"), 75.0}});
    auto t = table(QStringLiteral("CLIENT"));
    t->open();
    TmdnDBClientRec rec(t.get());
    TmdnClient client;
    client.attachStorage(&rec);

    ASSERT_TRUE(client.findClient(QStringLiteral("ACME"), QStringLiteral("002")));
    EXPECT_EQ(client.displayId(), QStringLiteral("ACME-002"));
    EXPECT_DOUBLE_EQ(client.flatRate(), 75.0);
    // The client alone matches the record already found: no lookup moves it to 001.
    ASSERT_TRUE(client.findClient(QStringLiteral("ACME")));
    EXPECT_EQ(client.engagement(), QStringLiteral("002"));

    EXPECT_FALSE(client.findClient(QStringLiteral("acme")));
    EXPECT_EQ(client.clientId(), QString());
    EXPECT_DOUBLE_EQ(client.discountRate(), 1.0);
}

TEST_P(EntityDbTest, LookupOpensAClosedTableOnlyForTheCall) {
    insert(QStringLiteral("WORKCODE"), {{QStringLiteral("WorkCode"), QStringLiteral("BILL")}});
    auto t = table(QStringLiteral("WORKCODE"));
    TmdnWorkCode code(entityDataClass<TmdnDBWorkCodeRec>());
    static_cast<TmdnDBEntityData*>(code.storage())->bindDataSet(t.get());

    EXPECT_TRUE(code.findWorkCode(QStringLiteral("BILL")));
    EXPECT_FALSE(t->active());
    t->open();
    EXPECT_TRUE(code.findWorkCode(QStringLiteral("BILL")));
    EXPECT_TRUE(t->active());
    EXPECT_EQ(code.workCode(), QStringLiteral("BILL"));
}

TEST_P(EntityDbTest, RecordBeingEditedCountsAsFound) {
    insert(QStringLiteral("STAFF"), {{QStringLiteral("EmpID"), QStringLiteral("EMP1")}});
    auto t = table(QStringLiteral("STAFF"));
    t->open();
    TmdnDBEmployeeRec rec(t.get());
    TmdnEmployee employee;
    employee.attachStorage(&rec);
    EXPECT_FALSE(employee.isValid());

    t->edit();
    EXPECT_TRUE(employee.isValid());
    EXPECT_EQ(employee.empId(), QStringLiteral("EMP1"));
    employee.setValue(QStringLiteral("NoSuchColumn"), 1);  // ignored
    employee.setValue(QStringLiteral("CostRate"), 12.5);
    EXPECT_FALSE(employee.value(QStringLiteral("NoSuchColumn")).isValid());
    EXPECT_DOUBLE_EQ(employee.costRate(), 12.5);
    t->cancel();
    EXPECT_FALSE(employee.isValid());

    t->append();
    EXPECT_TRUE(employee.isValid());
    t->cancel();
}

// ---- memory records loaded from the database --------------------------------------------

TEST_P(EntityDbTest, MemoryEmployeeKeepsTheStaffValuesWhileTheTableMovesOn) {
    QByteArray options(EmployeeOptions::kSize, '\0');
    options[1] = '\x40';  // permission 6
    insert(QStringLiteral("STAFF"), {{QStringLiteral("EmpID"), QStringLiteral("EMP1")},
                                     {QStringLiteral("Active"), QByteArray("\x01", 1)},
                                     {QStringLiteral("Options"), options},
                                     {QStringLiteral("Rate3"), 90.0},
                                     {QStringLiteral("InternetAllowed"), true}});
    insert(QStringLiteral("STAFF"), {{QStringLiteral("EmpID"), QStringLiteral("EMP2")}});
    auto t = table(QStringLiteral("STAFF"));
    TmdnDBToMemEmployeeRec rec(t.get());
    TmdnEmployee user;
    user.attachStorage(&rec);

    ASSERT_TRUE(rec.load(QStringLiteral("EMP1")));
    EXPECT_FALSE(t->active());
    EXPECT_EQ(user.empId(), QStringLiteral("EMP1"));
    EXPECT_TRUE(user.isActive());
    EXPECT_TRUE(user.hasPermission(6));
    EXPECT_DOUBLE_EQ(user.rate(3), 90.0);
    EXPECT_EQ(user.value(QStringLiteral("InternetAllowed")).typeId(), QMetaType::UChar);

    t->open();
    ASSERT_TRUE(t->locate(QStringLiteral("EmpID"), QStringLiteral("EMP2")));
    EXPECT_EQ(user.empId(), QStringLiteral("EMP1"));

    EXPECT_FALSE(rec.load(QStringLiteral("emp2")));
    EXPECT_TRUE(t->active());
    EXPECT_FALSE(user.isValid());
    EXPECT_TRUE(rec.value(QStringLiteral("EmpID")).isNull());
}

TEST_P(EntityDbTest, MemoryFirmDerivesThePeriodsAroundTheCurrentOne) {
    QByteArray options(FirmOptions::kSize, '\0');
    options[1] = 1;
    insert(QStringLiteral("FIRM"), {{QStringLiteral("FirmID"), QStringLiteral("F1")},
                                    {QStringLiteral("CurrentPeriod"), 5},
                                    {QStringLiteral("CurrentPeriodDate"), QDate(2024, 5, 31)},
                                    {QStringLiteral("CurrentYearEndDate"), QDate(2024, 12, 31)},
                                    {QStringLiteral("Options"), options}});
    insert(QStringLiteral("PERIODS"),
           {{QStringLiteral("PeriodNum"), 6}, {QStringLiteral("PeriodDate"), QDate(2024, 6, 30)}});
    auto t = table(QStringLiteral("FIRM"));
    TmdnDBToMemFirmRec rec(t.get());
    TmdnFirm firm;
    firm.attachStorage(&rec);

    ASSERT_TRUE(rec.load());
    EXPECT_FALSE(t->active());
    EXPECT_TRUE(firm.options().projectsInUse());
    EXPECT_EQ(firm.integerValue(QStringLiteral("PriorPeriod")), 4);
    EXPECT_EQ(firm.integerValue(QStringLiteral("FuturePeriod")), 6);
    EXPECT_EQ(firm.dateValue(QStringLiteral("FutureYearEndDate")), QDate(2025, 12, 31));
    EXPECT_EQ(firm.dateValue(QStringLiteral("FuturePeriodEndDate")), QDate(2024, 6, 30));
    // No PERIODS row for period 4: date 0.
    EXPECT_EQ(rec.value(QStringLiteral("PriorPeriodEndDate")), QVariant(0));
    EXPECT_TRUE(firm.priorPeriodEndDate().isNull());
    // Left for the caller: the load fills neither.
    EXPECT_FALSE(rec.value(QStringLiteral("CurrentPeriodEndDate")).isValid());
    EXPECT_FALSE(rec.value(QStringLiteral("FutureYearEnd")).isValid());

    insert(QStringLiteral("PERIODS"),
           {{QStringLiteral("PeriodNum"), 4}, {QStringLiteral("PeriodDate"), QDate(2024, 4, 30)}});
    ASSERT_TRUE(rec.load());
    EXPECT_EQ(firm.priorPeriodEndDate(), QDate(2024, 4, 30));
}

TEST_P(EntityDbTest, MemoryFirmIsNotFoundWithoutAFirmRecord) {
    auto t = table(QStringLiteral("FIRM"));
    TmdnDBToMemFirmRec rec(t.get());
    TmdnFirm firm;
    firm.attachStorage(&rec);
    EXPECT_FALSE(rec.load());
    EXPECT_FALSE(firm.isValid());
    EXPECT_FALSE(firm.options().projectsInUse());
}

}  // namespace

ORVA_ON_EVERY_BACKEND(EntityDbTest);
