/*
 * Tests the import of time records through TImportModule: each test builds a TimeImportRecord,
 * hands it to InsertTimeRecord and then reads the TIME, PROJECT, TASK and RefNum tables back with
 * plain queries. The suites share one fixture that adds a planning template and the module, and
 * take the database backend as a test parameter. The first suite covers pricing, totals,
 * surcharges, planned dates and batches; the other three provoke failures and compare a snapshot
 * of the tables before and after. Those failures also fix the meaning of the outcomes: Rejected
 * blames the row itself, NotStored says the database could not take it.
 */
#include "datalayer/timeimport.h"

#include "datalayer/importbatch.h"
#include "datalayer/query.h"
#include "faultinjection.h"
#include "firmfixture.h"
#include "lwfixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>

using namespace orva::lw;
using namespace orva::test;

namespace {
// Common base of the suites here. It leaves the choice of backend to the derived classes and gives
// them a record builder, column readers and a snapshot of the data a row can change.
class TimeImportTest : public FirmTest {
protected:
    // The base fixture has to run first: AUDIT is updated here, not inserted, so its row must
    // exist by then.
    void SetUp() override {
        FirmTest::SetUp();
        // The template plans a finish 30 days after the first booked day: time on 2026-03-01 gives
        // a finish of 2026-03-31, the date several tests expect.
        insert(QStringLiteral("PROJECT"), {{"ClientID", "TEMPLATE"},
                                           {"Engagement", "TEMPL"},
                                           {"Project", "TPL"},
                                           {"Name", "Audit template"},
                                           {"PlannedFinishDateType", "A"},
                                           {"PlannedFinishDateDay", 30},
                                           {"PlannedStartDateType", "S"},
                                           {"PlannedStartDateDay", 1},
                                           {"PlannedStartDateMonth", 1}});
        // Without a template of its own a project has nothing to plan its finish from. PFLAT is
        // left without one here, and the test that needs it adds it.
        update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
               {{"TemplateID", "TPL"}});
        // The module works on the fixture's own clock, so a test that calls m_clock.set() later
        // still moves the module's "today".
        m_module = std::make_unique<TImportModule>(*m_conn, m_clock, m_sleeper);
        m_module->SetCurrentUser(QStringLiteral("ADM"));
    }
    // Builds a valid row for employee E2 on task T1 of AUDIT; tests then spoil or change single
    // fields. Hours are counted in hundredths, so the default 200 means 2.00 hours, and 150 at a
    // rate of 110 is priced at 165.
    TimeImportRecord row(const char* code = "TAX", int hundredths = 200,
                         QDate date = QDate(2026, 3, 1)) {
        TimeImportRecord r;
        r.EmpID = QStringLiteral("E2");
        r.Status = QStringLiteral("U");
        r.ClientID = QStringLiteral("ACME");
        r.Engagement = QStringLiteral("01");
        r.Project = QStringLiteral("AUDIT");
        r.TaskID = QStringLiteral("T1");
        r.WorkCode = QLatin1String(code);
        r.TranDate = date;
        r.Hours = hundredths;
        // Surcharge rows are found by Origin 'S', so an ordinary row must carry another value or
        // it would be counted among them.
        r.Origin = QStringLiteral("O");
        // Each call takes a new number, starting at 1. The readers below look rows up by it, and
        // the tests that put a unique index on ExtReference rely on two rows never sharing one.
        r.ExtReference = ++m_ext;
        r.SourceApp = QStringLiteral("W");
        return r;
    }
    // The column name is pasted into the SQL because a placeholder can only stand for a value; the
    // project is bound. The filter is the project code alone, without client or engagement.
    QVariant project(const char* column, const char* project = "AUDIT") {
        return scalar(
            QStringLiteral("SELECT %1 FROM PROJECT WHERE Project = ?").arg(QLatin1String(column)),
            {QLatin1String(project)});
    }
    // Finds a row by its external reference, as the reference number is only drawn during the
    // insert and is itself one of the values under test.
    QVariant time(const char* column, int ext) {
        return scalar(QStringLiteral("SELECT %1 FROM \"time\" WHERE ExtReference = ?")
                          .arg(QLatin1String(column)),
                      {ext});
    }
    void exec(const QString& sql) {
        TmdnQuery q(m_conn.get());
        q.setSql(sql);
        q.execute();
    }
    // Everything a row may change, to compare before and after. The values are joined here,
    // not in SQL: each backend writes a number as text its own way.
    QStringList state() {
        QStringList out;
        // One string per query, in this order: number of TIME rows, next key, project totals and
        // dates, task totals. The coalesced columns treat null and 0 as the same, so a total that
        // goes from null to 0 is no difference.
        for (const char* sql :
             {"SELECT count(*) FROM \"time\"", "SELECT TIME_ReferenceNumber FROM RefNum",
              "SELECT ActualHours, ActualAmount, ActualStartDate, FinishDate, "
              "coalesce(SurchargeApplied, 0) FROM PROJECT WHERE Project = 'AUDIT'",
              "SELECT coalesce(ActualHours, 0), coalesce(ActualAmount, 0), ActualStartDate FROM "
              "TASK WHERE Project = 'AUDIT' AND TaskID = 'T1'"}) {
            TmdnQuery q(m_conn.get());
            q.setSql(QLatin1String(sql));
            q.open();
            QStringList values;
            // A null is written as "-", which keeps it apart from an empty text and from 0: a
            // start date that was set and not undone shows up in the comparison.
            for (int i = 0; i < q.fieldNames().size(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << values.join(u'/');
        }
        return out;
    }
    // Declared before m_module, so it is destroyed after it: the module is constructed with this
    // sleeper and must not outlive it.
    InstantSleeper m_sleeper;
    std::unique_ptr<TImportModule> m_module;
    int m_ext = 0;
};
}  // namespace

namespace {
// The import's own behaviour, the same on each backend.
class TimeImportBackendTest : public TimeImportTest, public ::testing::WithParamInterface<Backend> {
protected:
    // The base fixture learns its backend from this override, so the same test body runs once for
    // each parameter value.
    Backend backend() const override { return GetParam(); }
};
}  // namespace

// A TEST_P body runs only through an instantiation; for this suite the macro takes the place of
// the INSTANTIATE_TEST_SUITE_P that the later suites write out.
ORVA_ON_EVERY_BACKEND(TimeImportBackendTest);

TEST_P(TimeImportBackendTest, PostsAPricedRowWithANewReference) {
    TimeImportRecord r = row();
    // The apostrophe, the ampersand and the non-ASCII letter must come back unchanged, which would
    // fail if the text were pasted into SQL or converted to a narrower encoding on its way.
    r.Description = QStringLiteral("Prepared the return, O'Brien & Söhne");
    ASSERT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();
    EXPECT_EQ(time("ReferenceNumber", r.ExtReference).toInt(), 1000);
    // The counter holds the next number to hand out: 1000 went to this row, so 1001 is left.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum")).toInt(), 1001);
    EXPECT_EQ(time("Hours", r.ExtReference).toInt(), 200);
    EXPECT_DOUBLE_EQ(time("StdRate", r.ExtReference).toDouble(), 110.0);  // E2's level 2 rate
    // 2.00 hours at 110 make 220; the cost below is 60 for the same two hours, so 30 an hour.
    EXPECT_DOUBLE_EQ(time("AdjAmount", r.ExtReference).toDouble(), 220.0);
    EXPECT_DOUBLE_EQ(time("Cost", r.ExtReference).toDouble(), 60.0);
    EXPECT_EQ(time("Reviewer", r.ExtReference).toString(), QStringLiteral("REV"));
    EXPECT_EQ(time("TranType", r.ExtReference).toString(), QStringLiteral("T"));
    EXPECT_EQ(time("Chargeable", r.ExtReference).toString(), QStringLiteral("C"));
    // The record names nobody, so both columns fall back to the user given to SetCurrentUser.
    EXPECT_EQ(time("WhoEntered", r.ExtReference).toString(), QStringLiteral("ADM"));
    EXPECT_EQ(time("WhoEdited", r.ExtReference).toString(), QStringLiteral("ADM"));
    EXPECT_EQ(time("UserOverride", r.ExtReference).toInt(), 0);
    EXPECT_EQ(time("Description", r.ExtReference).toString(), r.Description);
}

TEST_P(TimeImportBackendTest, UserRatesDecideTheOverride) {
    TimeImportRecord r = row();
    // A rate on the record wins over the employee's own: 2.00 hours at 75 make 150 instead of 220.
    // It marks the row as overridden but not as a flat amount.
    r.AdjRate = 75;
    r.WhoEntered = QStringLiteral("E2");
    ASSERT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Inserted);
    EXPECT_EQ(time("UserOverride", r.ExtReference).toInt(), 1);
    EXPECT_EQ(time("UseFlatAmount", r.ExtReference).toInt(), 0);
    EXPECT_DOUBLE_EQ(time("AdjAmount", r.ExtReference).toDouble(), 150.0);
    // A name in WhoEntered also becomes the editor, ahead of the current user ADM.
    EXPECT_EQ(time("WhoEdited", r.ExtReference).toString(), QStringLiteral("E2"));

