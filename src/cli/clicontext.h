#pragma once
// What every orvaadmin-cli command gets: its output streams (results on `out`, messages
// and errors on `err`), the settings directory, the program settings and the connection
// settings.

#include "platform/terminal.h"
#include "settings/commandline.h"
#include "settings/connectsettings.h"
#include "settings/programconfig.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace orva::cli {

// The same for every command (the usage text and the README show them): 130 and 143, stopped
// by SIGINT or SIGTERM, come from the termination handler.
enum ExitCode {
    kOk = 0,             // done, answered No, or nothing to do
    kFailed = 1,         // the work itself failed: a run, the firm's database, an export
    kUsage = 2,          // the command line: unknown words, a firm that names none, no --yes
    kBusy = 3,           // refused while someone else holds the settings, the firm or its lock
    kConfiguration = 4,  // the settings directory or a file in it cannot be used
};

struct CliContext {
    QTextStream& out;
    QTextStream& err;
    QString settingsDir;  // ends in "/"
    ProgramConfig config;
    ProgramValues values;
    int answers = 0;  // 0 ask on the terminal, 1 --yes, 2 --no
    // The terminal (the prompt shown, no echo) or a line of standard input.
    std::function<SecretLine(const QString& prompt)> readPassword;
    // From connect.ini, read at start; every command that transfers hands them to its module.
    ProxySettings proxy;
    int verbosity = 1;  // 0 -q, 1 normal, 2 -v
};

// Shows the program's internal log lines ("orva.sync: ...") only at verbosity 2 (-v).
void applyVerbosity(int verbosity);

// Lets tests hand the passwords to `login` and `connection set` instead of standard input.
void setPasswordSourceForTesting(std::function<QString()> source);

// Runs orvaadmin-cli with `arguments` (without the program name). Everything the program
// would print goes to the two streams; the return value is the exit code.
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace orva::cli
