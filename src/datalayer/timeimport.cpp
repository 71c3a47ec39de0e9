/*
 * Stores downloaded time rows one at a time, each with everything that depends on it, as one
 * nested write. InsertTimeRecord runs the steps in a fixed order: value checks, write lock,
 * transaction checks and pricing, posting, project totals, task totals, surcharge, commit. A step
 * fails by throwing; the handler there sorts the exception into an outcome and abandonRow takes
 * the writes back. The steps share state instead of passing it on: m_transaction works on the
 * record of tblTime, m_info holds the client, project and task looked up for the row, and m_step
 * names the current step for the error text.
 */
#include "datalayer/timeimport.h"

#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "datalayer/lockwait.h"
#include "datalayer/planneddates.h"
#include "datalayer/query.h"
#include "datalayer/valuerange.h"
#include "platform/clock.h"
#include "platform/error.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcTimeImport, "orva.datalayer.import")

namespace orva::lw {

using TT = TmdnTimeTransaction;

namespace {
QString cut(const QString& s, int n) {
    return s.left(n);
}

// A row refused for what it holds.
class RowRejected : public Error {
public:
    using Error::Error;
};

// Only a failure of the database itself leaves a row unstored; anything else is the row's
// own content, and sending it again would be refused again.
InsertOutcome outcomeOf(const std::exception& e) {
    if (auto* db = dynamic_cast<const DatabaseError*>(&e))
        return db->isStorageFailure() ? InsertOutcome::NotStored : InsertOutcome::Rejected;
    // No key could be drawn: the counter table is missing, damaged or held too long.
    if (dynamic_cast<const EAutoIncError*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return InsertOutcome::NotStored;
    // RowRejected and exception types not named above end here, so a new kind of failure that has
    // to stop the import needs its own test before this line.
    return InsertOutcome::Rejected;
}
}  // namespace

// Runs before the row is checked or looked up, so searches use the text the columns will hold: an
// EmpID of "ABCDEFG" is searched for as "ABCDE". Shorter strings stay as they are, and Description
// and Notes are not cut. The widths repeat those noted beside the fields in the header, so change
// both together.
void TimeImportRecord::cutToLayout() {
    EmpID = cut(EmpID, 5);
    Status = cut(Status, 1);
    Reviewer = cut(Reviewer, 6);
    ClientID = cut(ClientID, 10);
    Engagement = cut(Engagement, 5);
    Project = cut(Project, 10);
    TaskID = cut(TaskID, 5);
    WorkCode = cut(WorkCode, 5);
    WhoEntered = cut(WhoEntered, 5);
    Origin = cut(Origin, 1);
    WhoEdited = cut(WhoEdited, 5);
    SourceApp = cut(SourceApp, 1);
}

// The order matters. Tables get their connection and name before loadFirm reads through them, and
// m_info must exist before the user and firm records are attached to it. m_userRec is attached
// before a user is loaded into it; SetCurrentUser does that later.
TImportModule::TImportModule(TmdnConnection& connection, const Clock& clock, Sleeper& sleeper,
                             const ImportModuleOptions& options)
    : m_connection(connection),
      m_clock(clock),
      m_sleeper(sleeper),
      m_options(options),
      aisZelkWin(&tblRefNum, sleeper) {
    const std::pair<TmdnTable*, const char*> tables[] = {
        {&tblStaff, "STAFF"},       {&tblFirm, "FIRM"},     {&tblPeriods, "PERIODS"},
        {&tblClient, "CLIENT"},     {&tblTask, "TASK"},     {&tblProject, "PROJECT"},
        {&tblWorkCode, "WORKCODE"}, {&tblRefNum, "RefNum"}, {&tblTime, "TIME"}};
    for (const auto& [table, name] : tables) {
        table->setConnection(&m_connection);
        table->setTableName(QLatin1String(name));
    }
    tblFirm.setIndexName(QStringLiteral("PRIMARY"));
    // FillTransaction and ApplyProjectSurcharge never set ReferenceNumber: both kinds of TIME row
    // rely on this link to the RefNum counter.
    tblTime.setAutoIncField(QStringLiteral("ReferenceNumber"));
    tblTime.setAutoIncServer(&aisZelkWin);

    m_info = std::make_unique<TmdnDBTimeTxInfo>(
        TimeTxTables{&tblClient, &tblStaff, &tblProject, &tblTask, &tblWorkCode});
    m_userRec.setTable(&tblStaff);
    m_info->user.attachStorage(&m_userRec);
    loadFirm();
    m_transaction = std::make_unique<TmdnTimeTransaction>(&tblTime, m_info.get(), m_clock);
    for (TmdnTable* t : {static_cast<TmdnTable*>(&tblTime), &tblClient, &tblStaff, &tblProject,
                         &tblTask, &tblWorkCode})
        t->open();
}

// The body runs before the members are destroyed, so the tables close while m_transaction and
// m_info, which point at them, still exist. Those two are declared after the tables and therefore
// go first; keep that order.
TImportModule::~TImportModule() {
    for (TmdnTable* t : {static_cast<TmdnTable*>(&tblTime), &tblClient, &tblStaff, &tblProject,
                         &tblTask, &tblWorkCode})
        t->close();
}

void TImportModule::loadFirm() {
    m_firmRec.setTable(&tblFirm);
    m_firmRec.load();
    // The current period ends on the PERIODS date of the firm's current period; a firm
    // without that row falls back to its own current period date.
    QDate currentEnd;
    const QVariant period = m_firmRec.value(QStringLiteral("CurrentPeriod"));
    if (period.isValid() && !period.isNull()) {
        const QVariant d = TmdnQuery::scalar(
            &m_connection, QStringLiteral("SELECT PeriodDate FROM PERIODS WHERE PeriodNum = ?"),
            {period.toInt()});
        // A missing PERIODS row, or text that is not in year-month-day form, gives an invalid date
        // here and so leads to the fallback below.
        currentEnd = QDate::fromString(d.toString(), QStringLiteral("yyyy-MM-dd"));
    }
    if (!currentEnd.isValid())
        currentEnd = entityValueAsDate(m_firmRec.value(QStringLiteral("CurrentPeriodDate")));
    if (currentEnd.isValid())
        m_firmRec.setValue(QStringLiteral("CurrentPeriodEndDate"), currentEnd);
    m_info->firm.attachStorage(&m_firmRec);
}

QDate TImportModule::today() const {
    return m_clock.now().date();
}

// Call this before the first row. m_userRec is already attached to m_info->user, so loading it
// gives the permission checks in Validate their user. The ID also becomes WhoEntered for rows that
// bring none.
void TImportModule::SetCurrentUser(const QString& empId) {
    m_currentUser = empId;
    m_userRec.load(empId);
}

// Expects a transaction that was just reset, because optional fields without a value are skipped,
// not cleared. TranType is emptied since ApplyWorkCodeDefaults takes it from the work code;
// Chargeable and Cost are likewise left to the later steps.
void TImportModule::FillTransaction(const TimeImportRecord& r) {
    TT& t = *m_transaction;
    t.setStringAt(TT::EmpID, r.EmpID);
    t.setStringAt(TT::Status, r.Status);
    t.setStringAt(TT::Reviewer, r.Reviewer);
    t.setStringAt(TT::TranType, QString());
    t.setStringAt(TT::ClientID, r.ClientID);
    t.setStringAt(TT::Engagement, r.Engagement);
    t.setStringAt(TT::Project, r.Project);
    t.setStringAt(TT::TaskID, r.TaskID);
    t.setStringAt(TT::WorkCode, r.WorkCode);
    t.setDateAt(TT::TranDate, r.TranDate);
    // Hours already counts hundredths, so this rounds without scaling: 149.6 becomes 150, one and
    // a half hours. The narrowing cast relies on the int32Fits test in checkRecordValues.
    t.setIntegerAt(TT::Hours, static_cast<int>(std::llround(r.Hours)));
    t.setRounded4At(TT::StdRate, r.StdRate);
    t.setRounded2At(TT::StdAmount, r.StdAmount);
    t.setRounded4At(TT::AdjRate, r.AdjRate);
    t.setRounded2At(TT::AdjAmount, r.AdjAmount);
    // Without explicit flags the adjusted values decide. An AdjAmount of 90 sets both flags, so
    // the pricing keeps 90 and derives the rate; an AdjRate of 60 alone sets only UserOverride, so
    // the pricing keeps 60 and works out the amount. A flag given as false wins even when adjusted
    // values are present.
    t.setBooleanAt(TT::UserOverride,
                   r.UserOverrideGiven ? r.UserOverride : (r.AdjAmount != 0 || r.AdjRate != 0));
    t.setBooleanAt(TT::UseFlatAmount, r.UseFlatAmountGiven ? r.UseFlatAmount : r.AdjAmount != 0);
    const QString whoEntered = r.WhoEntered.isEmpty() ? m_currentUser : r.WhoEntered;
    t.setStringAt(TT::WhoEntered, whoEntered);
    t.setStringAt(TT::WhoEdited, r.WhoEdited.isEmpty() ? whoEntered : r.WhoEdited);
    t.setStringAt(TT::Description, r.Description);
    t.setStringAt(TT::Notes, r.Notes);
    t.setStringAt(TT::Origin, r.Origin);
    if (r.ExtReference != 0)
        t.setIntegerAt(TT::ExtReference, r.ExtReference);
    if (r.SyncTime.isValid())
        t.setValueAt(TT::SyncTime, r.SyncTime);
    if (r.StartTime.isValid())
        t.setValueAt(TT::StartTime, r.StartTime);
    if (r.StopTime.isValid())
        t.setValueAt(TT::StopTime, r.StopTime);
    t.setStringAt(TT::SourceApp, r.SourceApp);
}

InsertOutcome TImportModule::InsertTimeRecord(const TimeImportRecord& input) {
    TimeImportRecord record = input;
    record.cutToLayout();
    m_lastError.clear();
    m_step.clear();
    m_extReference = record.ExtReference;
    // The level beginRow is about to open, noted outside the try block because the handler needs
    // it whichever step threw. With a caller's batch at depth 1 the row is level 2, and abandonRow
    // undoes that level while the batch stays open.
    const int level = m_connection.writeDepth() + 1;
    try {
        // Done before beginRow, so a row with unusable values is refused without waiting for the
        // write lock.
        checkRecordValues(record);
        beginRow();
        // The new record has to be there before FillTransaction writes to it through
        // m_transaction. The reset also forgets the client, project and task found for the
        // previous row.
        tblTime.append();
        m_transaction->reset();
        FillTransaction(record);
        m_transaction->Validate(&m_errors, {}, true);
        // The reviewer and the transaction type are settled here from the employee, firm and work
        // code. The type must be set before the pricing, which treats expenses differently, and
        // the pricing must come before the totals, which add up its AdjAmount.
        m_transaction->AssignReviewer();
        m_transaction->ApplyWorkCodeDefaults();
        m_transaction->CalculateRatesAndAmounts();
        postTimeRow();
        m_step = QStringLiteral("Project totals not updated: ");
        UpdateProjectTotals();
        m_step = QStringLiteral("Task totals not updated: ");
        UpdateTaskTotals();
        m_step = QStringLiteral("Project surcharge not added: ");
        ApplyProjectSurcharge();
        m_step = QStringLiteral("Time row not saved: ");
        m_connection.commitWrite();
        m_step.clear();
        return InsertOutcome::Inserted;
    } catch (const std::exception& e) {
        const InsertOutcome outcome = outcomeOf(e);
        // For a refused row with ExtReference 4711 whose project hours overflow, the text starts
        // "Time record 4711: Project totals not updated: the project's ActualHours would become".
        // A row that was not stored gets the step but not the name.
        m_lastError = m_step + errorText(e);
        if (outcome == InsertOutcome::Rejected)
            m_lastError = recordName() + QStringLiteral(": ") + m_lastError;
        qCWarning(lcTimeImport) << "time row" << record.ExtReference
                                << (outcome == InsertOutcome::Rejected ? "refused:" : "not stored:")
                                << m_lastError;
        abandonRow(level);
        return outcome;
    }
}

QString TImportModule::recordName() const {
    return QStringLiteral("Time record %1").arg(m_extReference);
}

void TImportModule::beginRow() {
    // The whole row holds the write lock from its key draw to its last total, so another
    // workstation is waited out here, as the key draw would.
    if (!waitOutLock([this] { m_connection.beginWrite(true); }, m_options.lockWaitMs, m_sleeper))
        throw recordInUseError(QStringLiteral("TIME"));
}

void TImportModule::abandonRow(int level) {
    // Tables first: each gives back the level its edit holds; then the row's own level
    // goes, which undoes the key draw, the TIME rows and every total written. The tables
    // then read their records again, so the next row sees none of this one.
    const std::initializer_list<TmdnTable*> tables = {&tblTime, &tblProject, &tblTask, &tblRefNum};
    for (TmdnTable* t : tables) {
        // Each table has its own try block, so a cancel that throws keeps neither the other tables
        // from cancelling nor the rollback below from running.
        try {
            if (t->active())
                t->cancel();
        } catch (const std::exception& e) {
            qCWarning(lcTimeImport) << "cancelling" << t->tableName() << "failed:" << e.what();
        }
    }
    m_connection.rollbackWriteTo(level);
    for (TmdnTable* t : tables) {
        try {
            if (t->active())
                t->refresh();
        } catch (const std::exception& e) {
            qCWarning(lcTimeImport) << "re-reading" << t->tableName() << "failed:" << e.what();
        }
    }
}

void TImportModule::checkRecordValues(const TimeImportRecord& r) const {
    if (!int32Fits(r.Hours))
        throw RowRejected(QStringLiteral("The hours %1 cannot be stored.")
                              .arg(QString::number(r.Hours, 'g', 17)));
    const std::pair<const char*, double> money[] = {{"StdRate", r.StdRate},
                                                    {"StdAmount", r.StdAmount},
                                                    {"AdjRate", r.AdjRate},
                                                    {"AdjAmount", r.AdjAmount}};
    for (const auto& [name, value] : money)
        if (!moneyFits(value))
            throw RowRejected(QStringLiteral("The %1 %2 is not an amount that can be stored.")
                                  .arg(QLatin1String(name), QString::number(value, 'g', 17)));
}

// Callers test a new total before they write it and pass the verdict in. The throw makes the row
// Rejected, and as the totals belong to the row's write, a TIME row already posted is undone with
// them.
void TImportModule::requireTotalFits(bool fits, const QString& table, const char* column,
                                     double value) const {
    if (!fits)
        throw RowRejected(QStringLiteral("the %1 %2 would become %3, which cannot be stored.")
                              .arg(table, QLatin1String(column), QString::number(value, 'g', 17)));
}

// Serves the time row and the surcharge row. The error is caught by non-const reference and
// rethrown with a bare throw, so the new message and the storage mark reach outcomeOf, which then
// answers NotStored.
void TImportModule::postTimeRow() {
    try {
        tblTime.post();
    } catch (DatabaseError& e) {
        // The only unique key of TIME is the number just drawn: a clash means the counter
        // lags behind the table. The row is not at fault, and every later row would clash
        // the same way, so the import must stop until the counter is put right.
        const QVariant key = tblTime.value(QStringLiteral("ReferenceNumber"));
        if (e.isUniqueKeyClash() && key.isValid() && referenceTaken(key)) {
            e.setMessage(
                QStringLiteral("The reference number %1 drawn from RefNum.TIME_ReferenceNumber "
                               "is in use already: the counter lags behind the TIME table.")
                    .arg(key.toInt()));
            e.markStorageFailure();
        }
        throw;
    }
}

bool TImportModule::referenceTaken(const QVariant& key) {
    // A server refuses every statement of a transaction after a failed one until it is
    // rolled back to a savepoint. The insert's own level normally did that already; where it
    // could not, the question goes unanswered and the row counts as refused.
    if (m_connection.dialect().transactionAborted(m_connection.database()))
        return false;
    return TmdnQuery::scalar(&m_connection,
                             QStringLiteral("SELECT count(*) FROM %1 WHERE ReferenceNumber = ?")
                                 .arg(quoteIdentifier(QStringLiteral("TIME"))),
                             {key})
               .toInt() > 0;
}

// Adds the priced row to its project. Amounts count for every transaction type, hours only for
// type "T". A row without a project leaves at the first test.
void TImportModule::UpdateProjectTotals() {
    TmdnProject& project = m_info->project;
    if (!project.isValid())
        return;
    const TT& t = *m_transaction;
    tblProject.EditWithRetry(2000, m_sleeper);
    if (t.stringAt(TT::TranType) == QStringLiteral("T")) {
        // Summed as double so the addition itself cannot overflow an int: 2147483600 + 100 gives
        // 2147483700, which can still be refused before the cast back. In the usual case 1200 +
        // 150 gives 1350, that is 13.50 hours.
        const double hours =
            double(project.integerAt(TmdnProject::ActualHours)) + t.integerAt(TT::Hours);
        requireTotalFits(int32Fits(hours), QStringLiteral("project's"), "ActualHours", hours);
        project.setIntegerAt(TmdnProject::ActualHours, int(hours));
    }
    const double amount = project.floatAt(TmdnProject::ActualAmount) + t.floatAt(TT::AdjAmount);
    requireTotalFits(moneyFits(roundTo(amount, 2)), QStringLiteral("project's"), "ActualAmount",
                     amount);
    project.setRounded2At(TmdnProject::ActualAmount, amount);
    // A project without a start date takes this row's date. It is set before the recalculation,
    // whose options ask for the dates that depend on it; later rows find a valid date and skip the
    // block.
    if (!project.dateAt(TmdnProject::ActualStartDate).isValid()) {
        project.setDateAt(TmdnProject::ActualStartDate, t.dateAt(TT::TranDate));
        PlannedDateOptions options;
        options.recalculateTasks = m_info->firm.options().tasksInUse();
        options.taskTable = &tblTask;
        options.dependentDatesOnly = true;
        options.finishFollowsActualStart = true;
        options.planningHorizonMonths = m_options.planningHorizonMonths;
        RecalculatePlannedDates(tblProject, m_connection, m_clock, m_sleeper, options);
    }
    // A late row moves the finish of a completed project forward, never back: with a finish on day
    // 10, a row of day 12 makes it 12 and a row of day 8 changes nothing.
    if (project.isCompleted() &&
        t.dateAt(TT::TranDate) > project.dateAt(TmdnProject::ActualFinishDate))
        project.setDateAt(TmdnProject::ActualFinishDate, t.dateAt(TT::TranDate));
    tblProject.post();
}

// Follows the same pattern as UpdateProjectTotals but leaves planned dates and the finish date
// alone. Hours and amount are again tested before they are written.
void TImportModule::UpdateTaskTotals() {
    TmdnTask& task = m_info->task;
    if (!task.isValid())
        return;
    const TT& t = *m_transaction;
    // The planned-date recalculation of a project's first row walks the project's tasks on
    // this same table, so it may stand on another task by now.
    if (!task.findTask(t.stringAt(TT::ClientID), t.stringAt(TT::Engagement),
                       t.stringAt(TT::Project), t.stringAt(TT::TaskID)))
        return;
    tblTask.EditWithRetry(2000, m_sleeper);
    if (t.stringAt(TT::TranType) == QStringLiteral("T")) {
        const double hours = double(task.integerAt(TmdnTask::ActualHours)) + t.integerAt(TT::Hours);
        requireTotalFits(int32Fits(hours), QStringLiteral("task's"), "ActualHours", hours);
        task.setIntegerAt(TmdnTask::ActualHours, int(hours));
    }
    const double amount = task.floatAt(TmdnTask::ActualAmount) + t.floatAt(TT::AdjAmount);
    requireTotalFits(moneyFits(roundTo(amount, 2)), QStringLiteral("task's"), "ActualAmount",
                     amount);
    task.setRounded2At(TmdnTask::ActualAmount, amount);
    if (!task.dateAt(TmdnTask::ActualStartDate).isValid())
        task.setDateAt(TmdnTask::ActualStartDate, t.dateAt(TT::TranDate));
    tblTask.post();
}

// Adds the project's surcharge as a second TIME row, once per project. Without SurchargeApplyEnd
// the first row to get here triggers it; with it, the first row that finds the project completed.
// It runs after UpdateProjectTotals, so the total it raises already includes the time row.
void TImportModule::ApplyProjectSurcharge() {
    TmdnProject& p = m_info->project;
    const QString surchargeCode = p.stringAt(TmdnProject::SurchargeWorkCode);
    const bool applyAtEnd = p.booleanAt(TmdnProject::SurchargeApplyEnd);
    if (surchargeCode.isEmpty() || p.booleanAt(TmdnProject::SurchargeApplied) ||
        !(p.isCompleted() || !applyAtEnd))
        return;
    // Taken before tblTime.append() below, because m_transaction works on the record of that same
    // table.
    const QDate date = applyAtEnd ? today() : m_transaction->dateAt(TT::TranDate);

    TmdnWorkCode code;
    code.createStorage(
        [this] { return std::unique_ptr<TmdnEntityData>(new TmdnDBWorkCodeRec(&tblWorkCode)); });
    // A surcharge code that is not found raises no error. SurchargeApplied stays unset, so the
    // project's next row tries again.
    if (!code.findWorkCode(surchargeCode))
        return;
    const QString chargeable =
        code.chargeable().isEmpty() ? QStringLiteral("C") : code.chargeable();

    QString employee;
    const QString type = p.stringAt(TmdnProject::SurchargeType);
    if (type == QStringLiteral("I"))
        employee = p.stringAt(TmdnProject::InCharge);
    else if (type == QStringLiteral("T"))
        employee = p.stringAt(TmdnProject::TeamLeader);
    else if (type == QStringLiteral("O"))
        employee = p.stringAt(TmdnProject::SurchargeEmployee);
    // Covers both a type other than the three above and a chosen field that is empty.
    if (employee.isEmpty())
        employee = m_info->firm.stringValue(QStringLiteral("SystemAdministrator"));

    const double amount = roundTo(p.floatAt(TmdnProject::SurchargeAmount), 2);
    requireTotalFits(moneyFits(amount), QStringLiteral("project's"), "SurchargeAmount", amount);
    // These fields are set directly, without Validate or the pricing. The standard amount,
    // adjusted amount and cost are therefore all given the same figure here, and the two flags
    // mark it as a fixed amount.
    tblTime.append();
    auto set = [this](const char* name, const QVariant& v) {
        tblTime.setValue(QLatin1String(name), v);
    };
    set("EmpID", employee);
    set("Status", QStringLiteral("U"));
    set("TranDate", date);
    set("TranType", QStringLiteral("E"));
    set("Reviewer", m_info->firm.options().defaultReviewer());
    set("ClientID", p.stringAt(TmdnProject::ClientID));
    set("Engagement", p.stringAt(TmdnProject::Engagement));
    set("Project", p.stringAt(TmdnProject::Project));
    set("WorkCode", surchargeCode);
    set("StdAmount", amount);
    set("AdjAmount", amount);
    set("UserOverride", true);
    set("UseFlatAmount", true);
    set("Chargeable", chargeable);
    set("Cost", amount);
    set("WhoEntered", employee);
    set("WhoEdited", employee);
    set("Notes", QStringLiteral("Project surcharge."));
    set("Origin", QStringLiteral("S"));
    set("SourceApp", QString(QChar(u'\0')));
    postTimeRow();

    m_step = QStringLiteral("Project surcharge not marked: ");
    // UpdateProjectTotals ended its edit with a post, so the record is opened again. Flag and
    // total go out in one post: 500 with a surcharge of 100 becomes 600, and later rows stop at
    // the SurchargeApplied test above.
    tblProject.EditWithRetry(2000, m_sleeper);
    p.setBooleanAt(TmdnProject::SurchargeApplied, true);
    const double total =
        p.floatAt(TmdnProject::ActualAmount) + p.floatAt(TmdnProject::SurchargeAmount);
    requireTotalFits(moneyFits(roundTo(total, 2)), QStringLiteral("project's"), "ActualAmount",
                     total);
    p.setRounded2At(TmdnProject::ActualAmount, total);
    tblProject.post();
}

}  // namespace orva::lw
