#pragma once
// The check of the employee and client lists of the Select page: entries that no employee
// or client has are named in a warning, and the person decides whether to go on.

#include <QString>
#include <functional>

namespace orva {
class Prompter;
}

namespace orva::ui {

class LookupSource;
class SelectionState;

// Whether the table has a row with this ID.
using KeySearch = std::function<bool(const QString&)>;

// "The following <noun> is invalid: A1", or with two and more "The following <noun>s are
// invalid: \r" and the entries joined by ", "; empty when every entry is found. Each entry
// is looked up as the export would compare it ('B01' as B01; NULL matches nothing).
QString FindInvalidEntries(const QString& text, const KeySearch& found, const QString& noun);

// Checks the employee and client lists that were changed since their last check and clears
// their marks; with unknown entries, asks (OK/Cancel) whether to go on. The project list is
// not checked. True to go on.
bool CheckLists(SelectionState& state, LookupSource& staff, LookupSource& clients,
                Prompter& prompter);

}  // namespace orva::ui
