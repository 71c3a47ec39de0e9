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

// True when the desktop starts the program with this user's session: the user's own
// autostart entry decides when there is one, else a machine-wide entry an administrator set.
bool IsRunAtStartup();
// Writes the user's entry (on) or makes sure none starts the program (off: the user's entry
// is deleted, or, when a machine-wide entry exists, replaced by one that hides it). False,
// with the reason in `error`, when the user's autostart directory cannot be written; the
// setting then stays as it was.
bool SetRunAtStartup(bool on, const QString& programPath, QString* error = nullptr);

}  // namespace orva
