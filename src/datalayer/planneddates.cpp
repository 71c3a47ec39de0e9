#include "datalayer/planneddates.h"

#include "datalayer/datefunctions.h"
#include "datalayer/planneddateconfirmer.h"
#include "datalayer/table.h"
#include "platform/clock.h"
#include "platform/prompter.h"

#include <optional>
#include <tuple>
#include <utility>

namespace orva::lw {

using namespace detail;

namespace {

// The template's rules for the project dates.
struct ProjectTemplate {
    QString project;
    QString name;
    QChar startType, finishType;
    int startDay = 0, startMonth = 0;
    int finishDay = 0, finishMonth = 0;
};

struct ClientInfo {
    QDate yearEnd;
    QString name;
};

QString text(TmdnTable& t, const char* field) {
    return t.fieldByName(QString::fromLatin1(field)).asString().trimmed();
}
QDate date(TmdnTable& t, const char* field) {
    return t.fieldByName(QString::fromLatin1(field)).asDate();
}
int number(TmdnTable& t, const char* field) {
    return int(t.fieldByName(QString::fromLatin1(field)).asInteger());
}
QChar typeLetter(const QString& s) {
    return s.isEmpty() ? QChar() : s.at(0).toUpper();
}

ProjectTemplate templateFrom(TmdnTable& t) {
    ProjectTemplate pt;
    pt.project = text(t, "Project");
    pt.name = text(t, "Name");
    pt.startType = typeLetter(text(t, "PlannedStartDateType"));
    pt.startDay = number(t, "PlannedStartDateDay");
    pt.startMonth = number(t, "PlannedStartDateMonth");
    pt.finishType = typeLetter(text(t, "PlannedFinishDateType"));
    pt.finishDay = number(t, "PlannedFinishDateDay");
    pt.finishMonth = number(t, "PlannedFinishDateMonth");
    return pt;
}

// A template that cannot be read is treated like a missing one: the project keeps its dates.
std::optional<ProjectTemplate> findTemplate(TmdnTable& project, TmdnConnection& connection,
                                            const ProjectKey& key) {
    try {
        if (key.clientId == templateClient() && key.engagement == templateEngagement())
            return templateFrom(project);
        const QString id = text(project, "TemplateID");
        if (id.isEmpty())
            return std::nullopt;
        TmdnTable t(&connection);
        t.setTableName(QStringLiteral("PROJECT"));
        t.open();
        if (!t.locate(QStringLiteral("ClientID;Engagement;Project"),
                      {templateClient(), templateEngagement(), id}))
            return std::nullopt;
        return templateFrom(t);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ClientInfo readClient(TmdnConnection& connection, const ProjectKey& key) {
    try {
        TmdnTable t(&connection);
        t.setTableName(QStringLiteral("CLIENT"));
        t.open();
        if (t.locate(QStringLiteral("ClientID;Engagement"), {key.clientId, key.engagement}))
            return {date(t, "YearEnd"), t.fieldByName(QStringLiteral("Name1")).asString()};
    } catch (const std::exception&) {
    }
    return {};
}

// One project date of the template in a given year; null when the type has no such rule.
QDate projectCandidate(QChar type, int day, int month, const QDate& yearEnd, int year) {
    switch (type.unicode()) {
        case 'A':
            return daysBeforeYearEnd(yearEnd, year, day);
        case 'F':
            return monthsAfterYearEnd(yearEnd, year, month, day);
        case 'S':
            return safeDate(year, month, day);
        default:
            return {};
    }
}

struct Found {
    QDate date;
    int year = 0;
};

// The year choice: the first candidate whose tested date lies on or after the reference and
// less than a year after it, going back a year while it lies further out. Once a candidate
// fell before the reference, the first one on or after it is taken.
template <typename Candidate, typename Tested>
Found searchYear(const QDate& reference, Candidate candidate, Tested tested) {
    if (!reference.isValid())
        return {};
    const QDate yearOut = reference.addYears(1);
    int year = reference.year();
    bool wentForward = false;
    // Up and down moves settle within a few steps; the bound only guards odd templates.
    for (int step = 0; step < 100; ++step) {
        const QDate c = candidate(year);
        const QDate t = c.isValid() ? tested(c) : QDate();
        if (!t.isValid())
            return {};
        if (t < reference) {
            ++year;
            wentForward = true;
        } else if (wentForward || t < yearOut) {
            return {c, year};
        } else {
            --year;
        }
    }
    return {};
}

QDate sameDate(const QDate& d) {
    return d;
}

// What the project dates are derived from. The folded month numbers drive the year choice;
// the template's own ones keep "months after the year end" beyond a year for type "F".
struct DateRules {
    ProjectTemplate t;  // months folded unless kept as given
    int startMonth = 0, finishMonth = 0;
    QDate yearEnd;
    QDate startRef, finishRef;  // where the year choice starts

    QDate startCandidate(int year) const {
        return projectCandidate(t.startType, t.startDay, t.startMonth, yearEnd, year);
    }
    QDate finishCandidate(int year) const {
        return projectCandidate(t.finishType, t.finishDay, t.finishMonth, yearEnd, year);
    }
};

// Both references null: tomorrow; one null: the other.
std::pair<QDate, QDate> yearChoiceReferences(const QDate& start, const QDate& finish,
                                             const QDate& today) {
    if (!start.isValid() && !finish.isValid())
        return {today.addDays(1), today.addDays(1)};
    return {start.isValid() ? start : finish, finish.isValid() ? finish : start};
}

ProjectTemplate withFoldedMonths(ProjectTemplate t) {
    t.startMonth = foldMonth(t.startMonth);
    t.finishMonth = foldMonth(t.finishMonth);
    return t;
}

bool isSearchedType(QChar type) {
    return type == u'F' || type == u'S';
}
bool isYearEndType(QChar type) {
    return type == u'A' || type == u'F';
}

QString question(bool projectPart, bool start, bool finish, bool tasks, bool dependent) {
    QString q = QStringLiteral("Do you wish to recalculate ");
    if (projectPart) {
        q += QStringLiteral("the project ");
        if (start)
            q += QStringLiteral("start ");
        if (start && finish)
            q += QStringLiteral("and ");
        if (finish)
            q += QStringLiteral("finish ");
        q += start && finish ? QStringLiteral("dates") : QStringLiteral("date");
    }
    if (tasks) {
        if (projectPart)
            q += QStringLiteral(" and ");
        q +=
            dependent ? QStringLiteral("dependent task dates,") : QStringLiteral("all task dates,");
        q += QStringLiteral(" and save all changes");
    }
    return q + QStringLiteral("?");
}

class Calculation {
public:
    Calculation(TmdnTable& project, TmdnConnection& connection, const Clock& clock,
                Sleeper& sleeper, const PlannedDateOptions& o)
        : m_project(project),
          m_connection(connection),
          m_o(o),
          m_clock(clock),
          m_sleeper(sleeper) {}

    bool run();

private:
    void decide(const ProjectTemplate& t);
    void computeDates(const ProjectTemplate& given);
    int chooseStart(const DateRules& r);
    void chooseFinishThenStart(const DateRules& r);
    void chooseFinish(const DateRules& r, int startYear);
    int keptStartYear(const DateRules& r) const;
    QDate beyondAYear(const DateRules& r, const Found& finish) const;
    void keepWithinHorizon();
    void confirmDates(const ProjectTemplate& t);
    void write();
    void ensureEditing();
    void show(const QString& message) const {
        if (m_o.prompter)
            m_o.prompter->showMessage(message, plannedDatesCaption());
    }
    bool confirmationOffered() const {
        return m_o.confirm && (!m_o.keepAsking || *m_o.keepAsking) && m_o.confirmer;
    }
    bool askYes(const QString& message) const {
        // Nobody to ask: No, as the unattended front ends answer.
        return m_o.prompter && m_o.prompter->askYesNo(message, plannedDatesCaption());
    }

    TmdnTable& m_project;
    TmdnConnection& m_connection;
    const PlannedDateOptions& m_o;
    const Clock& m_clock;
    Sleeper& m_sleeper;
    ProjectKey m_key;
    bool m_callerEditing = false;
    bool m_ownEdit = false;

    bool m_startOn = false, m_finishOn = false;
    QDate m_start, m_finish;  // the project's dates as the calculation leaves them
    ClientInfo m_client;
    bool m_startChanged = false, m_finishChanged = false;
};

void Calculation::decide(const ProjectTemplate& t) {
    if (m_o.startEdited && t.finishType == u'R')
        m_finishOn = true;
    if (m_o.finishEdited && t.startType == u'R')
        m_startOn = true;
    if (m_o.finishFollowsActualStart && t.finishType == u'A') {
        m_finishOn = true;
        if (t.startType == u'R')
            m_startOn = true;
    }
    if (!m_o.dependentDatesOnly)
        m_startOn = m_finishOn = true;
    // Actual dates and hand-made changes are facts the template must not overrule.
    if (date(m_project, "ActualStartDate").isValid() || m_o.startEdited)
        m_startOn = false;
    if (date(m_project, "ActualFinishDate").isValid() || m_o.finishEdited)
        m_finishOn = false;
}

void Calculation::computeDates(const ProjectTemplate& given) {
    DateRules r;
    std::tie(r.startRef, r.finishRef) =
        yearChoiceReferences(m_o.startReference, m_o.finishReference, m_clock.now().date());
    r.t = m_o.keepMonths ? given : withFoldedMonths(given);
    r.startMonth = given.startMonth;
    r.finishMonth = given.finishMonth;

    if (text(m_project, "TemplateID") != r.t.project) {
        ensureEditing();
        m_project.setValue(QStringLiteral("TemplateID"), r.t.project);
    }
    // The year end for the types counted from it; the client's name for the confirmation.
    const bool needYearEnd = isYearEndType(r.t.startType) || r.t.finishType == u'F';
    if (needYearEnd || (m_o.confirm && (!m_o.keepAsking || *m_o.keepAsking)))
        m_client = readClient(m_connection, m_key);
    r.yearEnd = m_client.yearEnd;

    if (m_finishOn && r.t.finishType == u'A')
        m_finish = addDaysOrNone(date(m_project, "ActualStartDate"), r.t.finishDay);
    // A date of type "R" is counted from the other one, which is therefore chosen first.
    const int startYear = chooseStart(r);
    if (r.t.finishType == u'R') {
        if (m_finishOn)
            m_finish = addDaysOrNone(m_start, r.t.finishDay);
    } else if (r.t.startType == u'R') {
        chooseFinishThenStart(r);
    } else {
        chooseFinish(r, startYear);
    }
}

int Calculation::chooseStart(const DateRules& r) {
    if (!m_startOn || r.t.startType == u'R')
        return 0;
    const Found f = searchYear(
        r.startRef, [&r](int year) { return r.startCandidate(year); }, sameDate);
    m_start = f.date;
    if (m_start.isValid() && r.t.startType == u'F' && r.startMonth > 12)
        m_start = monthsAfterYearEnd(r.yearEnd, f.year, r.startMonth, r.t.startDay);
    return f.year;
}

// The start is counted back from the finish, so the finish is chosen first; when the start
// is wanted too, the start each candidate would give decides the year.
void Calculation::chooseFinishThenStart(const DateRules& r) {
    if (m_finishOn && isSearchedType(r.t.finishType)) {
        const auto candidate = [&r](int year) { return r.finishCandidate(year); };
        const auto startOf = [&r](const QDate& finish) {
            return addDaysOrNone(finish, -r.t.startDay);
        };
        m_finish = beyondAYear(r, m_startOn ? searchYear(r.startRef, candidate, startOf)
                                            : searchYear(r.finishRef, candidate, sameDate));
    }
    if (m_startOn)
        m_start = addDaysOrNone(m_finish, -r.t.startDay);
}

void Calculation::chooseFinish(const DateRules& r, int startYear) {
    if (!m_finishOn || !isSearchedType(r.t.finishType))
        return;
    // Months after the year end: the year end that gave the start gives the finish too.
    if (isYearEndType(r.t.startType) && m_start.isValid() && r.t.finishType == u'F' &&
        r.yearEnd.isValid()) {
        const int year = startYear != 0 ? startYear : keptStartYear(r);
        m_finish = monthsAfterYearEnd(r.yearEnd, year, r.finishMonth, r.t.finishDay);
        return;
    }
    const Found f = searchYear(
        laterOf(m_start, r.finishRef), [&r](int year) { return r.finishCandidate(year); },
        sameDate);
    m_finish = beyondAYear(r, f);
}

// The start was kept, not chosen: the year whose year end produced it.
int Calculation::keptStartYear(const DateRules& r) const {
    if (r.t.startType == u'A')
        return addDaysOrNone(m_start, r.t.startDay).year();
    return addMonthsOnDay(m_start, -r.startMonth, 1).year();
}

// A chosen finish of type "F" whose month number lies beyond a year counts that many months
// from the chosen year's year end, unless it already followed a year-end start.
QDate Calculation::beyondAYear(const DateRules& r, const Found& finish) const {
    if (!finish.date.isValid() || r.t.finishType != u'F' || r.finishMonth <= 12 ||
        (isYearEndType(r.t.startType) && m_start.isValid()))
        return finish.date;
    return monthsAfterYearEnd(r.yearEnd, finish.year, r.finishMonth, r.t.finishDay);
}

void Calculation::keepWithinHorizon() {
    const QDateTime now = m_clock.now();
    const QDate horizon = now.date().addMonths(m_o.planningHorizonMonths);
    if (m_start.isValid()) {
        while (m_start.isValid() && m_start > horizon) {
            m_start = addYearsOrNone(m_start, -1);
            m_finish = addYearsOrNone(m_finish, -1);
        }
    } else if (m_finish.isValid()) {
        m_finish = safeDate(now.date().year(), m_finish.month(), m_finish.day());
        while (m_finish.isValid() && QDateTime(m_finish, QTime(0, 0)) < now)
            m_finish = addYearsOrNone(m_finish, 1);
    }
    // The zero date of the product family's date type lies in 1899.
    if (m_start.year() == 1899)
        m_start = QDate();
    if (m_finish.year() == 1899)
        m_finish = QDate();
}

void Calculation::confirmDates(const ProjectTemplate& t) {
    if (!confirmationOffered())
        return;
    PlannedDateConfirmation c;
    c.clientId = m_key.clientId;
    c.engagement = m_key.engagement;
    c.project = m_key.project;
    c.clientName = m_client.name;
    c.templateName = t.name;
    c.start = m_start;
    c.finish = m_finish;
    c.offerAcceptAll = m_o.acceptAllVariant;
    if (m_o.confirmer->confirmPlannedDates(c)) {
        m_start = c.start;
        m_finish = c.finish;
    } else {
        m_start = m_finish = QDate();
    }
    if (c.acceptAll && m_o.keepAsking)
        *m_o.keepAsking = false;
}

void Calculation::ensureEditing() {
    if (m_project.state() == DataSetState::Browse) {
        m_project.EditWithRetry(kRecordWaitMs, m_sleeper);
        m_ownEdit = true;
    }
}

void Calculation::write() {
    const QDate storedStart = date(m_project, "StartDate");
    const QDate storedFinish = date(m_project, "FinishDate");
    if (m_startOn && m_start != storedStart) {
        ensureEditing();
        m_project.setValue(QStringLiteral("StartDate"), m_start);
        m_startChanged = true;
    }
    if (m_finishOn) {
        if (!m_finish.isValid() && number(m_project, "TicklerDays") > 0 && m_o.dependentDatesOnly)
            show(m_o.australia
                     ? QStringLiteral(
                           "Reminder days will be ignored if planned finish date is missing.")
                     : QStringLiteral(
                           "Tickler days will be ignored if planned finish date is missing."));
        if (m_finish != storedFinish) {
            ensureEditing();
            m_project.setValue(QStringLiteral("FinishDate"), m_finish);
            m_finishChanged = true;
            // A reminder already sent for the old finish is due again for a later one.
            const int ticklerDays = number(m_project, "TicklerDays");
            if (m_finish.isValid() && text(m_project, "Completed") == QStringLiteral("F") &&
                m_project.fieldByName(QStringLiteral("TicklerSent")).asBoolean() &&
                ticklerDays > 0 && m_clock.now().date() < m_finish.addDays(-ticklerDays))
                m_project.setValue(QStringLiteral("TicklerSent"), false);
        }
    }
}

bool Calculation::run() {
    m_key = {text(m_project, "ClientID"), text(m_project, "Engagement"),
             text(m_project, "Project")};
    // A completed project is history: neither its dates nor its tasks move.
    if (text(m_project, "Completed").toUpper() == QStringLiteral("T"))
        return false;
    const std::optional<ProjectTemplate> tmpl = findTemplate(m_project, m_connection, m_key);
    if (!tmpl)
        return false;
    decide(*tmpl);

    const bool projectDates = m_startOn || m_finishOn;
    const QString taskTemplate = projectDates ? tmpl->project : text(m_project, "TemplateID");
    if (m_o.ask) {
        const bool dialog = confirmationOffered();
        bool tasks = m_o.recalculateTasks && !taskTemplate.isEmpty();
        if (tasks && m_o.dependentDatesOnly)
            tasks =
                dependentTasksExist(m_connection, m_key, taskTemplate, m_o.startEdited || m_startOn,
                                    m_o.finishEdited || m_finishOn);
        const bool projectPart = projectDates && !dialog;
        if ((projectPart || tasks) &&
            !askYes(question(projectPart, m_startOn, m_finishOn, tasks, m_o.dependentDatesOnly)))
            return false;
    }

    m_callerEditing =
        m_project.state() == DataSetState::Edit || m_project.state() == DataSetState::Insert;
    try {
        if (projectDates) {
            m_start = date(m_project, "StartDate");
            m_finish = date(m_project, "FinishDate");
            computeDates(*tmpl);
            if (!m_o.keepMonths)
                keepWithinHorizon();
            confirmDates(*tmpl);
            write();
        }
        if (m_o.recalculateTasks)
            recalculateTaskDates(m_project, m_connection, m_sleeper, m_o,
                                 m_o.startEdited || m_startChanged,
                                 m_o.finishEdited || m_finishChanged, m_callerEditing);
        if (m_ownEdit && m_project.state() == DataSetState::Edit)
            m_project.post();
    } catch (...) {
        if (m_ownEdit && m_project.state() == DataSetState::Edit)
            m_project.cancel();
        throw;
    }
    return m_startChanged || m_finishChanged;
}

}  // namespace

bool RecalculatePlannedDates(TmdnTable& project, TmdnConnection& connection, const Clock& clock,
                             Sleeper& sleeper, const PlannedDateOptions& options) {
    return Calculation(project, connection, clock, sleeper, options).run();
}

}  // namespace orva::lw
