/*
 * Runs the import of downloaded time records against real SQLite and Postgres databases. A test
 * builds the service's XML from record() and download(), and the fixture's import() puts it
 * through StripRecordLineBreaks and ImportDownloadedTime. What counts afterwards is whether the
 * result, the rows in TIME, the run's log, the marker file and the messages shown all tell the
 * same story. The import leaves its marker in place, so a second import in the same test checks
 * for duplicates unless the test deletes the marker first. Several tests rely on this to show that
 * an interrupted import can be repeated.
 */
#include "sync/timedownload.h"

#include "datalayer/query.h"
#include "datalayer/table.h"
#include "faultinjection.h"
#include "lwfixture.h"
#include "support/pgcluster.h"
#include "support/scriptedprompter.h"
#include "sync/synclog.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <optional>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

const QString kMalformed = QStringLiteral("Time records in malformed XML.");
// The counts follow the colon with no blank, as in "Insert:1 of 4".
const QString kNotAll = QStringLiteral(
    "Not all downloaded time records got put into the Ledgerwell database.  Insert:");

// Besides recording, it gives tests a way into a running import: onProgress is called from within
// the progress step, between two records, and can change the database there.
class RecordingPrompter : public ScriptedPrompter {
public:
    void setProgress(int position, int maximum) override {
        progress << position;
        EXPECT_EQ(maximum, 100);
        // Calling an empty std::function would throw, and most tests set no hook.
        if (onProgress)
            onProgress();
    }
    void processEvents() override { ++eventRuns; }
    QList<int> progress;
    int eventRuns = 0;
    std::function<void()> onProgress;
};

using Overrides = std::map<QString, std::optional<QString>>;

// One record as the service lays it out: every element on its own line.
QString record(int reference, const Overrides& overrides = {}) {
    // The values are written as SQL literals: text carries its own single quotes and NULL stands
    // bare, so overrides must quote text too. Hours are in hundredths: 200 is 2 hours, which at a
    // rate of 110 gives the amount of 220.
    const std::pair<const char*, QString> defaults[] = {
        {"trandate", QStringLiteral("'03/02/2026'")},
        {"empid", QStringLiteral("'E2'")},
        {"clientid", QStringLiteral("'ACME'")},
        {"engagement", QStringLiteral("'01'")},
        {"workcode", QStringLiteral("'TAX'")},
        {"project", QStringLiteral("NULL")},
        {"taskid", QStringLiteral("NULL")},
        {"hours", QStringLiteral("200")},
        {"stdrate", QStringLiteral("110")},
        {"stdamount", QStringLiteral("220")},
        {"useroverride", QStringLiteral("FALSE")},
        {"useflatamount", QStringLiteral("FALSE")},
        {"trantype", QStringLiteral("'T'")},
        {"referencenumber", QStringLiteral("'%1'").arg(reference)},
        {"notes", QStringLiteral("NULL")},
        {"description", QStringLiteral("'Work'")},
        {"adjamount", QStringLiteral("0")},
        {"adjrate", QStringLiteral("0")},
        {"whoentered", QStringLiteral("'E2'")}};
    QString xml = QStringLiteral("<rec>");
    for (const auto& [name, value] : defaults) {
        const QString element = QLatin1String(name);
        // There are three outcomes: no override keeps the default, a string replaces it, and
        // nullopt leaves the element out altogether, which is not the same as sending NULL.
        std::optional<QString> v = value;
        if (const auto it = overrides.find(element); it != overrides.end())
            v = it->second;
        if (v)
            xml += QStringLiteral("\r\n<") + element + u'>' + *v + QStringLiteral("</") + element +
                   u'>';
    }
    return xml + QStringLiteral("\r\n</rec>");
}

// The document type block is needed even for an empty list, because the import looks for its end
// and reports an error when there is none.
QString download(const QStringList& records) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\r\n<!DOCTYPE times [\r\n<!ELEMENT times ANY>\r\n]>\r\n"
               "<times>\r\n<!-- clientrefreshflag=5 -->\r\n") +
           records.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n</times>\r\n");
}

