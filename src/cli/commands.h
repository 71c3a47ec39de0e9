#pragma once
#include "cli/clicontext.h"

namespace orva {
class FirmSettingsStore;
class SingleInstance;
}  // namespace orva
namespace orva::sync {
class TdmlZelkTabs;
enum class FirmOpening;
}  // namespace orva::sync

namespace orva::cli {

// Takes the settings lock for a command that must not run beside the desktop program or the
// service. 0 when taken; otherwise prints why and what it means (`consequence`) and returns
// the exit code: kBusy while another instance holds it, kConfiguration when the lock file
// cannot be made at all (a full or read-only settings directory).
int lockSettings(SingleInstance& lock, CliContext& ctx,
                 const QString& consequence = QStringLiteral("the settings were not changed"));

// Loads the store; on anything but a consistent file prints why and returns false.
bool loadStore(FirmSettingsStore& store, CliContext& ctx);

// Says that saving `store` failed, where, and what may help.
void reportUnsaved(const FirmSettingsStore& store, CliContext& ctx);

// The position (0-based) of the recorded firm named by 1-based position, firm key or data
// directory; -1 when none matches.
int findRecordedFirm(const FirmSettingsStore& store, const QString& which);

struct RecordedFirm {
    int position = -1;  // 0-based
    QString key;
    QString dataDir;
};

// Loads the store and finds the recorded firm named by `which` (as findRecordedFirm). 0, or
// prints why not and returns kConfiguration when the store cannot be loaded, kUsage when no
// recorded firm matches.
int loadRecordedFirm(FirmSettingsStore& store, const QString& which, CliContext& ctx,
                     RecordedFirm* firm);

// Opens the firm database in `dataDir` and reads its firm record; prints why not and returns
// false when that fails (a failed firm record also goes to the error log).
bool openFirm(sync::TdmlZelkTabs& module, const QString& dataDir, CliContext& ctx);
// Prints why the firm in `dataDir` could not be opened (`reason`) and what may help.
void reportUnopenedFirm(sync::FirmOpening failure, const QString& dataDir, const QString& reason,
                        CliContext& ctx);

// orvaadmin-cli firms [--json]: the recorded firms with their schedule, last run and its
// result, last success and next due time in plain words, or as JSON for scripts.
int firmsCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli status [--json]: the settings directory, who holds it, and each firm's last
// run, its result and its next due time.
int statusCommand(const QStringList& args, CliContext& ctx);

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

// orvaadmin-cli schedule FIRM (daily HH:MM | weekly DAY HH:MM | none): stores a firm's
// automatic synchronisation schedule as the schedule dialog would.
int scheduleCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli service: the auto-sync timer without a desktop, until SIGTERM or SIGINT.
int serviceCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli unlock FIRM [--yes|--no]: clears the firm's in-use mark after asking.
int unlockCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli connection (show | set OPTIONS | clear): the connection settings in
// connect.ini; passwords are asked without echo or read from standard input, never taken
// from the command line.
int connectionCommand(const QStringList& args, CliContext& ctx);

// orvaadmin-cli database move DATADIR (--to-server CONNECTION | --to-file): moves the firm's
// database between its file and a PostgreSQL server, either way, and switches LEDGERWELL.add.
int databaseCommand(const QStringList& args, CliContext& ctx);
// orvaadmin-cli database password [--clear] DATADIR: stores (or with --clear removes) this
// user's password for the server database DATADIR's LEDGERWELL.add names; it is asked without
// echo or read from standard input, never taken from the command line.
int databasePasswordCommand(const QStringList& args, CliContext& ctx);

}  // namespace orva::cli
