#pragma once
// A clock that tests set and move by hand, and a sleeper that waits no time.

#include "platform/clock.h"

namespace orva::test {

class ManualClock : public orva::Clock {
public:
    explicit ManualClock(QDateTime t = QDateTime(QDate(2026, 6, 15), QTime(9, 0)))
        : m_now(std::move(t)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime t) { m_now = std::move(t); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

// Waits no time; the clock it is given moves on by the time asked for.
class InstantSleeper : public orva::Sleeper {
public:
    explicit InstantSleeper(ManualClock* clock = nullptr) : m_clock(clock) {}
    void sleepMs(int ms) override {
        total += ms;
        ++calls;
        if (m_clock)
            m_clock->advanceMs(ms);
    }
    qint64 total = 0;
    int calls = 0;

private:
    ManualClock* m_clock;
};

}  // namespace orva::test
