// The task half of the planned-date calculation: each task of the project takes its dates
// from the template task with the same TaskID.

#include "datalayer/datefunctions.h"
#include "datalayer/dberror.h"
#include "datalayer/planneddates.h"
#include "datalayer/table.h"
#include "platform/error.h"
#include "platform/prompter.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

namespace orva::lw::detail {

namespace {

// The type letters choose where a date is counted from. For a start, "A" is the project start plus
// startDay, "R" the finish of startTask plus startDay, "T" this task's own finish minus startDay.
// For a finish, "A" is the project finish minus finishDay and "T" this task's own start plus
// finishDay.
struct TemplateTask {
    QString id;
    QChar startType, finishType;  // blank in the template counts as "S"
    int startDay = 0, finishDay = 0;
    QString startTask;    // the task a start of type "R" follows
    QDate start, finish;  // the specific dates of type "S"
};

// A copy of the project task's dates taken before any edit, so that write() can compare the new
// dates with the stored ones.
struct TaskRow {
    QDate start, finish, actualStart, actualFinish;
    bool completed = false;
};

// Which of a task's two dates are to be recalculated; a date not chosen keeps its stored value,
// but may still serve as the base for the other one.
struct Choice {
    bool start = false, finish = false;
};

// A null field gives an empty string, while a column name the table does not have raises 7200.
QString text(TmdnTable& t, const char* field) {
    return t.fieldByName(QString::fromLatin1(field)).asString().trimmed();
}
// A null date comes back as an invalid QDate, which the calculation treats as "no date".
QDate date(TmdnTable& t, const char* field) {
    return t.fieldByName(QString::fromLatin1(field)).asDate();
}
// Only the first letter counts, in either case: "r" gives R. The emptiness test must come first,
// because at(0) needs a character.
QChar typeLetter(const QString& s) {
    return s.isEmpty() ? QChar(u'S') : s.at(0).toUpper();
}

// The order of these fields must match the order of the values passed in locateTask().
const QString& taskKeyFields() {
    static const QString fields = QStringLiteral("ClientID;Engagement;Project;TaskID");
    return fields;
}

// Template tasks are rows of the same TASK table, stored under a client and engagement of their
// own, with the template's ID as the project. They come back in TaskOrder, which is the order each
// pass works in.
QList<TemplateTask> readTemplateTasks(TmdnConnection& connection, const QString& templateId) {
    TmdnTable t(&connection);
    t.setTableName(QStringLiteral("TASK"));
    t.setIndexFieldNames(QStringLiteral("TaskOrder"));
    t.setFilter(QStringLiteral("ClientID = ? AND Engagement = ? AND Project = ?"),
                {templateClient(), templateEngagement(), templateId});
    t.setFiltered(true);
    t.open();
    QList<TemplateTask> tasks;
    for (; !t.eof(); t.next()) {
        TemplateTask task;
        task.id = text(t, "TaskID");
        task.startType = typeLetter(text(t, "PlannedStartDateType"));
        task.startDay = int(t.fieldByName(QStringLiteral("PlannedStartDateDay")).asInteger());
        task.startTask = text(t, "PlannedStartDateTask");
        task.start = date(t, "StartDate");
        task.finishType = typeLetter(text(t, "PlannedFinishDateType"));
        task.finishDay = int(t.fieldByName(QStringLiteral("PlannedFinishDateDay")).asInteger());
        task.finish = date(t, "FinishDate");
        tasks << task;
    }
    return tasks;
}

// Moves the given table's cursor, and the caller then reads or edits the record it stands on. The
// match is exact and case-sensitive.
bool locateTask(TmdnTable& tasks, const ProjectKey& key, const QString& taskId) {
    return tasks.locate(taskKeyFields(), {key.clientId, key.engagement, key.project, taskId});
}

TaskRow readRow(TmdnTable& t) {
    return {date(t, "StartDate"), date(t, "FinishDate"), date(t, "ActualStartDate"),
            date(t, "ActualFinishDate"), t.fieldByName(QStringLiteral("Completed")).asBoolean()};
}

std::unique_ptr<TmdnTable> openTaskTable(TmdnConnection& connection) {
    auto t = std::make_unique<TmdnTable>(&connection);
    t->setTableName(QStringLiteral("TASK"));
    t->open();
    return t;
}

// A circle among the template's date rules would have the passes chase their own results.
// A start that follows another task counts as depending on that whole task, so tasks that
// follow each other are caught whatever their finish types.
bool hasCircularReference(const QList<TemplateTask>& tasks) {
    const int n = int(tasks.size());
    // Should two template tasks share an ID, the later one replaces the earlier here.
    QHash<QString, int> byId;
    for (int i = 0; i < n; ++i) byId.insert(tasks[i].id, i);
    // Node 2i is task i's start, 2i+1 its finish; each lists the nodes it is computed from.
    QList<QList<int>> from(2 * n);
    for (int i = 0; i < n; ++i) {
        const TemplateTask& t = tasks[i];
        if (t.startType == u'R') {
            const int j = byId.value(t.startTask, -1);
            // A followed task that is not in the template adds no dependency, so it cannot be part
            // of a circle.
            if (j >= 0)
                from[2 * i] << 2 * j + 1;
        }
        // Each task gets one link between its own two dates: a "T" start depends on the finish,
        // any other start is taken as the base of the finish. Two tasks following each other thus
        // give 0 -> 3 -> 2 -> 1 -> 0, a circle.
        if (t.startType == u'T')
            from[2 * i] << 2 * i + 1;
        else
            from[2 * i + 1] << 2 * i;
        // With both dates of type "T" each is counted from the other, so this second link closes a
        // circle within the one task.
        if (t.finishType == u'T' && t.startType == u'T')
            from[2 * i + 1] << 2 * i;
    }
    // Open marks the nodes on the path being followed and Done those already found to lead to no
    // circle. Meeting an Open node again means the path has returned to itself; meeting a Done one
    // does not.
    enum Mark { Unseen, Open, Done };
    QList<Mark> mark(2 * n, Unseen);
    std::function<bool(int)> circular = [&](int node) {
        mark[node] = Open;
        for (int next : from[node]) {
            if (mark[next] == Open || (mark[next] == Unseen && circular(next)))
                return true;
        }
        mark[node] = Done;
        return false;
    };
    // The links need not connect all tasks, so the search has to start from every node not yet
    // reached.
    for (int node = 0; node < 2 * n; ++node)
        if (mark[node] == Unseen && circular(node))
            return true;
    return false;
}

// Holds one calculation for one project. run() repeats pass(), which for each template task
// locates the project's task, lets decide() choose the dates, compute() work them out and write()
// store them. The options, sleeper and task table are held by reference and must outlive the
// object.
class TaskCalculation {
public:
    TaskCalculation(TmdnConnection& connection, Sleeper& sleeper, const PlannedDateOptions& o,
                    TmdnTable& tasks, ProjectKey key, QDate projectStart, QDate projectFinish,
                    bool startChanged, bool finishChanged)
        : m_o(o),
          m_sleeper(sleeper),
          m_tasks(tasks),
          m_lookup(openTaskTable(connection)),
          m_key(std::move(key)),
          m_projectStart(projectStart),
          m_projectFinish(projectFinish),
          m_projectStartChanged(startChanged),
          m_projectFinishChanged(finishChanged) {}

