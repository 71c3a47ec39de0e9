#pragma once
// SIGTERM and SIGINT as a request to stop: the handler only raises a flag, and the program
// looks at it where stopping is safe (between runs), so a run in progress always finishes.

namespace orva {
void installTerminationHandler();
bool terminationRequested();
void requestTermination();  // for tests
}  // namespace orva