// References are consecutive: first 501 and count 5 give 501 to 505.
QStringList records(int first, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << record(first + i);
    return list;
}

// Sets bits 1, 6 and 11, counted from byte 1 with the lowest bit first. Bits 1 and 6 make byte 1
// 0x42, and bit 11 falls on bit 3 of byte 2, 0x08. Byte 0 stays zero.
QByteArray employeeOptions() {
    QByteArray bytes(256, '\0');
    for (int n : {1, 6, 11})
        bytes[1 + n / 8] = static_cast<char>(bytes[1 + n / 8] | (1 << (n % 8)));
    return bytes;
}

// Sets up a small firm on the backend a derived class chooses, with just enough rows for the
// default record to be accepted, and opens it in the module under test.
class TimeDownloadTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (backend() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        QString error;
        ASSERT_TRUE(createDictionaryOn(backend(), dataDir(), lw::ledgerwellTables(),
                                       lw::defaultUserProperty(), &error))
            << error.toStdString();
        {
            // This connection lives only in the inner block, so it is gone before the module opens
            // the same database.
            lw::TmdnConnection c;
            connectAsDictionaryUser(c, dataDir());
            insertRow(c, QStringLiteral("FIRM"),
                      {{"FirmID", "{F1}"},
                       {"FirmName", "Test Firm"},
                       {"Options", QByteArray(124, '\0')},
                       {"CurrentPeriod", 6},
                       {"SystemAdministrator", "ADM"}});
            // Adding a month to the first and going back a day gives the last day of any month:
            // period 1 ends on 31 January, period 2 on 28 February. The records' date of 2 March
            // falls into period 3.
            for (int p = 1; p <= 12; ++p)
                insertRow(
                    c, QStringLiteral("PERIODS"),
                    {{"PeriodNum", p}, {"PeriodDate", QDate(2026, p, 1).addMonths(1).addDays(-1)}});
            // E2 is the employee in the default record, ADM the current user set by openModule().
            for (const char* emp : {"ADM", "E2"})
                insertRow(c, QStringLiteral("STAFF"),
                          {{"EmpID", emp},
                           {"LastName", emp},
                           {"Options", employeeOptions()},
                           {"Active", QByteArray(1, '\1')},
                           {"Rate1", 95.0},
                           {"Rate2", 110.0},
                           {"CostRate", 30.0}});
            insertRow(c, QStringLiteral("CLIENT"),
                      {{"ClientID", "ACME"}, {"Engagement", "01"}, {"DiscountRate", 1.0}});
            insertRow(
                c, QStringLiteral("WORKCODE"),
                {{"WorkCode", "TAX"}, {"TranType", "T"}, {"Chargeable", "C"}, {"RateLevel", 2}});
            // An expense code beside the time code TAX, for the record whose hours must not be
            // added up.
            insertRow(
                c, QStringLiteral("WORKCODE"),
                {{"WorkCode", "MILES"}, {"TranType", "E"}, {"Chargeable", "C"}, {"RateLevel", 1}});
            insertRow(c, QStringLiteral("RefNum"), {{"TIME_ReferenceNumber", 1000}});
        }
        // Home is also the directory in which markerPath() looks for the marker.
        m_zelk = openModule(home());
    }

    // The backend the firm lives on, one of the test's parameters.
    virtual lw::Backend backend() const = 0;

    // The program directory is a parameter because the marker is written there; a directory that
    // does not exist makes the marker fail while the database still opens.
    std::unique_ptr<TdmlZelkTabs> openModule(const QString& programDirectory) {
        auto module = std::make_unique<TdmlZelkTabs>(m_config, programDirectory, m_prompter,
                                                     m_clock, m_sleeper);
        QString error;
        // An ASSERT would not compile here, as it returns without a value from a function that has
        // to return the module.
        EXPECT_TRUE(module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
        // The import falls back on this employee when a record says NULL for who entered it.
        module->state().currentUserEmpId = QStringLiteral("ADM");
        return module;
    }

    // As the run does it: the answer in a file, cleaned into another, imported from that.
    TimeImportResult import(const QString& downloaded, bool silent = false) {
        const QString answer = root() + QStringLiteral("answer.txt");
        const QString cleaned = root() + QStringLiteral("time.txt");
        writeFile(answer, downloaded.toUtf8());
        StripRecordLineBreaks(*m_zelk, answer, cleaned);
        return ImportDownloadedTime(*m_zelk, cleaned, silent);
    }
    // Queries go through the module's own connection, so a callback running in the middle of an
    // import also sees rows that are not committed yet.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) {
        return lw::TmdnQuery::scalar(&m_zelk->ZelkWin(), sql, params);
    }
    // Counts instead of testing for existence, so that a record imported twice shows up as 2.
    int rows(int reference) {
        return scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference = ?"),
                      {reference})
            .toInt();
    }
    int rows() { return scalar(QStringLiteral("SELECT count(*) FROM TIME")).toInt(); }
    // Adds up the groups of the run's log, to be compared with the number of rows in TIME. Nothing
    // here clears the log, so it covers all imports of a test.
    int loggedTransactions() const {
        int n = 0;
        for (const TSynchLog& r : m_zelk->syncLog().entries().records()) n += r.transactions;
        return n;
    }
    // Always built from home(), even when a test has opened the module with another program
    // directory.
    QString markerPath() const { return badSyncMarkerPath(home(), m_zelk->state().firmId); }
    bool marker() const { return QFileInfo::exists(markerPath()); }
    QString dataDir() const { return root() + QStringLiteral("firm"); }

    ProgramConfig m_config;
    RecordingPrompter m_prompter;
    // Fixed, so the SyncTime stored with a row can be compared exactly.
    ManualClock m_clock{QDateTime(QDate(2026, 6, 15), QTime(9, 30, 5))};
    InstantSleeper m_sleeper{&m_clock};
    // Declared last and therefore destroyed first, while the prompter, clock and sleeper it was
    // given still exist.
    std::unique_ptr<TdmlZelkTabs> m_zelk;
};

