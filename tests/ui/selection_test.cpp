/*
 * Checks how a firm's selection criteria travel between text entries in a settings store and a
 * SelectionState in memory. The store tests write entries by firm key and load a state by firm
 * position. Most then edit that state, write it back through StoreSelection or CheckRanges, and
 * compare the stored text. The load has to come after the entries are set and before the edits,
 * because the state also remembers the dropped-clients value it was loaded with. The remaining
 * tests cover rules that need no store: the hours limits, list toggling, captions and picks.
 */
#include "ui/selection.h"

#include "datalayer/entities.h"
#include "settings/firmsettings.h"
#include "support/scriptedprompter.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orva;
using namespace orva::ui;
using orva::test::IsolatedTest;
using orva::test::ScriptedPrompter;
using enum FirmSection;

namespace {

const QString kKey = QStringLiteral("{FIRM-B}");
// Our firm is the second one recorded, so reading another firm's entries would show.
constexpr int kPosition = 1;

// Builds an options block that is zero except for byte 1, which switches the project criteria on
// or off for LoadSelection. The buffer is sized from kSize, so it has the length of a full block.
lw::FirmOptions projectOption(bool on) {
    QByteArray bytes(lw::FirmOptions::kSize, '\0');
    bytes[1] = on ? 1 : 0;
    return lw::FirmOptions::fromBytes(bytes);
}

// Gives each test a fresh store with two recorded firms. The helpers address the firm by key while
// loaded() addresses it by position, so a test passes only if both lead to the same firm.
class SelectionStore : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        m_store = std::make_unique<FirmSettingsStore>(home(), QByteArray("selection key"));
        // The recording order fixes the positions: {FIRM-A} gets 0 and {FIRM-B} gets 1, which
        // kPosition relies on. The fill loop below skips entries that already have a value, so
        // what the login recorded for the first firm is kept.
        for (const QString& key : {QStringLiteral("{FIRM-A}"), kKey})
            store().RecordFirmLogin({key, QStringLiteral("Firm"), QStringLiteral("/data/"),
                                     QStringLiteral("boss"), QStringLiteral("x")});
        // The first firm's criteria are all set, so a mix-up of firms shows.
        for (FirmSection s : allFirmSections())
            if (store().GetFirmEntry(QStringLiteral("{FIRM-A}"), s).isEmpty())
                store().SetFirmEntry(QStringLiteral("{FIRM-A}"), QStringLiteral("TRUE"), s);
    }
    // Usable only once SetUp has run; before that m_store is null.
    FirmSettingsStore& store() { return *m_store; }
    QString entry(FirmSection s) { return store().GetFirmEntry(kKey, s); }
    void set(FirmSection s, const QString& value) { store().SetFirmEntry(kKey, value, s); }
    // Reads the entries as they stand at the call, so a test calls set() first. Project criteria
    // are switched on unless the caller passes false.
    SelectionState loaded(bool projects = true) {
        SelectionState state;
        state.LoadSelection(store(), kPosition, projectOption(projects));
        return state;
    }

private:
    std::unique_ptr<FirmSettingsStore> m_store;
};

}  // namespace

TEST_F(SelectionStore, LoadReadsTrueOnlyForTrueInAnyCaseAndUpperCasesTexts) {
    set(IDIncDroppedClients, QStringLiteral("true"));
    set(IDIncClosedProjects, QStringLiteral("yes"));
    set(IDProjForSelEmpActive, QStringLiteral("True"));
    set(IDProjForSelEmpUseList, QStringLiteral("TRUE "));
    set(IDProjForSelEmpList, QStringLiteral("ab1, cd2"));
    set(IDProjForSelCltRng1, QStringLiteral("acme"));
    set(IDSelProjRng2, QStringLiteral("p-9"));
    set(IDHandleMissedEvents, QStringLiteral("TRUE"));

    const SelectionState s = loaded();
    EXPECT_TRUE(s.includeDroppedClients);
    // The value at load is kept apart from the editable field; the override test below depends on
    // that difference.
    EXPECT_TRUE(s.droppedClientsAtLoad());
    EXPECT_FALSE(s.includeClosedProjects);
    EXPECT_TRUE(s.employees.active);
    EXPECT_FALSE(s.employees.useList);  // a blank after TRUE is not TRUE
    EXPECT_EQ(s.employees.list, QStringLiteral("AB1, CD2"));
    // No entry was set for this one, and a missing entry reads as false. The first firm holds TRUE
    // here, so loading the wrong position would fail.
    EXPECT_FALSE(s.clients.active);
    EXPECT_EQ(s.clients.rangeStart, QStringLiteral("ACME"));
    EXPECT_EQ(s.projects.rangeEnd, QStringLiteral("P-9"));
    EXPECT_TRUE(s.handleMissedEvents);
    EXPECT_TRUE(s.missedEventHoursEnabled());
    EXPECT_TRUE(s.groupEnabled(SelectionGroup::Employees));
    EXPECT_FALSE(s.groupEnabled(SelectionGroup::Clients));
}

