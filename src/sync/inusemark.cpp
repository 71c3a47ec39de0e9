/*
 * Sets, clears and reads one bit in the staff row of the firm's system administrator. The three
 * changing methods each hand a step to underLock, which finds the row, takes the write lock by
 * editing it and tries again when an attempt throws. The step decides on the values read under the
 * lock and ends the edit itself, with post or cancel. Reading for display finds the row the same
 * way but takes no lock. The functions at the end turn outcomes and owners into sentences for
 * people and logs.
 */
#include "sync/inusemark.h"

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "datalayer/table.h"
#include "platform/error.h"
#include "sync/logging.h"

#include <QDir>
#include <QFileInfo>

namespace orva::sync {

namespace {
// LoggedIn is tested and changed through this mask so that its other bits survive: setting the
// mark turns 1 into 5, clearing it turns 5 back into 1.
constexpr qint64 kLoggedInBit = 4;
constexpr int kAttempts = 10;

MarkOutcome outcome(MarkResult result, std::optional<MarkOwner> owner = std::nullopt) {
    MarkOutcome o;
    o.result = result;
    o.owner = std::move(owner);
    return o;
}
}  // namespace

// Only references are kept, so the connection and both tables must outlive this object.
AdministratorMark::AdministratorMark(lw::TmdnConnection& conn, lw::TmdnTable& firm,
                                     lw::TmdnTable& staff)
    : m_conn(conn), m_firm(firm), m_staff(staff) {}

// Sorts a database error into a result, starting from Failed with the database's own message. The
// lock is recognised by its error number; a read-only database is found by looking at the file
// system, which makes sense only for SQLite, where this process writes the files itself.
MarkOutcome AdministratorMark::failure(int errorNumber, const QString& message) const {
    MarkOutcome o = outcome(MarkResult::Failed);
    o.detail = message;
    if (errorNumber == lw::err::kRecordLocked) {
        o.result = MarkResult::Locked;
        return o;
    }
    // A server's database is written by the server, whatever this user may do with the data
    // directory: its own message says why it refused.
    if (m_conn.dialect().backend() != lw::Backend::Sqlite)
        return o;
    const QString dir = QDir::cleanPath(m_conn.connectPath());
    const QString file = QDir(dir).filePath(lw::dictionaryFileName());
    // The directory matters as much as the file: SQLite creates its journal beside the database,
    // so a writable file in a read-only directory still cannot be changed. A dictionary file that
    // does not exist is not called read-only; the result then stays Failed.
    if (!QFileInfo(dir).isWritable()) {
        o.result = MarkResult::ReadOnly;
        o.detail = QStringLiteral("read-only data directory %1").arg(QDir::toNativeSeparators(dir));
    } else if (QFileInfo::exists(file) && !QFileInfo(file).isWritable()) {
        o.result = MarkResult::ReadOnly;
        o.detail = QStringLiteral("%1 is read-only").arg(QDir::toNativeSeparators(file));
    }
    return o;
}

// Finds the administrator through the firm row, then runs the step on that staff row. Database and
// standard exceptions from opening, finding or editing come back as an outcome instead of reaching
// the caller.
MarkOutcome AdministratorMark::underLock(const Step& step) {
    MarkOutcome result = outcome(MarkResult::Failed);
    QString empId;
    try {
        m_firm.open();
        m_firm.first();
        empId = m_firm.fieldByName(QStringLiteral("SystemAdministrator")).asString();
        // The table is closed before its index is chosen, and the index must be EmpId because
        // findKey below searches by that value.
        m_staff.close();
        m_staff.setIndexName(QStringLiteral("EmpId"));
        m_staff.open();
        if (!m_staff.findKey({empId})) {
            result = outcome(MarkResult::NoAdministrator);
        } else {
            int lastNumber = 0;
            QString lastMessage;
            bool done = false;
            // Only an exception leads to another attempt. A step that returns ends the loop
            // whatever it decided, so a mark held by someone else is refused at once and not asked
            // about ten times.
            for (int attempt = 1; attempt <= kAttempts && !done; ++attempt) {
                try {
                    // The write lock; the row is read again under it, and only that reading counts.
                    m_staff.edit();
                    result = step(m_staff.fieldByName(QStringLiteral("LoggedIn")), empId);
                    done = true;
                } catch (const lw::DatabaseError& e) {
                    lastNumber = e.errorNumber();
                    lastMessage = e.message();
                } catch (const std::exception& e) {
                    // Resetting the number keeps an earlier lock error from being reported as the
                    // cause when the last attempt failed for another reason.
                    lastNumber = 0;
                    lastMessage = errorText(e);
                }
                if (!done) {
                    qCDebug(lcSync)
                        << "administrator mark, attempt" << attempt << ":" << lastMessage;
                    // Drops an edit the failed attempt may have left open, so that the next one
                    // starts with a new edit and a new reading of the row.
                    m_staff.cancel();
                }
            }
            if (!done)
                result = failure(lastNumber, lastMessage);
        }
    } catch (const lw::DatabaseError& e) {
        qCWarning(lcSync) << "administrator mark:" << e.message();
        result = failure(e.errorNumber(), e.message());
    } catch (const std::exception& e) {
        qCWarning(lcSync) << "administrator mark:" << errorText(e);
        result = failure(0, errorText(e));
    }
    m_staff.cancel();
    m_staff.close();
    m_firm.close();
    // The steps leave empId unset, so it is filled in here for every outcome; it is empty when the
    // firm row could not be read.
    result.empId = empId;
    return result;
}

MarkOutcome AdministratorMark::set(const MarkOwner& self) {
    return underLock([&](lw::TmdnField& loggedIn, const QString& empId) {
        const qint64 value = loggedIn.asInteger();
        if (value & kLoggedInBit) {
            // The bit is already set, so the owner decides. Only a holder known to have ended
            // gives way; a running one, one on another computer or a missing record all end in
            // refusal.
            std::optional<MarkOwner> owner = readMarkOwner(m_conn, empId);
            if (judgeOwner(owner) != OwnerState::Ended) {
                m_staff.cancel();
                return outcome(MarkResult::HeldByOther, owner);
            }
            // LoggedIn already has the bit, so only the owner record is replaced. The outcome
            // carries the previous owner, whom takeOverText names.
            writeMarkOwner(m_conn, empId, self);
            m_staff.post();
            return outcome(MarkResult::TakenOver, owner);
        }
        loggedIn.setValue(value | kLoggedInBit);
        // Written before the post, while the lock is still held, so that the bit and its owner
        // change together.
        writeMarkOwner(m_conn, empId, self);
        m_staff.post();
        return outcome(MarkResult::Set);
    });
}

// Called by steps, so it has to end the edit itself: post when a record was deleted, cancel when
// there was nothing to change.
MarkOutcome AdministratorMark::notSet(const QString& empId, const std::optional<MarkOwner>& owner) {
    // A record without its bit (someone reset the user) must not vouch for a later mark of
    // the product's.
    if (owner) {
        deleteMarkOwner(m_conn, empId);
        m_staff.post();
    } else {
        m_staff.cancel();
    }
    return outcome(MarkResult::NotSet, owner);
}

MarkOutcome AdministratorMark::release(const MarkOwner& self) {
    return underLock([&](lw::TmdnField& loggedIn, const QString& empId) {
        const qint64 value = loggedIn.asInteger();
        std::optional<MarkOwner> owner = readMarkOwner(m_conn, empId);
        if (!(value & kLoggedInBit))
            return notSet(empId, owner);
        // Refusal needs all three: a record, a different process in it, and no proof that this
        // process has ended. A bit without a record is therefore cleared here, although set would
        // not take it over.
        if (owner && !owner->process.sameProcess(self.process) &&
            judgeOwner(owner) != OwnerState::Ended) {
            m_staff.cancel();
            return outcome(MarkResult::HeldByOther, owner);
        }
        loggedIn.setValue(value & ~kLoggedInBit);
        if (owner)
            deleteMarkOwner(m_conn, empId);
        m_staff.post();
        return outcome(MarkResult::Released, owner);
    });
}

MarkOutcome AdministratorMark::clear(const std::optional<MarkOwner>& expected) {
    return underLock([&](lw::TmdnField& loggedIn, const QString& empId) {
        const qint64 value = loggedIn.asInteger();
        std::optional<MarkOwner> owner = readMarkOwner(m_conn, empId);
        if (!(value & kLoggedInBit))
            return notSet(empId, owner);
        // Two empty optionals compare equal, so a mark shown without an owner can be cleared as
        // long as it still has none. A record that has appeared, vanished or changed since then
        // gives Changed. Whether the owner still runs plays no part.
        if (owner != expected) {
            m_staff.cancel();
            return outcome(MarkResult::Changed, owner);
        }
        loggedIn.setValue(value & ~kLoggedInBit);
        if (owner)
            deleteMarkOwner(m_conn, empId);
        m_staff.post();
        return outcome(MarkResult::Released, owner);
    });
}

MarkState AdministratorMark::read() {
    MarkState state;
    try {
        m_firm.open();
        m_firm.first();
        state.empId = m_firm.fieldByName(QStringLiteral("SystemAdministrator")).asString();
        m_staff.close();
        m_staff.setIndexName(QStringLiteral("EmpId"));
        m_staff.open();
        if (m_staff.findKey({state.empId})) {
            state.set =
                (m_staff.fieldByName(QStringLiteral("LoggedIn")).asInteger() & kLoggedInBit) != 0;
            state.owner = readMarkOwner(m_conn, state.empId);
            state.ownerState = judgeOwner(state.owner);
            // Set last, so that an exception in any earlier read leaves it false, with the error
            // text beside it.
            state.readable = true;
        } else {
            state.error =
                QStringLiteral("The firm's system administrator (%1) has no staff record.")
                    .arg(state.empId);
        }
    } catch (const std::exception& e) {
        state.error = errorText(e);
    }
    m_staff.close();
    m_firm.close();
    return state;
}

QString inUseText() {
    return QStringLiteral(
        "The Ledgerwell database is currently in use. \rPlease try later or login to "
        "Ledgerwell as a Supervisor and reset the user if the message is in error.");
}

// Meant for outcomes that did not succeed: the default branch words everything not listed as a
// failure, and would do so for Set or Released too.
QString markRefusalText(const MarkOutcome& o) {
    switch (o.result) {
        case MarkResult::HeldByOther:
            return inUseText();
        case MarkResult::Locked:
            return QStringLiteral(
                "The firm's database is locked by another program that is changing it; "
                "try again later.");
        case MarkResult::ReadOnly:
            return QStringLiteral(
                       "The firm's database cannot be written (%1). Give this user write access "
                       "to the data directory and its files, then try again.")
                .arg(o.detail);
        case MarkResult::NoAdministrator:
            return QStringLiteral(
                       "The firm's system administrator (%1) has no staff record, so the in-use "
                       "mark cannot be set.")
                .arg(o.empId);
        case MarkResult::NotSet:
            return QStringLiteral("The in-use mark was not set.");
        case MarkResult::Changed:
            return QStringLiteral("The in-use mark changed hands meanwhile; nothing was changed.");
        default:
            return QStringLiteral("The in-use mark could not be changed: %1").arg(o.detail);
    }
}

// Without an owner the state is not looked at, and the sentence says only that the mark came from
// elsewhere.
QString markHolderText(const std::optional<MarkOwner>& owner, OwnerState state) {
    if (!owner)
        return QStringLiteral(
            "The mark was not set by Roundtime Administration (the Ledgerwell product or "
            "another program may be working on this firm).");
    const QString who = describeOwner(*owner);
    switch (state) {
        case OwnerState::Running:
            return QStringLiteral("The mark is held by %1, which is still running.").arg(who);
        case OwnerState::Ended:
            return QStringLiteral("The mark was left by %1, which has ended.").arg(who);
        case OwnerState::OtherHost:
            return QStringLiteral("The mark is held by %1 (another computer).").arg(who);
        default:
            return QStringLiteral(
                       "The mark is held by %1; whether that still runs cannot be told from "
                       "here.")
                .arg(who);
    }
}

QString takeOverText(const MarkOutcome& o) {
    return QStringLiteral(
               "The in-use mark of administrator %1 was left by %2, which has ended; this run "
               "takes it over.")
        .arg(o.empId, o.owner ? describeOwner(*o.owner) : QStringLiteral("an unknown program"));
}

}  // namespace orva::sync
