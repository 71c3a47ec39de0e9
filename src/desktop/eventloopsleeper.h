#pragma once
// Waiting without freezing the desktop: the lock waits of an unattended run (five checks a
// minute apart) keep the event loop turning, so the notification-area icon, its menu and a
// request to end the program are answered meanwhile. Whatever may not run during the wait
// (a second run, a login on the firm in use) is kept out by the callers' busy checks.

#include "platform/clock.h"

namespace orva::desktop {

class EventLoopSleeper : public Sleeper {
public:
    // Returns early when the application is asked to quit.
    void sleepMs(int ms) override;
};

}  // namespace orva::desktop