// Text that does not parse as a whole number gives 4, and a parsed number is then clamped: 20
// becomes 12 and -3 becomes 0. 99999999999 does not fit a 32-bit int, so it counts as unreadable
// and gives 4, not 12.
TEST(SelectionHours, MissingOrUnreadableIsFourAndTheRestIsHeldToZeroToTwelve) {
    const struct {
        const char* stored;
        int hours;
    } cases[] = {{"", 4},    {"abc", 4}, {"2.5", 4}, {"0", 0},   {"7", 7},
                 {"12", 12}, {"20", 12}, {"-3", 0},  {" 6 ", 6}, {"99999999999", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(missedEventHoursFrom(QLatin1String(c.stored)), c.hours) << c.stored;
}

TEST_F(SelectionStore, StoreWritesTheExactFormAndLoadsBackTheSame) {
    SelectionState s = loaded();
    s.includeDroppedClients = true;
    s.includeClosedProjects = true;
    // The values follow the member order active, rangeStart, rangeEnd, list, useList. This line
    // must therefore appear in the table below as TRUE, A1, B2, an empty list and FALSE.
    s.employees = {true, QStringLiteral("A1"), QStringLiteral("B2"), QString(), false};
    s.clients = {true, QString(), QString(), QStringLiteral("C1, C2"), true};
    s.projects = {false, QStringLiteral("P1"), QString(), QString(), false};
    s.handleMissedEvents = true;
    s.missedEventHours = 9;
    s.StoreSelection(store(), kPosition);
    ASSERT_TRUE(store().SaveFirmSettings());

    // A second store on the same directory and key sees only what SaveFirmSettings wrote, so
    // values left in the first store's memory cannot make the test pass.
    FirmSettingsStore reread(home(), QByteArray("selection key"));
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    const struct {
        FirmSection section;
        const char* value;
    } expected[] = {
        {IDIncDroppedClients, "TRUE"},
        {IDIncClosedProjects, "TRUE"},
        {IDProjForSelEmpActive, "TRUE"},
        {IDProjForSelEmpRng1, "A1"},
        {IDProjForSelEmpRng2, "B2"},
        {IDProjForSelEmpList, ""},
        {IDProjForSelEmpUseList, "FALSE"},
        {IDProjForSelCltActive, "TRUE"},
        {IDProjForSelCltRng1, ""},
        {IDProjForSelCltRng2, ""},
        {IDProjForSelCltList, "C1, C2"},
        {IDProjForSelCltUseList, "TRUE"},
        {IDSelProjActive, "FALSE"},
        {IDSelProjRng1, "P1"},
        {IDSelProjRng2, ""},
        {IDSelProjList, ""},
        {IDSelProjUseList, "FALSE"},
        {IDHandleMissedEvents, "TRUE"},
        {IDHandleMissedEventsHours, "9"},
    };
    for (const auto& e : expected) {
        // The entry is present even when empty: "key=" rather than no line at all.
        EXPECT_TRUE(reread.entries(e.section).contains(kKey + u'=' + QLatin1String(e.value)))
            << sectionName(e.section).toStdString() << ": "
            << reread.entries(e.section).join(u'|').toStdString();
    }
    // StoreSelection alone leaves the override untouched, even though includeDroppedClients was
    // changed after loading. The override is written on the CheckRanges path.
    EXPECT_TRUE(reread.GetFirmEntry(kKey, IDCltActionOverride).isEmpty());

    SelectionState back;
    // The project option has to be on here; with it off, the load would clear the project criteria
    // being compared.
    back.LoadSelection(reread, kPosition, projectOption(true));
    EXPECT_EQ(back.employees.rangeEnd, s.employees.rangeEnd);
    EXPECT_EQ(back.clients.list, s.clients.list);
    EXPECT_TRUE(back.clients.useList);
    EXPECT_EQ(back.projects.rangeStart, s.projects.rangeStart);
    EXPECT_EQ(back.missedEventHours, 9);
}

TEST_F(SelectionStore, WithoutTheProjectOptionTheProjectCriteriaAreClearedAndStoredCleared) {
    for (FirmSection s :
         {IDIncClosedProjects, IDProjForSelEmpActive, IDProjForSelCltUseList, IDSelProjActive})
        set(s, QStringLiteral("TRUE"));
    set(IDProjForSelEmpRng1, QStringLiteral("A1"));
    set(IDSelProjList, QStringLiteral("P1"));
    set(IDIncDroppedClients, QStringLiteral("TRUE"));

    // Loading with the option off clears these criteria in memory only; the store still holds
    // TRUE, A1 and P1 until CheckRanges writes the state back.
    SelectionState s = loaded(false);
    EXPECT_TRUE(s.includeDroppedClients);  // not a project criterion
    EXPECT_FALSE(s.projectControlsEnabled());
    for (SelectionGroup g :
         {SelectionGroup::Employees, SelectionGroup::Clients, SelectionGroup::Projects}) {
        EXPECT_FALSE(s.groupEnabled(g));
        s.group(g).active = true;  // even a ticked box leaves the group disabled
        EXPECT_FALSE(s.groupEnabled(g));
        // Unticked again so that the FALSE expected in the store below comes from the cleared
        // state.
        s.group(g).active = false;
    }
    ScriptedPrompter prompter;
    ASSERT_TRUE(s.CheckRanges(store(), kPosition, prompter).ok);
    EXPECT_EQ(entry(IDIncClosedProjects), QStringLiteral("FALSE"));
    EXPECT_EQ(entry(IDProjForSelEmpActive), QStringLiteral("FALSE"));
    EXPECT_EQ(entry(IDProjForSelCltUseList), QStringLiteral("FALSE"));
    EXPECT_EQ(entry(IDSelProjActive), QStringLiteral("FALSE"));
    EXPECT_EQ(entry(IDProjForSelEmpRng1), QString());
    EXPECT_EQ(entry(IDSelProjList), QString());
    EXPECT_EQ(entry(IDIncDroppedClients), QStringLiteral("TRUE"));
}

TEST_F(SelectionStore, CheckRangesRefusesTheFirstReversedRangeAndStoresNothing) {
    // A range is compared only when both ends are filled, so B with no end is valid, and equal
    // ends are valid too.
    const struct {
        const char *emp1, *emp2, *clt1, *clt2, *prj1, *prj2;
        const char* message;  // empty: valid
        SelectionField focus;
    } cases[] = {
        {"B", "", "", "", "", "", "", SelectionField::None},
        {"", "A", "", "", "", "", "", SelectionField::None},
        {"A", "A", "", "", "", "", "", SelectionField::None},
        {"B", "A", "", "", "", "",
         "Invalid employee range, start of range is greater than range end.",
         SelectionField::EmployeeRangeStart},
        // By character codes, not by number: 9 lies after 10, and 10 before 9.
        {"", "", "9", "10", "", "",
         "Invalid client range, start of range is greater than range end.",
         SelectionField::ClientRangeStart},
        {"", "", "10", "9", "", "", "", SelectionField::None},
        {"", "", "", "", "AB", "A",
         "Invalid project range, start of range is greater than range end.",
         SelectionField::ProjectRangeStart},
        // Only the first invalid range is reported.
        {"Z", "Y", "Z", "Y", "Z", "Y",
         "Invalid employee range, start of range is greater than range end.",
         SelectionField::EmployeeRangeStart},
        // By character code: a lower-case letter comes after every upper-case one.
        {"a", "Z", "", "", "", "",
         "Invalid employee range, start of range is greater than range end.",
         SelectionField::EmployeeRangeStart},
    };
    for (const auto& c : cases) {
        set(IDProjForSelEmpRng1, QStringLiteral("OLD"));
        SelectionState s = loaded();
        // Assigned after loading, so the upper-casing done by the load does not apply and the
        // lower-case "a" reaches the comparison unchanged.
        s.employees.rangeStart = QLatin1String(c.emp1);
        s.employees.rangeEnd = QLatin1String(c.emp2);
        s.clients.rangeStart = QLatin1String(c.clt1);
        s.clients.rangeEnd = QLatin1String(c.clt2);
        s.projects.rangeStart = QLatin1String(c.prj1);
        s.projects.rangeEnd = QLatin1String(c.prj2);
        ScriptedPrompter prompter;
        const SelectionCheck check = s.CheckRanges(store(), kPosition, prompter);
        const bool valid = QLatin1String(c.message).isEmpty();
        EXPECT_EQ(check.ok, valid) << c.emp1 << c.emp2 << c.clt1 << c.clt2 << c.prj1 << c.prj2;
        EXPECT_EQ(check.focus, c.focus) << c.message;
        // Compares the whole list of messages, so a second message for a later reversed range
        // would fail as well.
        EXPECT_EQ(prompter.texts(QStringLiteral("message")),
                  valid ? QStringList{} : QStringList{QLatin1String(c.message)});
        EXPECT_EQ(entry(IDProjForSelEmpRng1),
                  QString(valid ? QLatin1String(c.emp1) : QLatin1String("OLD")));
    }
}

// An entry that already reads as true is left exactly as spelled, which is why "true" stays lower
// case. Otherwise the result is TRUE if the dropped-clients value differs from the one loaded, and
// FALSE if it does not.
TEST_F(SelectionStore, TheOverrideIsAskedForByAChangeOfDroppedClientsAndStaysAskedFor) {
    const struct {
        const char* stored;  // nullptr: no entry
        bool atLoad, now;
        const char* result;
    } cases[] = {
        {nullptr, false, false, "FALSE"}, {nullptr, false, true, "TRUE"},
        {nullptr, true, false, "TRUE"},   {"FALSE", true, true, "FALSE"},
        {"true", false, false, "true"},   {"TRUE", true, false, "TRUE"},
    };
    for (const auto& c : cases) {
        // Removing the firm drops the previous row's entries, so a nullptr row really starts
        // without an override. Recording it again puts it back behind the first firm, at
        // kPosition.
        store().RemoveFirmSettings(kKey);
        store().RecordFirmLogin({kKey, QStringLiteral("Firm"), QStringLiteral("/data/"),
                                 QStringLiteral("boss"), QStringLiteral("x")});
        if (c.stored)
            set(IDCltActionOverride, QLatin1String(c.stored));
        set(IDIncDroppedClients, c.atLoad ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        // Must follow the line that stores atLoad, since loading is what fixes the value later
        // changes are measured against.
        SelectionState s = loaded();
        s.includeDroppedClients = c.now;
        ScriptedPrompter prompter;
        ASSERT_TRUE(s.CheckRanges(store(), kPosition, prompter).ok);
        EXPECT_EQ(entry(IDCltActionOverride), QString(QLatin1String(c.result)))
            << (c.stored ? c.stored : "none") << c.atLoad << c.now;
    }

    // Changed, stored, changed back and stored again before a run: still asked for.
    store().SetFirmEntry(kKey, QStringLiteral("FALSE"), IDCltActionOverride);
    SelectionState s = loaded();
    ScriptedPrompter prompter;
    s.includeDroppedClients = !s.includeDroppedClients;
    ASSERT_TRUE(s.CheckRanges(store(), kPosition, prompter).ok);
    // The value is now back to the one loaded, so that comparison alone would find no change. The
    // TRUE stored by the first CheckRanges has to survive the second.
    s.includeDroppedClients = !s.includeDroppedClients;
    ASSERT_TRUE(s.CheckRanges(store(), kPosition, prompter).ok);
    EXPECT_EQ(entry(IDCltActionOverride), QStringLiteral("TRUE"));
}

TEST(SelectionRules, ToggleListClearsTheRangeAndNamesTheFieldToFocus) {
    SelectionState s;
    s.clients = {true, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("L1"), false};
    EXPECT_EQ(s.setUseList(SelectionGroup::Clients, true), SelectionField::ClientList);
    EXPECT_TRUE(s.clients.useList);
    EXPECT_TRUE(s.clients.rangeStart.isEmpty());
    EXPECT_TRUE(s.clients.rangeEnd.isEmpty());
    EXPECT_EQ(s.clients.list, QStringLiteral("L1"));  // the list is kept
    s.projects.rangeStart = QStringLiteral("P");
    // Switching to the range clears it just as switching to the list does; only the field to focus
    // differs.
    EXPECT_EQ(s.setUseList(SelectionGroup::Projects, false), SelectionField::ProjectRangeStart);
    EXPECT_TRUE(s.projects.rangeStart.isEmpty());
}

TEST(SelectionRules, ListCaptionAndPicks) {
    EXPECT_EQ(listCaption(QString()), QStringLiteral("List"));
    EXPECT_EQ(listCaption(QStringLiteral("A1")), QStringLiteral("List (+)"));

    // Blanks around the remembered text and a trailing comma are dropped before the new id is
    // joined with ", ". So "A1, " plus E01 gives "A1, E01", without a doubled comma, and blank
    // text counts as empty.
    const struct {
        const char *remembered, *id, *result;
    } picks[] = {
        {"", "E01", "E01"},        {"   ", "E01", "E01"},
        {"A1", "E01", "A1, E01"},  {" A1, B2 ", "E01", "A1, B2, E01"},
        {"A1,", "E01", "A1, E01"}, {"A1, ", "E01", "A1, E01"},
        {"", "acme", "ACME"},
    };
    for (const auto& p : picks)
        EXPECT_EQ(pickIntoList(QLatin1String(p.remembered), QLatin1String(p.id)),
                  QString(QLatin1String(p.result)))
            << p.remembered;
    // A range end holds a single id, so there is no remembered text to join; the pick is just
    // upper-cased.
    EXPECT_EQ(pickIntoRange(QStringLiteral("e01")), QStringLiteral("E01"));
}
