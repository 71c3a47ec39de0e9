/*
 * Checks the paged lookup source against a sample firm, and the checking of typed ID lists that
 * builds on it. The firm is generated once for the suite, while each fixture test opens its own
 * connection. Expected orders come from plain queries sorted in the test, so the paging is
 * compared with something that does not page. The later tests feed ID lists to FindInvalidEntries
 * and CheckLists, with a scripted prompter answering the warning.
 */
#include "ui/lookupsource.h"

#include "datalayer/connection.h"
#include "datalayer/query.h"
#include "lwfixture.h"
#include "support/scriptedprompter.h"
#include "ui/selection.h"
#include "ui/selectionlists.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace orva;
using namespace orva::ui;
using orva::test::ScriptedPrompter;

namespace {

// One sample firm for the whole suite: the lookups only read it.
class SelectionLookup : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The directory has to outlive the single tests,
    // so it is held in a static pointer.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                {s_dir->path(), QStringLiteral("--size"), QStringLiteral("tiny")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Resetting the pointer destroys the QTemporaryDir, which removes the generated files before
    // static destruction begins.
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override {
        // The pointer is tested before it is used, as suite setup may have ended without a usable
        // directory.
        ASSERT_TRUE(s_dir && s_dir->isValid());
        test::connectAsDictionaryUser(m_connection, s_dir->path());
    }

    // Every value of `field` in `table`, in the order the lookup must show: by character
    // code, rows without a value first.
    QStringList sortedValues(const QString& table, const QString& field) {
        // The statement has no ORDER BY: the order is made here by comparing QStrings, which goes
        // by UTF-16 code unit. A NULL field turns into an empty string and so sorts first.
        lw::TmdnQuery q(&m_connection);
        q.setSql(QStringLiteral("SELECT %1 FROM %2").arg(field, table));
        q.open();
        QStringList values;
        for (; !q.eof(); q.next()) values << q.value(0).toString();
        std::stable_sort(values.begin(), values.end(),
                         [](const QString& a, const QString& b) { return a < b; });
        return values;
    }

    lw::TmdnConnection m_connection;
    static std::unique_ptr<QTemporaryDir> s_dir;
};
std::unique_ptr<QTemporaryDir> SelectionLookup::s_dir;

// Reads the result value of each row from first to last, which makes the source load its pages in
// order.
QStringList walk(LookupSource& source) {
    QStringList ids;
    for (int i = 0; i < source.rowCount(); ++i) ids << source.resultAt(i);
    return ids;
}

}  // namespace

TEST_F(SelectionLookup, PagesShowEveryRowOnceInKeyOrderWhateverThePageSize) {
    const struct {
        LookupSource::Kind kind;
        const char *table, *key;
    } tables[] = {{LookupSource::Kind::Employees, "STAFF", "EmpID"},
                  {LookupSource::Kind::Clients, "CLIENT", "ClientID"}};
    for (const auto& t : tables) {
        const QStringList expected = sortedValues(QLatin1String(t.table), QLatin1String(t.key));
        // At least four rows, so page sizes 1, 2 and 3 each need more than one page.
        ASSERT_GT(expected.size(), 3) << t.table;
        for (int pageSize : {1, 2, 3, 100}) {
            LookupSource source(m_connection, t.kind, pageSize);
            EXPECT_EQ(source.rowCount(), expected.size()) << t.table;
            EXPECT_EQ(walk(source), expected) << t.table << " page size " << pageSize;
            // Walking the whole table must not let the cache grow past its limit.
            EXPECT_LE(source.pagesHeld(), LookupSource::kKeptPages);
            // Past the end there is nothing, not the last row again.
            EXPECT_TRUE(source.row(expected.size()).isEmpty());
            EXPECT_TRUE(source.row(-1).isEmpty());
        }
    }
}