class TimeDownloadOnEveryBackend : public TimeDownloadTest,
                                   public ::testing::WithParamInterface<lw::Backend> {
protected:
    // The base class calls this from SetUp, not from its constructor, so the override is already
    // in effect and the parameter is available.
    lw::Backend backend() const override { return GetParam(); }
};

// A table of cases, each on both backends.
template <typename Case>
class CasesOnEveryBackend : public TimeDownloadTest,
                            public ::testing::WithParamInterface<std::tuple<lw::Backend, Case>> {
protected:
    // The interface is a base that depends on Case, so its GetParam is found only through this->.
    lw::Backend backend() const override { return std::get<0>(this->GetParam()); }
    const Case& testCase() const { return std::get<1>(this->GetParam()); }
};

// "<label>_<backend>", every character a test name cannot hold made "_".
template <typename Case>
std::string caseOnBackend(const ::testing::TestParamInfo<std::tuple<lw::Backend, Case>>& info) {
    // "clean run between: imported again" becomes clean_run_between__imported_again_Sqlite. Labels
    // must still differ after the replacement, since test names have to be unique within a suite.
    std::string name = std::get<1>(info.param).label;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name + (std::get<0>(info.param) == lw::Backend::Postgres ? "_Postgres" : "_Sqlite");
}

// Forms every pair of backend and case, so four cases give eight tests. All cases passed must have
// the type the suite expects.
template <typename... Cases>
auto onEveryBackend(Cases... cases) {
    return ::testing::Combine(::testing::Values(lw::Backend::Sqlite, lw::Backend::Postgres),
                              ::testing::Values(cases...));
}

}  // namespace

