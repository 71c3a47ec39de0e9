#pragma once
// One TIME row as an entity: its 31 columns by number, the checks against the client,
// employee, project, task, work code and firm it refers to, and its pricing (reviewer,
// chargeability and type from the work code, standard and adjusted rates and amounts,
// discount flag, cost).

#include "datalayer/entities.h"
#include "datalayer/entitydata.h"

#include <memory>

namespace orva {
class Clock;
}

namespace orva::lw {

// The TIME record the transaction reads and writes. It always counts as found: the
// transaction is valid while it has storage.
class TmdnDBTimeInputRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    bool found() const override { return true; }
};

// The entities a transaction refers to. Kinds 0 to 4 are created from their storage and
// bound to tables by TmdnDBTimeTxInfo; the user and the firm get memory records attached
// by the owner.
class TmdnTimeTxInfo {
public:
    enum Kind { Client = 0, Employee = 1, Project = 2, Task = 3, WorkCode = 4 };
    virtual ~TmdnTimeTxInfo() = default;

    TmdnClient client;
    TmdnEmployee employee;
    TmdnProject project;
    TmdnTask task;
    TmdnWorkCode workCode;
    TmdnEmployee user;
    TmdnFirm firm;

    void resetRelated();
};

struct TimeTxTables {
    TmdnTable* client = nullptr;
    TmdnTable* staff = nullptr;
    TmdnTable* project = nullptr;
    TmdnTable* task = nullptr;
    TmdnTable* workCode = nullptr;
};

class TmdnDBTimeTxInfo : public TmdnTimeTxInfo {
public:
    explicit TmdnDBTimeTxInfo(const TimeTxTables& tables);
};

class TmdnTimeTransaction : public TmdnStringEntity {
public:
    enum Field {
        AdjAmount,
        AdjRate,
        Chargeable,
        ClientID,
        Cost,
        Description,
        DiscountApplied,
        Engagement,
        Hours,
        Notes,
        Project,
        ReferenceNumber,
        Reviewer,
        EmpID,
        StdAmount,
        StdRate,
        StartTime,
        Status,
        StopTime,
        TaskID,
        TranDate,
        TranType,
        UseFlatAmount,
        UserOverride,
        WhoEntered,
        WorkCode,
        SyncTime,
        Origin,
        ExtReference,
        WhoEdited,
        SourceApp,
        FieldCount
    };

    // `time` is the TIME table, `info` the related entities and `clock` tells the checks
    // what day it is; all three are borrowed.
    TmdnTimeTransaction(TmdnTable* time, TmdnTimeTxInfo* info, const Clock& clock);

    QString fieldName(int field) const override;
    void reset() override;

    double hours() const;         // Hours / 100
    void setHours(double hours);  // hours x 100, truncated

    int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                 bool clear = true) override;
    void AssignReviewer();
    void ApplyWorkCodeDefaults();
    void CalculateRatesAndAmounts();

private:
    // Each check adds its errors (when `list` is given) and says whether it passed.
    struct Outcome {
        int severity = 0;
        int added = 0;
        bool passed() const { return added == 0; }
    };
    void add(Outcome& o, TmdnEntityErrorList* list, int code, const QStringList& args = {}) const;
    Outcome clientCheck(TmdnEntityErrorList* list, bool testEngagement) const;
    Outcome workCodeCheck(TmdnEntityErrorList* list) const;
    Outcome employeeCheck(TmdnEntityErrorList* list) const;
    Outcome chargeabilityCheck(TmdnEntityErrorList* list) const;
    Outcome droppedClientCheck(TmdnEntityErrorList* list) const;
    Outcome permissionCheck(TmdnEntityErrorList* list) const;
    Outcome ownOtherCheck(TmdnEntityErrorList* list) const;
    Outcome projectCheck(TmdnEntityErrorList* list) const;
    Outcome taskCheck(TmdnEntityErrorList* list) const;
    bool clientValid() const;
    bool workCodeValid() const;
    bool employeeValid() const;
    QDate today() const;

    TmdnTimeTxInfo* m_info;
    const Clock& m_clock;
};

}  // namespace orva::lw
