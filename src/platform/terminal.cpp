#include "platform/terminal.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace orva {

bool interactiveTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO); }

QString readTerminalLine() {
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())).trimmed();
}

}  // namespace orva