ORVA_ON_EVERY_BACKEND(TimeDownloadOnEveryBackend);

TEST_P(TimeDownloadOnEveryBackend, ImportsEveryRecordAndLeavesTheMarker) {
    // Each record covers different rules: 501 a fraction in the hours and a line break inside a
    // note, 502 an expense with nobody named as having entered it, and 503 a rate override sent
    // with an amount that does not match.
    const QString text = download({
        record(501, {{"hours", "150.7"},
                     {"notes", "'line one\r\nline two'"},
                     {"project", "NULL"},
                     {"taskid", "NULL"}}),
        record(502, {{"empid", "'ADM'"},
                     {"workcode", "'MILES'"},
                     {"trantype", "'E'"},
                     {"hours", "300"},
                     {"whoentered", "NULL"}}),
        record(503, {{"useroverride", "true"},
                     {"useflatamount", "FALSE"},
                     {"adjrate", "75"},
                     {"adjamount", "999"}}),
    });
    // Makes sure that the marker found later was made by this import.
    ASSERT_FALSE(marker());
    const TimeImportResult result = import(text);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.processed, 3);
    EXPECT_EQ(result.received, 3);
    EXPECT_EQ(result.message, QString());
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());

    lw::TmdnTable time(&m_zelk->ZelkWin());
    time.setTableName(QStringLiteral("TIME"));
    time.open();
    ASSERT_EQ(time.recordCount(), 3);
    ASSERT_TRUE(time.locate(QStringLiteral("ExtReference"), 501));
    // Reads from whatever row the table stands on, so a locate() has to come before each group of
    // checks.
    auto field = [&](const char* name) { return time.fieldByName(QLatin1String(name)); };
    EXPECT_EQ(field("EmpID").asString(), QStringLiteral("E2"));
    EXPECT_EQ(field("TranDate").asDate(), QDate(2026, 3, 2));
    // 150.7 is cut to whole hundredths, not rounded to 151.
    EXPECT_EQ(field("Hours").asInteger(), 150);
    EXPECT_EQ(field("Project").asString(), QString());
    EXPECT_EQ(field("TaskID").asString(), QString());
    // The line break inside the note survives the cleaning step, but as a single line feed.
    EXPECT_EQ(field("Notes").asString(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(field("Description").asString(), QStringLiteral("Work"));
    EXPECT_EQ(field("Status").asString(), QStringLiteral("U"));
    EXPECT_EQ(field("Origin").asString(), QStringLiteral("O"));
    EXPECT_EQ(field("SyncTime").asDateTime(), m_clock.now());
    EXPECT_TRUE(field("StartTime").isNull());
    EXPECT_TRUE(field("StopTime").isNull());
    ASSERT_TRUE(time.locate(QStringLiteral("ExtReference"), 502));
    EXPECT_EQ(field("EmpID").asString(), QStringLiteral("ADM"));
    EXPECT_EQ(field("TranType").asString(), QStringLiteral("E"));
    EXPECT_EQ(field("WhoEntered").asString(), QStringLiteral("ADM"));  // the current user
    ASSERT_TRUE(time.locate(QStringLiteral("ExtReference"), 503));
    EXPECT_TRUE(field("UserOverride").asBoolean());
    EXPECT_DOUBLE_EQ(field("AdjRate").asFloat(), 75.0);
    // The amount sent, 999, is not used: with the override on and no flat amount it is worked out
    // again as 200 / 100 * 75.
    EXPECT_DOUBLE_EQ(field("AdjAmount").asFloat(), 150.0);  // 2 hours at the override rate
    time.close();

    // A successful import does not remove its marker. That is left to the end of the run, since
    // later steps can still fail.
    EXPECT_EQ(readFile(markerPath()), QByteArray(kBadSyncText) + "\r\n");

    const LogSummaryList& log = m_zelk->syncLog().entries();
    ASSERT_EQ(log.size(), 2);
    const TSynchLog* e2 = log.find(QStringLiteral("E203/02/2026"));
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->transactions, 2);
    // The log adds the hours as stored, 150 + 200. With the fraction as sent it would be 350.7.
    EXPECT_DOUBLE_EQ(e2->totalHours, 350);
    const TSynchLog* adm = log.find(QStringLiteral("ADM03/02/2026"));
    ASSERT_NE(adm, nullptr);
    EXPECT_EQ(adm->transactions, 1);
    EXPECT_DOUBLE_EQ(adm->totalHours, 0);  // an expense

    // Progress is shown at the first record and then every hundred. Record 1 of 3 gives 100 / 3,
    // cut to 33, and no further step follows.
    EXPECT_EQ(m_prompter.progress, QList<int>{33});
    EXPECT_EQ(m_prompter.texts(QStringLiteral("status")),
              QStringList{QStringLiteral("Inserting Time data")});
}

