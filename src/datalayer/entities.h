#pragma once
// The entities a time transaction refers to: client, employee, project, task, work code and
// firm, with the option records of employees and firms and each entity's own checks.

#include "datalayer/entity.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace orva::lw {

// STAFF.Options: 256 bytes of permission bits.
class EmployeeOptions {
public:
    static constexpr int kSize = 256;
    // Cut or padded with zeros to kSize.
    static EmployeeOptions fromBytes(const QByteArray& bytes);

    quint8 byte(int index) const;  // 0 outside the record
    // Permission n (0 to 31) is bit n mod 8 of byte 1 + n div 8; there are no others.
    bool hasPermission(int number) const;

private:
    std::array<quint8, kSize> m_bytes{};
};

namespace permission {
constexpr int kEnterOwn = 1;
constexpr int kEnterForOthers = 6;
constexpr int kEnterExpense = 11;
constexpr int kOutsideOpenPeriods = 12;
}  // namespace permission

// FIRM.Options: 124 bytes.
class FirmOptions {
public:
    static constexpr int kSize = 124;
    static FirmOptions fromBytes(const QByteArray& bytes);
    // The option record a new firm starts with.
    static QByteArray defaultBytes();

    quint8 byte(int index) const;  // 0 outside the record
    bool engagementRequired() const { return byte(0) != 0; }
    bool projectsInUse() const { return byte(1) != 0; }
    bool tasksInUse() const { return byte(2) != 0; }
    // Bytes 38 to 43: a length byte and up to five characters.
    QString defaultReviewer() const;
    bool projectRequired() const { return byte(44) != 0; }

private:
    std::array<quint8, kSize> m_bytes{};
};

class TmdnWorkCode;

class TmdnClient : public TmdnEntity {
public:
    using TmdnEntity::TmdnEntity;

    // Compares with the record the entity stands on before looking up.
    bool findClient(const QString& clientId);
    bool findClient(const QString& clientId, const QString& engagement);

    QString clientId() const { return stringValue(QStringLiteral("ClientID")); }
    QString engagement() const { return stringValue(QStringLiteral("Engagement")); }
    QString displayId() const { return clientId() + u'-' + engagement(); }
    double flatRate() const { return floatValue(QStringLiteral("FlatRate")); }
    // 1 (no discount) when there is no usable rate: a missing rate must not make every
    // transaction of the client free.
    double discountRate() const;
    bool hasDiscount() const { return discountRate() != 1.0; }
    QString chargeability() const;  // "N" or "C"
    bool delinquent() const { return booleanValue(QStringLiteral("Delinquent")); }
    double arLimit() const { return floatValue(QStringLiteral("ARLimit")); }
    double arBalance() const { return floatValue(QStringLiteral("ARBalance")); }
    double wipLimit() const { return floatValue(QStringLiteral("WIPLimit")); }
    double wipBalance() const { return floatValue(QStringLiteral("WIPBalance")); }
    QDate droppedDate() const { return dateValue(QStringLiteral("DroppedDate")); }

    bool isDroppedAsOf(const QDate& date) const;
    bool chargeableCodeOnNonChargeable(const TmdnWorkCode& workCode) const;
    bool nonChargeableCodeOnChargeable(const TmdnWorkCode& workCode) const;

    // kClientDelinquent, kArLimitExceeded, kWipLimitExceeded (entityerrors.h), in that
    // order; the argument is the display id.
    int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                 bool clear = true) override;
};

class TmdnEmployee : public TmdnEntity {
public:
    using TmdnEntity::TmdnEntity;

    bool findEmployee(const QString& empId);

    QString empId() const { return stringValue(QStringLiteral("EmpID")); }
    QString transReviewer() const { return stringValue(QStringLiteral("TransReviewer")); }
    double costRate() const { return floatValue(QStringLiteral("CostRate")); }
    double rate(int level) const;  // Rate1 to Rate10; 0 for any other level
    EmployeeOptions options() const;
    bool hasPermission(int number) const { return options().hasPermission(number); }
    bool isActive() const;  // the first byte of Active decides

