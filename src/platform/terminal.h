#pragma once
#include <QString>

namespace orva {
// True when standard input and standard error are both a terminal (someone can answer).
bool interactiveTerminal();
// True when standard error is a terminal (a progress bar can be drawn).
bool stderrIsTerminal();
// One line typed on standard input (without its line end); empty at end of input.
QString readTerminalLine();
// A line from standard input without echoing it when standard input is a terminal (for
// passwords). The line end is removed; nothing else is trimmed.
QString readSecretLine();
}  // namespace orva
