#pragma once
#include <QString>

namespace orva {
// True when standard input and standard error are both a terminal (someone can answer).
bool interactiveTerminal();
// True when standard input is a terminal (a password can be asked for on it).
bool stdinIsTerminal();
// True when standard error is a terminal (a progress bar can be drawn).
bool stderrIsTerminal();
// One line typed on standard input (without its line end); empty at end of input.
QString readTerminalLine();

struct SecretLine {
    QString text;       // without its line end; nothing else is trimmed
    int stoppedBy = 0;  // SIGINT or SIGTERM when one ended the reading, else 0
};
// A password. When standard input is a terminal, `prompt` is shown and the line read on the
// terminal itself (/dev/tty) without echo, whatever standard output and standard error are
// redirected to; the echo comes back however the reading ends, also on Ctrl+C or SIGTERM,
// which end it with `stoppedBy` set. Otherwise one line is read from standard input.
SecretLine readSecretLine(const QString& prompt);
}  // namespace orva