    TimeImportRecord flat = row();
    // With only an amount given the calculation runs backwards: 300 over 2.00 hours gives a rate
    // of 150, and the row is flagged as flat.
    flat.AdjAmount = 300;
    ASSERT_EQ(m_module->InsertTimeRecord(flat), InsertOutcome::Inserted);
    EXPECT_EQ(time("UseFlatAmount", flat.ExtReference).toInt(), 1);
    EXPECT_DOUBLE_EQ(time("AdjRate", flat.ExtReference).toDouble(), 150.0);
}

TEST_P(TimeImportBackendTest, ProjectAndTaskTotals) {
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));  // the planned finish is still ahead
    ASSERT_EQ(m_module->InsertTimeRecord(row("TAX", 200, QDate(2026, 3, 1))),
              InsertOutcome::Inserted);
    // The first time of the project starts it and plans its finish 30 days on.
    EXPECT_EQ(project("ActualStartDate").toString(), QStringLiteral("2026-03-01"));
    EXPECT_EQ(project("FinishDate").toString(), QStringLiteral("2026-03-31"));
    // A later row on a project that has already started adds to the totals only; were the finish
    // planned again from 2026-04-20, it would move into May.
    ASSERT_EQ(m_module->InsertTimeRecord(row("TAX", 150, QDate(2026, 4, 20))),
              InsertOutcome::Inserted);
    EXPECT_EQ(project("ActualStartDate").toString(), QStringLiteral("2026-03-01"));
    EXPECT_EQ(project("FinishDate").toString(), QStringLiteral("2026-03-31"));  // planned once
    // A finish already behind "now" moves on by years.
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("PFLAT")},
           {{"TemplateID", "TPL"}});
    // The start of 2026-03-01 plus 30 days gives 2026-03-31, which is past on 2026-06-15, so one
    // year is added and the finish becomes 2027-03-31.
    m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    TimeImportRecord late = row("TAX", 100, QDate(2026, 3, 1));
    late.Project = QStringLiteral("PFLAT");
    late.TaskID.clear();
    ASSERT_EQ(m_module->InsertTimeRecord(late), InsertOutcome::Inserted);
    EXPECT_EQ(project("FinishDate", "PFLAT").toString(), QStringLiteral("2027-03-31"));
    ASSERT_EQ(m_module->InsertTimeRecord(row("MILES", 300, QDate(2026, 4, 21))),
              InsertOutcome::Inserted);  // expense
    // The expense row counts in money but not in hours: 200 + 150 = 350 without its 300, while the
    // amount includes its 285. The row booked on PFLAT appears in neither.
    EXPECT_EQ(project("ActualHours").toInt(), 350);
    EXPECT_DOUBLE_EQ(project("ActualAmount").toDouble(), 220.0 + 165.0 + 285.0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ActualHours FROM TASK WHERE TaskID = 'T1'")).toInt(),
              350);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ActualStartDate FROM TASK WHERE TaskID = 'T1'")).toString(),
        QStringLiteral("2026-03-01"));
}

