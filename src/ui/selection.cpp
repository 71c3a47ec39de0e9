/*
 * Moves a firm's export selection between the settings store and an in-memory state, and checks it
 * before it is saved. LoadSelection turns a position into the firm's key, fills the state from
 * that key's entries and resets the change flags. Edits then go through the state, and CheckRanges
 * validates the ranges, stores everything through StoreSelection and updates the client refresh
 * request. That request compares against the value remembered at load, so LoadSelection has to run
 * first. The free functions at the end turn stored text, picks and criteria into hours, list text,
 * captions and field identifiers.
 */
#include "ui/selection.h"

#include "datalayer/entities.h"
#include "platform/prompter.h"
#include "settings/firmsettings.h"

#include <algorithm>

namespace orva::ui {

namespace {

const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");

// Any letter case of TRUE counts; everything else, including an empty entry, "1" or "yes", reads
// as false.
bool readsTrue(const QString& value) {
    return value.compare(kTrue, Qt::CaseInsensitive) == 0;
}

QString boolText(bool on) {
    return on ? kTrue : kFalse;
}

// The settings sections of one project criterion.
struct GroupSections {
    // sectionsOf fills these by position, so changing their order here means changing each of its
    // braced lists too.
    FirmSection active, rangeStart, rangeEnd, list, useList;
};

// Loading and storing both take their sections from here, so a criterion is written back to the
// entries it was read from.
GroupSections sectionsOf(SelectionGroup g) {
    switch (g) {
        case SelectionGroup::Employees:
            return {FirmSection::IDProjForSelEmpActive, FirmSection::IDProjForSelEmpRng1,
                    FirmSection::IDProjForSelEmpRng2, FirmSection::IDProjForSelEmpList,
                    FirmSection::IDProjForSelEmpUseList};
        case SelectionGroup::Clients:
            return {FirmSection::IDProjForSelCltActive, FirmSection::IDProjForSelCltRng1,
                    FirmSection::IDProjForSelCltRng2, FirmSection::IDProjForSelCltList,
                    FirmSection::IDProjForSelCltUseList};
        case SelectionGroup::Projects:
            break;
    }
    return {FirmSection::IDSelProjActive, FirmSection::IDSelProjRng1, FirmSection::IDSelProjRng2,
            FirmSection::IDSelProjList, FirmSection::IDSelProjUseList};
}

// The noun is looked up by the enumerator's number less one, so this relies on Employees, Clients
// and Projects being numbered 1, 2 and 3; a new group needs a noun as well.
QString rangeMessage(SelectionGroup g) {
    static const char* const nouns[] = {"employee", "client", "project"};
    return QStringLiteral("Invalid %1 range, start of range is greater than range end.")
        .arg(QLatin1String(nouns[static_cast<int>(g) - 1]));
}

// The order also decides which bad range CheckRanges reports first when several are wrong.
constexpr SelectionGroup kGroups[] = {SelectionGroup::Employees, SelectionGroup::Clients,
                                      SelectionGroup::Projects};

// The firm's key at a position of the parallel sections; empty outside them.
QString firmKeyAt(const FirmSettingsStore& store, int position) {
    return store.keyAt(FirmSection::IDDirectory, position);
}

}  // namespace

// Reuses the const overload's choice of member. Casting const away is sound because this overload
// is only reached through a non-const object.
CriteriaGroup& SelectionState::group(SelectionGroup g) {
    return const_cast<CriteriaGroup&>(std::as_const(*this).group(g));
}

const CriteriaGroup& SelectionState::group(SelectionGroup g) const {
    switch (g) {
        case SelectionGroup::Employees:
            return employees;
        case SelectionGroup::Clients:
            return clients;
        case SelectionGroup::Projects:
            break;
    }
    return projects;
}

void SelectionState::LoadSelection(const FirmSettingsStore& store, int position,
                                   const lw::FirmOptions& options) {
    const QString key = firmKeyAt(store, position);
    // Lower-case letters have higher character codes than upper-case ones, so raising the stored
    // text keeps case from affecting the comparison in CheckRanges.
    const auto text = [&](FirmSection s) { return store.GetFirmEntry(key, s).toUpper(); };
    const auto flag = [&](FirmSection s) { return readsTrue(store.GetFirmEntry(key, s)); };

    includeDroppedClients = flag(FirmSection::IDIncDroppedClients);
    // The baseline for CheckRanges, which asks for a client refresh when the choice differs from
    // it.
    m_droppedAtLoad = includeDroppedClients;

    m_projectOption = options.projectsInUse();
    includeClosedProjects = m_projectOption && flag(FirmSection::IDIncClosedProjects);
    for (SelectionGroup g : kGroups) {
        CriteriaGroup& c = group(g);
        // Starts from defaults so that nothing from an earlier load survives, even when the firm
        // does not use projects and the loop moves on.
        c = CriteriaGroup{};
        if (!m_projectOption)
            continue;
        const GroupSections s = sectionsOf(g);
        c.active = flag(s.active);
        c.rangeStart = text(s.rangeStart);
        c.rangeEnd = text(s.rangeEnd);
        c.list = text(s.list);
        c.useList = flag(s.useList);
    }

    handleMissedEvents = flag(FirmSection::IDHandleMissedEvents);
    missedEventHours =
        missedEventHoursFrom(store.GetFirmEntry(key, FirmSection::IDHandleMissedEventsHours));
    m_employeeListChanged = false;
    m_clientListChanged = false;
}

// Writes nothing when the position has no firm key. The ranges are stored as they stand;
// CheckRanges is the caller that validates them first.
void SelectionState::StoreSelection(FirmSettingsStore& store, int position) const {
    const QString key = firmKeyAt(store, position);
    if (key.isEmpty())
        return;
    const auto set = [&](FirmSection s, const QString& value) {
        store.SetFirmEntry(key, value, s);
    };

    set(FirmSection::IDIncDroppedClients, boolText(includeDroppedClients));
    set(FirmSection::IDIncClosedProjects, boolText(includeClosedProjects));
    for (SelectionGroup g : kGroups) {
        const CriteriaGroup& c = group(g);
        const GroupSections s = sectionsOf(g);
        set(s.active, boolText(c.active));
        set(s.rangeStart, c.rangeStart);
        set(s.rangeEnd, c.rangeEnd);
        set(s.list, c.list);
        set(s.useList, boolText(c.useList));
    }
    set(FirmSection::IDHandleMissedEvents, boolText(handleMissedEvents));
    // The spin field cannot hold more or less than its limits, so neither does the file.
    set(FirmSection::IDHandleMissedEventsHours,
        QString::number(std::clamp(missedEventHours, kMinMissedEventHours, kMaxMissedEventHours)));
}

SelectionCheck SelectionState::CheckRanges(FirmSettingsStore& store, int position,
                                           Prompter& prompter) {
    // All groups are checked before anything is stored, so a bad range leaves the settings
    // untouched. The check looks at the range texts alone, whether or not the group is active. An
    // empty end is accepted with any start.
    for (SelectionGroup g : kGroups) {
        const CriteriaGroup& c = group(g);
        // Compared by character codes, so "10" comes before "9" as it does in the export's
        // text comparisons.
        if (!c.rangeEnd.isEmpty() && c.rangeStart > c.rangeEnd) {
            prompter.showMessage(rangeMessage(g), QString());
            return {false, rangeStartField(g)};
        }
    }
    StoreSelection(store, position);

    const QString key = firmKeyAt(store, position);
    if (!key.isEmpty()) {
        // Once asked for, the full client refresh stays asked for until a run succeeds:
        // switching the choice back does not undo clients the server may already lack.
        const bool asked = readsTrue(store.GetFirmEntry(key, FirmSection::IDCltActionOverride));
        // With dropped clients off at load, switching them on stores TRUE here. Switching them off
        // and confirming again finds TRUE already stored and leaves it.
        if (!asked)
            store.SetFirmEntry(key, boolText(includeDroppedClients != m_droppedAtLoad),
                               FirmSection::IDCltActionOverride);
    }
    return {};
}

// Clears the range in both directions but keeps the list text, and returns the first entry field
// of the chosen mode.
SelectionField SelectionState::setUseList(SelectionGroup g, bool on) {
    CriteriaGroup& c = group(g);
    c.useList = on;
    c.rangeStart.clear();
    c.rangeEnd.clear();
    return on ? listField(g) : rangeStartField(g);
}

// Projects have no flag: marking or clearing them does nothing, and listChanged answers false for
// them.
void SelectionState::markListChanged(SelectionGroup g) {
    if (g == SelectionGroup::Employees)
        m_employeeListChanged = true;
    else if (g == SelectionGroup::Clients)
        m_clientListChanged = true;
}

bool SelectionState::listChanged(SelectionGroup g) const {
    return g == SelectionGroup::Employees ? m_employeeListChanged
           : g == SelectionGroup::Clients ? m_clientListChanged
                                          : false;
}

void SelectionState::clearListChanged(SelectionGroup g) {
    if (g == SelectionGroup::Employees)
        m_employeeListChanged = false;
    else if (g == SelectionGroup::Clients)
        m_clientListChanged = false;
}

// Text that is not an int, including empty or overflowing text, gives the default; a readable
// number outside the limits is moved to the nearest one.
int missedEventHoursFrom(const QString& stored) {
    bool ok = false;
    const int hours = stored.toInt(&ok);
    if (!ok)
        return SelectionState::kDefaultMissedEventHours;
    return std::clamp(hours, SelectionState::kMinMissedEventHours,
                      SelectionState::kMaxMissedEventHours);
}

// Blanks alone count as content here, since the text is not trimmed.
QString listCaption(const QString& listText) {
    return listText.isEmpty() ? QStringLiteral("List") : QStringLiteral("List (+)");
}

SelectionField rangeStartField(SelectionGroup g) {
    switch (g) {
        case SelectionGroup::Employees:
            return SelectionField::EmployeeRangeStart;
        case SelectionGroup::Clients:
            return SelectionField::ClientRangeStart;
        case SelectionGroup::Projects:
            break;
    }
    // Reached by Projects through its break, which also gives the function a result on every path.
    return SelectionField::ProjectRangeStart;
}

SelectionField listField(SelectionGroup g) {
    switch (g) {
        case SelectionGroup::Employees:
            return SelectionField::EmployeeList;
        case SelectionGroup::Clients:
            return SelectionField::ClientList;
        case SelectionGroup::Projects:
            break;
    }
    return SelectionField::ProjectList;
}

// Picking "b2" into "A1" or into "A1, " gives "A1, B2" both times, since trimming leaves a
// trailing comma that is reused. Only the new ID is upper-cased, and an ID already in the list is
// added again.
QString pickIntoList(const QString& remembered, const QString& id) {
    const QString kept = remembered.trimmed();
    if (kept.isEmpty())
        return id.toUpper();
    const QString separator = kept.endsWith(u',') ? QStringLiteral(" ") : QStringLiteral(", ");
    return kept + separator + id.toUpper();
}

// Unlike a list pick, the ID takes no account of earlier text.
QString pickIntoRange(const QString& id) {
    return id.toUpper();
}

}  // namespace orva::ui