    void run(const QList<TemplateTask>& templates);

private:
    // Tells run() whether another pass is worth making.
    struct PassResult {
        bool changed = false;
        bool finishMissing = false;  // a specific finish came out empty though the template has one
    };
    PassResult pass(const QList<TemplateTask>& templates);
    Choice decide(const TemplateTask& t, const TaskRow& row) const;
    void compute(const TemplateTask& t, const TaskRow& row, const Choice& c, QDate* start,
                 QDate* finish);
    QDate finishOf(const QString& taskId);
    bool write(const Choice& c, const TaskRow& row, const QDate& start, const QDate& finish);

    const PlannedDateOptions& m_o;
    Sleeper& m_sleeper;
    TmdnTable& m_tasks;
    std::unique_ptr<TmdnTable> m_lookup;  // reads other tasks without moving m_tasks
    ProjectKey m_key;
    QDate m_projectStart, m_projectFinish;
    bool m_projectStartChanged, m_projectFinishChanged;
    QSet<QString> m_finishRecalculated;  // lasts for the whole calculation
};

// Chooses the dates to recalculate. A completed task is left alone. Without dependentDatesOnly,
// each date that has no actual counterpart is chosen; with it, only dates reached from a changed
// project date are, so dates of type "S" stay as they are.
Choice TaskCalculation::decide(const TemplateTask& t, const TaskRow& row) const {
    Choice c;
    if (row.completed)
        return c;
    const bool noActualStart = !row.actualStart.isValid();
    const bool noActualFinish = !row.actualFinish.isValid();
    if (!m_o.dependentDatesOnly)
        return {noActualStart, noActualFinish};
    if (t.startType == u'A' && m_projectStartChanged && noActualStart)
        c.start = true;
    // This carries a change along a chain: once the followed task's finish has been chosen, in
    // this pass or an earlier one, this start is chosen too. If the finish here is of type "T" it
    // follows below, and pass() then records this task for its own followers.
    if (t.startType == u'R' && m_finishRecalculated.contains(t.startTask) && noActualStart)
        c.start = true;
    if (t.finishType == u'A' && m_projectFinishChanged && noActualFinish)
        c.finish = true;
    // These last two tests read what the earlier ones set, so they must stay after them.
    if (t.finishType == u'T' && noActualFinish && c.start)
        c.finish = true;
    if (t.startType == u'T' && c.finish)
        c.start = true;
    return c;
}

// Uses the second table because m_tasks must stay on the record that write() is about to edit. A
// task the project does not have gives an invalid date.
QDate TaskCalculation::finishOf(const QString& taskId) {
    return locateTask(*m_lookup, m_key, taskId) ? date(*m_lookup, "FinishDate") : QDate();
}

void TaskCalculation::compute(const TemplateTask& t, const TaskRow& row, const Choice& c,
                              QDate* startOut, QDate* finishOut) {
    // Starting from the stored dates lets a date that was not chosen pass through unchanged, as
    // does one whose type letter has no branch below.
    QDate start = row.start, finish = row.finish;
    if (c.start) {
        if (t.startType == u'A')
            start = addDaysOrNone(m_projectStart, t.startDay);
        else if (t.startType == u'S')
            start = moveForwardByYears(t.start, m_projectStart);
        else if (t.startType == u'R')
            start = addDaysOrNone(finishOf(t.startTask), t.startDay);
    }
    if (c.finish) {
        if (t.finishType == u'A') {
            // The day count is negated because it runs back from the project finish: finishDay 10
            // is passed as -10.
            finish = addDaysOrNone(m_projectFinish, -t.finishDay);
        } else if (t.finishType == u'S') {
            // A "T" start that is to be recalculated still holds its old value at this point, so
            // the project start is the base instead.
            if (t.startType == u'T' && c.start)
                finish = moveForwardByYears(t.finish, m_projectStart);
            else if (t.startType == u'R')
                finish = nextOccurrence(t.finish, start);
            else
                finish = moveForwardByYears(t.finish, start.isValid() ? start : m_projectStart);
        } else if (t.finishType == u'T') {
            // Here start is already the new one if it was chosen, otherwise the stored one.
            finish = addDaysOrNone(start, t.finishDay);
        }
    }
    // A start counted back from the finish takes whichever finish the task ends up with.
    if (c.start && t.startType == u'T')
        start = addDaysOrNone(finish, -t.startDay);
    *startOut = start;
    *finishOut = finish;
}

// Stores only chosen dates that really differ and returns whether it stored anything. That result
// ends the repetition in run(): a pass that recalculates the same dates counts as no change. An
// empty result over a stored date is a difference and is written.
bool TaskCalculation::write(const Choice& c, const TaskRow& row, const QDate& start,
                            const QDate& finish) {
    const bool startDiffers = c.start && start != row.start;
    const bool finishDiffers = c.finish && finish != row.finish;
    if (!startDiffers && !finishDiffers)
        return false;
    // Kept outside the try block, since a failed edit leaves nothing to cancel.
    m_tasks.EditWithRetry(kRecordWaitMs, m_sleeper);
    try {
        if (startDiffers)
            m_tasks.setValue(QStringLiteral("StartDate"), start);
        if (finishDiffers)
            m_tasks.setValue(QStringLiteral("FinishDate"), finish);
        m_tasks.post();
    } catch (...) {
        // Gives up the edit, and the write lock with it, before the error goes on to the caller.
        m_tasks.cancel();
        throw;
    }
    return true;
}

TaskCalculation::PassResult TaskCalculation::pass(const QList<TemplateTask>& templates) {
    PassResult result;
    for (const TemplateTask& t : templates) {
        // A template task that the project lacks is skipped; the calculation never adds tasks.
        if (!locateTask(m_tasks, m_key, t.id))
            continue;
        const TaskRow row = readRow(m_tasks);
        const Choice c = decide(t, row);
        // Recorded because the finish was chosen, even if its value turns out unchanged.
        if (c.finish)
            m_finishRecalculated.insert(t.id);
        if (!c.start && !c.finish)
            continue;
        QDate start, finish;
        compute(t, row, c, &start, &finish);
        if (c.finish && t.finishType == u'S' && !finish.isValid() && t.finish.isValid())
            result.finishMissing = true;
        if (write(c, row, start, finish))
            result.changed = true;
    }
    return result;
}

void TaskCalculation::run(const QList<TemplateTask>& templates) {
    bool follows = false;
    for (const TemplateTask& t : templates) follows = follows || t.startType == u'R';
    // A start that follows another task's finish may only be right after that task moved,
    // which can be later in TaskOrder: repeat until nothing moves, within a bound.
    const int repeats = 2 * int(templates.size()) + 1;
    bool retriedMissing = false;
    // Take C following B following A, in the order C, B, A with only A tied to the project: pass 1
    // moves A, pass 2 B, pass 3 C, and pass 4 finds nothing to change. Three tasks allow up to
    // eight passes (n from 0 to 7).
    for (int n = 0; n <= repeats; ++n) {
        const PassResult r = pass(templates);
        if (follows && r.changed)
            continue;
        // The flag allows one extra pass only, so a finish that stays empty cannot keep the loop
        // going.
        if (r.finishMissing && !retriedMissing) {
            retriedMissing = true;
            continue;
        }
        break;
    }
}

}  // namespace

// Tells whether a changed project date would move any task directly. Only type "A" needs checking,
// because in a dependent-only calculation "R" and "T" dates are reached through an "A" date. It
// only reads, and stops at the first match.
bool dependentTasksExist(TmdnConnection& connection, const ProjectKey& key,
                         const QString& templateId, bool projectStartChanged,
                         bool projectFinishChanged) {
    if (templateId.isEmpty() || (!projectStartChanged && !projectFinishChanged))
        return false;
    const QList<TemplateTask> templates = readTemplateTasks(connection, templateId);
    std::unique_ptr<TmdnTable> tasks;
    for (const TemplateTask& t : templates) {
        const bool onStart = t.startType == u'A' && projectStartChanged;
        const bool onFinish = t.finishType == u'A' && projectFinishChanged;
        if (!onStart && !onFinish)
            continue;
        // Opened on first need, so a template without a matching "A" date costs no second table.
        if (!tasks)
            tasks = openTaskTable(connection);
        if (!locateTask(*tasks, key, t.id))
            continue;
        const TaskRow row = readRow(*tasks);
        if (row.completed)
            continue;
        if ((onStart && !row.actualStart.isValid()) || (onFinish && !row.actualFinish.isValid()))
            return true;
    }
    return false;
}

// The project table must stand on the project's record. An open edit or insert there is posted,
// and the table returns to edit state only if reeditProject is set. Database errors keep their
// number and gain the prefix below; other standard exceptions are raised as general database
// errors.
void recalculateTaskDates(TmdnTable& project, TmdnConnection& connection, Sleeper& sleeper,
                          const PlannedDateOptions& o, bool projectStartChanged,
                          bool projectFinishChanged, bool reeditProject) {
    const QString failure = QStringLiteral("Error calculating task dates: ");
    try {
        const QString templateId = text(project, "TemplateID");
        if (templateId.isEmpty() || text(project, "Completed").toUpper() == QStringLiteral("T"))
            return;
        const ProjectKey key{text(project, "ClientID"), text(project, "Engagement"),
                             text(project, "Project")};
        // Tested before the post below, so a project with no dependent tasks keeps its edit state
        // and its unsaved changes.
        if (o.dependentDatesOnly && !dependentTasksExist(connection, key, templateId,
                                                         projectStartChanged, projectFinishChanged))
            return;

        // Tasks are computed from the project's stored dates, so they must be stored first.
        if (project.state() == DataSetState::Edit || project.state() == DataSetState::Insert) {
            try {
                project.post();
            } catch (const DatabaseError& e) {
                throw DatabaseError(
                    e.errorNumber(),
                    QStringLiteral("Error saving project before calculating task dates: ") +
                        e.message());
            }
            if (reeditProject) {
                try {
                    // The post ended the edit, so the record has to be locked again, and another
                    // process may have taken it in between.
                    project.EditWithRetry(kRecordWaitMs, sleeper);
                } catch (const DatabaseError& e) {
                    throw DatabaseError(e.errorNumber(),
                                        QStringLiteral("Unable to put project in edit mode after "
                                                       "saving project."));
                }
            }
        }

        std::unique_ptr<TmdnTable> ownTasks;
        // The caller's own task table is used when one is given; its cursor is moved by the
        // calculation.
        TmdnTable* tasks = o.taskTable;
        if (!tasks) {
            ownTasks = openTaskTable(connection);
            tasks = ownTasks.get();
        }
        try {
            if (!tasks->active())
                tasks->open();
            // A pending edit in the caller's table is saved, not discarded, because locating other
            // tasks needs the table free to move.
            if (tasks->state() != DataSetState::Browse)
                tasks->post();
        } catch (const DatabaseError&) {
            // Reported below as the table not being in browse mode.
        }
        // Also catches an open() whose error was swallowed, which leaves the table inactive
        // without raising.
        if (tasks->state() != DataSetState::Browse)
            throw DatabaseError(err::kGeneral,
                                QStringLiteral("Unable to put task table into browse "
                                               "mode before calculating dates"));

        const QList<TemplateTask> templates = readTemplateTasks(connection, templateId);
        // Checked before any task is written, so a circular template leaves every task date as it
        // was. The function returns without an error, and a project posted above stays saved.
        if (hasCircularReference(templates)) {
            if (o.dependentDatesOnly && o.prompter)
                o.prompter->showMessage(QStringLiteral("The task template contains a circular "
                                                       "reference. Further date calculation has "
                                                       "stopped."),
                                        plannedDatesCaption());
            return;
        }
        TaskCalculation(connection, sleeper, o, *tasks, key, date(project, "StartDate"),
                        date(project, "FinishDate"), projectStartChanged, projectFinishChanged)
            .run(templates);
    } catch (const DatabaseError& e) {
        throw DatabaseError(e.errorNumber(), failure + e.message());
    } catch (const std::exception& e) {
        throw DatabaseError(err::kGeneral, failure + errorText(e));
    }
}

}  // namespace orva::lw::detail
