/*
 * Runs the start steps in a fixed order and collects what the user must be told as messages
 * instead of showing anything. The command line is parsed first because its debugMode decides
 * whether the debug directory is needed. Loading the firm settings comes last, and its status
 * decides whether a last user is offered.
 */
#include "settings/programstart.h"

#include "platform/dirs.h"
#include "settings/datetext.h"
#include "settings/paths.h"

#include <QDir>

namespace orva {

ProgramStart runStartSteps(const QStringList& arguments, const ProgramConfig& config,
                           const QString& settingsDir, FirmSettingsStore& store) {
    forceProgramDateFormat();
    ProgramStart start;
    const QString debugDir = config.debugDirectoryIn(settingsDir);
    start.values = parseCommandLine(arguments, config, debugDir);
    for (const QString& m : start.values.messages) start.messages.append({m, QString()});

    // Debug files hold firm data and downloaded time: private to the user.
    if (start.values.debugMode && !ensurePrivateDirectory(debugDir)) {
        start.messages.append({QStringLiteral("Having trouble creating directory: ") +
                                   QDir::toNativeSeparators(debugDir),
                               QStringLiteral("Error")});
        // Here loadStatus still has its default Ok and the start directory is empty, so callers
        // must test settingsLoaded to know whether the settings were read.
        return start;
    }
    start.startDirectory = AddBackslash(settingsDir);
    start.workingCopyPath = start.startDirectory + QStringLiteral("OrvaAdmin.tmp");

    start.loadStatus = store.LoadFirmSettings();
    switch (start.loadStatus) {
        case LoadStatus::Ok:
            start.settingsLoaded = true;
            start.lastUser = store.lastUser();
            break;
        case LoadStatus::Inconsistent:
            start.messages.append(
                {QStringLiteral("Your ini file is corrupted. Please exit the program and fix it."),
                 QStringLiteral("Error")});
            break;
        case LoadStatus::Unreadable:
            start.messages.append({store.errorString(), QStringLiteral("Error")});
            break;
    }
    return start;
}

}  // namespace orva
