#pragma once
// Waiting out another process's write lock: the record-lock wait of EditWithRetry, also
// used where a whole unit of work, not one record, needs the lock.

#include "datalayer/dberror.h"

#include <QString>
#include <functional>

namespace orva {
class Sleeper;
}

namespace orva::lw {

// Runs `attempt` until it stops failing with 5035 (locked): at least five retries, each
// after 100 ms plus a random 0 to 149 ms, until `timeoutMs` have been waited. False when
// the lock outlasted the wait; any other failure is raised.
bool waitOutLock(const std::function<void()>& attempt, int timeoutMs, Sleeper& sleeper);

// 5035: "The requested <table> record is in use by <owner> and cannot be updated at this
// time.", "another user" when the owner is not known (the embedded backend cannot name the
// process that holds the lock).
DatabaseError recordInUseError(const QString& table, const QString& owner = {});

}  // namespace orva::lw
