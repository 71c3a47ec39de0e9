#include "datalayer/timeimport.h"

#include "datalayer/dberror.h"
#include "datalayer/planneddates.h"
#include "datalayer/query.h"
#include "platform/clock.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcTimeImport, "orva.datalayer.import")

namespace orva::lw {

using TT = TmdnTimeTransaction;

namespace {
QString cut(const QString& s, int n) { return s.left(n); }

QString errorText(const std::exception& e) {
    if (auto* db = dynamic_cast<const EDatabaseError*>(&e))
        return db->message();
    if (auto* ai = dynamic_cast<const EAutoIncError*>(&e))
        return ai->message();
    return QString::fromStdString(e.what());
}
}  // namespace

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

TImportModule::TImportModule(TmdnConnection& connection, const ImportModuleOptions& options)
    : m_connection(connection), m_options(options), aisZelkWin(&tblRefNum) {
    const std::pair<TmdnTable*, const char*> tables[] = {
        {&tblStaff, "STAFF"},     {&tblFirm, "FIRM"},         {&tblPeriods, "PERIODS"},
        {&tblClient, "CLIENT"},   {&tblTask, "TASK"},         {&tblProject, "PROJECT"},
        {&tblWorkCode, "WORKCODE"}, {&tblRefNum, "RefNum"},   {&tblTime, "TIME"}};
    for (const auto& [table, name] : tables) {
        table->setConnection(&m_connection);
        table->setTableName(QLatin1String(name));
    }
    tblFirm.setIndexName(QStringLiteral("PRIMARY"));
    tblTime.setAutoIncField(QStringLiteral("ReferenceNumber"));
    tblTime.setAutoIncServer(&aisZelkWin);

    m_info = std::make_unique<TmdnDBTimeTxInfo>(
        TimeTxTables{&tblClient, &tblStaff, &tblProject, &tblTask, &tblWorkCode});
    m_userRec.setTable(&tblStaff);
    m_info->user.attachStorage(&m_userRec);
    loadFirm();
    m_transaction = std::make_unique<TmdnTimeTransaction>(&tblTime, m_info.get());
    m_transaction->setClock(m_options.clock);
    for (TmdnTable* t : {static_cast<TmdnTable*>(&tblTime), &tblClient, &tblStaff, &tblProject,
                         &tblTask, &tblWorkCode})
        t->open();
}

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
        currentEnd = QDate::fromString(d.toString(), QStringLiteral("yyyy-MM-dd"));
    }
    if (!currentEnd.isValid())
        currentEnd = EntityValueAsDate(m_firmRec.value(QStringLiteral("CurrentPeriodDate")));
    if (currentEnd.isValid())
        m_firmRec.setValue(QStringLiteral("CurrentPeriodEndDate"), currentEnd);
    m_info->firm.attachStorage(&m_firmRec);
}

QDate TImportModule::today() const {
    return (m_options.clock ? m_options.clock->now() : QDateTime::currentDateTime()).date();
}

void TImportModule::SetCurrentUser(const QString& empId) {
    m_currentUser = empId;
    m_userRec.load(empId);
}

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
    t.setIntegerAt(TT::Hours, static_cast<int>(std::llround(r.Hours)));
    t.setRounded4At(TT::StdRate, r.StdRate);
    t.setRounded2At(TT::StdAmount, r.StdAmount);
    t.setRounded4At(TT::AdjRate, r.AdjRate);
    t.setRounded2At(TT::AdjAmount, r.AdjAmount);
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
    try {
        tblTime.append();
        m_transaction->reset();
        FillTransaction(record);
        m_transaction->Validate(&m_errors, {}, true);
        m_transaction->AssignReviewer();
        m_transaction->ApplyWorkCodeDefaults();
        m_transaction->CalculateRatesAndAmounts();
        tblTime.post();
        UpdateProjectTotals();
        UpdateTaskTotals();
        ApplyProjectSurcharge();
        return InsertOutcome::Inserted;
    } catch (const std::exception& e) {
        m_lastError = errorText(e);
        qCWarning(lcTimeImport) << "time row" << record.ExtReference << "not imported:" << m_lastError;
        tblTime.cancel();
        return InsertOutcome::Rejected;
    }
}

