#pragma once
// The administrator-in-use mark: the bit of value 4 in STAFF.LoggedIn of the firm's system
// administrator, with the owner record of markowner.h beside it. Reading the bit, judging
// its owner and setting it happen in one step under the database write lock that the edit
// of the STAFF row holds (the row is read again under it), so two programs can never both
// believe they hold the mark. A mark whose owner has ended is taken over; a mark with no
// owner record (the product's, another program's), one whose owner still runs and one set
// on another machine never are.

#include "sync/markowner.h"

#include <QString>
#include <functional>
#include <optional>

namespace orva::lw {
class TmdnConnection;
class TmdnField;
class TmdnTable;
}  // namespace orva::lw

namespace orva::sync {

enum class MarkResult {
    Set,              // set by us
    TakenOver,        // left by a process that has ended; ours now
    Released,         // cleared
    NotSet,           // there was nothing to clear
    HeldByOther,      // someone else holds it (the real "in use")
    Changed,          // not cleared: it changed hands since it was shown
    Locked,           // the database stayed write-locked by another program
    ReadOnly,         // the database cannot be written
    NoAdministrator,  // the firm's system administrator has no STAFF row
    Failed            // any other database failure
};

struct MarkOutcome {
    MarkResult result = MarkResult::Failed;
    QString empId;                   // the system administrator
    std::optional<MarkOwner> owner;  // the holder; for a take-over or a clear, the one before
    QString detail;                  // what is read-only, or the database's message
    bool succeeded() const {
        return result == MarkResult::Set || result == MarkResult::TakenOver ||
               result == MarkResult::Released;
    }
};

// The mark as it stands, read without the write lock: for showing, never for deciding.
struct MarkState {
    bool readable = false;  // false: `error` says why
    QString error;
    QString empId;
    bool set = false;
    std::optional<MarkOwner> owner;
    OwnerState ownerState = OwnerState::NoRecord;
};

class AdministratorMark {
public:
    // `firm` and `staff` are tables of `conn` on FIRM and STAFF; they are opened and left
    // closed.
    AdministratorMark(lw::TmdnConnection& conn, lw::TmdnTable& firm, lw::TmdnTable& staff);

    MarkOutcome set(const MarkOwner& self);
    // Clears a mark that is ours, has no owner record, or whose owner has ended.
    MarkOutcome release(const MarkOwner& self);
    // Clears the mark whoever holds it, provided its owner record is still `expected` (what
    // a person was shown when asked).
    MarkOutcome clear(const std::optional<MarkOwner>& expected);
    MarkState read();

private:
    using Step = std::function<MarkOutcome(lw::TmdnField& loggedIn, const QString& empId)>;
    // Runs `step` on the administrator's row in edit state (the write lock held, the row
    // read again); the step posts or cancels. Up to ten attempts, as the lock may be busy.
    MarkOutcome underLock(const Step& step);
    // The bit is clear: an owner record left without it goes; the edit ends either way.
    MarkOutcome notSet(const QString& empId, const std::optional<MarkOwner>& owner);
    // Why attempts that all failed did: the lock, a read-only database, or the message.
    MarkOutcome failure(int errorNumber, const QString& message) const;

    lw::TmdnConnection& m_conn;
    lw::TmdnTable& m_firm;
    lw::TmdnTable& m_staff;
};

// The message that stands in for the mark's refusal, for a person or a log.
QString inUseText();
QString markRefusalText(const MarkOutcome& outcome);
// Who holds a mark, in a sentence; empty when nothing is known.
QString markHolderText(const std::optional<MarkOwner>& owner, OwnerState state);
// The record of a take-over, for the error log and the front end.
QString takeOverText(const MarkOutcome& outcome);

}  // namespace orva::sync
