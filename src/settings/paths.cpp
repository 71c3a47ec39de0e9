/*
 * Builds directory paths as plain text, deletes files by wildcard and finds the user's temporary
 * directory. WindowsDirectory() and PersonalTempDir() get their trailing separator from
 * AddBackslash(), which leaves an empty path empty; PersonalTempDir() relies on that to see that
 * there is no base.
 */
#include "settings/paths.h"

#include "platform/dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orva {

QString AddBackslash(const QString& path) {
    if (path.isEmpty())
        return path;
    if (path.size() == 2 && path[1] == u':')
        return path + kPathSeparator;
    // One- and two-character paths stay as they are, so "/" does not become "//"; only a drive
    // such as "C:" was extended above.
    if (path.size() <= 2)
        return path;
    if (path.endsWith(kPathSeparator))
        return path;
    return path + kPathSeparator;
}

QString StripBackslash(const QString& path) {
    if (path.endsWith(kPathSeparator))
        return path.left(path.size() - 1);
    return path;
}

QString WindowsDirectory() {
    return AddBackslash(privateTempBase());
}

EraseResult EraseFiles(const QString& pattern) {
    const QFileInfo info(pattern);
    QDir dir = info.dir();
    const QFileInfoList files =
        dir.entryInfoList({info.fileName()}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : files) {
        QFile file(f.absoluteFilePath());
        if (!file.remove())
            return {
                false,
                QStringLiteral("Error erasing file : %1 : %2").arg(pattern, file.errorString())};
    }
    // A pattern that matches nothing also ends here as a success. After a failure the files
    // already erased stay erased.
    return {};
}

TempDirResult PersonalTempDir(const QString& name) {
    const QString base = WindowsDirectory();
    if (!base.isEmpty()) {
        const QString path =
            AddBackslash(AddBackslash(base) + (name.isEmpty() ? QStringLiteral("OrvaTemp") : name));
        // A login name is outside input: it must name one directory below the base.
        const bool plainName = !name.contains(kPathSeparator) && name != QStringLiteral("..") &&
                               name != QStringLiteral(".");
        // A name such as "a/b" or ".." skips the creation and falls through to the base directory.
        if (plainName && ensurePrivateDirectory(path))
            return {path, true};
    }
    return {base, !base.isEmpty() && QFileInfo(base).isDir()};
}

}  // namespace orva