TEST_P(TimeImportBackendTest, OneSurchargePerProject) {
    // With these settings the first row booked to the project brings a second TIME row, written by
    // the import itself with Origin 'S'.
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
           {{"SurchargeWorkCode", "SURCH"},
            {"SurchargeAmount", 45.5},
            {"SurchargeType", "O"},
            {"SurchargeEmployee", "E2"}});
    ASSERT_EQ(m_module->InsertTimeRecord(row("TAX", 100, QDate(2026, 5, 2))),
              InsertOutcome::Inserted);
    // The second row finds SurchargeApplied already set, so it adds no surcharge; the count of 1
    // and the date of the first row, 2026-05-02, show which one triggered it.
    ASSERT_EQ(m_module->InsertTimeRecord(row("TAX", 100, QDate(2026, 5, 3))),
              InsertOutcome::Inserted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"time\" WHERE Origin = 'S'")).toInt(),
              1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT TranDate FROM \"time\" WHERE Origin = 'S'")).toString(),
              QStringLiteral("2026-05-02"));
    // Four columns joined into one text: employee E2, status U, transaction type E and chargeable
    // C read together as "E2UEC".
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT EmpID || Status || TranType || Chargeable FROM \"time\" "
                              "WHERE Origin = 'S'"))
            .toString(),
        QStringLiteral("E2UEC"));
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT AdjAmount FROM \"time\" WHERE Origin = 'S'")).toDouble(),
        45.5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Notes FROM \"time\" WHERE Origin = 'S'")).toString(),
              QStringLiteral("Project surcharge."));
    EXPECT_EQ(project("SurchargeApplied").toInt(), 1);
    // Two rows of 1.00 hour at 110 plus the surcharge of 45.5 make 265.5, so the surcharge counts
    // in the project's amount like booked time.
    EXPECT_DOUBLE_EQ(project("ActualAmount").toDouble(), 110.0 + 110.0 + 45.5);
}

