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
    const QString perUser = readAutostartCommand(AutostartScope::User);
    removeAutostartEntry(AutostartScope::User);
    if (!perUser.isEmpty())
        return true;
    return !readAutostartCommand(AutostartScope::Machine).isEmpty();
}

bool SetRunAtStartup(bool on, const QString& programPath) {
    if (on)
        return writeAutostartEntry(AutostartScope::Machine, runAtStartupCommand(programPath));
    return removeAutostartEntry(AutostartScope::Machine);
}

}  // namespace orva
