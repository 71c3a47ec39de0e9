#pragma once
// "Now" and waiting, injected: production code reads the system clock and really sleeps;
// tests substitute objects that return fixed times and wait no time at all.

#include <QDateTime>

namespace orva {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;  // local time
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(int ms) = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    static SystemClock& instance();
};

class SystemSleeper : public Sleeper {
public:
    void sleepMs(int ms) override;
    static SystemSleeper& instance();
};

}  // namespace orva