TEST_P(TimeImportBackendTest, SurchargeWaitsForTheEndOrAWorkCode) {
    // SurchargeApplyEnd holds the surcharge back until the project is completed. No
    // SurchargeEmployee is set, so that the fallback employee is exercised as well.
    update(
        QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
        {{"SurchargeWorkCode", "SURCH"}, {"SurchargeAmount", 10.0}, {"SurchargeApplyEnd", true}});
    ASSERT_EQ(m_module->InsertTimeRecord(row()), InsertOutcome::Inserted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"time\" WHERE Origin = 'S'")).toInt(),
              0);
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
           {{"Completed", "T"}});
    // The first row after completion releases the surcharge. It is dated by the clock and not by
    // the row, whose own date is 2026-03-01.
    ASSERT_EQ(m_module->InsertTimeRecord(row()), InsertOutcome::Inserted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT TranDate FROM \"time\" WHERE Origin = 'S'")).toString(),
              QStringLiteral("2026-06-15"));  // today
    EXPECT_EQ(scalar(QStringLiteral("SELECT EmpID FROM \"time\" WHERE Origin = 'S'")).toString(),
              QStringLiteral("ADM"));  // no surcharge employee: the system administrator

    // PFLAT names a surcharge work code that yields no surcharge. The booked row still goes in,
    // the project stays unflagged, and the one 'S' row counted below is AUDIT's from above.
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("PFLAT")},
           {{"SurchargeWorkCode", "GONE"}, {"SurchargeAmount", 10.0}});
    TimeImportRecord r = row();
    r.Project = QStringLiteral("PFLAT");
    r.TaskID.clear();
    ASSERT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Inserted);
    EXPECT_EQ(project("SurchargeApplied", "PFLAT").toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"time\" WHERE Origin = 'S'")).toInt(),
              1);
}

TEST_P(TimeImportBackendTest, RowsThatFailAreCancelledAndTheImportGoesOn) {
    // This row uses up reference number 1000 although its project is unknown; the clash below is
    // built on that number.
    TimeImportRecord unknown = row();
    unknown.Project = QStringLiteral("NOPE");
    ASSERT_EQ(m_module->InsertTimeRecord(unknown),
              InsertOutcome::Inserted);            // validation never stops a row
    EXPECT_EQ(project("ActualHours").toInt(), 0);  // but no project was updated

    // Winds the counter back to a number already in use. The condition "1 = 1" matches the whole
    // table, which is read as a single row throughout these tests.
    update(QStringLiteral("RefNum"), QStringLiteral("1 = 1"), {}, {{"TIME_ReferenceNumber", 1000}});
    // A reference number already taken means the counter lags behind TIME: the row is not
    // at fault and every later row would clash too, so the import must stop.
    TimeImportRecord clash = row();
    EXPECT_EQ(m_module->InsertTimeRecord(clash), InsertOutcome::NotStored);
    EXPECT_TRUE(m_module->lastError().contains(QStringLiteral("counter")))
        << m_module->lastError().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"time\" WHERE ExtReference = ?"),
                     {clash.ExtReference})
                  .toInt(),
              0);
    // The refused row's draw is rolled back with it, so the counter still reads 1000 and stays in
    // conflict until the test moves it on.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum")).toInt(), 1000);
    update(QStringLiteral("RefNum"), QStringLiteral("1 = 1"), {}, {{"TIME_ReferenceNumber", 1001}});
    TimeImportRecord next = row();
    EXPECT_EQ(m_module->InsertTimeRecord(next), InsertOutcome::Inserted);
    // The row of the unknown project and this last one; the clash left nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"time\"")).toInt(), 2);
}

