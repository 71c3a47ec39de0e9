/*
 * Checks the date arithmetic and the recalculation of a project's planned dates from its template,
 * on each backend the suite is instantiated for. A case stores a template and a project that names
 * it, calls RecalculatePlannedDates with chosen options, and reads the stored rows back through
 * newly opened tables. The clock is set by hand, waits go to a test sleeper, and one scripted
 * object takes warnings, questions and confirmations, so a case controls the answers. Template and
 * project rows share the PROJECT table, so a case that clears it must add its template again
 * before recalculating.
 */
#include "datalayer/planneddates.h"
#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/datefunctions.h"
#include "datalayer/dberror.h"
#include "datalayer/planneddateconfirmer.h"
#include "datalayer/schema.h"
#include "datalayer/table.h"
#include "lwfixture.h"
#include "platform/prompter.h"
#include "support/fakeclock.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

using namespace orva;
using namespace orva::lw;

namespace {

QDate d(int y, int m, int day) {
    return QDate(y, m, day);
}

// Covers the arithmetic for cutting a day to its month, shifting by months and finding an
// anniversary from a reference date. Impossible parts such as month 13, day 0 or year 10000 give a
// null date, and so does a missing input date, so an absent date passes through a calculation and
// stays absent.
TEST(DateFunctionsTest, BuildShiftAndFindDates) {
    // The calls stand in the initialiser of the table, so all the functions have run before the
    // loop compares the first pair.
    struct Case {
        const char* what;
        QDate got, want;
    };
    const QDate none;
    // The year 2000 must not show in any result: the helpers get the wanted year as a separate
    // argument, so this date with 2024 becomes 30 June 2024.
    const QDate yearEnd = d(2000, 6, 30);
    // addMonthsOnDay takes the target day from its last argument, not from the date: 30 June 2023
    // plus 14 months on day 15 is 15 August 2024, and 31 January 2024 plus one month on day 31 is
    // cut to 29 February. nextOccurrence accepts the reference day itself: 15 March seen from 15
    // March 2024 stays in 2024, but from 16 March it becomes 2025. moveForwardByYears leaves a
    // date already past the limit alone, as with 1 January 2030.
    const Case cases[] = {
        {"31 Feb, common year", safeDate(2023, 2, 31), d(2023, 2, 28)},
        {"31 Feb, leap year", safeDate(2024, 2, 31), d(2024, 2, 29)},
        {"31 Apr", safeDate(2024, 4, 31), d(2024, 4, 30)},
        {"month 13", safeDate(2024, 13, 1), none},
        {"month 0", safeDate(2024, 0, 1), none},
        {"day 0", safeDate(2024, 5, 0), none},
        {"year 0", safeDate(0, 5, 1), none},
        {"year 10000", safeDate(10000, 5, 1), none},
        {"month end into February", addMonthsOnDay(d(2024, 1, 31), 1, 31), d(2024, 2, 29)},
        {"months carry into the next year", addMonthsOnDay(d(2023, 11, 15), 3, 1), d(2024, 2, 1)},
        {"negative months carry back", addMonthsOnDay(d(2024, 1, 10), -1, 5), d(2023, 12, 5)},
        {"14 months", addMonthsOnDay(d(2023, 6, 30), 14, 15), d(2024, 8, 15)},
        {"months on no date", addMonthsOnDay(none, 1, 1), none},
        {"occurrence later this year", nextOccurrence(d(2001, 3, 15), d(2024, 3, 10)),
         d(2024, 3, 15)},
        {"occurrence on the reference", nextOccurrence(d(2001, 3, 15), d(2024, 3, 15)),
         d(2024, 3, 15)},
        {"occurrence passed: next year", nextOccurrence(d(2001, 3, 15), d(2024, 3, 16)),
         d(2025, 3, 15)},
        {"29 Feb in a common year", nextOccurrence(d(2020, 2, 29), d(2023, 1, 1)), d(2023, 2, 28)},
        {"occurrence of no date", nextOccurrence(none, d(2024, 1, 1)), none},
        {"occurrence without reference", nextOccurrence(d(2024, 1, 1), none), none},
        {"forward to the year after", moveForwardByYears(d(2001, 12, 31), d(2024, 1, 1)),
         d(2024, 12, 31)},
        {"forward past the same day", moveForwardByYears(d(2001, 3, 15), d(2024, 3, 16)),
         d(2025, 3, 15)},
        {"already later: unchanged", moveForwardByYears(d(2030, 1, 1), d(2024, 1, 1)),
         d(2030, 1, 1)},
        {"29 Feb kept in a leap year", moveForwardByYears(d(2020, 2, 29), d(2023, 3, 1)),
         d(2024, 2, 29)},
        {"forward without a limit", moveForwardByYears(d(2020, 1, 1), none), none},
        {"days on no date", addDaysOrNone(none, 5), none},
        {"year end in a year", yearEndIn(yearEnd, 2024), d(2024, 6, 30)},
        {"14 months after a year end", monthsAfterYearEnd(yearEnd, 2024, 14, 31), d(2025, 8, 31)},
        {"days before a year end", daysBeforeYearEnd(yearEnd, 2024, 30), d(2024, 5, 31)},
        {"no year end", daysBeforeYearEnd(none, 2024, 30), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
    // Months above twelve wrap in steps of twelve, but a multiple of twelve gives 12 rather than
    // 0: 24 folds to 12, and 25 to 1. Zero stays 0, so a month that was not given does not turn
    // into December.
    const std::pair<int, int> folds[] = {{14, 2}, {12, 12}, {24, 12}, {25, 1}, {1, 1}, {0, 0}};
    for (const auto& [month, folded] : folds) EXPECT_EQ(foldMonth(month), folded) << month;
}

// Plays the user in both roles, as the prompter for messages and questions and as the confirmer of
// planned dates. Messages, yes/no questions and confirmations are kept in the order they arrive;
// an OK/Cancel question is answered but leaves no record. The lists grow over the whole test, so a
// loop that compares them must clear them for each case.
class ScriptedPrompter : public Prompter, public PlannedDateConfirmer {
public:
    QStringList messages, questions;
    // Shared by the yes/no and the OK/Cancel question; set to false to play a user who refuses.
    bool answer = true;
    // May change the confirmation it receives, which is how a test plays a user editing the
    // proposed dates. While it is unset, a confirmation is accepted as proposed.
    std::function<bool(PlannedDateConfirmation&)> onConfirm;
    QList<PlannedDateConfirmation> confirmations;

    void showMessage(const QString& text, const QString&) override { messages << text; }
    bool askYesNo(const QString& text, const QString&) override {
        questions << text;
        return answer;
    }
    bool askOkCancel(const QString&, const QString&) override { return answer; }
    bool confirmPlannedDates(PlannedDateConfirmation& c) override {
        const bool yes = onConfirm ? onConfirm(c) : true;
        // Recorded after the callback has run, so the list holds the dates as the callback left
        // them, not as they were first proposed.
        confirmations << c;
        return yes;
    }
};

const QString kClient = QStringLiteral("ACME");
const QString kEngagement = QStringLiteral("2024");
const QString kProject = QStringLiteral("AUDIT");
const QString kTemplate = QStringLiteral("TPL");

// One date rule of a template. What day means depends on the type: {"S", 15, 2} names 15 February,
// while {"A", 30} is a distance of 30 days. With type "F" the month counts from the client's year
// end and may exceed twelve.
struct Rule {
    const char* type;
    int day = 0;
    int month = 0;
};

// Gives each test its own dictionary on the backend named by the parameter, with one client and no
// projects. Tests add the template, its tasks, the project and the project's tasks themselves,
// since the rules differ from case to case.
class PlannedDatesTest : public test::IsolatedTest, public ::testing::WithParamInterface<Backend> {
protected:
    // The order matters: the base class goes first because root() is used for the data directory,
    // the dictionary must exist before the connection opens it, and the client row needs that
    // connection.
    void SetUp() override {
        IsolatedTest::SetUp();
        if (GetParam() == Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        const QString dir = root() + QStringLiteral("data/");
        QString error;
        // A fatal failure here keeps GoogleTest from running the test body, so no test goes on
        // with a connection that has no dictionary behind it.
        ASSERT_TRUE(orva::test::createDictionaryOn(GetParam(), dir, ledgerwellTables(),
                                                   defaultUserProperty(), &error))
            << error.toStdString();
        orva::test::connectAsDictionaryUser(m_connection, dir);
        // The fiscal rules count from this year end. Its year, 2023, is already past on the test
        // clock, so those cases also show that the year end is carried forward to 2024. The name
        // is what the confirmation test expects to be shown.
        insert(QStringLiteral("CLIENT"), {{"ClientID", kClient},
                                          {"Engagement", kEngagement},
                                          {"Name1", QStringLiteral("Acme & Sons")},
                                          {"YearEnd", d(2023, 6, 30)}});
    }

    void insert(const QString& table, const QVariantMap& values) {
        orva::test::insertRow(m_connection, table, values);
    }

    // Inserts the template as an ordinary PROJECT row under the client TEMPLATE and engagement
    // TEMPL. A project finds it through its TemplateID, so clearing PROJECT removes the template
    // as well.
    void addTemplate(Rule start, Rule finish) {
        insert(QStringLiteral("PROJECT"), {{"ClientID", "TEMPLATE"},
                                           {"Engagement", "TEMPL"},
                                           {"Project", kTemplate},
                                           {"Name", "Year-end audit"},
                                           {"PlannedStartDateType", start.type},
                                           {"PlannedStartDateDay", start.day},
                                           {"PlannedStartDateMonth", start.month},
                                           {"PlannedFinishDateType", finish.type},
                                           {"PlannedFinishDateDay", finish.day},
                                           {"PlannedFinishDateMonth", finish.month}});
    }

    // The project's own row; `extra` overrides the defaults.
    void addProject(const QVariantMap& extra = {}) {
        QVariantMap v{{"ClientID", kClient},
                      {"Engagement", kEngagement},
                      {"Project", kProject},
                      {"TemplateID", kTemplate},
                      {"Completed", "F"}};
        // Assigning by key replaces a default of the same name instead of adding a second entry,
        // so {"Completed", "T"} turns the open project into a completed one, and other keys are
        // added.
        for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
        insert(QStringLiteral("PROJECT"), v);
    }

    // The month of a rule is not stored for tasks; only type and day reach the row. startTask
    // names the task whose finish the start follows and stays empty for rules that do not need
    // one. The two dates are the template task's own dates, null unless given.
    void addTemplateTask(const QString& id, int order, Rule start, const QString& startTask,
                         Rule finish, const QDate& startDate = {}, const QDate& finishDate = {}) {
        insert(QStringLiteral("TASK"), {{"ClientID", "TEMPLATE"},
                                        {"Engagement", "TEMPL"},
                                        {"Project", kTemplate},
                                        {"TaskID", id},
                                        {"TaskOrder", order},
                                        {"PlannedStartDateType", start.type},
                                        {"PlannedStartDateDay", start.day},
                                        {"PlannedStartDateTask", startTask},
                                        {"PlannedFinishDateType", finish.type},
                                        {"PlannedFinishDateDay", finish.day},
                                        {"StartDate", startDate},
                                        {"FinishDate", finishDate}});
    }

    // Without extra values the task has no dates at all, which lets a test tell a date that was
    // never written from one that was changed.
    void addTask(const QString& id, const QVariantMap& extra = {}) {
        QVariantMap v{{"ClientID", kClient},
                      {"Engagement", kEngagement},
                      {"Project", kProject},
                      {"TaskID", id}};
        for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
        insert(QStringLiteral("TASK"), v);
    }

    // The recalculation works on the current row of the table it is given, so the cursor has to
    // stand on the project, not on the template in the same table. A failed locate is reported,
    // but the table is still returned.
    std::unique_ptr<TmdnTable> openProject() {
        auto t = std::make_unique<TmdnTable>(&m_connection);
        t->setTableName(QStringLiteral("PROJECT"));
        t->open();
        EXPECT_TRUE(t->locate(QStringLiteral("ClientID;Engagement;Project"),
                              {kClient, kEngagement, kProject}));
        return t;
    }

    // Between the cases of a table: no project rows, no project tasks.
    void clearTable(const char* name) {
        // Empties the whole table whatever the client, so template rows go too. A case has to call
        // addTemplate after clearing PROJECT and addTemplateTask after clearing TASK.
        TmdnTable t(&m_connection);
        t.setTableName(QString::fromLatin1(name));
        t.open();
        while (!t.isEmpty()) t.deleteRecord();
    }

    // Each call opens a table of its own and therefore reads the stored row, not the edit buffer
    // of another table. A test that edits the project itself must post before it looks here.
    QVariant projectValue(const QString& field) { return openProject()->value(field); }
    QDate projectDate(const char* field) {
        return openProject()->fieldByName(QString::fromLatin1(field)).asDate();
    }

    // Looks the task up under the real client and project, so a template task with the same TaskID
    // is never mistaken for it.
    QDate taskDate(const QString& id, const char* field) {
        TmdnTable t(&m_connection);
        t.setTableName(QStringLiteral("TASK"));
        t.open();
        EXPECT_TRUE(t.locate(QStringLiteral("ClientID;Engagement;Project;TaskID"),
                             {kClient, kEngagement, kProject, id}));
        return t.fieldByName(QString::fromLatin1(field)).asDate();
    }

    // The same object serves as prompter and confirmer. Setting one pointer to null, as two of the
    // tests do, takes away only that role.
    PlannedDateOptions baseOptions() {
        PlannedDateOptions o;
        o.prompter = &m_prompter;
        o.confirmer = &m_prompter;
        return o;
    }

    // What the time import passes.
    PlannedDateOptions importOptions() {
        // With these options the finish is worked out from the actual start, and the planned dates
        // that do not depend on a changed date are kept.
        PlannedDateOptions o = baseOptions();
        o.recalculateTasks = true;
        o.dependentDatesOnly = true;
        o.finishFollowsActualStart = true;
        return o;
    }

    // Passes a project that is not in edit, so the recalculation has to save the row itself; the
    // tests check that by reading it back from the database. The tests in which the caller holds
    // the edit open call RecalculatePlannedDates directly instead.
    bool recalculate(const PlannedDateOptions& o) {
        auto project = openProject();
        return RecalculatePlannedDates(*project, m_connection, m_clock, m_sleeper, o);
    }

    TmdnConnection m_connection;
    // Rules without a start reference look for their dates from this day on, so the expected years
    // in the tables depend on it. A test that changes the clock does so for its own fixture only.
    test::ManualClock m_clock{QDateTime(d(2024, 3, 10), QTime(9, 0))};
    test::InstantSleeper m_sleeper;
    ScriptedPrompter m_prompter;
};

// The finish is the actual start plus 30 days: 1 March 2024 gives 31 March. The task's finish lies
// 5 days before that, on 26 March. Its start depends on the project start, which has not changed,
// so 20 February stays although the template has a rule for it.
TEST_P(PlannedDatesTest, FirstTimeRowSetsFinishFromActualStartAndMovesDependentTasks) {
    addTemplate({"S", 15, 2}, {"A", 30});
    addTemplateTask(QStringLiteral("PREP"), 1, {"A", 2}, {}, {"A", 5});
    addProject({{"StartDate", d(2024, 2, 15)}});
    addTask(QStringLiteral("PREP"), {{"StartDate", d(2024, 2, 20)}});

    // As the import does it: the project is in edit with the new actual start.
    TmdnTable tasks(&m_connection);
    tasks.setTableName(QStringLiteral("TASK"));
    tasks.open();
    PlannedDateOptions o = importOptions();
    // Lends the recalculation an already open task table. The dates are still checked through
    // taskDate, which opens another one.
    o.taskTable = &tasks;
    auto project = openProject();
    project->EditWithRetry(1000, m_sleeper);
    // The new start sits only in the edit buffer when the recalculation runs, so the result shows
    // that the value is taken from the table handed over and not from the stored row.
    project->setValue(QStringLiteral("ActualStartDate"), d(2024, 3, 1));
    EXPECT_TRUE(RecalculatePlannedDates(*project, m_connection, m_clock, m_sleeper, o));
    // The recalculation may set fields in an edit it did not begin, but must not post or cancel
    // it; otherwise the post below would have no edit to finish.
    EXPECT_EQ(project->state(), DataSetState::Edit) << "the caller's edit stays open";
    project->post();

    EXPECT_EQ(projectDate("FinishDate"), d(2024, 3, 31));
    EXPECT_EQ(projectDate("StartDate"), d(2024, 2, 15)) << "a started project keeps its start";
    EXPECT_EQ(taskDate(QStringLiteral("PREP"), "FinishDate"), d(2024, 3, 26));
    EXPECT_EQ(taskDate(QStringLiteral("PREP"), "StartDate"), d(2024, 2, 20))
        << "the project start did not change";
    EXPECT_TRUE(m_prompter.messages.isEmpty());
    EXPECT_TRUE(m_prompter.questions.isEmpty());
}

// A date the user typed wins over its own rule, and only a date defined relative to it moves.
// Finish rule R 20 turns a start of 1 May into 21 May; start rule R 10 turns a finish of 31 May
// back into 21 May. In the last case the finish has a fixed day of its own, so it keeps 2 February
// and is not set to 15 January.
TEST_P(PlannedDatesTest, HandEditedDateKeepsAndTheOtherFollowsIt) {
    struct Case {
        const char* what;
        Rule start, finish;
        bool startEdited;
        const char* field;  // the date the user typed
        QDate typed;
        QDate wantStart, wantFinish;
    };
    const Case cases[] = {
        {"finish follows an edited start",
         {"S", 1, 1},
         {"R", 20},
         true,
         "StartDate",
         d(2024, 5, 1),
         d(2024, 5, 1),
         d(2024, 5, 21)},
        {"start follows an edited finish",
         {"R", 10},
         {"S", 1, 1},
         false,
         "FinishDate",
         d(2024, 5, 31),
         d(2024, 5, 21),
         d(2024, 5, 31)},
        {"an edited start with a fixed finish",
         {"S", 1, 1},
         {"S", 15, 1},
         true,
         "StartDate",
         d(2024, 5, 1),
         d(2024, 5, 1),
         d(2024, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTable("PROJECT");
        addTemplate(c.start, c.finish);
        addProject({{"StartDate", d(2024, 2, 1)}, {"FinishDate", d(2024, 2, 2)}});
        PlannedDateOptions o = baseOptions();
        o.dependentDatesOnly = true;
        o.startEdited = c.startEdited;
        // Exactly one of the two flags is set, since the unmarked date is the one allowed to
        // follow.
        o.finishEdited = !c.startEdited;
        auto project = openProject();
        project->EditWithRetry(1000, m_sleeper);
        // The typed value is put into the open edit before the call, as a form would hold it, and
        // posted only afterwards together with the date that followed it.
        project->setValue(QString::fromLatin1(c.field), c.typed);
        RecalculatePlannedDates(*project, m_connection, m_clock, m_sleeper, o);
        project->post();
        EXPECT_EQ(projectDate("StartDate"), c.wantStart);
        EXPECT_EQ(projectDate("FinishDate"), c.wantFinish);
    }
}

// Only an open project whose template exists is recalculated. In the other cases the call returns
// false, and both project dates and both task dates must stay as stored. A TemplateID that matches
// no template counts like an empty one and raises no error.
TEST_P(PlannedDatesTest, CompletedOrUntemplatedProjectsAreLeftAlone) {
    struct Case {
        const char* what;
        const char* completed;
        const char* templateId;
        bool changes;
    };
    const Case cases[] = {
        {"open project with a template", "F", "TPL", true},
        {"completed", "T", "TPL", false},
        {"no template", "F", "", false},
        {"template missing", "F", "GONE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTable("PROJECT");
        addTemplate({"S", 1, 6}, {"S", 30, 6});
        // Template tasks and project tasks share this table; without clearing it, the next case
        // would insert the same keys a second time.
        clearTable("TASK");
        addTemplateTask(QStringLiteral("FIELD"), 1, {"A", 1}, {}, {"A", 1});
        addProject({{"Completed", c.completed},
                    {"TemplateID", c.templateId},
                    {"StartDate", d(2024, 1, 2)},
                    {"FinishDate", d(2024, 1, 3)}});
        addTask(QStringLiteral("FIELD"),
                {{"StartDate", d(2024, 1, 4)}, {"FinishDate", d(2024, 1, 5)}});
        PlannedDateOptions o = baseOptions();
        o.recalculateTasks = true;
        EXPECT_EQ(recalculate(o), c.changes);
        // Compares "has it moved" with the expected outcome, so one line covers both directions;
        // the exact new dates are the subject of other tests.
        EXPECT_EQ(projectDate("StartDate") != d(2024, 1, 2), c.changes);
        EXPECT_EQ(projectDate("FinishDate") != d(2024, 1, 3), c.changes);
        EXPECT_EQ(taskDate(QStringLiteral("FIELD"), "StartDate") != d(2024, 1, 4), c.changes);
        EXPECT_EQ(taskDate(QStringLiteral("FIELD"), "FinishDate") != d(2024, 1, 5), c.changes);
    }
}

// The chain starts at A, which ends with the project on 30 April. B starts one day later, on 1
// May, and ends 3 days after that, on 4 May; C starts on 5 May and ends on 7 May. The project
// dates are marked as edited, so they form a fixed base.
TEST_P(PlannedDatesTest, TaskFollowingAnotherMovesOnceThatTaskMoved) {
    // Listed before the tasks they follow, so each needs a pass after the one that moved
    // its reference.
    addTemplate({"S", 1, 4}, {"S", 30, 4});
    addTemplateTask(QStringLiteral("C"), 1, {"R", 1}, QStringLiteral("B"), {"T", 2});
    addTemplateTask(QStringLiteral("B"), 2, {"R", 1}, QStringLiteral("A"), {"T", 3});
    addTemplateTask(QStringLiteral("A"), 3, {"A", 0}, {}, {"A", 0});
    addProject({{"StartDate", d(2024, 4, 1)}, {"FinishDate", d(2024, 4, 30)}});
    for (const char* id : {"A", "B", "C"})
        addTask(QString::fromLatin1(id),
                {{"StartDate", d(2024, 1, 1)}, {"FinishDate", d(2024, 1, 2)}});

    // The second round starts from the dates the first one wrote and must arrive at the same ones,
    // so a repeated calculation does not push the chain further.
    for (bool dependent : {true, false}) {
        SCOPED_TRACE(dependent ? "dependent dates" : "all dates");
        PlannedDateOptions o = baseOptions();
        o.recalculateTasks = true;
        o.dependentDatesOnly = dependent;
        o.startEdited = o.finishEdited = true;  // the project dates themselves stay
        recalculate(o);
        EXPECT_EQ(taskDate(QStringLiteral("A"), "FinishDate"), d(2024, 4, 30));
        EXPECT_EQ(taskDate(QStringLiteral("B"), "StartDate"), d(2024, 5, 1));
        EXPECT_EQ(taskDate(QStringLiteral("B"), "FinishDate"), d(2024, 5, 4));
        EXPECT_EQ(taskDate(QStringLiteral("C"), "StartDate"), d(2024, 5, 5));
        EXPECT_EQ(taskDate(QStringLiteral("C"), "FinishDate"), d(2024, 5, 7));
        EXPECT_EQ(projectDate("StartDate"), d(2024, 4, 1));
    }
}

// X starts after Y and Y after X, so neither can be settled. With dependent dates only, the loop
// is reported once; with all dates there is no message. In both modes the stored starts stay, even
// that of PLAN, which refers to neither of the two.
TEST_P(PlannedDatesTest, TasksFollowingEachOtherStopTheCalculation) {
    addTemplate({"S", 1, 4}, {"S", 30, 4});
    addTemplateTask(QStringLiteral("PLAN"), 1, {"A", 0}, {}, {"A", 0});
    addTemplateTask(QStringLiteral("X"), 2, {"R", 1}, QStringLiteral("Y"), {"", 0});
    addTemplateTask(QStringLiteral("Y"), 3, {"R", 1}, QStringLiteral("X"), {"", 0}, QDate(),
                    d(2001, 6, 30));
    addProject({{"StartDate", d(2024, 4, 1)}, {"FinishDate", d(2024, 4, 30)}});
    for (const char* id : {"PLAN", "X", "Y"})
        addTask(QString::fromLatin1(id),
                {{"StartDate", d(2024, 1, 1)}, {"FinishDate", d(2024, 1, 2)}});

    for (bool dependent : {true, false}) {
        SCOPED_TRACE(dependent ? "dependent dates" : "all dates");
        // The prompter keeps what the first round showed, so without this the second round would
        // compare against the old message.
        m_prompter.messages.clear();
        PlannedDateOptions o = baseOptions();
        o.recalculateTasks = true;
        o.dependentDatesOnly = dependent;
        o.startEdited = o.finishEdited = true;
        recalculate(o);
        const QStringList shown =
            dependent
                ? QStringList{QStringLiteral("The task template contains a circular reference. "
                                             "Further date calculation has stopped.")}
                : QStringList{};
        EXPECT_EQ(m_prompter.messages, shown);
        for (const char* id : {"PLAN", "X", "Y"})
            EXPECT_EQ(taskDate(QString::fromLatin1(id), "StartDate"), d(2024, 1, 1)) << id;
    }
}

// Day 31 is cut to the month's length in the year found: a reference of 1 January 2023 gives 28
// February, one of 1 January 2024 gives 29 February. The finish, 31 April, becomes 30 April in the
// year of the start. The first result lies before the clock's date, so a given reference takes the
// place of today.
TEST_P(PlannedDatesTest, SpecificDayBeyondMonthEndTakesTheLastDay) {
    addTemplate({"S", 31, 2}, {"S", 31, 4});
    addProject();
    const std::pair<QDate, QDate> cases[] = {{d(2023, 1, 1), d(2023, 2, 28)},
                                             {d(2024, 1, 1), d(2024, 2, 29)}};
    for (const auto& [reference, start] : cases) {
        SCOPED_TRACE(reference.toString(Qt::ISODate).toStdString());
        PlannedDateOptions o = baseOptions();
        o.startReference = reference;
        EXPECT_TRUE(recalculate(o));
        EXPECT_EQ(projectDate("StartDate"), start);
        EXPECT_EQ(projectDate("FinishDate"), d(start.year(), 4, 30));
    }
}

// Counting from 30 June 2024, month 14 is August 2025 and month 15 is September 2025, where day 31
// is cut to 30. Month 3 is September 2024. A start of type A goes backwards: 30 days before the
// year end is 31 May 2024.
TEST_P(PlannedDatesTest, FiscalMonthsAboveTwelveCountFromTheYearEnd) {
    struct Case {
        const char* what;
        Rule start, finish;
        QDate wantStart, wantFinish;
    };
    // Year end 30 June; tomorrow is 11 March 2024, so the year end used is June 2024.
    const Case cases[] = {
        {"start 14 months after, finish 15 months after",
         {"F", 15, 14},
         {"F", 31, 15},
         d(2025, 8, 15),
         d(2025, 9, 30)},
        {"specific start, finish 14 months after",
         {"S", 1, 7},
         {"F", 31, 14},
         d(2024, 7, 1),
         d(2025, 8, 31)},
        {"start 30 days before the year end",
         {"A", 30},
         {"F", 15, 3},
         d(2024, 5, 31),
         d(2024, 9, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTable("PROJECT");
        addTemplate(c.start, c.finish);
        addProject();
        PlannedDateOptions o = baseOptions();
        // Wide enough for a start in August 2025, about 17 months ahead. With a horizon of 12
        // months such a start would be moved back by whole years and the case would no longer show
        // the fiscal month.
        o.planningHorizonMonths = 24;
        recalculate(o);
        EXPECT_EQ(projectDate("StartDate"), c.wantStart);
        EXPECT_EQ(projectDate("FinishDate"), c.wantFinish);
    }
}

// The question must name exactly what would be written: both project dates or just the finish, all
// tasks or just the dependent ones, and the saving only where tasks are included. Project dates
// that will be shown for confirmation are left out of it, unless there is no confirmer to show
// them to.
TEST_P(PlannedDatesTest, QuestionNamesWhatWillBeRecalculatedAndNoChangesNothing) {
    struct Case {
        const char* what;
        bool dependent;
        bool confirm;
        bool tasks;
        const char* question;  // null: none asked
        bool confirmer = true;
    };
    const Case cases[] = {
        {"everything", false, false, true,
         "Do you wish to recalculate the project start and finish dates and all task dates, "
         "and save all changes?"},
        {"finish after the actual start, with a dependent task", true, false, true,
         "Do you wish to recalculate the project finish date and dependent task dates, and save "
         "all changes?"},
        {"project dates left to the confirmation", false, true, true,
         "Do you wish to recalculate all task dates, and save all changes?"},
        {"project dates only", false, false, false,
         "Do you wish to recalculate the project start and finish dates?"},
        {"confirmation wanted, nobody to confirm", false, true, false,
         "Do you wish to recalculate the project start and finish dates?", false},
        {"only the confirmation", false, true, false, nullptr},
    };
    addTemplate({"S", 1, 2}, {"A", 30});
    addTemplateTask(QStringLiteral("WRAP"), 1, {"S", 0}, {}, {"A", 3});
    addProject({{"StartDate", d(2024, 2, 1)}, {"FinishDate", d(2024, 2, 2)}});
    addTask(QStringLiteral("WRAP"), {{"FinishDate", d(2024, 2, 3)}});
    // Each question is refused, so the same rows serve all cases without being set up again. The
    // case without a question comes last because nothing refuses it, and it may write new dates.
    m_prompter.answer = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompter.questions.clear();
        PlannedDateOptions o = baseOptions();
        o.ask = true;
        o.dependentDatesOnly = c.dependent;
        o.finishFollowsActualStart = c.dependent;
        o.confirm = c.confirm;
        o.recalculateTasks = c.tasks;
        if (!c.confirmer)
            o.confirmer = nullptr;
        const bool changed = recalculate(o);
        EXPECT_EQ(m_prompter.questions,
                  c.question ? QStringList{QString::fromLatin1(c.question)} : QStringList{});
        // Only a refused question promises that nothing changes. Where none was asked, the
        // confirmer accepts the dates, so the old values are not expected to remain.
        if (c.question) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(projectDate("StartDate"), d(2024, 2, 1));
            EXPECT_EQ(projectDate("FinishDate"), d(2024, 2, 2));
            EXPECT_EQ(taskDate(QStringLiteral("WRAP"), "FinishDate"), d(2024, 2, 3));
        }
    }
}

// When a question is required but the prompter is null, the recalculation takes the refusing path:
// it returns false and writes neither project nor task dates. An unattended call therefore cannot
// change data that a user should have agreed to.
TEST_P(PlannedDatesTest, WithNobodyToAskTheQuestionCountsAsNo) {
    addTemplate({"S", 1, 2}, {"A", 30});
    addTemplateTask(QStringLiteral("WRAP"), 1, {"S", 0}, {}, {"A", 3});
    addProject({{"StartDate", d(2024, 2, 1)}, {"FinishDate", d(2024, 2, 2)}});
    addTask(QStringLiteral("WRAP"), {{"FinishDate", d(2024, 2, 3)}});
    PlannedDateOptions o = baseOptions();
    o.ask = true;
    o.recalculateTasks = true;
    o.prompter = nullptr;
    EXPECT_FALSE(recalculate(o));
    EXPECT_EQ(projectDate("StartDate"), d(2024, 2, 1));
    EXPECT_EQ(taskDate(QStringLiteral("WRAP"), "FinishDate"), d(2024, 2, 3));
}

// The finish becomes 1 March plus 30 days in all three cases; only the sent mark differs. On 10
// March the reminder day, 21 March, is still to come, so the mark is cleared and the tickler can
// run for the new date. On 25 March it has passed and the mark stays, as it does when Completed is
// empty rather than F.
TEST_P(PlannedDatesTest, NewFinishRearmsTheTicklerWhileItsDayIsAhead) {
    struct Case {
        const char* what;
        QDate today;
        const char* completed;
        bool stillSent;
    };
    // The new finish is 31 March and the tickler runs 10 days ahead: due from 21 March.
    const Case cases[] = {
        {"tickler day ahead", d(2024, 3, 10), "F", false},
        {"tickler day passed", d(2024, 3, 25), "F", true},
        {"completion not recorded as F", d(2024, 3, 10), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTable("PROJECT");
        addTemplate({"S", 1, 3}, {"A", 30});
        addProject({{"Completed", c.completed},
                    {"ActualStartDate", d(2024, 3, 1)},
                    {"FinishDate", d(2024, 3, 5)},
                    {"TicklerDays", 10},
                    {"TicklerSent", true}});
        // Set before the recalculation, which compares the reminder day with this clock rather
        // than with the system date.
        m_clock.set(QDateTime(c.today, QTime(9, 0)));
        EXPECT_TRUE(recalculate(importOptions()));
        EXPECT_EQ(projectDate("FinishDate"), d(2024, 3, 31));
        EXPECT_EQ(projectValue(QStringLiteral("TicklerSent")).toBool(), c.stillSent);
    }
}

// The finish counts from the actual start, and this project has none, so its old finish of 5 March
// is cleared and the 10 tickler days have nothing to count back from. The second round begins with
// the finish already missing and must warn all the same, with the other wording.
TEST_P(PlannedDatesTest, MissingFinishWarnsThatTicklerDaysAreIgnored) {
    addTemplate({"S", 1, 3}, {"A", 30});
    addProject({{"FinishDate", d(2024, 3, 5)}, {"TicklerDays", 10}});
    for (bool australia : {false, true}) {
        m_prompter.messages.clear();
        PlannedDateOptions o = importOptions();
        o.australia = australia;
        recalculate(o);  // no actual start, so no finish
        EXPECT_EQ(m_prompter.messages,
                  QStringList{australia ? QStringLiteral("Reminder days will be ignored if planned "
                                                         "finish date is missing.")
                                        : QStringLiteral("Tickler days will be ignored if planned "
                                                         "finish date is missing.")});
        EXPECT_FALSE(projectDate("FinishDate").isValid());
    }
}

// The rule first finds 1 June 2027 from the reference, then whole years are taken off until the
// start is within the horizon. With 12 months the limit is 10 March 2025, which leaves 1 June
// 2024; with none it is today, which leaves 1 June 2023; 40 months reach to 10 July 2027, so
// nothing moves. Without a start the finish is sought from today, not from the reference: 15
// January has passed in 2024 and becomes 2025.
TEST_P(PlannedDatesTest, StartBeyondThePlanningHorizonMovesBackByYears) {
    struct Case {
        const char* what;
        Rule start, finish;
        QDate reference;
        int horizon;
        bool keepMonths;
        QDate wantStart, wantFinish;
    };
    // Today is 10 March 2024.
    const Case cases[] = {
        {"12 months",
         {"S", 1, 6},
         {"S", 30, 6},
         d(2027, 1, 1),
         12,
         false,
         d(2024, 6, 1),
         d(2024, 6, 30)},
        {"no horizon: never after today",
         {"S", 1, 6},
         {"S", 30, 6},
         d(2027, 1, 1),
         0,
         false,
         d(2023, 6, 1),
         d(2023, 6, 30)},
        {"within a long horizon",
         {"S", 1, 6},
         {"S", 30, 6},
         d(2027, 1, 1),
         40,
         false,
         d(2027, 6, 1),
         d(2027, 6, 30)},
        {"months kept as given",
         {"S", 1, 6},
         {"S", 30, 6},
         d(2027, 1, 1),
         0,
         true,
         d(2027, 6, 1),
         d(2027, 6, 30)},
        {"no start: finish passed this year",
         {"S", 0, 6},
         {"S", 15, 1},
         d(2024, 1, 1),
         12,
         false,
         QDate(),
         d(2025, 1, 15)},
        {"no start: finish still ahead this year",
         {"S", 0, 6},
         {"S", 30, 6},
         d(2023, 1, 1),
         12,
         false,
         QDate(),
         d(2024, 6, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTable("PROJECT");
        addTemplate(c.start, c.finish);
        // The old start makes a cleared date visible: where the rule has day 0 the start must end
        // up null, which an empty field could not prove.
        addProject({{"StartDate", d(2020, 1, 1)}});
        PlannedDateOptions o = baseOptions();
        o.startReference = c.reference;
        o.planningHorizonMonths = c.horizon;
        o.keepMonths = c.keepMonths;
        EXPECT_TRUE(recalculate(o));
        EXPECT_EQ(projectDate("StartDate"), c.wantStart);
        EXPECT_EQ(projectDate("FinishDate"), c.wantFinish);
    }
}

// The confirmer has the last word. It receives the calculated dates, 1 June and 30 June 2024, and
// what it leaves in the object is stored, so the finish becomes 1 July. A refusal clears both
// dates, which is itself a change, so the call still returns true.
TEST_P(PlannedDatesTest, ConfirmationDecidesTheDatesWritten) {
    addTemplate({"S", 1, 6}, {"S", 30, 6});
    addProject();
    PlannedDateOptions o = baseOptions();
    o.confirm = true;
    o.acceptAllVariant = true;
    bool keepAsking = true;
    // The options hold a pointer to this flag, so the answer "accept all" given in one call
    // carries over to the next. The variable has to outlive every call that uses these options.
    o.keepAsking = &keepAsking;
    o.startReference = d(2024, 1, 1);

    m_prompter.onConfirm = [](PlannedDateConfirmation& c) {
        c.finish = c.finish.addDays(1);
        c.acceptAll = true;
        return true;
    };
    EXPECT_TRUE(recalculate(o));
    ASSERT_EQ(m_prompter.confirmations.size(), 1);
    // Refers into the prompter's list; a later confirmation is appended there and may move its
    // elements, so this must not be used after the next one is shown.
    const PlannedDateConfirmation& shown = m_prompter.confirmations.first();
    EXPECT_EQ(shown.clientName, QStringLiteral("Acme & Sons"));
    EXPECT_EQ(shown.templateName, QStringLiteral("Year-end audit"));
    EXPECT_EQ(shown.project, kProject);
    EXPECT_TRUE(shown.offerAcceptAll);
    EXPECT_EQ(projectDate("StartDate"), d(2024, 6, 1));
    EXPECT_EQ(projectDate("FinishDate"), d(2024, 7, 1));
    EXPECT_FALSE(keepAsking);

    // Once all are accepted the dates go in unasked; a "No" would clear both.
    recalculate(o);
    EXPECT_EQ(m_prompter.confirmations.size(), 1);
    // Turning the flag back on brings the confirmation back, so the refusal below is really asked
    // for.
    keepAsking = true;
    m_prompter.onConfirm = [](PlannedDateConfirmation&) { return false; };
    EXPECT_TRUE(recalculate(o));
    EXPECT_FALSE(projectDate("StartDate").isValid());
    EXPECT_FALSE(projectDate("FinishDate").isValid());
}

// A record lock met while task dates are written reaches the caller as a DatabaseError that keeps
// the original error number, with a prefix saying that it arose in the task dates. The caller can
// therefore still recognise a lock after the message was extended.
TEST_P(PlannedDatesTest, LockedTaskIsReportedAsATaskFailure) {
    addTemplate({"S", 1, 4}, {"S", 30, 4});
    addTemplateTask(QStringLiteral("PLAN"), 1, {"A", 3}, {}, {"A", 0});
    addProject({{"StartDate", d(2024, 4, 1)}, {"FinishDate", d(2024, 4, 30)}});
    addTask(QStringLiteral("PLAN"));

    TmdnTable tasks(&m_connection);
    tasks.setTableName(QStringLiteral("TASK"));
    tasks.open();

    // Another user edits the task meanwhile.
    TmdnConnection other;
    other.setConnectPath(m_connection.connectPath());
    other.setUsername(QStringLiteral("LedgerwellUtils"));
    other.setPassword(QStringLiteral("zq"));
    other.connect();
    TmdnTable held(&other);
    held.setTableName(QStringLiteral("TASK"));
    held.open();
    // There is no locate before this, so the lock falls on the row where open() leaves the cursor.
    // The test needs that to be the project's task; its ClientID ACME sorts before TEMPLATE in the
    // primary key.
    held.edit();

    PlannedDateOptions o = importOptions();
    o.taskTable = &tasks;
    // Marks the project start as changed, so PLAN, whose start depends on it, has to be written.
    // With the plain import options its start would be left alone and the lock never met.
    o.startEdited = true;
    try {
        recalculate(o);
        ADD_FAILURE() << "no failure raised";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error calculating task dates: ")))
            << e.message().toStdString();
        EXPECT_EQ(e.errorNumber(), err::kRecordLocked);
    }
    EXPECT_GE(m_sleeper.total, detail::kRecordWaitMs)
        << "the wait goes through the caller's sleeper";
    // The lock is released before the row is read again. The start is still null, so the failed
    // attempt left no date behind.
    held.cancel();
    EXPECT_FALSE(taskDate(QStringLiteral("PLAN"), "StartDate").isValid());
}

}  // namespace

// The fixture takes a Backend parameter, so its tests run only through an instantiation such as
// this one.
ORVA_ON_EVERY_BACKEND(PlannedDatesTest);
