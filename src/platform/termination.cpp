#include "platform/termination.h"

#include <csignal>

namespace orva {

namespace {
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onTerminate(int) { g_stop = 1; }
}  // namespace

void installTerminationHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // system calls in flight carry on; the flag is read later
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested() { return g_stop != 0; }

void requestTermination() { g_stop = 1; }

}  // namespace orva