TEST_P(TimeImportBackendTest, FirstRowOfAProjectBooksToItsOwnTaskAfterTheTasksArePlanned) {
    // Template tasks whose finish hangs on the project's finish: the first row's planned
    // dates walk all of them on the TASK table the task totals edit afterwards.
    const struct {
        const char* id;
        int order;
        int daysBeforeFinish;
    } tasks[] = {{"SCOPE", 1, 5}, {"FIELD", 2, 2}, {"CLOSE", 3, 0}};
    for (const auto& t : tasks) {
        insert(QStringLiteral("TASK"), {{"ClientID", "TEMPLATE"},
                                        {"Engagement", "TEMPL"},
                                        {"Project", "TPL"},
                                        {"TaskID", t.id},
                                        {"TaskOrder", t.order},
                                        {"PlannedFinishDateType", "A"},
                                        {"PlannedFinishDateDay", t.daysBeforeFinish}});
        // The project's tasks share their IDs with the template's but take orders 2 to 4 against 1
        // to 3, so the two sides do not agree by order.
        insert(QStringLiteral("TASK"), {{"ClientID", "ACME"},
                                        {"Engagement", "01"},
                                        {"Project", "AUDIT"},
                                        {"TaskID", t.id},
                                        {"TaskOrder", t.order + 1},
                                        {"Completed", false}});
    }
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    TimeImportRecord r = row("TAX", 150, QDate(2026, 3, 1));
    // SCOPE is the first of the planned tasks, not the last. A task edit left standing on the row
    // where the planning walk ended would book the hours to another task.
    r.TaskID = QStringLiteral("SCOPE");
    ASSERT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();

    // Limited to AUDIT because the template TPL holds tasks with the same IDs.
    auto task = [this](const char* column, const char* id) {
        return scalar(QStringLiteral("SELECT %1 FROM TASK WHERE Project = 'AUDIT' AND TaskID = ?")
                          .arg(QLatin1String(column)),
                      {QLatin1String(id)});
    };
    EXPECT_EQ(project("FinishDate").toString(), QStringLiteral("2026-03-31"));
    EXPECT_EQ(task("ActualHours", "SCOPE").toInt(), 150);
    EXPECT_DOUBLE_EQ(task("ActualAmount", "SCOPE").toDouble(), 165.0);
    EXPECT_EQ(task("ActualStartDate", "SCOPE").toString(), QStringLiteral("2026-03-01"));
    // These tasks may have received planned finishes, but hours or a start on one of them would
    // mean the totals went to the wrong row.
    for (const char* other : {"FIELD", "CLOSE", "T1"}) {
        EXPECT_EQ(task("ActualHours", other).toInt(), 0) << other;
        EXPECT_TRUE(task("ActualStartDate", other).isNull()) << other;
    }
    // The planned finishes stand, the booked task's included.
    EXPECT_EQ(task("FinishDate", "SCOPE").toString(), QStringLiteral("2026-03-26"));
    EXPECT_EQ(task("FinishDate", "FIELD").toString(), QStringLiteral("2026-03-29"));
    EXPECT_EQ(task("FinishDate", "CLOSE").toString(), QStringLiteral("2026-03-31"));
}

// Rows of one batch: a row refused in the middle is undone alone (its key draw too), the
// rows around it stay, and nothing of the batch is stored before the batch is.
TEST_P(TimeImportBackendTest, ARefusedRowInsideABatchIsUndoneAlone) {
    // With ExtReference unique, a row can be refused through its own data while its drawn
    // reference number is perfectly good.
    exec(QStringLiteral("CREATE UNIQUE INDEX ext_once ON \"time\" (ExtReference)"));
    const TimeImportRecord first = row("TAX", 100);
    const TimeImportRecord refused = row("TAX", 200);  // its ExtReference is taken
    const TimeImportRecord last = row("TAX", 300);
    // Stored before the batch begins, so the second connection sees this row from the start; it
    // accounts for the 1 in the first count.
    insert(QStringLiteral("TIME"),
           {{"ReferenceNumber", 1}, {"ExtReference", refused.ExtReference}});

    // Another program on the same database.
    TmdnConnection observer;
    connectAsDictionaryUser(observer, dataDir());
    // Reads through the second connection, which sees only what has been committed.
    const auto observed = [&observer](const char* sql) {
        return TmdnQuery::scalar(&observer, QLatin1String(sql)).toInt();
    };

    ImportBatch batch(*m_conn, m_sleeper, 0);
    batch.begin();
    EXPECT_EQ(m_module->InsertTimeRecord(first), InsertOutcome::Inserted);
    EXPECT_EQ(m_module->InsertTimeRecord(refused), InsertOutcome::Rejected);
    EXPECT_EQ(m_module->InsertTimeRecord(last), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();
    // Each row has closed its own nested write again, the refused one included, and only the
    // batch's write is still open.
    EXPECT_EQ(m_conn->writeDepth(), 1);
    // Another connection sees nothing yet: no row, and no key drawn on its own.
    EXPECT_EQ(observed("SELECT count(*) FROM \"time\""), 1);
    EXPECT_EQ(observed("SELECT TIME_ReferenceNumber FROM RefNum"), 1000);

    batch.commit();
    EXPECT_FALSE(m_conn->inWrite());
    // The older row plus the two accepted ones. The counter moved by two, from 1000 to 1002,
    // although three rows drew a number.
    EXPECT_EQ(observed("SELECT count(*) FROM \"time\""), 3);
    EXPECT_EQ(observed("SELECT TIME_ReferenceNumber FROM RefNum"), 1002);

    EXPECT_EQ(time("ReferenceNumber", first.ExtReference).toInt(), 1000);
    // The number follows the first row's directly: the refused row's draw of 1001 was undone and
    // handed out again.
    EXPECT_EQ(time("ReferenceNumber", last.ExtReference).toInt(), 1001);
    EXPECT_EQ(time("Hours", refused.ExtReference).toInt(), 0);  // the older row, untouched
    // 100 + 300; the refused row's 200 never reached the project.
    EXPECT_EQ(project("ActualHours").toInt(), 400);
}

namespace {
// One point in the posting of a row at which the database is made to fail. The event, table and
// condition are written as parts of an SQL trigger, and the step names the test case.
struct LateFailure {
    const char* step;
    const char* event;  // that fails the step
    const char* table;
    const char* when;  // the rows it fails, or every row
};

// Pairs each backend with each failing step, so that undoing a row is proven on both databases
// separately.
class RowAtomicityTest : public TimeImportTest,
                         public ::testing::WithParamInterface<std::tuple<Backend, LateFailure>> {
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// "<what>_<backend>", with every character a test name cannot hold made "_".
std::string caseOnBackend(const char* what, Backend backend) {
    std::string name = what;
    // std::isalnum is undefined for negative values other than EOF, hence the cast before the
    // call.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name + (backend == Backend::Postgres ? "_Postgres" : "_Sqlite");
}
}  // namespace

// A failure in a late step undoes the whole row: key draw, TIME row, totals, planned dates
// and surcharge; the next row starts clean.
TEST_P(RowAtomicityTest, LateFailureLeavesNothingOfTheRow) {
    const LateFailure& c = std::get<1>(GetParam());
    // The surcharge must be due, or the cases that fail its row or its flag would never reach
    // their step.
    update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
           {{"SurchargeWorkCode", "SURCH"},
            {"SurchargeAmount", 45.5},
            {"SurchargeType", "O"},
            {"SurchargeEmployee", "E2"}});
    // Keeps the planned finish of 2026-03-31 ahead of "now"; on a later day it would move to 2027
    // and the final state would differ.
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    injectFailure(*m_conn, QStringLiteral("inject"), QLatin1String(c.event), QLatin1String(c.table),
                  c.when ? QLatin1String(c.when) : QString());
    const QStringList before = state();

    // The same record is used for both attempts, so the second also proves that nothing under its
    // ExtReference stayed behind.
    const TimeImportRecord r = row("TAX", 150, QDate(2026, 3, 1));
    EXPECT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Rejected);
    EXPECT_TRUE(m_module->lastError().contains(QStringLiteral("injected failure")))
        << m_module->lastError().toStdString();
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(m_conn->inWrite());

    removeFailure(*m_conn, QStringLiteral("inject"), QLatin1String(c.table));
    ASSERT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();
    EXPECT_EQ(time("ReferenceNumber", r.ExtReference).toInt(), 1000);  // no key lost
    // The booked row and its surcharge make 2 rows and move the counter from 1000 to 1002. The
    // project holds 165 + 45.5 = 210.5, while the task holds only the 165, as the surcharge is not
    // booked to it.
    EXPECT_EQ(state(), (QStringList{QStringLiteral("2"), QStringLiteral("1002"),
                                    QStringLiteral("150/210.5/2026-03-01/2026-03-31/1"),
                                    QStringLiteral("150/165/2026-03-01")}));
}

