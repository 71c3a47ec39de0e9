#pragma once
// One command's own arguments, parsed by QCommandLineParser: options anywhere before "--",
// "--out=DIR" as well as "--out DIR", "--help" for the command, and a usage error that names
// the command and shows its one usage line.

#include "cli/clicontext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <optional>

namespace orva::cli {

struct CommandUsage {
    QString name;      // "sync"
    QString synopsis;  // after "orvaadmin-cli [switches] ", e.g. "sync FIRM [--yes|--no]"
    QString summary;   // what the command does, for its --help
    QList<QCommandLineOption> options;
    qsizetype minArguments = 0;
    qsizetype maxArguments = 0;
    bool answers = false;  // takes --yes and --no
};

// "Usage: orvaadmin-cli [switches] SYNOPSIS"
QString usageLine(const CommandUsage& usage);

// Parses `args` (the words after the command) into `parser`. Returns nothing when the
// command is to go on; otherwise the exit code, everything said already: kOk after --help
// (on `out`), kUsage after a usage error (on `err`). --yes and --no set ctx.answers.
std::optional<int> parseCommand(QCommandLineParser& parser, const CommandUsage& usage,
                                const QStringList& args, CliContext& ctx);

// A usage error found after parsing: the reason, the usage line and where help is; kUsage.
int usageError(const CommandUsage& usage, const QString& why, CliContext& ctx);

}  // namespace orva::cli
