/*
 * Holds the helpers that the commands share for recorded firms, the settings lock and firm
 * databases, and the `remove` command built on them. The helpers print their own reason on `err`,
 * so a caller only passes the failure on. A command that changes the firm settings takes the lock,
 * loads the store, edits it in memory and saves it, in that order.
 */
#include "cli/commands.h"

#include "cli/commandparser.h"
#include "cli/consoleprompter.h"

#include "platform/singleinstance.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFileInfo>

namespace orva::cli {

bool loadStore(FirmSettingsStore& store, CliContext& ctx) {
    switch (store.LoadFirmSettings()) {
        case LoadStatus::Ok:
            return true;
        case LoadStatus::Inconsistent:
            // The desktop's words ask to leave the program; here the file itself is the news.
            ctx.err << "Your ini file is corrupted: the firm sections of "
                    << QDir::toNativeSeparators(store.settingsFilePath())
                    << " do not agree. Restore it from a backup, or move it aside to start "
                       "without recorded firms, then try again.\n";
            return false;
        case LoadStatus::Unreadable:
            ctx.err << ConsolePrompter::plain(store.errorString()) << "\n";
            return false;
    }
    // Only a status outside the enumerators gets here; it counts as a failed load.
    return false;
}

int findRecordedFirm(const FirmSettingsStore& store, const QString& which) {
    const QStringList& dirs = store.entries(FirmSection::IDDirectory);
    bool isNumber = false;
    const int position = which.toInt(&isNumber);
    // A number is always a position and is never tried as a key or directory. With three firms "2"
    // gives index 1, while "0" and "4" give -1. A directory named 7 can be given as "./7".
    if (isNumber)
        return position >= 1 && position <= dirs.size() ? position - 1 : -1;
    // The settings hold absolute directories; a relative one is meant from here.
    const QString wantedDir = AddBackslash(QDir::cleanPath(QDir(which).absolutePath()));
    // The key is compared as typed, the directory after both sides went through the same cleaning,
    // so "/data/a/../b/" finds "/data/b". Case is ignored in both, and the first match wins.
    for (int i = 0; i < dirs.size(); ++i) {
        if (entryKey(dirs[i]).compare(which, Qt::CaseInsensitive) == 0 ||
            AddBackslash(QDir::cleanPath(entryValue(dirs[i])))
                    .compare(wantedDir, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The result is 0 on success so that callers can write `if (const int refused = ...)`. The lock
// belongs to the caller's object, which has to live until the caller has finished its changes.
int lockSettings(SingleInstance& lock, CliContext& ctx, const QString& consequence) {
    if (lock.tryLockOnly())
        return kOk;
    // The two failures need different advice and exit codes: another holder goes away when that
    // program ends, but a lock file that cannot be made needs a change to the disk or the
    // permissions.
    if (lock.heldByAnother()) {
        ctx.err << "Another Roundtime Administration instance (the desktop program or the service) "
                   "is using "
                << QDir::toNativeSeparators(ctx.settingsDir) << "; " << consequence
                << ". Close the desktop program, or stop the service ('systemctl --user stop "
                   "orvaadmin'), then try again.\n";
        return kBusy;
    }
    ctx.err << "The settings directory " << QDir::toNativeSeparators(ctx.settingsDir)
            << " cannot be written (" << lock.errorString() << "); " << consequence
            << ". Free space on its disk or make it writable for this user, then try again.\n";
    return kConfiguration;
}

void reportUnopenedFirm(sync::FirmOpening failure, const QString& dataDir, const QString& reason,
                        CliContext& ctx) {
    ctx.err << ConsolePrompter::plain(reason) << "\n";
    // The database writes its journal beside itself, so it cannot even be opened there.
    const QFileInfo dir(dataDir);
    // The hint is added only for an existing directory without write permission; a path that is no
    // directory gets the reason alone.
    if (failure == sync::FirmOpening::NoDatabase && dir.isDir() && !dir.isWritable())
        ctx.err << "The data directory " << QDir::toNativeSeparators(dataDir)
                << " cannot be written by this user; make it writable, then try again.\n";
}

bool openFirm(sync::TdmlZelkTabs& module, const QString& dataDir, CliContext& ctx) {
    QString reason;
    const sync::FirmOpening opening = sync::openFirmDatabase(module, dataDir, &reason);
    if (opening == sync::FirmOpening::Opened)
        return true;
    reportUnopenedFirm(opening, dataDir, reason, ctx);
    return false;
}

int loadRecordedFirm(FirmSettingsStore& store, const QString& which, CliContext& ctx,
                     RecordedFirm* firm) {
    if (!loadStore(store, ctx))
        return kConfiguration;
    // On a miss the position is -1 and the key and directory stay as the caller left them, so they
    // are valid only after kOk.
    firm->position = findRecordedFirm(store, which);
    if (firm->position < 0) {
        ctx.err << "No recorded firm matches \"" << which
                << "\". 'orvaadmin-cli firms' lists the recorded firms.\n";
        return kUsage;
    }
    // Key and directory come from the same entry. The directory is handed on as recorded; the
    // cleaned form in findRecordedFirm serves the comparison only.
    firm->key = store.keyAt(FirmSection::IDDirectory, firm->position);
    firm->dataDir = entryValue(store.entries(FirmSection::IDDirectory)[firm->position]);
    return kOk;
}

void reportUnsaved(const FirmSettingsStore& store, CliContext& ctx) {
    ctx.err << "The settings could not be saved to "
            << QDir::toNativeSeparators(store.settingsFilePath()) << ": " << store.errorString()
            << "\nThe file is as it was. Free space on its disk or make it writable for this "
               "user, then try again.\n";
}

// `answers` stays false in this usage, so --yes after the command word is an unknown option; the
// firm is removed without a question.
int removeCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("remove"),
        QStringLiteral("remove FIRM"),
        QStringLiteral("Removes a recorded firm, given by position (1, 2, ...), "
                       "firm key or data directory, from the settings file."),
        {},
        1,
        1};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    // Taken before the store is loaded: a change that another instance saved between this load and
    // this save would otherwise be overwritten.
    SingleInstance lock(ctx.settingsDir);
    if (const int refused = lockSettings(lock, ctx))
        return refused;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    RecordedFirm firm;
    if (const int missing =
            loadRecordedFirm(store, parser.positionalArguments().first(), ctx, &firm))
        return missing;
    const QString& key = firm.key;
    // Read before the removal, since the entry is gone afterwards and the closing message still
    // needs the name. `key` refers to the copy in `firm`, not to the store.
    const QString name = store.GetFirmEntry(key, FirmSection::IDFirm);
    store.RemoveFirmSettings(key);
    // RemoveFirmSettings is followed by an explicit save, and success is reported only once that
    // has worked.
    if (!store.SaveFirmSettings()) {
        reportUnsaved(store, ctx);
        return kConfiguration;
    }
    ctx.out << "Removed " << name << " " << key << "\n";
    return kOk;
}

}  // namespace orva::cli