// Two backends by four steps give eight cases. The condition on NEW.Origin lets the booked row
// pass and fails only the surcharge row; the AFTER trigger fails once the project row has already
// been changed, so a finished edit has to be undone too.
INSTANTIATE_TEST_SUITE_P(
    Steps, RowAtomicityTest,
    ::testing::Combine(
        ::testing::Values(Backend::Sqlite, Backend::Postgres),
        ::testing::Values(
            LateFailure{"task totals", "BEFORE UPDATE OF ActualHours", "TASK", nullptr},
            LateFailure{"surcharge row", "BEFORE INSERT", "TIME", "NEW.Origin = 'S'"},
            LateFailure{"surcharge flag", "BEFORE UPDATE OF SurchargeApplied", "PROJECT", nullptr},
            LateFailure{"project totals", "AFTER UPDATE OF ActualStartDate", "PROJECT", nullptr})),
    [](const ::testing::TestParamInfo<std::tuple<Backend, LateFailure>>& testInfo) {
        return caseOnBackend(std::get<1>(testInfo.param).step, std::get<0>(testInfo.param));
    });

namespace {
// The first three are troubles of the database that would hit other rows as well, and expect
// NotStored; only the clash on the row's own key is the row's fault and expects Rejected.
enum class Fault { DiskFull, LockHeldElsewhere, ReadOnly, OwnKeyClash };

struct OutcomeCase {
    const char* what;
    Fault fault;
    InsertOutcome expected;
    const char* mentions;  // in lastError, a pattern: the backends word their messages apart
};

class ImportOutcomeTest : public TimeImportTest,
                          public ::testing::WithParamInterface<std::tuple<Backend, OutcomeCase>> {
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
    // The options are given at construction, so the module made by the base is replaced, and the
    // current user has to be set again on the new one.
    void SetUp() override {
        TimeImportTest::SetUp();
        // The lock wait keeps its at least five tries, without really sleeping between.
        m_module = std::make_unique<TImportModule>(*m_conn, m_clock, m_sleeper,
                                                   ImportModuleOptions{12, 0});
        m_module->SetCurrentUser(QStringLiteral("ADM"));
    }
    // Brings about the fault before the insert. The record is passed along because some faults
    // depend on it: the full disk needs a long text, the key clash the row's own reference.
    void arrange(Fault fault, TimeImportRecord* r) {
        switch (fault) {
            case Fault::DiskFull:
                refuseGrowth(*m_conn, QStringLiteral("TIME"));
                r->Description = QString(20000, u'x');  // needs several new pages of a file
                break;
            case Fault::LockHeldElsewhere:
                // Another workstation's write that keeps the key counter locked through the
                // whole import (where a write locks the whole database, that too).
                connectAsDictionaryUser(m_holder, dataDir());
                m_holder.beginWrite(false);
                // Reading the counter with the dialect's locking clause inside an open write holds
                // it until release() ends that write; the import cannot draw a key meanwhile.
                TmdnQuery::scalar(&m_holder,
                                  QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum") +
                                      m_holder.dialect().forUpdate());
                break;
            case Fault::ReadOnly:
                setReadOnly(*m_conn, true);
                break;
            case Fault::OwnKeyClash:
                // The row's own ExtReference is a unique key, and is taken.
                exec(QStringLiteral("CREATE UNIQUE INDEX ext_once ON \"time\" (ExtReference)"));
                insert(QStringLiteral("TIME"),
                       {{"ReferenceNumber", 1}, {"ExtReference", r->ExtReference}});
                break;
        }
    }
    // Ends the fault so that the next row can succeed; each fault needs its own counterpart.
    void release(Fault fault) {
        switch (fault) {
            case Fault::DiskFull:
                allowGrowth(*m_conn, QStringLiteral("TIME"));
                break;
            case Fault::LockHeldElsewhere:
                // The holder changed nothing, so a rollback is enough to give up its lock.
                m_holder.rollbackWrite();
                break;
            case Fault::ReadOnly:
                setReadOnly(*m_conn, false);
                break;
            // Index and older row stay: the next record has another ExtReference and does not
            // clash.
            case Fault::OwnKeyClash:
                break;
        }
    }
    // A member, because the lock must survive from arrange() to release(), across the whole
    // insert.
    TmdnConnection m_holder;
};
}  // namespace

