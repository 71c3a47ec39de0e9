/*
 * Checks one time transaction against the firm's data and prices it. The checks look up client,
 * work code, employee, project and task through m_info and leave the records found there, where
 * later checks read them, so the order of the steps in Validate counts. Findings go into the
 * caller's list while the highest severity is carried along as the result. Pricing is a separate
 * pass: ApplyWorkCodeDefaults has to set the transaction type before CalculateRatesAndAmounts,
 * which uses it to tell expenses from time.
 */
#include "datalayer/timetransaction.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace orva::lw {

namespace {
// Indexed by the field enum, so the entries must stand in the enum's order. A name inserted in
// only one of the two places would shift every later field to the wrong column.
const char* const kFieldNames[TmdnTimeTransaction::FieldCount] = {
    "AdjAmount",       "AdjRate",    "Chargeable", "ClientID", "Cost",          "Description",
    "DiscountApplied", "Engagement", "Hours",      "Notes",    "Project",       "ReferenceNumber",
    "Reviewer",        "EmpID",      "StdAmount",  "StdRate",  "StartTime",     "Status",
    "StopTime",        "TaskID",     "TranDate",   "TranType", "UseFlatAmount", "UserOverride",
    "WhoEntered",      "WorkCode",   "SyncTime",   "Origin",   "ExtReference",  "WhoEdited",
    "SourceApp"};

double round2(double v) {
    return roundTo(v, 2);
}
double round4(double v) {
    return roundTo(v, 4);
}
}  // namespace

// Clears only what belongs to a single row. The firm and the user stay, as they hold for the whole
// run.
void TmdnTimeTxInfo::resetRelated() {
    client.reset();
    employee.reset();
    project.reset();
    task.reset();
    workCode.reset();
}

// The factories capture `t` by reference and so must run before the constructor returns. Firm and
// user get no storage here; the owner attaches it, as TImportModule does.
TmdnDBTimeTxInfo::TmdnDBTimeTxInfo(const TimeTxTables& t) {
    client.createStorage(
        [&] { return std::unique_ptr<TmdnEntityData>(new TmdnDBClientRec(t.client)); });
    employee.createStorage(
        [&] { return std::unique_ptr<TmdnEntityData>(new TmdnDBEmployeeRec(t.staff)); });
    project.createStorage(
        [&] { return std::unique_ptr<TmdnEntityData>(new TmdnDBProjectRec(t.project)); });
    task.createStorage([&] { return std::unique_ptr<TmdnEntityData>(new TmdnDBTaskRec(t.task)); });
    workCode.createStorage(
        [&] { return std::unique_ptr<TmdnEntityData>(new TmdnDBWorkCodeRec(t.workCode)); });
}

TmdnTimeTransaction::TmdnTimeTransaction(TmdnTable* time, TmdnTimeTxInfo* info, const Clock& clock)
    : m_info(info), m_clock(clock) {
    createStorage([time] { return std::unique_ptr<TmdnEntityData>(new TmdnDBTimeInputRec(time)); });
}

QString TmdnTimeTransaction::fieldName(int field) const {
    return field >= 0 && field < FieldCount ? QLatin1String(kFieldNames[field]) : QString();
}

void TmdnTimeTransaction::reset() {
    TmdnStringEntity::reset();
    m_info->resetRelated();
}

// Hours are stored as whole hundredths: 150 reads as 1.5.
double TmdnTimeTransaction::hours() const {
    return integerAt(Hours) / 100.0;
}

// Cuts towards zero instead of rounding: 1.259 is stored as 125.
void TmdnTimeTransaction::setHours(double h) {
    setIntegerAt(Hours, static_cast<int>(std::trunc(h * 100.0)));
}

QDate TmdnTimeTransaction::today() const {
    return m_clock.now().date();
}

// Keeps the highest severity of a check and counts its findings. The count goes up without a list
// too, which lets clientValid() and its siblings run a check silently.
void TmdnTimeTransaction::add(Outcome& o, TmdnEntityErrorList* list, int code,
                              const QStringList& args) const {
    int severity = 0;
    addEntityError(severity, list, code, args);
    o.severity = std::max(o.severity, severity);
    ++o.added;
}

// ---- checks ----------------------------------------------------------------------

