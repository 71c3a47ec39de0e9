#pragma once
// Planned start and finish dates of a project and its tasks, derived from the project's
// template (the PROJECT row of client "TEMPLATE", engagement "TEMPL" named by TemplateID,
// and that project's TASK rows). The time import runs it when a project's first time row
// sets ActualStartDate; interactive editing uses the same operation with other options,
// hence the question and the confirmation.

#include <QDate>
#include <QString>

namespace orva {
class Clock;
class Prompter;
class Sleeper;
}  // namespace orva

namespace orva::lw {

class PlannedDateConfirmer;
class TmdnConnection;
class TmdnTable;

struct PlannedDateOptions {
    // Also recalculate the task dates afterwards (the import: tasks in use).
    bool recalculateTasks = false;
    // The TASK data set used for task dates; null: one is opened for the calculation.
    TmdnTable* taskTable = nullptr;
    // Offer the project dates for confirmation before they are written.
    bool confirm = false;
    // The confirmation with "Accept all project planned dates".
    bool acceptAllVariant = false;
    // In and out: while false the confirmation is no longer offered; cleared when the user
    // ticks "Accept all project planned dates". Null: always offered.
    bool* keepAsking = nullptr;
    // Recalculate only the dates that depend on a changed date, instead of every date
    // without an actual date. Also enables the circular-reference and tickler messages.
    bool dependentDatesOnly = false;
    // A finish of type "A" follows the project's ActualStartDate.
    bool finishFollowsActualStart = false;
    // The project start or finish was changed by hand: it stays, and a date of type "R"
    // follows it.
    bool startEdited = false;
    bool finishEdited = false;
    // The dates the year choice starts from. Both null: tomorrow; one null: the other.
    QDate startReference;
    QDate finishReference;
    // Use template Month numbers as they are (no folding, no planning-horizon adjustment).
    bool keepMonths = false;
    // Ask "Do you wish to recalculate ..." first.
    bool ask = false;
    // A start later than today plus this many months is moved back by years.
    int planningHorizonMonths = 12;
    // The country setting: Australian firms call tickler days "reminder days".
    bool australia = false;
    // Null: nothing is shown and every question counts as answered No (as the unattended
    // front ends answer).
    Prompter* prompter = nullptr;
    // Who confirms the project dates when `confirm` asks for it. Null: the confirmation is
    // not offered and the calculated dates are written as they are.
    PlannedDateConfirmer* confirmer = nullptr;
};

// Recalculates the planned dates of the project the table stands on. A project the caller
// has in edit or insert state stays so, with the new dates in its buffer (the task step
// posts it first and edits it again); otherwise the calculation edits and posts the row
// itself. True when StartDate or FinishDate changed. Failures while writing raise
// DatabaseError; task failures carry "Error calculating task dates: " in front. "Today"
// comes from `clock`; waits for another process's record lock go through `sleeper`.
bool RecalculatePlannedDates(TmdnTable& project, TmdnConnection& connection, const Clock& clock,
                             Sleeper& sleeper, const PlannedDateOptions& options);

namespace detail {

// Shared between the project and the task halves of the calculation.
struct ProjectKey {
    QString clientId, engagement, project;
};

// Whether an uncompleted task of the project derives a date from a project date that
// changed, without an actual date of its own to keep it.
bool dependentTasksExist(TmdnConnection& connection, const ProjectKey& key,
                         const QString& templateId, bool projectStartChanged,
                         bool projectFinishChanged);

// The task half: the project row is posted first and, when `reeditProject`, edited again.
void recalculateTaskDates(TmdnTable& project, TmdnConnection& connection, Sleeper& sleeper,
                          const PlannedDateOptions& options, bool projectStartChanged,
                          bool projectFinishChanged, bool reeditProject);

inline QString templateClient() {
    return QStringLiteral("TEMPLATE");
}
inline QString templateEngagement() {
    return QStringLiteral("TEMPL");
}
inline QString plannedDatesCaption() {
    return QStringLiteral("Planned Dates");
}
constexpr int kRecordWaitMs = 2000;

}  // namespace detail

}  // namespace orva::lw