TEST_P(ImportOutcomeTest, RefusedRowsAreToldFromRowsThatCouldNotBeStored) {
    const OutcomeCase& c = std::get<1>(GetParam());
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    TimeImportRecord r = row("TAX", 150, QDate(2026, 3, 1));
    // Comes before the snapshot, since the key clash adds a TIME row of its own that must count as
    // part of the starting state.
    arrange(c.fault, &r);
    const QStringList before = state();

    EXPECT_EQ(m_module->InsertTimeRecord(r), c.expected) << m_module->lastError().toStdString();
    EXPECT_TRUE(m_module->lastError().contains(
        QRegularExpression(QLatin1String(c.mentions), QRegularExpression::CaseInsensitiveOption)))
        << m_module->lastError().toStdString();
    // Even when the insert fails through the database itself, no write may stay open, or the next
    // row would run inside it.
    EXPECT_FALSE(m_conn->inWrite());
    release(c.fault);
    EXPECT_EQ(state(), before);

    TimeImportRecord next = row("TAX", 100, QDate(2026, 3, 2));
    ASSERT_EQ(m_module->InsertTimeRecord(next), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();
    EXPECT_EQ(project("ActualHours").toInt(), 100);
    // The first key is still free, so the failed attempt did not use up a number under any of the
    // faults.
    EXPECT_EQ(time("ReferenceNumber", next.ExtReference).toInt(), 1000);
}

// The pattern "read-?only" accepts both spellings, "readonly" from SQLite and "read-only" from
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(
    Faults, ImportOutcomeTest,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                       ::testing::Values(OutcomeCase{"disk full", Fault::DiskFull,
                                                     InsertOutcome::NotStored, "full"},
                                         OutcomeCase{"lock held elsewhere",
                                                     Fault::LockHeldElsewhere,
                                                     InsertOutcome::NotStored, "in use"},
                                         OutcomeCase{"read only", Fault::ReadOnly,
                                                     InsertOutcome::NotStored, "read-?only"},
                                         OutcomeCase{"own key clash", Fault::OwnKeyClash,
                                                     InsertOutcome::Rejected, "Time record"})),
    [](const ::testing::TestParamInfo<std::tuple<Backend, OutcomeCase>>& testInfo) {
        return caseOnBackend(std::get<1>(testInfo.param).what, std::get<0>(testInfo.param));
    });