TmdnTimeTransaction::Outcome TmdnTimeTransaction::clientCheck(TmdnEntityErrorList* list,
                                                              bool testEngagement) const {
    // An empty engagement still leads to a lookup by client alone, to tell a missing engagement
    // from an unknown client. A pair that is not found is reported joined, as "SMITH-AUD" for
    // client SMITH and engagement AUD. When neither the caller nor the firm asks for the
    // engagement, only the client ID is checked, even if an engagement is given.
    Outcome o;
    const QString id = stringAt(ClientID);
    const QString eng = stringAt(Engagement);
    if (id.isEmpty()) {
        add(o, list, entityerr::kClientIdRequired);
    } else if (testEngagement || m_info->firm.options().engagementRequired()) {
        if (!eng.isEmpty()) {
            if (!m_info->client.findClient(id, eng))
                add(o, list, entityerr::kEngagementNotFound, {id + u'-' + eng});
        } else if (m_info->client.findClient(id)) {
            add(o, list, entityerr::kEngagementRequired);
        } else {
            add(o, list, entityerr::kClientNotFound, {id});
        }
    } else if (!m_info->client.findClient(id)) {
        add(o, list, entityerr::kClientNotFound, {id});
    }
    return o;
}

// An empty code is reported without a lookup, so m_info->workCode is then not moved to this row.
// Read it only after this check has passed.
TmdnTimeTransaction::Outcome TmdnTimeTransaction::workCodeCheck(TmdnEntityErrorList* list) const {
    Outcome o;
    const QString code = stringAt(WorkCode);
    if (code.isEmpty())
        add(o, list, entityerr::kWorkCodeRequired);
    else if (!m_info->workCode.findWorkCode(code))
        add(o, list, entityerr::kWorkCodeNotFound, {code});
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::employeeCheck(TmdnEntityErrorList* list) const {
    Outcome o;
    if (!m_info->employee.findEmployee(stringAt(EmpID)))
        add(o, list, entityerr::kEmployeeNotFound, {stringAt(EmpID)});
    return o;
}

// These three run the full check without a list. Their lookups still take place, so a true answer
// also means that m_info holds the row's record, which the checks below rely on.
bool TmdnTimeTransaction::clientValid() const {
    return clientCheck(nullptr, false).passed();
}
bool TmdnTimeTransaction::workCodeValid() const {
    return workCodeCheck(nullptr).passed();
}
bool TmdnTimeTransaction::employeeValid() const {
    return employeeCheck(nullptr).passed();
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::chargeabilityCheck(
    TmdnEntityErrorList* list) const {
    Outcome o;
    // Both records are needed for the comparison. A client or code that fails is left to its own
    // check, so it is not reported a second time here.
    if (!clientValid() || !workCodeValid())
        return o;
    const TmdnClient& c = m_info->client;
    const TmdnWorkCode& w = m_info->workCode;
    if (c.chargeableCodeOnNonChargeable(w))
        add(o, list, entityerr::kChargeableCodeOnNonChargeableClient,
            {w.workCode(), c.displayId()});
    else if (c.nonChargeableCodeOnChargeable(w))
        add(o, list, entityerr::kNonChargeableCodeOnChargeableClient,
            {w.workCode(), c.displayId()});
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::droppedClientCheck(
    TmdnEntityErrorList* list) const {
    Outcome o;
    if (clientValid() && m_info->client.isDroppedAsOf(dateAt(TranDate)))
        add(o, list, entityerr::kClientDropped,
            {m_info->client.displayId(), entityErrorDate(m_info->client.droppedDate())});
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::ownOtherCheck(TmdnEntityErrorList* list) const {
    Outcome o;
    // An unknown employee is left to employeeCheck. Otherwise the row is the user's own when the
    // IDs match, and each of the two cases has its own permission.
    if (!employeeValid())
        return o;
    const TmdnEmployee& user = m_info->user;
    const bool own = stringAt(EmpID) == user.empId();
    if (!own && !user.hasPermission(permission::kEnterForOthers))
        add(o, list, entityerr::kNoPermissionOthers);
    else if (own && !user.hasPermission(permission::kEnterOwn))
        add(o, list, entityerr::kNoPermissionOwn);
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::permissionCheck(TmdnEntityErrorList* list) const {
    Outcome o;
    const TmdnEmployee& user = m_info->user;
    auto merge = [&o](const Outcome& other) {
        o.severity = std::max(o.severity, other.severity);
        o.added += other.added;
    };
    // With a valid work code its type decides: "T" needs an employee and the own-or-others
    // permission, other types need the expense permission. Without one the type is unknown, so a
    // user who may enter expenses passes and the others are tested as for time.
    if (workCodeValid()) {
        const QString type = m_info->workCode.tranType();
        if (stringAt(EmpID).isEmpty() && type == QStringLiteral("T"))
            add(o, list, entityerr::kEmployeeIdRequired);
        if (type == QStringLiteral("T"))
            merge(ownOtherCheck(list));
        else if (!user.hasPermission(permission::kEnterExpense))
            add(o, list, entityerr::kNoPermissionExpense);
    } else if (!user.hasPermission(permission::kEnterExpense)) {
        merge(ownOtherCheck(list));
    }
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::projectCheck(TmdnEntityErrorList* list) const {
    Outcome o;
    const QString id = stringAt(ClientID), eng = stringAt(Engagement), proj = stringAt(Project);
    if (!proj.isEmpty()) {
        // A project is looked up only under a full client and engagement. The lookup leaves the
        // project in m_info, where taskCheck reads whether it demands a task.
        if (!id.isEmpty() && !eng.isEmpty()) {
            if (!m_info->project.findProject(id, eng, proj))
                add(o, list, entityerr::kProjectNotFound, {proj});
        } else {
            add(o, list, entityerr::kProjectWithoutClient);
        }
    } else if (m_info->firm.options().projectRequired() && !id.isEmpty() && !eng.isEmpty()) {
        add(o, list, entityerr::kProjectRequired);
    }
    return o;
}

TmdnTimeTransaction::Outcome TmdnTimeTransaction::taskCheck(TmdnEntityErrorList* list) const {
    // Reads TaskReqOverride from m_info->project, so projectCheck must have run for this row
    // first. Rows of Origin "S", the value the project surcharge row carries, may go without a
    // task.
    Outcome o;
    const QString id = stringAt(ClientID), eng = stringAt(Engagement), proj = stringAt(Project);
    const QString task = stringAt(TaskID);
    const bool allGiven = !id.isEmpty() && !eng.isEmpty() && !proj.isEmpty();
    if (!task.isEmpty()) {
        if (allGiven) {
            if (!m_info->task.findTask(id, eng, proj, task))
                add(o, list, entityerr::kTaskNotFound, {task});
        } else {
            add(o, list, entityerr::kTaskWithoutProject);
        }
    } else if (allGiven && m_info->project.booleanAt(TmdnProject::TaskReqOverride) &&
               stringAt(Origin) != QStringLiteral("S")) {
        add(o, list, entityerr::kTaskRequired);
    }
    return o;
}

// ---- Validate --------------------------------------------------------------------

int TmdnTimeTransaction::Validate(TmdnEntityErrorList* list, const QVariantList& args, bool clear) {
    // Only this first call passes `clear` on; the related entities below are validated with false,
    // so their findings join those already in the list.
    int result = TmdnStringEntity::Validate(list, args, clear);
    auto raise = [&result](int severity) { result = std::max(result, severity); };
    TmdnEmployee& user = m_info->user;
    const QDate tranDate = dateAt(TranDate);

    // Dates
    if (!user.hasPermission(permission::kOutsideOpenPeriods)) {
        // Suppose the prior period ends on day 90, the current one on day 120, and today is day
        // 100. A row of day 90 is in a closed period, day 110 passes although it lies ahead, and
        // day 125 is a future period. Once today reaches day 125, that last row passes too.
        // Without a current end date, anything after today counts as future.
        Outcome o;
        if (!tranDate.isValid()) {
            add(o, list, entityerr::kDateRequired);
        } else {
            const QDate prior = m_info->firm.priorPeriodEndDate();
            if (prior.isValid() && prior >= tranDate)
                add(o, list, entityerr::kPriorPeriod, {entityErrorDate(tranDate)});
            const QDate currentEnd = m_info->firm.currentPeriodEndDate();
            if ((!currentEnd.isValid() || tranDate > currentEnd) && tranDate > today()) {
                const QString code = stringAt(WorkCode);
                const bool chargeable = !code.isEmpty() && m_info->workCode.findWorkCode(code) &&
                                        m_info->workCode.chargeable() == QStringLiteral("C");
                add(o, list,
                    chargeable ? entityerr::kFuturePeriodChargeable
                               : entityerr::kFuturePeriodNonChargeable,
                    {entityErrorDate(tranDate)});
            }
        }
        raise(o.severity);
    }
    if (result != severity::kError)
        raise(droppedClientCheck(list).severity);

    // Client
    const Outcome client = clientCheck(list, true);
    raise(client.severity);
    // The client's own validation and the comparison with the work code make sense only once the
    // client has been found.
    if (client.passed() && client.severity != severity::kError) {
        int step = droppedClientCheck(list).severity;
        if (!stringAt(WorkCode).isEmpty())
            step = std::max(step, chargeabilityCheck(list).severity);
        step = std::max(step, m_info->client.Validate(list, {}, false));
        raise(step);
    }

    // Work code
    const Outcome work = workCodeCheck(list);
    raise(work.severity);
    if (work.passed() && !stringAt(WorkCode).isEmpty()) {
        Outcome o;
        if (!user.hasPermission(permission::kEnterExpense) &&
            m_info->workCode.tranType() == QStringLiteral("E"))
            add(o, list, entityerr::kNoPermissionExpense);
        raise(o.severity);
        raise(chargeabilityCheck(list).severity);
        raise(permissionCheck(list).severity);
    }

    // Employee
    const Outcome permissions = permissionCheck(list);
    raise(permissions.severity);
    if (!stringAt(EmpID).isEmpty()) {
        const Outcome employee = employeeCheck(list);
        raise(employee.severity);
        if (permissions.passed() && employee.passed()) {
            const int before = list ? list->count() : 0;
            // Takes the findings when the caller gave no list, so that it can be told in either
            // case whether the employee's validation added anything.
            TmdnEntityErrorList own;
            const int severity = m_info->employee.Validate(list ? list : &own, {}, false);
            raise(severity);
            const bool addedNothing = list ? list->count() == before : own.count() == 0;
            if (addedNothing)
                raise(permissionCheck(list).severity);
        }
    }

    // Project
    if (m_info->firm.options().projectsInUse()) {
        const Outcome project = projectCheck(list);
        // Kept apart from `result` so that the surcharge exception below can drop this step's
        // severity without touching what earlier steps raised.
        int step = project.severity;
        if (project.passed() && !stringAt(Project).isEmpty())
            step = std::max(
                step,
                m_info->project.Validate(
                    list, tranDate.isValid() ? QVariantList{tranDate} : QVariantList{}, false));
        // A surcharge lands on a project that is complete or past its planned finish by
        // design; those two findings alone are no fault of the row.
        if (stringAt(Origin) == QStringLiteral("S") && list) {
            const int n = list->count();
            auto codeAt = [list](int i) { return list->errorAt(i)->code(); };
            // Looks at the whole list, not just at this step's findings: one finding more, from
            // whichever step, and all of them stand. The pair is recognised only in this order, so
            // it depends on the order in which the project's validation adds them.
            const bool onlyThose = (n == 2 && codeAt(0) == entityerr::kAfterProjectFinish &&
                                    codeAt(1) == entityerr::kProjectCompleted) ||
                                   (n == 1 && (codeAt(0) == entityerr::kAfterProjectFinish ||
                                               codeAt(0) == entityerr::kProjectCompleted));
            if (onlyThose) {
                list->clear();
                step = 0;
            }
        }
        raise(step);
    }

    // Task
    if (m_info->firm.options().tasksInUse()) {
        const Outcome task = taskCheck(list);
        raise(task.severity);
        if (task.passed() && !stringAt(TaskID).isEmpty())
            raise(m_info->task.Validate(
                list, tranDate.isValid() ? QVariantList{tranDate} : QVariantList{}, false));
    }
    return result;
}

// ---- pricing ---------------------------------------------------------------------

void TmdnTimeTransaction::AssignReviewer() {
    // An unknown employee leaves the reviewer as it was. A known one replaces it, even if the row
    // brought its own, with the firm's default when the employee has none.
    if (!m_info->employee.findEmployee(stringAt(EmpID)))
        return;
    const QString reviewer = m_info->employee.transReviewer();
    setStringAt(Reviewer, reviewer.isEmpty() ? m_info->firm.options().defaultReviewer() : reviewer);
}

// Must run before the pricing. An unknown code leaves Chargeable alone and empties the type only
// in rows of status "U".
void TmdnTimeTransaction::ApplyWorkCodeDefaults() {
    if (m_info->workCode.findWorkCode(stringAt(WorkCode))) {
        setStringAt(Chargeable, m_info->workCode.chargeable());
        setStringAt(TranType, m_info->workCode.tranType());
    } else if (stringAt(Status) == QStringLiteral("U")) {
        setStringAt(TranType, QString());
    }
}

void TmdnTimeTransaction::CalculateRatesAndAmounts() {
    const double h = hours();
    TmdnWorkCode& wc = m_info->workCode;
    TmdnProject& project = m_info->project;
    TmdnClient& client = m_info->client;
    TmdnEmployee& employee = m_info->employee;

    // Looks everything up again instead of relying on where the checks left m_info, since some of
    // them search for the client without its engagement. With projects not in use, a project's
    // flat rate is never applied.
    const bool W = wc.findWorkCode(stringAt(WorkCode));
    const bool P = m_info->firm.options().projectsInUse() &&
                   project.findProject(stringAt(ClientID), stringAt(Engagement), stringAt(Project));
    const bool C = client.findClient(stringAt(ClientID), stringAt(Engagement));
    const bool E = employee.findEmployee(stringAt(EmpID));
    const bool expense = stringAt(TranType) == QStringLiteral("E");

    double rate = 0, amount = 0, adjRate = 0, adjAmount = 0;
    bool discount = false;
    // The first rate that applies wins: project, client, work code, then the employee's rate at
    // the code's level. Expenses skip the project and client rates. Without a known work code all
    // four figures stay zero.
    if (W) {
        if (wc.rateNotUsed()) {
            amount = wc.flatAmount();
        } else if (P && !expense && project.floatAt(TmdnProject::FlatRate) != 0) {
            rate = project.floatAt(TmdnProject::FlatRate);
        } else if (C && !expense && client.flatRate() != 0) {
            rate = client.flatRate();
        } else if (wc.flatRate() != 0) {
            rate = wc.flatRate();
        } else if (E && wc.rateLevel() >= 1 && wc.rateLevel() <= 10) {
            rate = employee.rate(wc.rateLevel());
        }
        if (E && wc.defaultRateIfZero() && rate == 0)
            rate = employee.rate(1);
        // A flat amount fixes the total and the rate follows: 100 over 1.5 hours gives 66.6667,
        // and zero hours give rate 0 instead of a division by zero. Otherwise the rate leads: 1.5
        // hours at 60 give 90.00.
        if (wc.rateNotUsed())
            rate = h == 0 ? 0 : round4(amount / h);
        else
            amount = round2(h * rate);
        // The discount rate is the share that remains, not the share taken off: 0.9 turns a rate
        // of 60 into 54, and 1.5 hours into 81.00. Expenses are never discounted.
        if (C && client.hasDiscount() && !expense && (rate != 0 || amount != 0)) {
            discount = true;
            adjRate = round4(client.discountRate() * rate);
            adjAmount = round2(h * adjRate);
        } else {
            adjRate = rate;
            adjAmount = amount;
        }
    }

    // With an override the calculated figures, discount included, become the standard ones, and
    // the entered adjustment is completed, not replaced. An entered amount of 90 over 1.5 hours
    // gives an AdjRate of 60; an entered rate of 60 gives an AdjAmount of 90.
    if (booleanAt(UserOverride)) {
        setRounded4At(StdRate, adjRate);
        setRounded2At(StdAmount, adjAmount);
        setBooleanAt(DiscountApplied, false);
        if (booleanAt(UseFlatAmount))
            setRounded4At(AdjRate, h == 0 ? 0 : rounded2At(AdjAmount) / h);
        else
            setRounded2At(AdjAmount, h * rounded4At(AdjRate));
    } else {
        setFloatAt(StdRate, rate);
        setRounded2At(StdAmount, amount);
        setFloatAt(AdjRate, adjRate);
        setFloatAt(AdjAmount, adjAmount);
        setBooleanAt(DiscountApplied, discount);
        setBooleanAt(UseFlatAmount, W ? wc.rateNotUsed() : false);
    }

    // Comes last because an expense costs its final AdjAmount, which the branches above settle.
    // Other rows cost hours times the employee's cost rate, 1.5 at 40 being 60; for an unknown
    // employee Cost is not written.
    if (expense)
        setFloatAt(Cost, rounded2At(AdjAmount));
    else if (E)
        setRounded2At(Cost, employee.costRate() * h);
}

}  // namespace orva::lw
