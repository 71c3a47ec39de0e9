#pragma once
// The loop of `orvaadmin-cli service` with its clock, its waits and its stop request handed
// in: the command gives it the system clock and the termination signals; tests a manual
// clock and a stop of their own.

#include "cli/clicontext.h"

#include <functional>

namespace orva {
class Clock;
class FirmSettingsStore;
class Sleeper;
}  // namespace orva

namespace orva::cli {

// Ticks the auto-sync timer over the firms of the loaded `store`, waiting through `sleeper`
// between ticks, until `stopRequested` says so. A run in progress is never interrupted; the
// stop is looked at only between firms and between ticks.
int runServiceLoop(CliContext& ctx, FirmSettingsStore& store, Clock& clock, Sleeper& sleeper,
                   const std::function<bool()>& stopRequested);

}  // namespace orva::cli
