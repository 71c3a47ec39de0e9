// Template projects and tasks, and the clients' projects and tasks made from them.

#include "sample/calendar.h"
#include "sample/generator.h"

#include <QStringList>

namespace lwsample {

namespace {

// Hourly rate of the few projects that have their own. When time is priced it goes before the
// client's flat rate and the staff rates, but not for expenses or work codes that use no rate.
constexpr double kProjectFlatRate = 95.0;
constexpr double kSurchargeAmount = 75.0;

// Writes the totals and actual dates as they stand in `p`, so time must have been added up and
// actualFinish settled before the call. Completed is the text T or F here, while writeTasks stores
// a bool.
void writeProject(Inserter& projects, const ProjectRow& p, const Client& client) {
    projects.set("ClientID", client.id)
        .set("Engagement", client.engagement)
        .set("Project", p.code)
        .set("Name", QStringLiteral("%1 2026").arg(QLatin1String(p.tmpl->name)))
        .set("TemplateID", QLatin1String(p.tmpl->code))
        .set("StartDate", p.start)
        .set("FinishDate", p.finish)
        .set("ActualStartDate", p.actualStart)
        .set("ActualFinishDate", p.actualFinish)
        .set("Completed", p.completed ? QStringLiteral("T") : QStringLiteral("F"))
        .set("CompletedPeriod", p.completed ? QVariant(kCurrentPeriod) : QVariant())
        .set("BudgetHours", p.tmpl->budgetHours)
        .set("BudgetAmount", p.tmpl->budgetAmount)
        .set("ActualHours", p.actualHours)
        .set("ActualAmount", p.actualAmount)
        .set("InCharge", p.inCharge)
        .set("TeamLeader", p.teamLeader)
        .set("FlatRate", p.flatRate)
        .set("ReOpened", false)
        .set("TicklerDays", 7)
        .set("TicklerSent", false)
        .set("AlarmLevel", 0)
        .set("TaskReqOverride", false)
        .set("SurchargeWorkCode", p.surcharge ? QString::fromLatin1(kSurchargeWorkCode) : QString())
        .set("SurchargeAmount", p.surcharge ? kSurchargeAmount : 0.0)
        .set("SurchargeApplied", false)
        .set("SurchargeApplyEnd", p.surchargeAtEnd)
        .set("SurchargeType", p.surchargeType)
        .set("SurchargeEmployee", p.surchargeEmployee)
        .insert();
}

// TaskOrder counts from 1 in template order and starts again for each project. Completed tasks
// have no finish date of their own and take the project's, so that must be set first.
void writeTasks(Inserter& tasks, const ProjectRow& p, const Client& client) {
    int order = 0;
    for (const TaskRow& t : p.tasks) {
        tasks.set("ClientID", client.id)
            .set("Engagement", client.engagement)
            .set("Project", p.code)
            .set("TaskID", QLatin1String(t.tmpl->id))
            .set("TaskOrder", ++order)
            .set("Name", QLatin1String(t.tmpl->name))
            .set("EmpID", t.empId)
            .set("WorkCode", QLatin1String(t.tmpl->workCode))
            .set("StartDate", t.start)
            .set("FinishDate", t.finish)
            .set("ActualStartDate", t.actualStart)
            .set("ActualFinishDate", t.completed ? QVariant(p.actualFinish) : QVariant())
            .set("BudgetHours", t.tmpl->budgetHours)
            .set("ActualHours", t.actualHours)
            .set("ActualAmount", t.actualAmount)
            .set("Completed", t.completed)
            .set("Reopened", false)
            .insert();
    }
}

}  // namespace

// Templates share the PROJECT and TASK tables with the clients' projects and are told apart by the
// fixed client and engagement below. They carry planned date rules where client projects have
// actual dates. TemplateID repeats the template's own code, the same value writeProject stores in
// each project made from it. Nothing is drawn from the random source here.
void Generator::makeTemplates() {
    Inserter& projects = table("PROJECT");
    Inserter& tasks = table("TASK");
    const QString client = QStringLiteral("TEMPLATE"), engagement = QStringLiteral("TEMPL");
    for (const TemplateProject& t : templates()) {
        projects.set("ClientID", client)
            .set("Engagement", engagement)
            .set("Project", QLatin1String(t.code))
            .set("Name", QLatin1String(t.name))
            .set("TemplateID", QLatin1String(t.code))
            .set("Completed", QStringLiteral("F"))
            .set("BudgetHours", t.budgetHours)
            .set("BudgetAmount", t.budgetAmount)
            .set("ActualHours", 0)
            .set("ActualAmount", 0.0)
            .set("PlannedStartDateType", QLatin1String(t.startType))
            .set("PlannedStartDateDay", t.startDay)
            .set("PlannedStartDateMonth", t.startMonth)
            .set("PlannedFinishDateType", QLatin1String(t.finishType))
            .set("PlannedFinishDateDay", t.finishDay)
            .set("PlannedFinishDateMonth", t.finishMonth)
            .insert();
        int order = 0;
        for (const TemplateTask& k : t.tasks) {
            tasks.set("ClientID", client)
                .set("Engagement", engagement)
                .set("Project", QLatin1String(t.code))
                .set("TaskID", QLatin1String(k.id))
                .set("TaskOrder", ++order)
                .set("Name", QLatin1String(k.name))
                .set("WorkCode", QLatin1String(k.workCode))
                .set("BudgetHours", k.budgetHours)
                .set("ActualHours", 0)
                .set("ActualAmount", 0.0)
                .set("Completed", false)
                .set("StartDate", k.startDate)
                .set("FinishDate", k.finishDate)
                .set("PlannedStartDateType", QLatin1String(k.startType))
                .set("PlannedStartDateDay", k.startDay)
                .set("PlannedStartDateTask", QLatin1String(k.startTask))
                .set("PlannedFinishDateType", QLatin1String(k.finishType))
                .set("PlannedFinishDateDay", k.finishDay)
                .insert();
        }
    }
}

// Six in ten clients in business have projects this year, one or two made from consecutive
// templates.
void Generator::makeProjects() {
    for (int c = 0; c < static_cast<int>(m_clients.size()); ++c) {
        const Client& client = m_clients[c];
        // The chance comes last so that prospects and dropped clients use up no draw. Reordering
        // these tests would shift each later draw and change the data a seed gives.
        if (client.prospect || !client.dropped.isNull() || !m_rng.chance(0.6))
            continue;
        const int count = m_rng.chance(0.5) ? 2 : 1;
        const int first = m_rng.between(0, static_cast<int>(templates().size()) - 1);
        // The modulus wraps past the end of the list: with five templates and first = 4, a second
        // project uses template 0. Each project must be appended before the next is drawn, because
        // drawProject takes the current list size as the new project's number.
        for (int k = 0; k < count; ++k)
            m_projects.push_back(drawProject(c, templates()[(first + k) % templates().size()]));
    }
}

// Projects start in the first quarter and run one to five months; their tasks span the same
// dates.
ProjectRow Generator::drawProject(int client, const TemplateProject& t) {
    // The order of the draws below is part of what a seed means, so adding, removing or moving one
    // changes all data drawn after it. The project and its tasks keep pointers into the template
    // list, which must stay in place until writeProjects has run.
    ProjectRow p;
    p.client = client;
    p.tmpl = &t;
    p.code = QStringLiteral("%1-26").arg(QLatin1String(t.code));
    p.start = randomDate(QDate(2026, 1, 2), QDate(2026, 3, 31));
    // A start on 2 January plus 30 days gives 1 February; a start on 31 March plus 150 gives 28
    // August.
    p.finish = p.start.addDays(m_rng.between(30, 150));
    // Every fifth project is completed and every tenth has a surcharge, the first of each
    // early enough to appear in the smallest sample.
    const int n = static_cast<int>(m_projects.size());
    // Counting from 0, projects 1, 6, 11 and so on are completed.
    p.completed = n % 5 == 1;
    p.inCharge = m_staff[m_rng.between(0, 1)].empId;
    // The upper bound is inclusive, so staffCount() - 2 leaves out the last staff member: with
    // eight staff the index runs from 0 to 6. At least two staff must exist, for this draw and for
    // the one above.
    p.teamLeader = m_staff[m_rng.between(0, staffCount() - 2)].empId;
    p.flatRate = m_rng.chance(0.05) ? kProjectFlatRate : 0.0;
    if (n % 10 == 3) {
        // Surcharges alternate between added per invoice and at the end, and go round the
        // types (I, T, O); an O surcharge names an employee.
        p.surcharge = true;
        // n ends in 3 here, so 3 and 23 give false while 13 and 33 give true.
        p.surchargeAtEnd = n % 20 == 13;
        static const QStringList types = {QStringLiteral("I"), QStringLiteral("T"),
                                          QStringLiteral("O")};
        // n = 3 gives index 0 (I), 13 gives 1 (T), 23 gives 2 (O), and 33 is back at I.
        p.surchargeType = types[(n / 10) % 3];
        if (p.surchargeType == QStringLiteral("O"))
            p.surchargeEmployee = m_staff[m_rng.between(0, staffCount() - 2)].empId;
    }
    // Tasks copy the project's dates and completed flag, so those must be settled above. Hours and
    // amounts stay zero until addToTotals adds time to them.
    for (const TemplateTask& tt : t.tasks) {
        TaskRow task;
        task.tmpl = &tt;
        task.empId = m_staff[m_rng.between(0, staffCount() - 2)].empId;
        task.start = p.start;
        task.finish = p.finish;
        task.completed = p.completed;
        p.tasks.push_back(task);
    }
    return p;
}

// Written once time has added up the actual hours and amounts.
void Generator::writeProjects() {
    Inserter& projects = table("PROJECT");
    Inserter& tasks = table("TASK");
    for (ProjectRow& p : m_projects) {
        const Client& client = m_clients[p.client];
        // A completed project finishes on the day of its latest time, or on its planned finish if
        // no time was drawn for it. This has to come before both writes, as the project row and
        // its completed tasks read the date.
        if (p.completed)
            p.actualFinish = p.lastTime.isNull() ? p.finish : p.lastTime;
        writeProject(projects, p, client);
        writeTasks(tasks, p, client);
    }
}

}  // namespace lwsample