TEST_F(SelectionLookup, RowsCarryTheLookupColumnsAndPagesComeBackAfterBeingDropped) {
    constexpr int kept = 3;
    LookupSource source(m_connection, LookupSource::Kind::Clients, 1, kept);
    // At least five one-row pages with room for three, so a full walk has to push pages out.
    ASSERT_GT(source.rowCount(), kept + 1);
    const QVariantList first = source.row(0);
    ASSERT_EQ(first.size(), 3);  // ClientID, Engagement, Name1
    // A client ID can occur with several engagements, so both key fields are needed to pick the
    // one row whose name is compared.
    lw::TmdnQuery q(&m_connection);
    q.setSql(QStringLiteral("SELECT Name1 FROM CLIENT WHERE ClientID = ? AND Engagement = ?"));
    q.setParams({first[0], first[1]});
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(first[2], q.value(0));

    for (int i = 0; i < source.rowCount(); ++i) source.row(i);
    // Exactly the limit: the cache is full after the walk, but holds no more than it may.
    EXPECT_EQ(source.pagesHeld(), kept);
    EXPECT_EQ(source.row(0), first);  // dropped and read again
}

TEST_F(SelectionLookup, APrefixFindsTheFirstRowWithIt) {
    LookupSource source(m_connection, LookupSource::Kind::Clients, 2);
    const QStringList ids = walk(source);
    // A client with several engagements has several rows; the first of them is found.
    for (int i = 0; i < ids.size(); ++i) {
        // indexOf gives the first row with this ID. For the IDs A, A, B both rows with A expect 0,
        // and B expects 2.
        const int first = static_cast<int>(ids.indexOf(ids[i]));
        EXPECT_EQ(source.findPrefix(ids[i]), first) << ids[i].toStdString();
        // The same for a one-character prefix, with a linear scan from the top as the reference.
        EXPECT_EQ(source.findPrefix(ids[i].left(1)),
                  static_cast<int>(std::find_if(ids.begin(), ids.end(),
                                                [&](const QString& id) {
                                                    return id.startsWith(ids[i].left(1));
                                                }) -
                                   ids.begin()));
    }
    EXPECT_EQ(source.findPrefix(QString()), 0);
    // The text starts with an existing ID but goes on beyond it. A search that returned the next
    // row in key order without checking the prefix would fail here.
    EXPECT_EQ(source.findPrefix(ids.first() + QStringLiteral("~~")), std::nullopt);
    EXPECT_EQ(source.findPrefix(QStringLiteral("~")), std::nullopt);  // after every ID
    // Typed text is a bound value, never part of the statement.
    EXPECT_EQ(source.findPrefix(QStringLiteral("' OR 1=1 --")), std::nullopt);
    EXPECT_EQ(source.rowCount(), ids.size());
}

TEST_F(SelectionLookup, KeySearchFindsAnyEngagementOfAClient) {
    LookupSource clients(m_connection, LookupSource::Kind::Clients);
    LookupSource staff(m_connection, LookupSource::Kind::Employees);
    // The last row is used so that a key at the far end of the table is found too.
    EXPECT_TRUE(clients.containsKey(clients.resultAt(clients.rowCount() - 1)));
    EXPECT_TRUE(staff.containsKey(staff.resultAt(0)));
    EXPECT_FALSE(staff.containsKey(QStringLiteral("NOONE")));
    EXPECT_FALSE(clients.containsKey(QStringLiteral("' OR ''='")));
}

