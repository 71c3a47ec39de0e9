#pragma once
// XDG autostart entries "OrvaAdmin.desktop": the per-user one in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart), and the machine-wide one in the first directory of
// $XDG_CONFIG_DIRS + "/autostart" (default /etc/xdg/autostart), which only an administrator
// can write. A user entry overrides a machine-wide entry of the same name; one marked
// Hidden=true switches it off for that user.

#include <QString>

namespace orva {

enum class AutostartScope { Machine, User };

QString autostartEntryPath(AutostartScope scope);

struct AutostartEntry {
    bool exists = false;  // a readable entry is there
    bool hidden = false;  // Hidden=true or X-GNOME-Autostart-enabled=false: not started
    QString command;      // Exec=
};

AutostartEntry readAutostartEntry(AutostartScope scope);

// The entry's Exec= command, or empty when there is no readable entry.
QString readAutostartCommand(AutostartScope scope);

// Writes an entry that starts `command` (with `hidden`, one that keeps a machine-wide entry
// from starting it); creates the autostart directory when needed. False, with the reason
// in `error`, when the place cannot be written.
bool writeAutostartEntry(AutostartScope scope, const QString& command, QString* error = nullptr,
                         bool hidden = false);

// Deletes the entry; true when there is none afterwards, else false with the reason.
bool removeAutostartEntry(AutostartScope scope, QString* error = nullptr);

}  // namespace orva
