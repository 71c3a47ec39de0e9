#include "platform/termination.h"

#include <csignal>

namespace orva {

namespace {
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void onTerminate(int signal) {
    if (g_signal != 0) {
        // signal() and raise() are async-signal-safe; the default action ends the process.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_signal = signal;
    g_stop = 1;
}
}  // namespace

void installTerminationHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // system calls in flight carry on; the flag is read later
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested() {
    return g_stop != 0;
}

int terminationSignal() {
    return g_signal;
}

int terminationExitCode() {
    return g_signal != 0 ? 128 + g_signal : 0;
}

}  // namespace orva
