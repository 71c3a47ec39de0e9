#pragma once
// Who set the administrator-in-use mark. STAFF.LoggedIn holds a bit and nothing more, and
// STAFF's layout is the product's, so the owner is kept in a table of our own in the same
// database, OrvaAdminMark (one row per administrator EmpID), written in the same
// transaction as the bit. Bit and owner therefore never disagree after a crash, a kill or
// a power loss; the product's readers of STAFF see nothing new; and a firm database shared
// by several workstations carries the record to all of them. The table is not in the data
// dictionary, so nothing that walks the dictionary's tables ever meets it.

#include "platform/processidentity.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace orva::lw {
class TmdnConnection;
}

namespace orva::sync {

struct MarkOwner {
    ProcessIdentity process;
    QString program;  // the program that set it ("orvaadmin-cli", "orvaadmin")
    QDateTime since;
    bool operator==(const MarkOwner& other) const = default;
};

// The owner that marks set by this process record.
MarkOwner ownMarkOwner(const QDateTime& now);

// None when there is no record (or no table yet). Writes belong inside the write lock that
// the edit of the administrator's STAFF row holds.
std::optional<MarkOwner> readMarkOwner(lw::TmdnConnection& conn, const QString& empId);
void writeMarkOwner(lw::TmdnConnection& conn, const QString& empId, const MarkOwner& owner);
void deleteMarkOwner(lw::TmdnConnection& conn, const QString& empId);

enum class OwnerState {
    NoRecord,   // set by the product or another program: never ours to take
    Running,    // its process still runs
    Ended,      // its process has ended (or the machine restarted): may be taken over
    OtherHost,  // set on another machine, which only it can judge
    Unknown     // cannot be told from here
};
OwnerState judgeOwner(const std::optional<MarkOwner>& owner);

// "orvaadmin-cli, process 4711 on ws-12, since 06/15/2026 09:00:00"
QString describeOwner(const MarkOwner& owner);

}  // namespace orva::sync