bool TImportModule::UpdateProjectTotals() {
    TmdnProject& project = m_info->project;
    if (!project.isValid())
        return false;
    const TT& t = *m_transaction;
    try {
        tblProject.EditWithRetry(2000);
        if (t.stringAt(TT::TranType) == QStringLiteral("T"))
            project.setIntegerAt(TmdnProject::ActualHours,
                                 project.integerAt(TmdnProject::ActualHours) + t.integerAt(TT::Hours));
        project.setRounded2At(TmdnProject::ActualAmount,
                              project.floatAt(TmdnProject::ActualAmount) + t.floatAt(TT::AdjAmount));
        if (!project.dateAt(TmdnProject::ActualStartDate).isValid()) {
            project.setDateAt(TmdnProject::ActualStartDate, t.dateAt(TT::TranDate));
            PlannedDateOptions options;
            options.recalculateTasks = m_info->firm.options().tasksInUse();
            options.taskTable = &tblTask;
            options.dependentDatesOnly = true;
            options.finishFollowsActualStart = true;
            options.planningHorizonMonths = m_options.planningHorizonMonths;
            options.clock = m_options.clock;
            RecalculatePlannedDates(tblProject, m_connection, options);
        }
        if (project.isCompleted() && t.dateAt(TT::TranDate) > project.dateAt(TmdnProject::ActualFinishDate))
            project.setDateAt(TmdnProject::ActualFinishDate, t.dateAt(TT::TranDate));
        tblProject.post();
        return true;
    } catch (const std::exception& e) {
        m_lastError = QStringLiteral("Project totals not updated: ") + errorText(e);
        qCWarning(lcTimeImport) << m_lastError;
        tblProject.cancel();
        return false;
    }
}

bool TImportModule::UpdateTaskTotals() {
    TmdnTask& task = m_info->task;
    if (!task.isValid())
        return false;
    const TT& t = *m_transaction;
    try {
        tblTask.EditWithRetry(2000);
        if (t.stringAt(TT::TranType) == QStringLiteral("T"))
            task.setIntegerAt(TmdnTask::ActualHours,
                              task.integerAt(TmdnTask::ActualHours) + t.integerAt(TT::Hours));
        task.setRounded2At(TmdnTask::ActualAmount,
                           task.floatAt(TmdnTask::ActualAmount) + t.floatAt(TT::AdjAmount));
        if (!task.dateAt(TmdnTask::ActualStartDate).isValid())
            task.setDateAt(TmdnTask::ActualStartDate, t.dateAt(TT::TranDate));
        tblTask.post();
        return true;
    } catch (const std::exception& e) {
        m_lastError = QStringLiteral("Task totals not updated: ") + errorText(e);
        qCWarning(lcTimeImport) << m_lastError;
        tblTask.cancel();
        return false;
    }
}

bool TImportModule::ApplyProjectSurcharge() {
    TmdnProject& p = m_info->project;
    const QString surchargeCode = p.stringAt(TmdnProject::SurchargeWorkCode);
    const bool applyAtEnd = p.booleanAt(TmdnProject::SurchargeApplyEnd);
    if (surchargeCode.isEmpty() || p.booleanAt(TmdnProject::SurchargeApplied) ||
        !(p.isCompleted() || !applyAtEnd))
        return false;
    const QDate date = applyAtEnd ? today() : m_transaction->dateAt(TT::TranDate);

    TmdnWorkCode code;
    code.createStorage([this] {
        return std::unique_ptr<TmdnEntityData>(new TmdnDBWorkCodeRec(&tblWorkCode));
    });
    if (!code.findWorkCode(surchargeCode))
        return false;
    const QString chargeable = code.chargeable().isEmpty() ? QStringLiteral("C") : code.chargeable();

    QString employee;
    const QString type = p.stringAt(TmdnProject::SurchargeType);
    if (type == QStringLiteral("I"))
        employee = p.stringAt(TmdnProject::InCharge);
    else if (type == QStringLiteral("T"))
        employee = p.stringAt(TmdnProject::TeamLeader);
    else if (type == QStringLiteral("O"))
        employee = p.stringAt(TmdnProject::SurchargeEmployee);
    if (employee.isEmpty())
        employee = m_info->firm.stringValue(QStringLiteral("SystemAdministrator"));

    const double amount = RoundTo(p.floatAt(TmdnProject::SurchargeAmount), 2);
    try {
        tblTime.append();
        auto set = [this](const char* name, const QVariant& v) { tblTime.setValue(QLatin1String(name), v); };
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
        tblTime.post();
    } catch (const std::exception& e) {
        m_lastError = QStringLiteral("Project surcharge not added: ") + errorText(e);
        qCWarning(lcTimeImport) << m_lastError;
        tblTime.cancel();
        return false;
    }
    try {
        tblProject.EditWithRetry(2000);
        p.setBooleanAt(TmdnProject::SurchargeApplied, true);
        p.setRounded2At(TmdnProject::ActualAmount,
                        p.floatAt(TmdnProject::ActualAmount) + p.floatAt(TmdnProject::SurchargeAmount));
        tblProject.post();
    } catch (const std::exception& e) {
        m_lastError = QStringLiteral("Project surcharge not marked: ") + errorText(e);
        qCWarning(lcTimeImport) << m_lastError;
        tblProject.cancel();
        return false;
    }
    return true;
}

}  // namespace orva::lw
