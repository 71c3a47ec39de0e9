#pragma once
// The companion program the helper starts from its own directory when it had to act.

#include <QString>

namespace orva::sslsetup {

// Starts `directory`/`name` detached, with no arguments and without waiting, when `name` is a
// plain file name (nothing that leads out of the directory) of an executable file there.
// True when it was started. Nothing is reported otherwise: the helper has no one to tell.
bool startCompanion(const QString& directory, const QString& name);

}  // namespace orva::sslsetup
