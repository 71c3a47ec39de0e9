#pragma once
// The firm's selection criteria as the Select page holds them, without the page: loading
// them from the per-firm settings, the range check that guards storing them back, the
// client action override that a change of "Include dropped clients" sets, and the small
// rules of the page (which fields a group shows and enables, the List caption, what a
// lookup pick writes).

#include <QString>

namespace orva {
class FirmSettingsStore;
class Prompter;
namespace lw {
class FirmOptions;
}
}  // namespace orva

namespace orva::ui {

// The three project criteria; the values are the groups' tags on the page.
enum class SelectionGroup { Employees = 1, Clients = 2, Projects = 3 };

// A field of the page that the caller should give the focus to.
enum class SelectionField {
    None,
    EmployeeRangeStart,
    EmployeeList,
    ClientRangeStart,
    ClientList,
    ProjectRangeStart,
    ProjectList,
};

struct CriteriaGroup {
    bool active = false;  // "... only:" ticked
    QString rangeStart;
    QString rangeEnd;
    QString list;
    bool useList = false;  // the list field instead of the range fields
};

// What a check tells the caller: on failure, bring the Select page forward and, when the
// window is visible, focus `focus`.
struct SelectionCheck {
    bool ok = true;
    SelectionField focus = SelectionField::None;
};

class SelectionState {
public:
    static constexpr int kMinMissedEventHours = 0;
    static constexpr int kMaxMissedEventHours = 12;
    static constexpr int kDefaultMissedEventHours = 4;

    bool includeDroppedClients = false;
    bool includeClosedProjects = false;
    CriteriaGroup employees;
    CriteriaGroup clients;
    CriteriaGroup projects;
    // Kept on a hidden part of the page; stored, never acted on.
    bool handleMissedEvents = false;
    int missedEventHours = kDefaultMissedEventHours;

    CriteriaGroup& group(SelectionGroup g);
    const CriteriaGroup& group(SelectionGroup g) const;

    // Sets every criterion from the entries of the firm at `position` (its key is read from
    // IDDirectory). The project criteria are read only when the firm uses projects and are
    // cleared otherwise; texts come in upper case, as the fields force it.
    void LoadSelection(const FirmSettingsStore& store, int position,
                       const lw::FirmOptions& options);
    // Writes every criterion except the client action override into the firm's in-memory
    // entries, as the page shows them.
    void StoreSelection(FirmSettingsStore& store, int position) const;
    // Refuses the first reversed range (message through the prompter), else stores the
    // criteria and settles the client action override. Saving the file is the caller's.
    SelectionCheck CheckRanges(FirmSettingsStore& store, int position, Prompter& prompter);

    bool projectOptionOn() const { return m_projectOption; }
    bool droppedClientsAtLoad() const { return m_droppedAtLoad; }
    // After a run has sent the criteria: the current state is the one the server knows.
    void takeDroppedClientsAsSent() { m_droppedAtLoad = includeDroppedClients; }
    // "Include closed projects" and the three group check boxes.
    bool projectControlsEnabled() const { return m_projectOption; }
    // A group's range, list and List fields.
    bool groupEnabled(SelectionGroup g) const { return m_projectOption && group(g).active; }
    bool missedEventHoursEnabled() const { return handleMissedEvents; }

    // The person toggles a group's List box: both range fields are cleared and the field to
    // focus (when the window is visible) is returned.
    SelectionField setUseList(SelectionGroup g, bool on);

    // Whether the employee or client list was changed by the person since the last
    // CheckLists; the window marks a change on typing or a lookup pick.
    void markListChanged(SelectionGroup g);
    bool listChanged(SelectionGroup g) const;
    void clearListChanged(SelectionGroup g);

private:
    bool m_projectOption = false;
    bool m_droppedAtLoad = false;
    bool m_employeeListChanged = false;
    bool m_clientListChanged = false;
};

// The hours as loaded: a stored text that is no whole number means the default, and the
// value is held to the spin field's limits.
int missedEventHoursFrom(const QString& stored);

// The caption of a group's List box after its list field is left.
QString listCaption(const QString& listText);

// The range start field, or the list field, of a group.
SelectionField rangeStartField(SelectionGroup g);
SelectionField listField(SelectionGroup g);

// What a lookup pick of `id` makes of a list field whose trimmed text was `remembered` when
// the lookup dropped down: the ID is added after a comma separator.
QString pickIntoList(const QString& remembered, const QString& id);
// What a pick makes of a range field: the ID, as the field shows it.
QString pickIntoRange(const QString& id);

}  // namespace orva::ui
