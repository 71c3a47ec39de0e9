/*
 * Finds the program's directories from environment variables, falling back to places under the
 * home directory, and creates them when asked. Temporary and spool directories go through
 * ensurePrivateDirectory(), which insists on ownership and closed permissions; the settings
 * directory only has to be a writable directory. Paths are handled without a trailing slash inside
 * and get one when they are returned, so callers can append a file name directly. An empty result
 * means failure.
 */
#include "platform/dirs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace {
QString withSlash(QString path) {
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// A variable that is set but empty counts as unset, so callers need only test for an empty string.
QString envPath(const char* name) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(QFile::decodeName(v));
}
}  // namespace

bool isOwnDirectory(const QString& path) {
    struct stat st {};
    // lstat() looks at the link itself, so a link to a directory fails the S_ISDIR test even when
    // this user owns both.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool ensurePrivateDirectory(const QString& path, QString* error) {
    // Cleaning also drops a trailing slash, with which lstat() would follow a link instead of
    // seeing it.
    const QString clean = QDir::cleanPath(path);
    QFileInfo info(clean);
    // A dangling link does not "exist" either; it skips creation and is refused by the ownership
    // check below.
    if (!info.exists() && !info.isSymLink()) {
        if (!QDir().mkpath(clean)) {
            if (error)
                *error = QStringLiteral("Cannot create the directory %1").arg(clean);
            return false;
        }
        ::chmod(QFile::encodeName(clean).constData(), 0700);
    }
    if (!isOwnDirectory(clean)) {
        if (error)
            *error = QStringLiteral("%1 is not a directory of this user").arg(clean);
        return false;
    }
    struct stat st {};
    ::stat(QFile::encodeName(clean).constData(), &st);
    // 077 covers the group and other bits: 0750 leaves 050 and is tightened to 0700, while 0700
    // leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(clean).constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("Cannot make %1 private").arg(clean);
        return false;
    }
    return true;
}

namespace {
QString settingsDirectoryWithoutSlash() {
    QString dir = envPath("ORVAADMIN_HOME");
    if (dir.isEmpty()) {
        QString config = envPath("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        dir = config + QStringLiteral("/OrvaAdmin");
    }
    // A relative ORVAADMIN_HOME is resolved against the current directory at the time of the call.
    return QDir::cleanPath(QDir(dir).absolutePath());
}
}  // namespace

QString settingsDirectoryPath() {
    return withSlash(settingsDirectoryWithoutSlash());
}

QString settingsDirectory(QString* error) {
    const QString dir = settingsDirectoryWithoutSlash();
    QFileInfo info(dir);
    if (!info.exists()) {
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("Cannot create the settings directory %1").arg(dir);
            return {};
        }
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        // QFileInfo caches what it saw; without the refresh isDir() could still answer from before
        // the directory was made.
        info.refresh();
    }
    if (!info.isDir()) {
        if (error)
            *error = QStringLiteral("The settings directory %1 is not a directory").arg(dir);
        return {};
    }
    // Creating a file in a directory takes both write and search permission.
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) {
        if (error)
            *error = QStringLiteral("The settings directory %1 is not writable").arg(dir);
        return {};
    }
    return withSlash(dir);
}

QString privateTempBase() {
    const QString runtime = envPath("XDG_RUNTIME_DIR");
    // A runtime directory that is missing, a link or another user's is passed over, as is one
    // where the base cannot be made private; the cache directory is tried next.
    if (!runtime.isEmpty() && isOwnDirectory(runtime)) {
        const QString base = runtime + QStringLiteral("/OrvaAdmin");
        if (ensurePrivateDirectory(base))
            return withSlash(base);
    }
    QString cache = envPath("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString base = cache + QStringLiteral("/OrvaAdmin/tmp");
    if (ensurePrivateDirectory(base))
        return withSlash(base);
    return {};
}

QString privateSpoolDirectory() {
    QString cache = envPath("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString dir = cache + QStringLiteral("/OrvaAdmin/spool");
    return ensurePrivateDirectory(dir) ? withSlash(dir) : QString();
}

QString shortHash(const QString& text) {
    // Twelve hexadecimal digits are the first 48 bits of the hash, which keeps names short but
    // does not rule out collisions.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

}  // namespace orva

#include <sys/resource.h>

namespace orva {
long peakResidentKb() {
    struct rusage usage {};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}
}  // namespace orva
