#pragma once
// XDG autostart entries "OrvaAdmin.desktop": the machine-wide one in the first directory
// of $XDG_CONFIG_DIRS + "/autostart" (default /etc/xdg/autostart), and the per-user one in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).

#include <QString>

namespace orva {

enum class AutostartScope { Machine, User };

QString autostartEntryPath(AutostartScope scope);

// The entry's Exec= command, or empty when there is no readable entry.
QString readAutostartCommand(AutostartScope scope);

// Writes an entry that starts `command`; creates the autostart directory when needed.
// False when the place cannot be written (machine-wide needs the right to write there).
bool writeAutostartEntry(AutostartScope scope, const QString& command);

// Deletes the entry; true when there is none afterwards.
bool removeAutostartEntry(AutostartScope scope);

}  // namespace orva