TEST_P(TimeDownloadOnEveryBackend, ProgressEveryHundredRecordsUnlessSilent) {
    const QString text = download(records(1, 201));
    // The interactive pass comes first and stores the rows; the silent pass gets the same text and
    // finds every record present, yet still counts all 201 as processed.
    for (const bool silent : {false, true}) {
        m_prompter.progress.clear();
        m_prompter.eventRuns = 0;
        const TimeImportResult result = import(text, silent);
        EXPECT_TRUE(result.success) << result.message.toStdString();
        EXPECT_EQ(result.processed, 201);
        // Records 1, 101 and 201 of 201.
        EXPECT_EQ(m_prompter.progress, silent ? QList<int>{} : QList<int>({0, 50, 100}));
        EXPECT_EQ(m_prompter.eventRuns, silent ? 0 : 3);
    }
    EXPECT_EQ(rows(), 201);  // the marker the first import left kept the second from doubling
}

TEST_P(TimeDownloadOnEveryBackend, ARefusedRowCountsAsProcessedAndIsLogged) {
    // The first row's amount cannot be stored: the row is refused for its content.
    const TimeImportResult result = import(download(
        {record(501, {{QStringLiteral("stdamount"), QStringLiteral("1e308")}}), record(502)}));
    EXPECT_TRUE(result.success);
    // A row refused for its content does not end the import. It counts as dealt with, so the
    // import succeeds and the service need not send it again.
    EXPECT_EQ(result.processed, 2);
    EXPECT_EQ(result.received, 2);
    EXPECT_EQ(result.message, QString());
    EXPECT_EQ(rows(501), 0);
    EXPECT_EQ(rows(502), 1);
    // The refused row is in the log as well, so here the log holds one transaction more than TIME
    // has rows.
    EXPECT_EQ(loggedTransactions(), 2);
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
}

TEST_P(TimeDownloadOnEveryBackend, AStopEndsTheImportBetweenRowsAndTheNextImportFinishesIt) {
    const QString text = download(records(501, 5));
    // The import asks this between rows. It turns true once two rows are in, which fixes the
    // stopping point without any timing.
    m_zelk->setStopRequest([this] { return rows() >= 2; });

    const TimeImportResult stopped = import(text);
    EXPECT_FALSE(stopped.success);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.processed, 2);
    // Received is the number of records in the whole download, not just of those reached before
    // the stop.
    EXPECT_EQ(stopped.received, 5);
    EXPECT_EQ(stopped.message, QStringLiteral("The import of the downloaded time was stopped "
                                              "after 2 of 5 records."));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(loggedTransactions(), 2);  // every row whole: in TIME and in the run's log
    EXPECT_TRUE(marker());
    // A stop is no error: its text is returned in the result, and no box is shown.
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());

    m_zelk->setStopRequest({});
    const TimeImportResult rest = import(text);
    EXPECT_TRUE(rest.success) << rest.message.toStdString();
    EXPECT_FALSE(rest.stopped);
    // The first two records are skipped as duplicates but still count as processed, so the total
    // is 5 and not 3.
    EXPECT_EQ(rest.processed, 5);
    for (int reference = 501; reference <= 505; ++reference)
        EXPECT_EQ(rows(reference), 1) << reference;
}

