/*
 * Launches a neighbouring program by its bare file name, refusing names that hold a path.
 */
#include "sslsetup/companion.h"

#include "sslsetup/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace orva::sslsetup {

bool startCompanion(const QString& directory, const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    const QFileInfo program(QDir(directory).filePath(name));
    if (!program.isFile() || !program.isExecutable())
        return false;
    // Detached, so the program outlives the helper, which quits right after this call; `directory`
    // becomes its working directory.
    const bool started = QProcess::startDetached(program.absoluteFilePath(), {}, directory);
    qCDebug(lcSslSetup) << "companion" << program.absoluteFilePath()
                        << (started ? "started" : "could not start");
    return started;
}

}  // namespace orva::sslsetup
