#pragma once
// SIGTERM and SIGINT as a request to stop: the handler only raises a flag, and the program
// looks at it where stopping is safe (between runs, between the steps of a run). A second
// signal while the first is being honoured ends the process at once, as an impatient
// second Ctrl+C is meant to.

namespace orva {
void installTerminationHandler();
bool terminationRequested();
// The signal that asked to stop (SIGTERM or SIGINT); 0 when none came.
int terminationSignal();
// The exit status a shell shows for a program ended by that signal, 128 + its number
// (130 for SIGINT, 143 for SIGTERM); 0 when no signal came.
int terminationExitCode();
}  // namespace orva