// A row the database cannot take (here: it may not grow, as on a full disk) is no refused
// row: the import ends there, reports it, and leaves the marker, so that the service's
// next delivery brings the rest and nothing twice.
TEST_P(TimeDownloadOnEveryBackend, ARowThatCannotBeStoredEndsTheImportAndTheNextImportFinishesIt) {
    QStringList list;
    for (int i = 0; i < 4; ++i)  // notes long enough to need new pages for every row
        list << record(501 + i, {{"notes", u'\'' + QString(6000, u'n') + u'\''}});
    const QString text = download(list);
    // With four records the only progress step comes after the first, so 501 is stored and 502 is
    // the first row to meet the refusal.
    m_prompter.onProgress = [this] {  // after the first row
        refuseGrowth(m_zelk->ZelkWin(), QStringLiteral("TIME"));
    };

    const TimeImportResult failed = import(text);
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.stopped);
    EXPECT_EQ(failed.processed, 1);
    EXPECT_EQ(failed.received, 4);
    // Unlike a row refused for its content, one that could not be stored is not counted, so the
    // message gives 1 and not 2.
    EXPECT_EQ(failed.message, kNotAll + QStringLiteral("1 of 4"));
    EXPECT_EQ(rows(501), 1);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(marker());
    const QStringList boxes = m_prompter.texts(QStringLiteral("message"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral(
        "Error in ImportTheXML, message was: \rTime record 502 could not be stored: ")))
        << boxes[0].toStdString();

    // Left in place, the hook would block growth again at the first progress step of the next
    // import.
    m_prompter.onProgress = {};
    allowGrowth(m_zelk->ZelkWin(), QStringLiteral("TIME"));
    const TimeImportResult rest = import(text);
    EXPECT_TRUE(rest.success) << rest.message.toStdString();
    for (int reference = 501; reference <= 504; ++reference)
        EXPECT_EQ(rows(reference), 1) << reference;
}

// A batch that cannot be stored loses its own rows and no others: what was stored before
// stays, the count and the run's log tell exactly what is in TIME, and the next import
// brings the rest, each record once.
TEST_P(TimeDownloadOnEveryBackend, ABatchThatCannotBeStoredLosesOnlyItsOwnRows) {
    // Record 503 breaks a deferred foreign key: the commit of its batch fails.
    breakCommitsWhen(m_zelk->ZelkWin(), QStringLiteral("TIME"),
                     QStringLiteral("NEW.ExtReference = 503"));
    const QString text = download(records(501, 5));

    const TimeImportResult failed = import(text);
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.stopped);
    // The first record was stored before the progress display; 503's batch is gone.
    EXPECT_GE(failed.processed, 1);
    // The range leaves open where a batch begins. If 502 shares the batch with 503 it is lost with
    // it and the count is 1; if it was committed before, the count is 2.
    EXPECT_LT(failed.processed, 3);
    EXPECT_EQ(failed.message, kNotAll + QStringLiteral("%1 of 5").arg(failed.processed));
    EXPECT_EQ(rows(), failed.processed);
    EXPECT_EQ(rows(503), 0);
    // Entries reach the log only for rows whose batch was committed; otherwise the log would
    // report rows that had been rolled back.
    EXPECT_EQ(loggedTransactions(), failed.processed);
    EXPECT_TRUE(marker());
    const QStringList boxes = m_prompter.texts(QStringLiteral("message"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Error in ImportTheXML, message was: \r")))
        << boxes[0].toStdString();
    // Both databases name the broken constraint in their message but spell it in different case.
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("FOREIGN KEY"), Qt::CaseInsensitive))
        << boxes[0].toStdString();

    mendCommits(m_zelk->ZelkWin(), QStringLiteral("TIME"));
    const TimeImportResult rest = import(text);
    EXPECT_TRUE(rest.success) << rest.message.toStdString();
    for (int reference = 501; reference <= 505; ++reference)
        EXPECT_EQ(rows(reference), 1) << reference;
}

