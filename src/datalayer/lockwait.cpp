/*
 * Retries an action until the lock clears or the wait runs out, and builds the error for a record
 * still in use.
 */
#include "datalayer/lockwait.h"

#include "platform/clock.h"

#include <optional>
#include <random>

namespace orva::lw {

bool waitOutLock(const std::function<void()>& attempt, int timeoutMs, Sleeper& sleeper) {
    // Seeded only when there is something to wait for: most attempts succeed at once.
    std::optional<std::mt19937> rng;
    std::uniform_int_distribution<int> extra(0, 149);
    int attempts = 0;
    int waited = 0;
    for (;;) {
        try {
            attempt();
            return true;
        } catch (const DatabaseError& e) {
            if (e.errorNumber() != err::kRecordLocked)
                throw;
        }
        // Both limits must be met: a timeoutMs of 0 still gives five pauses and six attempts,
        // while 2000 takes at least nine pauses of at most 249 ms.
        if (attempts >= 5 && waited >= timeoutMs)
            return false;
        if (!rng)
            rng.emplace(std::random_device{}());
        // The random part keeps waiting processes from retrying in step.
        const int pause = 100 + extra(*rng);
        sleeper.sleepMs(pause);
        waited += pause;
        ++attempts;
    }
}

DatabaseError recordInUseError(const QString& table, const QString& owner) {
    return DatabaseError(err::kRecordLocked,
                         QStringLiteral("The requested %1 record is in use by %2 and cannot be "
                                        "updated at this time.")
                             .arg(table, owner.isEmpty() ? QStringLiteral("another user") : owner));
}

}  // namespace orva::lw