    // kEmployeeInactive when the employee is not active.
    int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                 bool clear = true) override;
};

class TmdnProject : public TmdnStringEntity {
public:
    // clang-format off
    enum Field {
        ActualAmount, ActualFinishDate, ActualHours, ActualStartDate, AlarmLevel,
        BudgetAmount, BudgetHours, ClientID, Completed, CompletedPeriod,
        Engagement, EstPercntComp, Extension1, Extension2, Extension3,
        Extension4, FinishDate, FixedFee, FlatRate, Frequency,
        InCharge, Memo, Name, Project, Reopened,
        StartDate, SurchargeAmount, SurchargeApplied, SurchargeApplyEnd, SurchargeWorkCode,
        TeamLeader, TicklerDays, TicklerSent, StatutoryDueDate, StatusID,
        TaskReqOverride, BudAmtInc, BudAmtIncByPercent, SurchargeType, SurchargeEmployee,
        FieldCount
    };
    // clang-format on
    using TmdnStringEntity::TmdnStringEntity;

    bool findProject(const QString& clientId, const QString& engagement, const QString& project);
    bool isCompleted() const { return stringAt(Completed) == QStringLiteral("T"); }
    QString fieldName(int field) const override;

    // kProjectHoursOverBudget, kProjectAmountOverBudget, kAfterProjectFinish (the planned
    // finish is before the date argument), kProjectCompleted.
    int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                 bool clear = true) override;
};

class TmdnTask : public TmdnStringEntity {
public:
    // clang-format off
    enum Field {
        ActualAmount, ActualFinishDate, ActualHours, ActualStartDate, AlarmLevel,
        BudgetAmount, BudgetHours, ClientID, Completed, Engagement,
        FinishDate, Memo, Name, TaskOrder, Project,
        Reopened, EmpID, StaffLevel, StartDate, TaskID,
        WorkCode, NotifyTaskOrder, NotifyInCharge, NotifyTeamLeader,
        FieldCount
    };
    // clang-format on
    using TmdnStringEntity::TmdnStringEntity;

    bool findTask(const QString& clientId, const QString& engagement, const QString& project,
                  const QString& taskId);
    bool isCompleted() const { return booleanAt(Completed); }
    QString fieldName(int field) const override;

    // kTaskHoursOverBudget, kTaskAmountOverBudget, kAfterTaskFinish (the planned finish is
    // before the date argument), kTaskCompleted.
    int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                 bool clear = true) override;
};

class TmdnWorkCode : public TmdnEntity {
public:
    using TmdnEntity::TmdnEntity;

    bool findWorkCode(const QString& workCode);

    QString workCode() const { return stringValue(QStringLiteral("Workcode")); }
    QString chargeable() const { return stringValue(QStringLiteral("Chargeable")).left(1); }
    QString tranType() const { return stringValue(QStringLiteral("TranType")).left(1); }
    double flatAmount() const { return floatValue(QStringLiteral("FlatAmount")); }
    double flatRate() const { return floatValue(QStringLiteral("FlatRate")); }
    int rateLevel() const { return integerValue(QStringLiteral("RateLevel")); }
    bool rateNotUsed() const { return booleanValue(QStringLiteral("RateNotUsed")); }
    bool defaultRateIfZero() const { return booleanValue(QStringLiteral("DefaultRateIfZero")); }
};

class TmdnFirm : public TmdnEntity {
public:
    using TmdnEntity::TmdnEntity;

    FirmOptions options() const;
    QDate priorPeriodEndDate() const { return dateValue(QStringLiteral("PriorPeriodEndDate")); }
    QDate currentPeriodEndDate() const { return dateValue(QStringLiteral("CurrentPeriodEndDate")); }
};

}  // namespace orva::lw