namespace {
// A record spoiled by shape, if needed on top of a total preset close to its limit, and the word
// the error must contain, mostly the column at fault. projectValue counts only when projectColumn
// is set.
struct HostileValue {
    const char* what;
    void (*shape)(TimeImportRecord&);
    const char* projectColumn;  // preset on the project, or null
    double projectValue;
    const char* mentions;
};

class HostileValueTest : public TimeImportTest,
                         public ::testing::WithParamInterface<std::tuple<Backend, HostileValue>> {
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// A constant at namespace scope, so the lambdas below can use it without a capture; a lambda with
// captures would not convert to the plain function pointer in shape.
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Hours and money that cannot be stored refuse the row; no total ever becomes infinite or
// wraps.
TEST_P(HostileValueTest, RefusesTheRowAndKeepsTheTotals) {
    const HostileValue& c = std::get<1>(GetParam());
    if (c.projectColumn)
        update(QStringLiteral("PROJECT"), QStringLiteral("Project = ?"), {QStringLiteral("AUDIT")},
               {{QLatin1String(c.projectColumn), c.projectValue}});
    TimeImportRecord r = row();
    c.shape(r);
    // Taken after the preset total is written, so that the comparison expects the preset and not
    // the fixture's value.
    const QStringList before = state();

    EXPECT_EQ(m_module->InsertTimeRecord(r), InsertOutcome::Rejected);
    const QString error = m_module->lastError();
    // The message has to name the row by its external reference, the number the sender knows, as
    // no reference number was kept.
    EXPECT_TRUE(error.contains(QStringLiteral("Time record %1").arg(r.ExtReference)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.mentions))) << error.toStdString();
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(std::isfinite(project("ActualAmount").toDouble()));

    // An ordinary row must still fit, also on top of the preset totals: 2147483000 + 200 stays
    // below 2147483647, the largest signed 32-bit integer.
    TimeImportRecord good = row();
    EXPECT_EQ(m_module->InsertTimeRecord(good), InsertOutcome::Inserted)
        << m_module->lastError().toStdString();
}

// The hours case adds 1000 to 2147483000, which passes 2147483647. The amount case adds 1000 to
// 922337203685000 and is refused, while the 220 of the good row afterwards is accepted, so the
// limit lies between the two.
INSTANTIATE_TEST_SUITE_P(
    Values, HostileValueTest,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                       ::testing::Values(HostileValue{"amount 1e308",
                                                      [](TimeImportRecord& r) {
                                                          r.AdjAmount = 1e308;
                                                      },
                                                      nullptr, 0, "AdjAmount"},
                                         HostileValue{
                                             "amount -1e308",
                                             [](TimeImportRecord& r) { r.AdjAmount = -1e308; },
                                             nullptr, 0, "AdjAmount"},
                                         HostileValue{
                                             "amount inf",
                                             [](TimeImportRecord& r) { r.StdAmount = kInf; },
                                             nullptr, 0, "StdAmount"},
                                         HostileValue{
                                             "rate nan",
                                             [](TimeImportRecord& r) { r.AdjRate = std::nan(""); },
                                             nullptr, 0, "AdjRate"},
                                         HostileValue{"rate 1e15",
                                                      [](TimeImportRecord& r) { r.StdRate = 1e15; },
                                                      nullptr, 0, "StdRate"},
                                         HostileValue{"hours 3e9",
                                                      [](TimeImportRecord& r) { r.Hours = 3e9; },
                                                      nullptr, 0, "hours"},
                                         HostileValue{"hours -inf",
                                                      [](TimeImportRecord& r) { r.Hours = -kInf; },
                                                      nullptr, 0, "hours"},
                                         HostileValue{"priced amount too large",
                                                      [](TimeImportRecord& r) {
                                                          // Both inputs are acceptable alone and only their
                                                          // product is not: 2e9 hundredths are 2e7 hours, and
                                                          // at 1e9 each the amount is 2e16. The error
                                                          // therefore names AdjAmount and neither of the
                                                          // fields set here.
                                                          r.Hours = 2e9;
                                                          r.AdjRate = 1e9;
                                                      },
                                                      nullptr, 0, "AdjAmount"},
                                         HostileValue{
                                             "project amount would overflow",
                                             [](TimeImportRecord& r) { r.AdjAmount = 1000; },
                                             "ActualAmount", 922337203685000.0, "ActualAmount"},
                                         HostileValue{"project hours would wrap",
                                                      [](TimeImportRecord& r) { r.Hours = 1000; },
                                                      "ActualHours", 2147483000.0, "ActualHours"})),
    [](const ::testing::TestParamInfo<std::tuple<Backend, HostileValue>>& testInfo) {
        // The sign keeps similar cases apart, since test names must be unique: "amount 1e308"
        // becomes "amount_1e308" and "amount -1e308" becomes "amount__1e308", with two
        // underscores.
        std::string name = std::get<1>(testInfo.param).what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + (std::get<0>(testInfo.param) == Backend::Postgres ? "_Postgres" : "_Sqlite");
    });
