/*
 * Stores the last login as application values and controls the start with the session through
 * autostart entries. The user's own entry takes precedence over the machine-wide one, which is
 * only read here; changes go to the user's scope.
 */
#include "settings/registry.h"

#include "platform/appvalues.h"
#include "platform/autostart.h"
#include "settings/paths.h"

namespace orva {

QString ReadLastDataDirectory() {
    return readAppValue(QStringLiteral("LastDataDirectory"));
}

void WriteLastDataDirectory(const QString& directory) {
    writeAppValue(QStringLiteral("LastDataDirectory"), AddBackslash(directory));
}

QString readLastUser() {
    return readAppValue(QStringLiteral("LastUser"));
}

void WriteLastUser(const QString& loginName) {
    writeAppValue(QStringLiteral("LastUser"), loginName);
}

QString runAtStartupCommand(const QString& programPath) {
    return u'"' + programPath + QStringLiteral("\" -silent");
}

bool IsRunAtStartup() {
    const AutostartEntry user = readAutostartEntry(AutostartScope::User);
    // A hidden user entry means off even when a machine-wide entry exists, so the answer must be
    // given before that one is read.
    if (user.exists)
        return !user.hidden && !user.command.isEmpty();
    const AutostartEntry machine = readAutostartEntry(AutostartScope::Machine);
    return !machine.hidden && !machine.command.isEmpty();
}

bool SetRunAtStartup(bool on, const QString& programPath, QString* error) {
    if (on)
        return writeAutostartEntry(AutostartScope::User, runAtStartupCommand(programPath), error);
    // Only an administrator can delete the machine-wide entry; the desktop skips it for a
    // user whose own entry of the same name is hidden.
    const AutostartEntry machine = readAutostartEntry(AutostartScope::Machine);
    // Merely deleting the user's entry would let the machine-wide one start the program again.
    if (machine.exists && !machine.hidden)
        return writeAutostartEntry(AutostartScope::User, machine.command, error, true);
    return removeAutostartEntry(AutostartScope::User, error);
}

}  // namespace orva