namespace {
// One course of two imports of the same two records, with or without a clean run between them. The
// row counts afterwards show whether duplicates were looked for.
struct MarkerCase {
    const char* label;
    bool rowBefore;        // TIME already holds a row of reference 501
    bool markerAtStart;    // BadSync.txt exists before the first import
    bool markerRemains;    // the run between the imports did not finish cleanly
    int rows501, rows502;  // after both imports
};

// Found by the test framework through the type's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.label;
}

class TimeDownloadMarkerTest : public CasesOnEveryBackend<MarkerCase> {};
}  // namespace

TEST_P(TimeDownloadMarkerTest, TheMarkerTurnsDuplicateCheckingOn) {
    const MarkerCase& c = testCase();
    // This row stands for one left by an earlier run. The external reference is what ties it to
    // the downloaded record 501.
    if (c.rowBefore)
        insertRow(m_zelk->ZelkWin(), QStringLiteral("TIME"),
                  {{"ReferenceNumber", 1}, {"ExtReference", 501}, {"EmpID", "E2"}});
    if (c.markerAtStart)
        createBadSyncMarker(home(), m_zelk->state().firmId);
    const QString text = download(records(501, 2));

    const TimeImportResult first = import(text);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.processed, 2);
    EXPECT_TRUE(marker());  // made before the first row when missing
    // Deleting the marker plays the part of a run that finished cleanly; the next import then no
    // longer looks for duplicates.
    if (!c.markerRemains) {
        ASSERT_TRUE(deleteBadSyncMarker(home(), m_zelk->state().firmId));
    }

    const TimeImportResult second = import(text);
    EXPECT_TRUE(second.success);
    // Skipped records count as processed, so the number is 2 whether or not rows were added.
    EXPECT_EQ(second.processed, 2);
    EXPECT_EQ(second.received, 2);
    EXPECT_TRUE(marker());

    // With a row before and no marker, the first import makes two rows of 501 and one of 502. The
    // marker is then deleted, so the second adds one of each: 3 and 2. The log holds 3 + 2 - 1 = 4
    // transactions, as the row inserted by the test was never logged.
    EXPECT_EQ(rows(501), c.rows501);
    EXPECT_EQ(rows(502), c.rows502);
    // A skipped record is not logged either.
    EXPECT_EQ(loggedTransactions(), c.rows501 + c.rows502 - (c.rowBefore ? 1 : 0));
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    TimeDownload, TimeDownloadMarkerTest,
    onEveryBackend(MarkerCase{"clean run between: imported again", false, false, false, 2, 2},
                   MarkerCase{"unfinished run between: nothing twice", false, false, true, 1, 1},
                   MarkerCase{"marker from a crash: row already there", true, true, true, 1, 1},
                   MarkerCase{"no marker: no checking", true, false, false, 3, 2}),
    caseOnBackend<MarkerCase>);

