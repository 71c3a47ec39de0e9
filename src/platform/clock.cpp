/*
 * Supplies the real clock and sleeper, one shared object each, built on first use.
 */
#include "platform/clock.h"

#include <QThread>

namespace orva {

SystemClock& SystemClock::instance() {
    static SystemClock c;
    return c;
}

void SystemSleeper::sleepMs(int ms) {
    // A negative wait cast to unsigned would become an enormous one.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

SystemSleeper& SystemSleeper::instance() {
    static SystemSleeper s;
    return s;
}

}  // namespace orva
