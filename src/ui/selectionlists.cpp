/*
 * Looks up the entries of a changed employee or client list in the matching table and gathers the
 * unknown ones into one OK/Cancel warning. CheckLists runs checkedList for the employees and then
 * the clients; that takes the list text from the shared SelectionState and hands it, with a table
 * lookup, to FindInvalidEntries. An empty text means nothing to report, and the changed marks in
 * the state decide whether a list is looked at at all.
 */
#include "ui/selectionlists.h"

#include "platform/prompter.h"
#include "sync/exportfilters.h"
#include "ui/lookupsource.h"
#include "ui/selection.h"

#include <QStringList>

namespace orva::ui {

namespace {

// What follows the first comma is cut to this many characters before it is split further,
// so entries lying beyond it are not looked at.
constexpr int kRemainderLimit = 200;

QString checkedList(SelectionState& state, SelectionGroup group, LookupSource& table,
                    const QString& noun) {
    if (!state.listChanged(group))
        return {};
    // Cleared before the answer is known: after Cancel the same text passes unasked until the list
    // is marked again.
    state.clearListChanged(group);
    return FindInvalidEntries(
        state.group(group).list, [&table](const QString& id) { return table.containsKey(id); },
        noun);
}

}  // namespace

QString FindInvalidEntries(const QString& text, const KeySearch& found, const QString& noun) {
    QStringList invalid;
    QString rest = text.trimmed();
    while (!rest.isEmpty()) {
        QString entry;
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0) {
            entry = rest;
            rest.clear();
        } else {
            entry = rest.left(comma).trimmed();
            rest = rest.mid(comma + 1).trimmed().left(kRemainderLimit);
        }
        // With "A1, X9,,X9" and only A1 known, X9 is named once: the blank entry and the repeat
        // end here.
        if (entry.isEmpty() || invalid.contains(entry))
            continue;
        const std::optional<QString> value = sync::normaliseSelectionValue(entry);
        // An entry without a value counts as invalid with no lookup; the warning shows it as
        // typed, not as normalised.
        if (!value || !found(*value))
            invalid << entry;
    }
    if (invalid.isEmpty())
        return {};
    if (invalid.size() == 1)
        return QStringLiteral("The following %1 is invalid: %2").arg(noun, invalid.first());
    return QStringLiteral("The following %1s are invalid: \r%2")
        .arg(noun, invalid.join(QStringLiteral(", ")));
}

bool CheckLists(SelectionState& state, LookupSource& staff, LookupSource& clients,
                Prompter& prompter) {
    const QString employees =
        checkedList(state, SelectionGroup::Employees, staff, QStringLiteral("employee ID"));
    const QString clientText =
        checkedList(state, SelectionGroup::Clients, clients, QStringLiteral("client"));
    QString message = employees;
    if (!employees.isEmpty())
        message += u'\r';
    message += clientText;
    if (message.isEmpty())
        return true;
    return prompter.askOkCancel(QStringLiteral("Warning: \r") + message +
                                    QStringLiteral("\rClick OK to continue, otherwise click "
                                                   "Cancel."),
                                QStringLiteral("Warning"));
}

}  // namespace orva::ui