namespace {
struct FailureCase {
    const char* label;
    // A function and not a string, because the address of the secret file is known only once the
    // test has its own directory.
    std::function<QString(const QString& secretUrl)> text;
    bool success;
    int processed, received;
    QString message;  // empty: kNotAll with the numbers
    int rows;
    bool marker;
    QString box;  // the one message box expected, empty for none
    // Opens the module with a program directory that does not exist, so the marker cannot be
    // written.
    bool programDirectoryMissing = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

class TimeDownloadFailureTest : public CasesOnEveryBackend<FailureCase> {};
}  // namespace

TEST_P(TimeDownloadFailureTest, ReportsWhatWasImported) {
    const FailureCase& c = testCase();
    // This file is the target of the external entity case. Its text must not turn up in any
    // imported row, which the last query checks for every case.
    const QString secretPath = root() + QStringLiteral("secret.txt");
    writeFile(secretPath, "TOP-SECRET-CONTENT");
    if (c.programDirectoryMissing)
        m_zelk = openModule(root() + QStringLiteral("missing"));

    const TimeImportResult result = import(c.text(QUrl::fromLocalFile(secretPath).toString()));
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.processed, c.processed);
    EXPECT_EQ(result.received, c.received);
    // A failing case without a message of its own expects the general text with its counts, such
    // as "2 of 5". For a successful case an empty message really means none.
    const QString message =
        c.message.isEmpty() && !c.success
            ? kNotAll + QStringLiteral("%1 of %2").arg(c.processed).arg(c.received)
            : c.message;
    EXPECT_EQ(result.message, message);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(marker(), c.marker);
    const QStringList boxes = m_prompter.texts(QStringLiteral("message"));
    if (c.box.isEmpty()) {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    } else {
        ASSERT_EQ(boxes.size(), 1);
        // Only the beginning is compared, as the rest may come from the system or the database.
        EXPECT_TRUE(boxes[0].startsWith(c.box)) << boxes[0].toStdString();
        EXPECT_EQ(m_prompter.shown.last().caption, QStringLiteral("Error"));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE Notes LIKE '%SECRET%' "
                                    "OR Description LIKE '%SECRET%'"))
                  .toInt(),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    TimeDownload, TimeDownloadFailureTest,
    onEveryBackend(
        FailureCase{"empty", [](auto&) { return QString(); }, false, 0, 0,
                    QStringLiteral("Error: No response string found from download."), 0, false,
                    QStringLiteral("Error: Could not find the end of the DTD")},
        FailureCase{"four characters", [](auto&) { return QStringLiteral("<a/>"); }, false, 0, 0,
                    QStringLiteral("Error: No response string found from download."), 0, false,
                    QStringLiteral("Error: Could not find the end of the DTD")},
        FailureCase{"external entity",
                    [](const QString& url) {
                        // The entity names the secret file and the note refers to it. The text is
                        // rejected as malformed before any record is counted, so no marker is made
                        // either.
                        return QStringLiteral(
                                   "<!DOCTYPE times [<!ENTITY xxe SYSTEM \"%1\">]>\r\n<times>\r\n")
                                   .arg(url) +
                               record(501, {{"notes", "&xxe;"}}) + QStringLiteral("\r\n</times>");
                    },
                    false,
                    0,
                    0,
                    kMalformed,
                    0,
                    false,
                    {}},
        FailureCase{
            "no records", [](auto&) { return download({}); }, true, 0, 0, QString(), 0, true, {}},
        FailureCase{"bad date in record 3 of 5",
                    [](auto&) {
                        // 30 February has the right form but is no date. Records 1 and 2 stay
                        // stored, 4 and 5 are never reached, and all 5 count as received.
                        QStringList list = records(501, 5);
                        list[2] = record(503, {{"trandate", "'02/30/2026'"}});
                        return download(list);
                    },
                    false, 2, 5, QString(), 2, true,
                    QStringLiteral(
                        "Error in ImportTheXML, message was: \r'02/30/2026' is not a valid date")},
        FailureCase{
            "last record lacks an element",
            [](auto&) {
                // The message counts the record by its position, 3, and not by its reference, 503.
                // The two complete records before it are kept.
                return download({record(501), record(502), record(503, {{"hours", std::nullopt}})});
            },
            false, 2, 3, QString(), 2, true,
            QStringLiteral(
                "Error in ImportTheXML, message was: \rTime record 3 has no hours element.")},
        FailureCase{"marker cannot be written", [](auto&) { return download(records(501, 2)); },
                    false, 0, 2, QString(), 0, false,
                    QStringLiteral("Error in ImportTheXML, message was: \r"), true}),
    caseOnBackend<FailureCase>);
