#pragma once
// The values kept outside the settings file: the last login (LastUser,
// LastDataDirectory) and whether the program starts with the desktop session.

#include <QString>

namespace orva {

QString ReadLastDataDirectory();
void WriteLastDataDirectory(const QString& directory);
QString readLastUser();
void WriteLastUser(const QString& loginName);

// The command of the start-with-session entry: the quoted program path and " -silent".
QString runAtStartupCommand(const QString& programPath);

// True when a start-with-session entry exists. An entry in the user's own autostart
// directory (the older place) counts as on and is removed on the way; the machine-wide
// entry is written the next time the setting is stored.
bool IsRunAtStartup();
// Writes or deletes the machine-wide entry. False when it cannot be written (the machine-
// wide autostart directory needs administrator rights); the setting then stays as it was.
bool SetRunAtStartup(bool on, const QString& programPath);

}  // namespace orva
