/*
 * Checks which rows an export picks from a firm's database, on SQLite and, for most suites, on
 * Postgres too. The fixture creates a dictionary, connects to it and records two firms in a
 * settings store. A test then inserts rows, stores criteria with apply() and builds an
 * ExportSelection, whose queries exported() runs and turns into sorted key texts. Because the SQL
 * really runs, the expectations cover both its text and how the backend compares values. The order
 * in which the fixture records the firms matters, since the selection is given our firm's position
 * as well as its key.
 */
#include "sync/exportselection.h"

#include "datalayer/dberror.h"
#include "lwfixture.h"
#include "settings/datetext.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QSqlQuery>
#include <memory>
#include <tuple>
#include <utility>

namespace orva::sync {
namespace {

using orva::test::connectAsDictionaryUser;
using orva::test::insertRow;
using enum FirmSection;

// The keys serve as lookup texts in the settings store. The data of our firm lies in dataDir(),
// not below this path.
const QString kFirmKey = QStringLiteral("/srv/firms/ledger/");
const QString kOtherFirmKey = QStringLiteral("/srv/firms/other/");
const QString kFirmId = QStringLiteral("FIRM1");
// Our firm is the second one recorded, so reading another firm's entry shows.
constexpr int kFirmPosition = 1;

using Settings = QList<std::pair<FirmSection, QString>>;

// The serial the run writes for a run that started on 06/15/2024 at 09:00.
QString lastRunJune15() {
    // Going through toSerial and serialToText keeps the marker in the stored form. A plain date
    // such as "06/15/2024" is not readable as a marker, as the client cases show.
    return serialToText(toSerial(QDateTime(QDate(2024, 6, 15), QTime(9, 0))));
}

lw::FirmOptions firmOptions(bool projectsInUse, bool tasksInUse) {
    // All options start switched off; byte 1 then carries the projects switch and byte 2 the tasks
    // switch.
    QByteArray bytes(lw::FirmOptions::kSize, '\0');
    bytes[1] = projectsInUse ? 1 : 0;
    bytes[2] = tasksInUse ? 1 : 0;
    return lw::FirmOptions::fromBytes(bytes);
}

// The key columns that identify an exported row in the expectations.
QStringList keyColumns(const QString& table) {
    static const QHash<QString, QStringList> keys{
        {QStringLiteral("client"), {QStringLiteral("clientid"), QStringLiteral("engagement")}},
        {QStringLiteral("contact"), {QStringLiteral("referencenumber")}},
        {QStringLiteral("firm"), {QStringLiteral("firmid")}},
        {QStringLiteral("group"), {QStringLiteral("groupid")}},
        {QStringLiteral("periods"), {QStringLiteral("periodnum")}},
        {QStringLiteral("project"),
         {QStringLiteral("clientid"), QStringLiteral("engagement"), QStringLiteral("project")}},
        {QStringLiteral("staff"), {QStringLiteral("empid")}},
        {QStringLiteral("task"),
         {QStringLiteral("clientid"), QStringLiteral("engagement"), QStringLiteral("project"),
          QStringLiteral("taskid")}},
        {QStringLiteral("workcode"), {QStringLiteral("workcode")}},
    };
    // An unknown table gives an empty list, and its rows would then all read as empty texts. A new
    // export table therefore needs its key columns listed here.
    return keys.value(table);
}

// A null pointer becomes a null variant, which row() leaves out; this is how the helpers below
// leave a column unset.
QVariant text(const char* value) {
    return value ? QVariant(QString::fromLatin1(value)) : QVariant();
}

QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> values) {
    QVariantMap map;
    // Null values are dropped, so the insert does not name the column at all. An empty text is not
    // null here and would be written.
    for (const auto& [column, value] : values)
        if (!value.isNull())
            map.insert(QString::fromLatin1(column), value);
    return map;
}

// Holds the firm's connection, its settings and the warnings reported so far. Derived fixtures
// choose the backend by overriding backend(), and may add rows in their own SetUp after calling
// this one.
class ExportSelectionTest : public orva::test::IsolatedTest {
protected:
    void SetUp() override {
        // This has to come first, because dataDir() and home() lie below the temporary directory
        // that it checks and fills.
        IsolatedTest::SetUp();
        // backend() is virtual and is asked here, not in a constructor, so the override of a
        // parameterised fixture takes effect. SQLite runs do not ask for the cluster.
        if (backend() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        QString error;
        ASSERT_TRUE(orva::test::createDictionaryOn(backend(), dataDir(), lw::ledgerwellTables(),
                                                   lw::defaultUserProperty(), &error))
            << error.toStdString();
        connectAsDictionaryUser(m_db, dataDir());
        // The store lives in this test's own home directory, so entries from one test cannot reach
        // another.
        m_settings =
            std::make_unique<FirmSettingsStore>(home(), QByteArray("Amber otter paddles 9"));
        // The two logins must stay in this order: the other firm takes position 0 and ours
        // position 1, which is what kFirmPosition says.
        m_settings->RecordFirmLogin({kOtherFirmKey, QStringLiteral("Other"), kOtherFirmKey,
                                     QStringLiteral("ADMIN"), QString()});
        m_settings->RecordFirmLogin(
            {kFirmKey, QStringLiteral("Ledger"), dataDir(), QStringLiteral("ADMIN"), QString()});
        // This row supplies the local refresh flag. Tests that set the server flag to "5"
        // therefore mean "unchanged", and another value asks for a full client export.
        add(QStringLiteral("FIRM"), row({{"FirmID", kFirmId}, {"ClientRefreshFlag", "5"}}));
    }

    // The backend the firm lives on; SQLite unless the test runs on each.
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    QString dataDir() const { return root() + QStringLiteral("data/"); }

    // Builds a selection for our firm on the fixture's connection or on the one passed in. The
    // warning callback captures the fixture, so the selection must not outlive the test.
    std::unique_ptr<ExportSelection> selection(bool projectsInUse = true, bool tasksInUse = true,
                                               lw::TmdnConnection* db = nullptr) {
        return std::make_unique<ExportSelection>(
            db ? *db : m_db, *m_settings, kFirmKey, kFirmPosition,
            firmOptions(projectsInUse, tasksInUse), kFirmId,
            [this](const QString& text) { m_warnings << text; });
    }

    void apply(const Settings& settings) {
        // Entries are stored in list order, so a later one for the same section wins.
        // EmployeeFilterInactive relies on this: it appends FALSE after the TRUE that
        // employeeList() has put in.
        for (const auto& [section, value] : settings)
            m_settings->SetFirmEntry(kFirmKey, value, section);
    }

    void add(const QString& table, const QVariantMap& values) { insertRow(m_db, table, values); }

    // Columns passed as nullptr stay unset. A project without a Completed value counts as open, as
    // P2 and P4 in kOpenProjects show.
    void addProject(const char* client, const char* engagement, const char* project,
                    const char* inCharge, const char* teamLeader = nullptr,
                    const char* completed = nullptr) {
        add(QStringLiteral("PROJECT"), row({{"ClientID", text(client)},
                                            {"Engagement", text(engagement)},
                                            {"Project", text(project)},
                                            {"InCharge", text(inCharge)},
                                            {"TeamLeader", text(teamLeader)},
                                            {"Completed", text(completed)}}));
    }
    // A task may have no employee; it is still exported when no employee filter applies.
    void addTask(const char* client, const char* engagement, const char* project, const char* task,
                 const char* emp) {
        add(QStringLiteral("TASK"), row({{"ClientID", text(client)},
                                         {"Engagement", text(engagement)},
                                         {"Project", text(project)},
                                         {"TaskID", text(task)},
                                         {"EmpID", text(emp)}}));
    }

    // The exported rows of a table as "key/key/..." texts, sorted, duplicates kept.
    QStringList exported(ExportSelection& sel, const QString& table) {
        // Takes the same two steps for every table: build the selection, then open it on the
        // connection, so an SQL error surfaces here.
        lw::TmdnQuery query;
        sel.OpenExportQuery(sel.BuildSelection(table), query);
        QStringList rows;
        // The opened query already stands on its first row, so there is no next() before the loop.
        // An empty result is at eof from the start.
        for (; !query.eof(); query.next()) {
            QStringList key;
            for (const QString& column : keyColumns(table)) key << query.value(column).toString();
            rows << key.join(u'/');
        }
        // Sorting makes the expectations independent of the order in which a backend returns rows.
        // Duplicates stay visible, so a join that returned P1 once per matching task would fail
        // the test.
        rows.sort();
        return rows;
    }

    lw::TmdnConnection m_db;
    std::unique_ptr<FirmSettingsStore> m_settings;
    QStringList m_warnings;
};

// Runs its tests once per backend. The parameter is already set when SetUp runs, so the whole
// fixture is built on the chosen backend.
class ExportOnEveryBackend : public ExportSelectionTest,
                             public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
};

ORVA_ON_EVERY_BACKEND(ExportOnEveryBackend);

// A table of cases, each run on each backend.
template <typename Base, typename Case>
class CasesOnEveryBackend : public Base,
                            public ::testing::WithParamInterface<std::tuple<lw::Backend, Case>> {
protected:
    // The base class depends on a template parameter, so GetParam is found only through this->.
    lw::Backend backend() const override { return std::get<0>(this->GetParam()); }
    const Case& testCase() const { return std::get<1>(this->GetParam()); }
};

template <typename Case>
std::string caseOnBackend(const ::testing::TestParamInfo<std::tuple<lw::Backend, Case>>& info) {
    // Gives names such as "MarkerNew_Postgres". GoogleTest needs them unique within a suite and
    // made of letters, digits and underscores, so case names must keep to that.
    return std::string(std::get<1>(info.param).name) + '_' +
           (std::get<0>(info.param) == lw::Backend::Postgres ? "Postgres" : "Sqlite");
}

template <typename... Cases>
auto onEveryBackend(Cases... cases) {
    // Pairs both backends with each case, so three cases make six tests. The backend comes first
    // in the tuple, and the accessors above depend on that order.
    return ::testing::Combine(::testing::Values(lw::Backend::Sqlite, lw::Backend::Postgres),
                              ::testing::Values(cases...));
}

// ---------------------------------------------------------------------------------------

struct NormaliseCase {
    const char* input;
    // No value means that the input stands for NULL. That differs from an empty text, which is a
    // value.
    std::optional<QString> expected;
};

TEST(ExportNormalise, ValuesAsTheDatabaseComparesThem) {
    // A run of apostrophes counts as one, and an enclosing pair is dropped: ''O''Brien'' reads as
    // 'O'Brien' and then as O'Brien. A lone opening apostrophe, as in 'a, stays. What is left is
    // compared with NULL in any letter case, but only as a whole word, so "NULLABLE" and
    // "Annulled" remain texts. Input made of nothing but apostrophes and blanks means NULL, while
    // truly empty input stays an empty text.
    const NormaliseCase cases[] = {
        {"B01", QStringLiteral("B01")},
        {"  B01 ", QStringLiteral("B01")},
        {"'B01'", QStringLiteral("B01")},
        {" ' B01 ' ", QStringLiteral("B01")},
        {"O''Brien", QStringLiteral("O'Brien")},
        {"O'''Brien", QStringLiteral("O'Brien")},
        {"''O''Brien''", QStringLiteral("O'Brien")},
        {"'a", QStringLiteral("'a")},
        {"x' OR '1'='1", QStringLiteral("x' OR '1'='1")},
        {"NULLABLE", QStringLiteral("NULLABLE")},
        {"Annulled", QStringLiteral("Annulled")},
        {"", QString()},
        {"NULL", std::nullopt},
        {" null ", std::nullopt},
        {"'NULL'", std::nullopt},
        {"'Null'", std::nullopt},
        {"''NULL''", std::nullopt},
        {"''", std::nullopt},
        {"''''", std::nullopt},
        {"'", std::nullopt},
        {"' '", std::nullopt},
    };
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<QString> got = normaliseSelectionValue(QString::fromLatin1(c.input));
        // This must stop the test on a mismatch, because the comparison below reads both optionals
        // and one of them would be empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // Qt treats a null and an empty QString as equal, so the row for empty input does not
            // tell the two apart.
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Client action and client rows.

struct ClientCase {
    // The name becomes part of the test name, and the clients are written as the sorted
    // "clientid/engagement" texts that exported() returns.
    const char* name;
    Settings settings;
    QString serverFlag;
    const char* action;
    QStringList clients;
};

// Without this GoogleTest would print the raw bytes of the struct in test lists and failures. It
// has to sit in the namespace of the type to be found; the same holds for the other case types
// below.
void PrintTo(const ClientCase& c, std::ostream* os) {
    *os << c.name;
}

// D1 is missing because it has a dropped date; it comes in only with IDIncDroppedClients.
const QStringList kAllClients{"C1/E1", "C2/E1", "C3/E1", "C4/E1"};
// LastUpdate on or after 06/12/2024 00:00, three days before the last run's start.
const QStringList kChangedClients{"C2/E1", "C3/E1"};

class ExportClientTest : public CasesOnEveryBackend<ExportSelectionTest, ClientCase> {
protected:
    void SetUp() override {
        ExportSelectionTest::SetUp();
        // Leaving out the last argument writes no DroppedDate, which makes the client a current
        // one.
        const auto client = [this](const char* id, const QVariant& lastUpdate,
                                   const QVariant& dropped = {}) {
            add(QStringLiteral("CLIENT"), row({{"ClientID", id},
                                               {"Engagement", "E1"},
                                               {"LastUpdate", lastUpdate},
                                               {"DroppedDate", dropped}}));
        };
        // C1 lies one millisecond before the limit and C2 exactly on it, so together they prove
        // that the limit itself is included. They also show that it falls on midnight, although
        // the last run started at 09:00.
        client("C1", QDateTime(QDate(2024, 6, 11), QTime(23, 59, 59, 999)));
        client("C2", QDateTime(QDate(2024, 6, 12), QTime(0, 0)));
        client("C3", QDateTime(QDate(2024, 6, 20), QTime(10, 0)));
        // Without a LastUpdate the client cannot pass a date limit, so it goes out only in a full
        // export.
        client("C4", QVariant());
        // D1 was changed after the limit, so it is the dropped date, not the age, that keeps it
        // out.
        client("D1", QDateTime(QDate(2024, 6, 20), QTime(10, 0)), QDate(2024, 1, 31));
    }
};

TEST_P(ExportClientTest, ClientActionAndRows) {
    const ClientCase& c = testCase();
    apply(c.settings);
    auto sel = selection();
    // The server's flag has to be known before the client query is built, since a difference from
    // the local flag turns an incremental export into a full one.
    sel->setServerRefreshFlag(c.serverFlag);
    EXPECT_EQ(sel->ReadLocalRefreshFlag(), QStringLiteral("5"));
    EXPECT_EQ(exported(*sel, QStringLiteral("client")), c.clients);
    EXPECT_EQ(sel->clientAction(), QString::fromLatin1(c.action));
}

// The action is "add" only when the marker is a readable serial, the override is not true and the
// server's flag equals the local "5". Every other case here gives "NEW" and sends clients of any
// date. The incremental limit is counted back from the marker: 06/15 less three days gives 06/12,
// which keeps C2 and C3 and leaves out C1 and the undated C4. A missing server flag counts as a
// change, and an unreadable or empty marker falls back to sending everything.
INSTANTIATE_TEST_SUITE_P(
    ExportClients, ExportClientTest,
    onEveryBackend(
        ClientCase{"MarkerNew", {{IDLastSynch, "NEW"}}, "5", "NEW", kAllClients},
        ClientCase{"IncrementalFromThreeDaysBeforeTheLastRun",
                   {{IDLastSynch, lastRunJune15()}},
                   "5",
                   "add",
                   kChangedClients},
        ClientCase{"MarkerTrimmedAndUpperCased", {{IDLastSynch, " new "}}, "5", "NEW", kAllClients},
        ClientCase{"OverrideForcesFullRefresh",
                   {{IDLastSynch, lastRunJune15()}, {IDCltActionOverride, "True"}},
                   "5",
                   "NEW",
                   kAllClients},
        ClientCase{"OverrideOff",
                   {{IDLastSynch, lastRunJune15()}, {IDCltActionOverride, "FALSE"}},
                   "5",
                   "add",
                   kChangedClients},
        ClientCase{"ServerFlagChanged", {{IDLastSynch, lastRunJune15()}}, "6", "NEW", kAllClients},
        ClientCase{"ServerFlagMissing", {{IDLastSynch, lastRunJune15()}}, "", "NEW", kAllClients},
        ClientCase{
            "UnreadableMarkerSendsAll", {{IDLastSynch, "06/15/2024"}}, "5", "NEW", kAllClients},
        ClientCase{"EmptyMarkerSendsAll", {{IDLastSynch, ""}}, "5", "NEW", kAllClients},
        ClientCase{"DroppedIncluded",
                   {{IDLastSynch, "NEW"}, {IDIncDroppedClients, "true"}},
                   "5",
                   "NEW",
                   {"C1/E1", "C2/E1", "C3/E1", "C4/E1", "D1/E1"}}),
    caseOnBackend<ClientCase>);

TEST_P(ExportOnEveryBackend, LastSyncMarkerIsReadAtTheFirmsPosition) {
    // The other firm holds an incremental marker. If its entry were read, the action would be
    // "add" and C1, which has no LastUpdate, would not be exported, so both checks would fail.
    m_settings->SetFirmEntry(kOtherFirmKey, lastRunJune15(), IDLastSynch);
    apply({{IDLastSynch, QStringLiteral("NEW")}});
    add(QStringLiteral("CLIENT"), row({{"ClientID", "C1"}, {"Engagement", "E1"}}));
    auto sel = selection();
    sel->setServerRefreshFlag(QStringLiteral("5"));
    EXPECT_EQ(exported(*sel, QStringLiteral("client")), QStringList{"C1/E1"});
    EXPECT_EQ(sel->clientAction(), QStringLiteral("NEW"));
}

TEST_P(ExportOnEveryBackend, LocalRefreshFlagIsTheFirmRowsFlag) {
    // A second firm row with another flag shows that the lookup goes by the firm's id and not by
    // whichever row comes first.
    add(QStringLiteral("FIRM"), row({{"FirmID", "FIRM2"}, {"ClientRefreshFlag", "9"}}));
    EXPECT_EQ(selection()->ReadLocalRefreshFlag(), QStringLiteral("5"));
    // No row carries this id, and the flag then reads as empty instead of falling back to another
    // firm's.
    auto unknown = std::make_unique<ExportSelection>(m_db, *m_settings, kFirmKey, kFirmPosition,
                                                     firmOptions(true, true),
                                                     QStringLiteral("FIRM3"), nullptr);
    EXPECT_EQ(unknown->ReadLocalRefreshFlag(), QString());
}

// ---------------------------------------------------------------------------------------
// Contacts follow their clients.

struct ContactCase {
    // The clients are checked beside the contacts because both tables must follow the same client
    // choice; a contact whose client is not sent would have nothing to belong to.
    const char* name;
    Settings settings;
    const char* action;
    QStringList contacts;
    QStringList clients;
};

void PrintTo(const ContactCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportContactTest : public CasesOnEveryBackend<ExportSelectionTest, ContactCase> {};

TEST_P(ExportContactTest, ContactsOfSelectedClientsOnly) {
    const ContactCase& c = testCase();
    // The two clients fail different tests: A1 is current but was last changed before the 06/12
    // limit, while D1 was changed after it but is dropped.
    add(QStringLiteral("CLIENT"), row({{"ClientID", "A1"},
                                       {"Engagement", "E1"},
                                       {"LastUpdate", QDateTime(QDate(2024, 6, 1), QTime(8, 0))}}));
    add(QStringLiteral("CLIENT"),
        row({{"ClientID", "D1"},
             {"Engagement", "E1"},
             {"DroppedDate", QDate(2024, 3, 1)},
             {"LastUpdate", QDateTime(QDate(2024, 6, 20), QTime(8, 0))}}));
    const auto contact = [this](int ref, const char* client, const QVariant& primary) {
        add(QStringLiteral("CONTACT"), row({{"ReferenceNumber", ref},
                                            {"ClientID", client},
                                            {"Engagement", "E1"},
                                            {"PrimaryContact", primary}}));
    };
    contact(1, "A1", true);
    // False is a proper value for PrimaryContact, so this contact goes out whenever D1 does;
    // contact 3 has no value and stays out in all the cases.
    contact(2, "D1", false);
    contact(3, "A1", QVariant());  // no PrimaryContact value
    contact(4, "ZZ", true);        // no such client
    apply(c.settings);

    auto sel = selection();
    sel->setServerRefreshFlag(QStringLiteral("5"));
    // Contacts are exported before clients here, so the action must be right without a client
    // export ahead of it.
    EXPECT_EQ(exported(*sel, QStringLiteral("contact")), c.contacts);
    EXPECT_EQ(sel->clientAction(), QString::fromLatin1(c.action));
    EXPECT_EQ(exported(*sel, QStringLiteral("client")), c.clients);
}

// In the incremental case A1's date of 06/01 lies before the limit, which removes its contact 1 as
// well. D1 passes by date and is let in by the dropped-clients setting, so contact 2 is what
// remains. The contact's own row carries no date in these tests; the client's date decides.
INSTANTIATE_TEST_SUITE_P(
    ExportContacts, ExportContactTest,
    onEveryBackend(
        ContactCase{"DroppedClientsLeftOut", {{IDLastSynch, "NEW"}}, "NEW", {"1"}, {"A1/E1"}},
        ContactCase{"DroppedClientsIncluded",
                    {{IDLastSynch, "NEW"}, {IDIncDroppedClients, "TRUE"}},
                    "NEW",
                    {"1", "2"},
                    {"A1/E1", "D1/E1"}},
        ContactCase{"IncrementalFollowsTheClientDate",
                    {{IDLastSynch, lastRunJune15()}, {IDIncDroppedClients, "TRUE"}},
                    "add",
                    {"2"},
                    {"D1/E1"}}),
    caseOnBackend<ContactCase>);

// ---------------------------------------------------------------------------------------
// Projects and tasks under the stored criteria.

class ExportProjectData : public ExportSelectionTest {
protected:
    void SetUp() override {
        ExportSelectionTest::SetUp();
        // P1 can be reached by three roads: A01 is in charge, B01 leads the team, and D01 and D02
        // work on its tasks. The employee cases use each of them in turn.
        addProject("C1", "E1", "P1", "A01", "B01", "F");
        addProject("C1", "E1", "P2", "B02", "C01");
        // The one closed project. It tests that closed projects stay out unless
        // IDIncClosedProjects is set, even when a filter matches them.
        addProject("C2", "E1", "P3", "C02", nullptr, "T");
        // The code "A" is exactly the lower end of the ranges starting at "A", so it shows that
        // the ends are included.
        addProject("C3", "E1", "P4", "A");
        // Templates are marked by the client in P5 and by the engagement in P6. Both have A01 in
        // charge, so an employee filter on A01 would bring them in if they were not excluded
        // separately.
        addProject("TEMPLATE", "E1", "P5", "A01");
        addProject("C4", "TEMPL", "P6", "A01");
        addProject("C5", "E1", "P7", "Z99");
        addProject("C6", "E1", "P7", "Q01");  // same project code, another client
        // The apostrophe would break a query that pasted the value into its text, and "001" sorts
        // before the letters, outside a range that starts at "A".
        addProject("O'Brien", "E1", "P8", "001");
        addTask("C1", "E1", "P1", "T1", "D01");
        addTask("C1", "E1", "P1", "T2", "D02");
        // A task without an employee must still be listed when its project qualifies.
        addTask("C1", "E1", "P2", "T1", nullptr);
        addTask("C2", "E1", "P3", "T1", "D01");
        addTask("C5", "E1", "P7", "T1", "X01");
        // P7 exists for both C5 and C6 with different people, which lets the task cases tell a
        // match by project code from a match by the full key.
        addTask("C6", "E1", "P7", "T1", "Q02");
        addTask("TEMPLATE", "E1", "P5", "T1", "A01");
        addTask("C4", "TEMPL", "P6", "T1", "A01");
        addTask("C9", "E1", "P9", "T1", "D01");  // no project
    }
};

// Shared by the project and the task suites; the two switches go into the firm options, and the
// expected keys have three parts for projects and four for tasks.
struct SelectionCase {
    const char* name;
    Settings settings;
    bool projectsInUse;
    bool tasksInUse;
    QStringList expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns the employee filter on in list mode. The list is one comma-separated text, passed on as it
// is, so the cases can put blanks, quotes and NULL in it.
Settings employeeList(const QString& list) {
    return {{IDProjForSelEmpActive, "TRUE"},
            {IDProjForSelEmpUseList, "TRUE"},
            {IDProjForSelEmpList, list}};
}
// Turns list mode off explicitly. An end given as an empty or blank text leaves that side of the
// range open.
Settings employeeRange(const QString& lo, const QString& hi) {
    return {{IDProjForSelEmpActive, "TRUE"},
            {IDProjForSelEmpUseList, "FALSE"},
            {IDProjForSelEmpRng1, lo},
            {IDProjForSelEmpRng2, hi}};
}
Settings clientList(const QString& list) {
    return {{IDProjForSelCltActive, "TRUE"},
            {IDProjForSelCltUseList, "TRUE"},
            {IDProjForSelCltList, list}};
}

// P3 is closed, and P5 and P6 are templates; the other six projects remain.
const QStringList kOpenProjects{"C1/E1/P1", "C1/E1/P2", "C3/E1/P4",
                                "C5/E1/P7", "C6/E1/P7", "O'Brien/E1/P8"};

class ExportProjectTest : public CasesOnEveryBackend<ExportProjectData, SelectionCase> {};

TEST_P(ExportProjectTest, SelectedProjects) {
    const SelectionCase& c = testCase();
    apply(c.settings);
    auto sel = selection(c.projectsInUse, c.tasksInUse);
    EXPECT_EQ(exported(*sel, QStringLiteral("project")), c.expected);
    // The count must agree with the rows actually exported, under the same criteria and switches.
    EXPECT_EQ(sel->CountSelectedProjects(), c.expected.size());
}

// Range ends are compared as texts: from "A" to "B" keeps A01 and A, but B02 sorts after "B". NULL
// matches nothing, so it empties the result when alone, yet "NULL, C01" still finds P2 through its
// team leader C01. D02 appears only on a task of P1, so with tasks out of use nobody matches. The
// client range C2 to C3 leaves just P4, because C2's project is closed. Filters of different kinds
// must all hold: client C1 alone would also keep P1, and adding C01 leaves P2.
INSTANTIATE_TEST_SUITE_P(
    ExportProjects, ExportProjectTest,
    onEveryBackend(
        SelectionCase{"NoCriteria", {}, true, true, kOpenProjects},
        SelectionCase{"ClosedIncluded",
                      {{IDIncClosedProjects, "TRUE"}},
                      true,
                      true,
                      {"C1/E1/P1", "C1/E1/P2", "C2/E1/P3", "C3/E1/P4", "C5/E1/P7", "C6/E1/P7",
                       "O'Brien/E1/P8"}},
        SelectionCase{"EmployeeListInChargeNotTemplates",
                      {{IDProjForSelEmpActive, "true"},
                       {IDProjForSelEmpUseList, "true"},
                       {IDProjForSelEmpList, "A01"}},
                      true,
                      true,
                      {"C1/E1/P1"}},
        SelectionCase{"EmployeeListEmptyFiltersNothing", employeeList(""), true, true,
                      kOpenProjects},
        SelectionCase{"EmployeeListOfBlanksFiltersNothing", employeeList(" , ,"), true, true,
                      kOpenProjects},
        SelectionCase{"EmployeeListQuotedEntry", employeeList("'B01'"), true, true, {"C1/E1/P1"}},
        SelectionCase{"EmployeeListNullSelectsNothing", employeeList("NULL"), true, true, {}},
        SelectionCase{
            "EmployeeListNullBesideAnEntry", employeeList("NULL, C01"), true, true, {"C1/E1/P2"}},
        SelectionCase{
            "EmployeeListSqlTextIsALiteral", employeeList("x' OR '1'='1"), true, true, {}},
        SelectionCase{"EmployeeRangeLowOnly",
                      employeeRange("A", ""),
                      true,
                      true,
                      {"C1/E1/P1", "C1/E1/P2", "C3/E1/P4", "C5/E1/P7", "C6/E1/P7"}},
        SelectionCase{
            "EmployeeRangeBothEnds", employeeRange("A", "B"), true, true, {"C1/E1/P1", "C3/E1/P4"}},
        SelectionCase{"EmployeeRangeHighOnly",
                      employeeRange("", "A01"),
                      true,
                      true,
                      {"C1/E1/P1", "C3/E1/P4", "O'Brien/E1/P8"}},
        SelectionCase{"EmployeeRangeBlankFiltersNothing", employeeRange(" ", ""), true, true,
                      kOpenProjects},
        SelectionCase{
            "EmployeeRangeNullEndSelectsNothing", employeeRange("NULL", ""), true, true, {}},
        SelectionCase{"EmployeeRangeUsedWhenListIsOff",
                      employeeRange("Z", "") + Settings{{IDProjForSelEmpList, "A01"}},
                      true,
                      true,
                      {"C5/E1/P7"}},
        SelectionCase{"EmployeeFilterInactive",
                      employeeList("A01") + Settings{{IDProjForSelEmpActive, "FALSE"}}, true, true,
                      kOpenProjects},
        SelectionCase{
            "EmployeeOnATaskWhenTasksInUse", employeeList("D02"), true, true, {"C1/E1/P1"}},
        SelectionCase{"EmployeeOnATaskIgnoredWithoutTasks", employeeList("D02"), true, false, {}},
        SelectionCase{
            "ClientList", clientList("C1, C3"), true, true, {"C1/E1/P1", "C1/E1/P2", "C3/E1/P4"}},
        SelectionCase{
            "ClientListDoubledApostrophes", clientList("O''Brien"), true, true, {"O'Brien/E1/P8"}},
        SelectionCase{"ClientRange",
                      {{IDProjForSelCltActive, "TRUE"},
                       {IDProjForSelCltRng1, "C2"},
                       {IDProjForSelCltRng2, "C3"}},
                      true,
                      true,
                      {"C3/E1/P4"}},
        SelectionCase{
            "ProjectList",
            {{IDSelProjActive, "TRUE"}, {IDSelProjUseList, "TRUE"}, {IDSelProjList, "P4,P7"}},
            true,
            true,
            {"C3/E1/P4", "C5/E1/P7", "C6/E1/P7"}},
        SelectionCase{
            "FiltersCombine", clientList("C1") + employeeList("C01"), true, true, {"C1/E1/P2"}}),
    caseOnBackend<SelectionCase>);

// The tasks of the closed P3, of both templates and of the project-less P9 are missing. P4 and P8
// have no tasks to show.
const QStringList kOpenTasks{"C1/E1/P1/T1", "C1/E1/P1/T2", "C1/E1/P2/T1", "C5/E1/P7/T1",
                             "C6/E1/P7/T1"};

class ExportTaskTest : public CasesOnEveryBackend<ExportProjectData, SelectionCase> {};

TEST_P(ExportTaskTest, SelectedTasks) {
    const SelectionCase& c = testCase();
    apply(c.settings);
    // The order is the same as for projects: store the criteria first, then build the selection,
    // then run it.
    auto sel = selection(c.projectsInUse, c.tasksInUse);
    EXPECT_EQ(exported(*sel, QStringLiteral("task")), c.expected);
}

// An employee found on a task brings in the tasks of every qualifying project with that project
// code. D01 works on T1 of P1, so T2 comes along although D02 does it. Being in charge does not
// widen: Z99 brings C5's task and not that of C6. Unlike the project query, the task query looks
// at task employees even when tasks are not in use. The other filters still apply after widening:
// X01 works for C5, yet with client C6 chosen only C6's task is left.
INSTANTIATE_TEST_SUITE_P(
    ExportTasks, ExportTaskTest,
    onEveryBackend(
        SelectionCase{"ProjectsNotInUse", {}, false, true, {}},
        SelectionCase{"NoCriteria", {}, true, true, kOpenTasks},
        SelectionCase{"ClosedIncluded",
                      {{IDIncClosedProjects, "TRUE"}},
                      true,
                      true,
                      {"C1/E1/P1/T1", "C1/E1/P1/T2", "C1/E1/P2/T1", "C2/E1/P3/T1", "C5/E1/P7/T1",
                       "C6/E1/P7/T1"}},
        SelectionCase{
            "EmployeeInChargeOfTheProject", employeeList("Z99"), true, true, {"C5/E1/P7/T1"}},
        // X01 works on C5's P7 only; the widening goes by project code, so C6's P7 comes too.
        SelectionCase{"EmployeeWidenedToTheProjectCode",
                      employeeList("X01"),
                      true,
                      true,
                      {"C5/E1/P7/T1", "C6/E1/P7/T1"}},
        SelectionCase{"EmployeeWidenedWithoutTasksInUse",
                      employeeList("X01"),
                      true,
                      false,
                      {"C5/E1/P7/T1", "C6/E1/P7/T1"}},
        SelectionCase{"EmployeeWidenedByRange",
                      employeeRange("X", "X99"),
                      true,
                      true,
                      {"C5/E1/P7/T1", "C6/E1/P7/T1"}},
        // D01 also works on the closed P3 and the project-less P9: neither brings tasks.
        SelectionCase{"WideningKeepsTheProjectCriteria",
                      employeeList("D01"),
                      true,
                      true,
                      {"C1/E1/P1/T1", "C1/E1/P1/T2"}},
        SelectionCase{"WideningKeepsTheClientFilter",
                      employeeList("X01") + clientList("C6"),
                      true,
                      true,
                      {"C6/E1/P7/T1"}},
        SelectionCase{
            "ProjectList",
            {{IDSelProjActive, "TRUE"}, {IDSelProjUseList, "TRUE"}, {IDSelProjList, "P2"}},
            true,
            true,
            {"C1/E1/P2/T1"}}),
    caseOnBackend<SelectionCase>);

// ---------------------------------------------------------------------------------------
// Tables without criteria, and the invalid-row counts.

struct SimpleTableCase {
    const char* table;
    QStringList rows;
    // Counts the table's rows that cannot be exported because a needed value is missing, not the
    // rows that criteria leave out.
    int invalid;
};

TEST_P(ExportOnEveryBackend, RowsWithKeysAndInvalidRowCounts) {
    // The firm table is the exception: a row without an id is still exported, with an empty key,
    // and is not counted as invalid.
    add(QStringLiteral("FIRM"), row({{"FirmName", "no id"}}));
    add(QStringLiteral("CLIENT"), row({{"ClientID", "C1"}, {"Engagement", "E1"}}));
    // A client needs its engagement too, so this row counts as invalid although it has an id.
    add(QStringLiteral("CLIENT"), row({{"ClientID", "C2"}}));
    add(QStringLiteral("CONTACT"), row({{"ReferenceNumber", 1},
                                        {"ClientID", "C1"},
                                        {"Engagement", "E1"},
                                        {"PrimaryContact", true}}));
    add(QStringLiteral("CONTACT"),
        row({{"ReferenceNumber", 2}, {"ClientID", "C1"}, {"Engagement", "E1"}}));
    // Of the four staff rows E1 is exported. E2 is inactive, which leaves it out without making it
    // invalid. E3 lacks the Inactive value and the last row lacks its id, and these make up the
    // count of 2.
    add(QStringLiteral("STAFF"), row({{"Inactive", "F"}, {"EmpID", "E1"}}));
    add(QStringLiteral("STAFF"), row({{"Inactive", "T"}, {"EmpID", "E2"}}));
    add(QStringLiteral("STAFF"), row({{"EmpID", "E3"}}));
    add(QStringLiteral("STAFF"), row({{"Inactive", "F"}}));
    add(QStringLiteral("GROUP"), row({{"GroupID", "G1"}}));
    add(QStringLiteral("GROUP"), row({{"Description", "no id"}}));
    add(QStringLiteral("PERIODS"), row({{"PeriodNum", 1}, {"PeriodDate", QDate(2024, 1, 31)}}));
    add(QStringLiteral("PERIODS"), row({{"PeriodDate", QDate(2024, 2, 29)}}));
    add(QStringLiteral("WORKCODE"), row({{"WorkCode", "W1"}}));
    add(QStringLiteral("WORKCODE"), row({{"WorkCode", "W2"}}));
    add(QStringLiteral("WORKCODE"), row({{"Description", "no code"}}));
    addProject("C1", "E1", "P1", "A01");
    // A project row without its code cannot be identified, so it is counted and not exported; the
    // task without a TaskID below is treated the same way.
    addProject("C1", "E1", nullptr, "A01");
    addTask("C1", "E1", "P1", "T1", "A01");
    addTask("C1", "E1", "P1", nullptr, "A01");
    // A full export is needed here because client C1 has no LastUpdate and an incremental run
    // would leave it out.
    apply({{IDLastSynch, "NEW"}});

    const SimpleTableCase cases[] = {
        {"client", {"C1/E1"}, 1}, {"contact", {"1"}, 1},        {"firm", {"", "FIRM1"}, 0},
        {"group", {"G1"}, 1},     {"periods", {"1"}, 1},        {"project", {"C1/E1/P1"}, 1},
        {"staff", {"E1"}, 2},     {"task", {"C1/E1/P1/T1"}, 1}, {"workcode", {"W1", "W2"}, 1},
    };
    auto sel = selection();
    for (const SimpleTableCase& c : cases) {
        const QString table = QString::fromLatin1(c.table);
        SCOPED_TRACE(c.table);
        // One selection serves the whole loop, so the list is emptied to tie the warnings to one
        // table.
        m_warnings.clear();
        EXPECT_EQ(exported(*sel, table), c.rows);
        EXPECT_EQ(sel->CountInvalidRows(table), c.invalid);
        // The text names the table in upper case. With a count of zero there must be no warning at
        // all, and the comparison also shows that running the export adds none of its own.
        const QStringList warnings =
            c.invalid > 0 ? QStringList{QStringLiteral("%1 record(s) with invalid data in %2")
                                            .arg(c.invalid)
                                            .arg(table.toUpper())}
                          : QStringList{};
        EXPECT_EQ(m_warnings, warnings);
    }
}

TEST_P(ExportOnEveryBackend, ColumnsNameTheirSourceAndLongTextsAreCut) {
    // Ten characters over the limit of 50 that the mail columns are cut to, so the cut is visible.
    const QString email = QString(60, u'e');
    add(QStringLiteral("CLIENT"),
        row({{"ClientID", "C1"}, {"Engagement", "E1"}, {"Email", email}}));
    add(QStringLiteral("CONTACT"), row({{"ReferenceNumber", 1},
                                        {"ClientID", "C1"},
                                        {"Engagement", "E1"},
                                        {"PrimaryContact", true},
                                        {"Email", email}}));
    add(QStringLiteral("STAFF"),
        row({{"Inactive", "F"}, {"EmpID", "E1"}, {"HomeEmail", email}, {"WorkEmail", email}}));
    // The fixture has already inserted the firm's row, so this test changes it instead of adding a
    // second one. The 120 characters exceed that column's limit of 80.
    QSqlQuery update(m_db.database());
    ASSERT_TRUE(update.prepare(QStringLiteral("UPDATE %1 SET MailServerAddress = ?")
                                   .arg(lw::quoteIdentifier(QStringLiteral("FIRM")))));
    update.addBindValue(QString(120, u'm'));
    ASSERT_TRUE(update.exec());
    auto sel = selection();
    for (const QString& table : ExportSelection::exportTables()) {
        SCOPED_TRACE(table.toStdString());
        const ExportQuery q = sel->BuildSelection(table);
        EXPECT_EQ(q.table, table);
        // The source table's definition comes from the open connection, so the columns are checked
        // against what the database really has.
        const lw::TableDef* source = m_db.tableDef(table);
        ASSERT_NE(source, nullptr);
        lw::TmdnQuery query;
        sel->OpenExportQuery(q, query);
        QStringList fields;
        // Lower-casing removes differences in how names are spelled, so that the comparison with
        // the element names is about which columns come and in what order.
        for (const QString& f : query.fieldNames()) fields << f.toLower();
        QStringList elements;
        for (const ExportColumn& column : q.columns) {
            elements << column.element;
            // Each element must name a real column of its source table. A column computed or
            // shortened in the query still has to carry the source's name and type.
            const lw::ColumnDef* def = source->column(column.element);
            ASSERT_NE(def, nullptr) << column.element.toStdString();
            EXPECT_EQ(column.def.name, def->name);
            EXPECT_EQ(column.def.type, def->type);
        }
        // The lists are compared in order, so a field that moved in the SQL without moving in the
        // column list would be caught.
        EXPECT_EQ(fields, elements);
    }
    // Reads straight after opening, without an eof check, so the table needs an exported row. The
    // rows added above and the fixture's firm row provide exactly one for each table asked for.
    const auto firstValue = [&](const QString& table, const QString& column) {
        lw::TmdnQuery query;
        sel->OpenExportQuery(sel->BuildSelection(table), query);
        return query.value(column).toString();
    };
    EXPECT_EQ(firstValue(QStringLiteral("client"), QStringLiteral("email")), email.left(50));
    EXPECT_EQ(firstValue(QStringLiteral("contact"), QStringLiteral("email")), email.left(50));
    EXPECT_EQ(firstValue(QStringLiteral("staff"), QStringLiteral("homeemail")), email.left(50));
    EXPECT_EQ(firstValue(QStringLiteral("staff"), QStringLiteral("workemail")), email.left(50));
    EXPECT_EQ(firstValue(QStringLiteral("firm"), QStringLiteral("mailserveraddress")),
              QString(80, u'm'));
}

// ---------------------------------------------------------------------------------------
// A data directory without a TASK table, and the query error.

TEST_F(ExportSelectionTest, WithoutTaskTableProjectsStillGoOut) {
    // A directory of its own is needed, because the fixture's dictionary already contains TASK.
    const QString dir = root() + QStringLiteral("notask/");
    ASSERT_TRUE(QDir().mkpath(dir));
    QList<lw::TableDef> tables;
    for (const lw::TableDef& t : lw::ledgerwellTables())
        if (t.name != QLatin1String("TASK"))
            tables << t;
    QString error;
    ASSERT_TRUE(
        lw::createDataDictionary(dir, tables, lw::defaultUserProperty(),
                                 {{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")},
                                  {QStringLiteral("LedgerwellUtils"), QStringLiteral("zq")}},
                                 &error))
        << error.toStdString();
    lw::TmdnConnection db;
    connectAsDictionaryUser(db, dir);
    // The row goes in through insertRow, since add() would write to the fixture's own connection.
    insertRow(
        db, QStringLiteral("PROJECT"),
        row({{"ClientID", "C1"}, {"Engagement", "E1"}, {"Project", "P1"}, {"InCharge", "A01"}}));
    // The employee filter is what makes the project query look at tasks when they are in use. With
    // TASK absent it has to do without that part and still find P1 through the person in charge.
    apply(employeeList("A01"));

    // Settings and firm key stay those of the fixture; the connection alone is replaced.
    auto sel = selection(true, true, &db);
    for (const QString& table : ExportSelection::exportTables())
        EXPECT_EQ(sel->tableExists(table), table != QLatin1String("task")) << table.toStdString();
    EXPECT_EQ(exported(*sel, QStringLiteral("project")), QStringList{"C1/E1/P1"});
    // A missing table counts as having no invalid rows and raises no warning, instead of failing.
    EXPECT_EQ(sel->CountInvalidRows(QStringLiteral("task")), 0);
    EXPECT_TRUE(m_warnings.isEmpty());

    // Building the selection works without the table; opening it is the step that fails.
    const ExportQuery tasks = sel->BuildSelection(QStringLiteral("task"));
    QString databaseMessage;
    try {
        // Running the same SQL and parameters directly yields the database's own message, so the
        // test need not spell out a wording that belongs to the database.
        lw::TmdnQuery direct(&db);
        direct.setSql(tasks.sql);
        direct.setParams(tasks.params);
        direct.open();
    } catch (const lw::DatabaseError& e) {
        databaseMessage = e.message();
    }
    // Makes sure that the direct query really failed. With an empty message the comparison below
    // would prove little.
    ASSERT_FALSE(databaseMessage.isEmpty());
    lw::TmdnQuery query;
    try {
        sel->OpenExportQuery(tasks, query);
        // Without this the test would pass when no error is thrown, since the check sits in the
        // catch block.
        FAIL() << "the task query opened without a TASK table";
    } catch (const ExportQueryError& e) {
        // The error text has three parts in a fixed order: the prefix, the database's message and,
        // after a semicolon, the full SQL that was tried.
        EXPECT_EQ(e.message(), QStringLiteral("Error Query ForRecordsToUpdate: ") +
                                   databaseMessage + QStringLiteral("; ") + tasks.sql);
    }
}

}  // namespace
}  // namespace orva::sync