TEST(SelectionLists, FindInvalidEntriesNamesEachUnknownEntryOnce) {
    const QSet<QString> known{QStringLiteral("B2"), QStringLiteral("C3"),
                              QStringLiteral("O'BRIEN")};
    // Stands in for the database lookup, so this test needs no firm. The apostrophe in one known
    // ID exercises the unquoting.
    const KeySearch found = [&](const QString& id) { return known.contains(id); };
    // After the first comma, 199 characters and a comma fill the 200 that are kept.
    const QString farEntry = QStringLiteral("B2, ") + QString(199, u'C') + QStringLiteral(", X9");
    // The noun is given in the singular, and two bad entries turn it into a plural with the list
    // after a carriage return. Entries are trimmed, empty ones are skipped and repeats are named
    // once: " A1 , B2,A1 " reports A1 a single time. Surrounding quotes are removed and doubled
    // ones halved, so 'B2' and O''BRIEN count as known while NULL does not.
    const struct {
        QString text, noun, message;
    } cases[] = {
        {QStringLiteral(" A1 , B2,A1 "), QStringLiteral("employee ID"),
         QStringLiteral("The following employee ID is invalid: A1")},
        {QStringLiteral("X1, X2"), QStringLiteral("client"),
         QStringLiteral("The following clients are invalid: \rX1, X2")},
        {QStringLiteral("B2,, ,C3"), QStringLiteral("client"), QString()},
        {QStringLiteral(",Z9,"), QStringLiteral("client"),
         QStringLiteral("The following client is invalid: Z9")},
        {QString(), QStringLiteral("client"), QString()},
        // What follows the first comma is cut to 200 characters: X9 lies beyond.
        {farEntry, QStringLiteral("client"),
         QStringLiteral("The following client is invalid: ") + QString(199, u'C')},
        // Entries are looked up as the export compares them.
        {QStringLiteral("'B2', O''BRIEN, NULL"), QStringLiteral("client"),
         QStringLiteral("The following client is invalid: NULL")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInvalidEntries(c.text, found, c.noun), c.message) << c.text.toStdString();
}

TEST_F(SelectionLookup, CheckListsWarnsOfUnknownEntriesInChangedListsOnly) {
    LookupSource staff(m_connection, LookupSource::Kind::Employees);
    LookupSource clients(m_connection, LookupSource::Kind::Clients);
    // IDs taken from the data itself, which serve as the valid entries among the unknown ones.
    const QString emp = staff.resultAt(0), client = clients.resultAt(0);
    const QString warning = QStringLiteral(
        "Warning: \rThe following employee ID is invalid: E404\rThe following "
        "clients are invalid: \rC404, C405\rClick OK to continue, otherwise "
        "click Cancel.");
    // The answer is what the prompter replies, the result what CheckLists returns. In the third
    // case the reply would be Cancel but the result is true, which shows that no question decided
    // it. In the last case the unknown employee E404 goes unmentioned because that list was not
    // marked as changed.
    const struct {
        bool empChanged, cltChanged, answer, result;
        QString shown;
    } cases[] = {
        {true, true, true, true, warning},
        {true, true, false, false, warning},
        {false, false, false, true, QString()},  // nothing changed: nothing checked
        {false, true, false, false,
         QStringLiteral("Warning: \rThe following clients are invalid: \rC404, C405\rClick OK "
                        "to continue, otherwise click Cancel.")},
    };
    // Each case starts from a fresh state holding the same lists; the change marks and the answer
    // are what differ.
    for (const auto& c : cases) {
        SelectionState state;
        state.employees.list = emp + QStringLiteral(", E404");
        state.clients.list = QStringLiteral("C404,") + client + QStringLiteral(",C405");
        state.projects.list = QStringLiteral("P404");  // never checked
        if (c.empChanged)
            state.markListChanged(SelectionGroup::Employees);
        if (c.cltChanged)
            state.markListChanged(SelectionGroup::Clients);
        ScriptedPrompter prompter;
        prompter.answers = {c.answer};
        // The expectations after this call hold for Cancel as well: the second case returns false
        // and still leaves both lists marked as unchanged.
        EXPECT_EQ(CheckLists(state, staff, clients, prompter), c.result);
        // The prompter records the texts it was asked with. An empty expected text means that
        // there must have been no question at all, not a blank one.
        EXPECT_EQ(prompter.texts(QStringLiteral("okcancel")),
                  c.shown.isEmpty() ? QStringList{} : QStringList{c.shown});
        // Checked lists are not checked again until changed again.
        EXPECT_FALSE(state.listChanged(SelectionGroup::Employees));
        EXPECT_FALSE(state.listChanged(SelectionGroup::Clients));
    }
}
