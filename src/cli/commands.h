#pragma once
#include "cli/clicontext.h"

namespace orva::cli {

// orvaadmin-cli firms: the firm overview list, five lines per firm.
int firmsCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli remove FIRM: removes a firm (1-based position, firm key or data
// directory) from all sections and saves.
int removeCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli export DATADIR [--out DIR]: writes the XML export files of the firm in
// DATADIR, with the firm's stored selection criteria when it is recorded.
int exportCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli login DATADIR LOGIN: records the firm in DATADIR after the login checks.
int loginCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli sync FIRM [--yes|--no] [--silent]: one synchronisation run of a recorded firm.
int syncCommand(const QStringList& args, CliContext& ctx);

}  // namespace orva::cli
