#pragma once
// The steps that prepare the program-wide state when the program starts, before any window
// exists: the command line, the debug directory, the start directory and the per-firm
// settings. The desktop program runs them while its login window is created; they need no
// window and no database.

#include "settings/commandline.h"
#include "settings/firmsettings.h"

#include <QString>
#include <QStringList>

namespace orva {

struct StartMessage {
    QString text;
    QString caption;  // empty: a plain message
};

struct ProgramStart {
    ProgramValues values;
    QString startDirectory;   // ends in "/"
    QString workingCopyPath;  // start directory + "OrvaAdmin.tmp"
    bool settingsLoaded = false;
    LoadStatus loadStatus = LoadStatus::Ok;
    QString lastUser;              // offered in the login field when the settings loaded
    QList<StartMessage> messages;  // to show, in order
};

// `arguments` excludes the program file. Loads `store` (whose directory is the start
// directory). Stops before loading when debug mode is on and the debug directory cannot be
// made, and reports an inconsistent settings file without a last user name.
ProgramStart runStartSteps(const QStringList& arguments, const ProgramConfig& config,
                           const QString& settingsDir, FirmSettingsStore& store);

}  // namespace orva
