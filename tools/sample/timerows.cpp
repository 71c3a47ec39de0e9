// Past time of the firm's staff, and the reference numbers that follow it.

#include "sample/calendar.h"
#include "sample/generator.h"

#include <QStringList>

#include <algorithm>

namespace lwsample {

// Past time, priced from the work code and rates the way the program prices time.
void Generator::makeTime() {
    const int rows = m_o.clients <= 100 ? 200 + 2 * m_o.clients : 2 * m_o.clients;
    std::vector<int> billable;  // clients that may get time
    for (int c = 0; c < static_cast<int>(m_clients.size()); ++c)
        if (!m_clients[c].prospect && m_clients[c].dropped.isNull())
            billable.push_back(c);
    std::vector<const WorkCode*> timeCodes, expenseCodes;
    for (const WorkCode& w : kWorkCodes)
        if (QLatin1String(w.code) != QLatin1String("SUR"))
            (w.tranType == 'T' ? timeCodes : expenseCodes).push_back(&w);
    std::vector<int> activeStaff;
    for (int s = 0; s < static_cast<int>(m_staff.size()); ++s)
        if (m_staff[s].active)
            activeStaff.push_back(s);

    Inserter& ins = table("TIME");
    for (int r = 0; r < rows && !billable.empty(); ++r) {
        ProjectRow* project = nullptr;
        TaskRow* task = nullptr;
        int clientIndex;
        if (!m_projects.empty() && m_rng.chance(0.7)) {
            project = &m_projects[m_rng.between(0, static_cast<int>(m_projects.size()) - 1)];
            clientIndex = project->client;
            if (!project->tasks.empty())
                task =
                    &project->tasks[m_rng.between(0, static_cast<int>(project->tasks.size()) - 1)];
        } else {
            clientIndex = m_rng.pick(billable);
        }
        const Client& client = m_clients[clientIndex];
        const Staff& staff = m_staff[m_rng.pick(activeStaff)];

        const WorkCode* w = nullptr;
        if (task && m_rng.chance(0.6))
            w = findWorkCode(QLatin1String(task->tmpl->workCode));
        else
            w = m_rng.chance(0.15) ? m_rng.pick(expenseCodes) : m_rng.pick(timeCodes);
        // Non-chargeable clients only get non-chargeable time.
        if (client.nonCharge && w->chargeable == 'C')
            w = findWorkCode(QStringLiteral("ADM"));
        const bool expense = w->tranType == 'E';

        int hours;  // hundredths
        if (!expense)
            hours = 25 * m_rng.between(1, 32);
        else if (w->rateNotUsed)
            hours = 100;
        else
            hours = 100 * m_rng.between(5, 120);  // miles
        const double h = hours / 100.0;

        double rate = 0, amount = 0;
        if (w->rateNotUsed) {
            amount = w->flatAmount;
        } else if (project && !expense && project->flatRate != 0) {
            rate = project->flatRate;
        } else if (!expense && client.flatRate != 0) {
            rate = client.flatRate;
        } else if (w->flatRate != 0) {
            rate = w->flatRate;
        } else if (w->rateLevel >= 1 && w->rateLevel <= 10) {
            rate = staff.rates[w->rateLevel - 1];
        }
        if (w->defaultRateIfZero && rate == 0)
            rate = staff.rates[0];
        if (w->rateNotUsed)
            rate = hours == 0 ? 0 : round4(amount / h);
        else
            amount = round2(h * rate);
        double adjRate = rate, adjAmount = amount;
        const bool discount = client.discount != 1 && !expense && (rate != 0 || amount != 0);
        if (discount) {
            adjRate = round4(client.discount * rate);
            adjAmount = round2(h * adjRate);
        }
        const double cost = expense ? adjAmount : round2(staff.costRate * h);

        QDate date = randomDate(project ? std::max(project->start, kFirstTimeDate) : kFirstTimeDate,
                                kLastTimeDate);
        if (date.dayOfWeek() > 5)  // on to Monday, which is never past the last date
            date = date.addDays(8 - date.dayOfWeek());
        const int ref = r + 1;
        m_lastReference = ref;
        static const QStringList descriptions = {
            QStringLiteral("Client meeting"),           QStringLiteral("Prepared workpapers"),
            QStringLiteral("Phone call re: estimates"), QStringLiteral("Reviewed ledger & notes"),
            QStringLiteral("Research <state rules>"),   QStringLiteral("Filed documents")};
        ins.set("ReferenceNumber", ref)
            .set("EmpID", staff.empId)
            .set("Status",
                 date > periodEnd(kCurrentPeriod - 1) ? QStringLiteral("U") : QStringLiteral("P"))
            .set("Reviewer", staff.reviewer.isEmpty() ? m_staff[1].empId : staff.reviewer)
            .set("ClientID", client.id)
            .set("Engagement", client.engagement)
            .set("Project", project ? project->code : QString())
            .set("TaskID", task ? QString::fromLatin1(task->tmpl->id) : QString())
            .set("WorkCode", QLatin1String(w->code))
            .set("TranDate", date)
            .set("TranType", QString(QLatin1Char(w->tranType)))
            .set("Chargeable", QString(QLatin1Char(w->chargeable)))
            .set("Hours", hours)
            .set("StdRate", rate)
            .set("StdAmount", amount)
            .set("AdjRate", adjRate)
            .set("AdjAmount", adjAmount)
            .set("DiscountApplied", discount)
            .set("UserOverride", false)
            .set("UseFlatAmount", w->rateNotUsed)
            .set("Cost", cost)
            .set("WhoEntered", staff.empId)
            .set("WhoEdited", staff.empId)
            .set("Description", m_rng.pick(descriptions))
            .set("StartTime", at(date, QTime(9, 0)))
            .set("StopTime", at(date, QTime(9, 0)).addSecs(expense ? 0 : hours * 36))
            .insert();

        auto addTo = [&](auto& row) {
            if (!expense)
                row.actualHours += hours;
            row.actualAmount = round2(row.actualAmount + adjAmount);
            if (row.actualStart.isNull() || date < row.actualStart)
                row.actualStart = date;
        };
        if (project) {
            addTo(*project);
            project->lastTime = std::max(project->lastTime, date);
        }
        if (task)
            addTo(*task);
    }
}

void Generator::writeRefNum() {
    table("RefNum")
        .set("TIME_ReferenceNumber", m_lastReference + 1)
        .set("CONTACT_ReferenceNumber", m_contactNumber + 1)
        .insert();
}

}  // namespace lwsample
