// Past time of the firm's staff, and the reference numbers that follow it.

#include "sample/calendar.h"
#include "sample/generator.h"

#include <QStringList>

#include <algorithm>

namespace lwsample {

// What time rows are drawn from.
struct TimePools {
    std::vector<int> billable;  // clients that may get time
    std::vector<const WorkCode*> timeCodes, expenseCodes;
    std::vector<int> activeStaff;
};

struct Price {
    double rate = 0, amount = 0;        // standard
    double adjRate = 0, adjAmount = 0;  // after the client's discount
    bool discount = false;
    double cost = 0;
};

// One drawn row of time, with the project and task it adds to.
struct TimeEntry {
    ProjectRow* project = nullptr;
    TaskRow* task = nullptr;
    int client = 0;  // index into the client list
    const Staff* staff = nullptr;
    const WorkCode* workCode = nullptr;
    int hours = 0;  // hundredths
    Price price;
    QDate date;
};

namespace {

// Two rows a client; small firms get 200 more, so that every case has time.
constexpr int kRowsPerClient = 2;
constexpr int kSmallFirmClients = 100;
constexpr int kSmallFirmExtraRows = 200;

// Hours are stored in hundredths. Time is entered in quarter hours, up to a day of eight
// hours; an expense with a fixed amount counts one unit, mileage 5 to 120 miles.
constexpr int kUnit = 100;
constexpr int kQuarterHour = kUnit / 4;
constexpr int kMaxQuarterHours = 32;
constexpr int kMinMiles = 5;
constexpr int kMaxMiles = 120;
constexpr int kSecondsPerHundredth = 3600 / kUnit;

TimePools timePools(const std::vector<Client>& clients, const std::vector<Staff>& staff) {
    TimePools pools;
    for (int c = 0; c < static_cast<int>(clients.size()); ++c)
        if (!clients[c].prospect && clients[c].dropped.isNull())
            pools.billable.push_back(c);
    for (const WorkCode& w : kWorkCodes)
        if (QLatin1String(w.code) != QLatin1String(kSurchargeWorkCode))
            (w.tranType == 'T' ? pools.timeCodes : pools.expenseCodes).push_back(&w);
    for (int s = 0; s < static_cast<int>(staff.size()); ++s)
        if (staff[s].active)
            pools.activeStaff.push_back(s);
    return pools;
}

// Most rows of a task use the task's work code.
const WorkCode* pickWorkCode(Rng& rng, const TimePools& pools, const TaskRow* task,
                             const Client& client) {
    const WorkCode* w = nullptr;
    if (task && rng.chance(0.6))
        w = findWorkCode(QLatin1String(task->tmpl->workCode));
    else
        w = rng.chance(0.15) ? rng.pick(pools.expenseCodes) : rng.pick(pools.timeCodes);
    // Non-chargeable clients only get non-chargeable time.
    if (client.nonCharge && w->chargeable == 'C')
        w = findWorkCode(QStringLiteral("ADM"));
    return w;
}

int drawHours(Rng& rng, const WorkCode& w) {
    if (w.tranType != 'E')
        return kQuarterHour * rng.between(1, kMaxQuarterHours);
    if (w.rateNotUsed)
        return kUnit;
    return kUnit * rng.between(kMinMiles, kMaxMiles);
}

// Prices time from the work code and rates the way the program prices time.
Price priceTime(const WorkCode& w, int hours, const Staff& staff, const Client& client,
                const ProjectRow* project) {
    const bool expense = w.tranType == 'E';
    const double h = static_cast<double>(hours) / kUnit;
    Price p;
    if (w.rateNotUsed) {
        p.amount = w.flatAmount;
    } else if (project && !expense && project->flatRate != 0) {
        p.rate = project->flatRate;
    } else if (!expense && client.flatRate != 0) {
        p.rate = client.flatRate;
    } else if (w.flatRate != 0) {
        p.rate = w.flatRate;
    } else if (w.rateLevel >= 1 && w.rateLevel <= kRateLevels) {
        p.rate = staff.rates[w.rateLevel - 1];
    }
    if (w.defaultRateIfZero && p.rate == 0)
        p.rate = staff.rates[0];
    if (w.rateNotUsed)
        p.rate = hours == 0 ? 0 : round4(p.amount / h);
    else
        p.amount = round2(h * p.rate);
    p.adjRate = p.rate;
    p.adjAmount = p.amount;
    p.discount = client.discount != 1 && !expense && (p.rate != 0 || p.amount != 0);
    if (p.discount) {
        p.adjRate = round4(client.discount * p.rate);
        p.adjAmount = round2(h * p.adjRate);
    }
    p.cost = expense ? p.adjAmount : round2(staff.costRate * h);
    return p;
}

template <typename Row>  // ProjectRow or TaskRow
void addTime(Row& row, const TimeEntry& e) {
    if (e.workCode->tranType != 'E')
        row.actualHours += e.hours;
    row.actualAmount = round2(row.actualAmount + e.price.adjAmount);
    if (row.actualStart.isNull() || e.date < row.actualStart)
        row.actualStart = e.date;
}

}  // namespace

void Generator::makeTime() {
    const int rows = m_o.clients <= kSmallFirmClients
                         ? kSmallFirmExtraRows + kRowsPerClient * m_o.clients
                         : kRowsPerClient * m_o.clients;
    const TimePools pools = timePools(m_clients, m_staff);
    Inserter& ins = table("TIME");
    for (int r = 0; r < rows && !pools.billable.empty(); ++r) {
        const TimeEntry e = drawTimeEntry(pools);
        const int ref = r + 1;
        m_lastReference = ref;
        writeTime(ins, ref, e);
        addToTotals(e);
    }
}

// Seven rows in ten belong to a project, most of those to one of its tasks.
TimeEntry Generator::drawTimeEntry(const TimePools& pools) {
    TimeEntry e;
    if (!m_projects.empty() && m_rng.chance(0.7)) {
        e.project = &m_projects[m_rng.between(0, static_cast<int>(m_projects.size()) - 1)];
        e.client = e.project->client;
        if (!e.project->tasks.empty())
            e.task =
                &e.project->tasks[m_rng.between(0, static_cast<int>(e.project->tasks.size()) - 1)];
    } else {
        e.client = m_rng.pick(pools.billable);
    }
    const Client& client = m_clients[e.client];
    e.staff = &m_staff[m_rng.pick(pools.activeStaff)];
    e.workCode = pickWorkCode(m_rng, pools, e.task, client);
    e.hours = drawHours(m_rng, *e.workCode);
    e.price = priceTime(*e.workCode, e.hours, *e.staff, client, e.project);
    e.date = randomDate(e.project ? std::max(e.project->start, kFirstTimeDate) : kFirstTimeDate,
                        kLastTimeDate);
    if (e.date.dayOfWeek() > 5)  // on to Monday, which is never past the last date
        e.date = e.date.addDays(8 - e.date.dayOfWeek());
    return e;
}

// Time of closed periods is posted, later time not yet.
void Generator::writeTime(Inserter& ins, int reference, const TimeEntry& e) {
    static const QStringList descriptions = {
        QStringLiteral("Client meeting"),           QStringLiteral("Prepared workpapers"),
        QStringLiteral("Phone call re: estimates"), QStringLiteral("Reviewed ledger & notes"),
        QStringLiteral("Research <state rules>"),   QStringLiteral("Filed documents")};
    const Client& client = m_clients[e.client];
    const Staff& staff = *e.staff;
    const WorkCode& w = *e.workCode;
    const QDateTime start = at(e.date, QTime(9, 0));
    ins.set("ReferenceNumber", reference)
        .set("EmpID", staff.empId)
        .set("Status",
             e.date > periodEnd(kLastClosedPeriod) ? QStringLiteral("U") : QStringLiteral("P"))
        .set("Reviewer", staff.reviewer.isEmpty() ? m_staff[1].empId : staff.reviewer)
        .set("ClientID", client.id)
        .set("Engagement", client.engagement)
        .set("Project", e.project ? e.project->code : QString())
        .set("TaskID", e.task ? QString::fromLatin1(e.task->tmpl->id) : QString())
        .set("WorkCode", QLatin1String(w.code))
        .set("TranDate", e.date)
        .set("TranType", QString(QLatin1Char(w.tranType)))
        .set("Chargeable", QString(QLatin1Char(w.chargeable)))
        .set("Hours", e.hours)
        .set("StdRate", e.price.rate)
        .set("StdAmount", e.price.amount)
        .set("AdjRate", e.price.adjRate)
        .set("AdjAmount", e.price.adjAmount)
        .set("DiscountApplied", e.price.discount)
        .set("UserOverride", false)
        .set("UseFlatAmount", w.rateNotUsed)
        .set("Cost", e.price.cost)
        .set("WhoEntered", staff.empId)
        .set("WhoEdited", staff.empId)
        .set("Description", m_rng.pick(descriptions))
        .set("StartTime", start)
        .set("StopTime", start.addSecs(w.tranType == 'E' ? 0 : e.hours * kSecondsPerHundredth))
        .insert();
}

void Generator::addToTotals(const TimeEntry& e) {
    if (e.project) {
        addTime(*e.project, e);
        e.project->lastTime = std::max(e.project->lastTime, e.date);
    }
    if (e.task)
        addTime(*e.task, e);
}

void Generator::writeRefNum() {
    table("RefNum")
        .set("TIME_ReferenceNumber", m_lastReference + 1)
        .set("CONTACT_ReferenceNumber", m_contactNumber + 1)
        .insert();
}

}  // namespace lwsample
