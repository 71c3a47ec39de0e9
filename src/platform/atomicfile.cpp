/*
 * Replaces files by way of a temporary neighbour, clears away neighbours that were left behind,
 * and reads files whole. The writer and the cleanup share two conventions: the ".new-" part of the
 * name and the flock on the open file. Changing either on one side breaks the other.
 */
#include "platform/atomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace orva {

namespace {
QString errnoText(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// write() may take fewer bytes than offered: if 4 of 10 go out, p moves on by 4 and the loop
// offers the other 6. A signal's EINTR only repeats the call; empty input succeeds at once.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error, int mode) {
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // Same directory as the target, because rename() cannot cross file systems. mkstemp overwrites
    // the X's in place, so tmpl afterwards holds the real name.
    QByteArray tmpl = QFile::encodeName(info.absoluteFilePath()) + ".new-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        if (error)
            *error = errnoText(QStringLiteral("Cannot create a file beside"), path);
        return false;
    }
    const QString tmpPath = QFile::decodeName(tmpl);
    // Held until the descriptor closes: tells removeAbandonedNewFiles this file is in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // The data is flushed before the rename, so the target's name never points at contents still
    // unwritten.
    bool ok =
        ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok && error)
        *error = errnoText(QStringLiteral("Cannot write"), tmpPath);
    // close() can still report a late write error; testing ok keeps an earlier failure's text.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (error)
            *error = errnoText(QStringLiteral("Cannot write"), tmpPath);
    }
    if (ok &&
        ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        ok = false;
        if (error)
            *error = errnoText(QStringLiteral("Cannot replace"), path);
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    // The rename itself must reach the disk too, or a power cut can bring the old name back.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    // The target is already replaced, so failing to open the directory doesn't change the result.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

namespace {
constexpr int kYoungSeconds = 10;

// Hidden files are included because a target such as ".conf" has hidden neighbours.
QFileInfoList filesStartingWith(const QString& directory, const QString& prefix) {
    QFileInfoList found;
    const QDir dir(directory);
    const QFileInfoList all = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : all)
        if (file.fileName().startsWith(prefix) && !file.isSymLink())
            found << file;
    return found;
}

// A modification time in the future gives a negative age, which counts as too young.
bool oldEnough(const QFileInfo& file, int minAgeSeconds) {
    return file.lastModified().secsTo(QDateTime::currentDateTime()) >= minAgeSeconds;
}
}  // namespace

int removeAbandonedNewFiles(const QString& path) {
    const QFileInfo target(path);
    return removeUnlockedFilesStartingWith(target.absolutePath(),
                                           target.fileName() + QStringLiteral(".new-"));
}

int removeUnlockedFilesStartingWith(const QString& directory, const QString& prefix) {
    int removed = 0;
    for (const QFileInfo& file : filesStartingWith(directory, prefix)) {
        if (!oldEnough(file, kYoungSeconds))
            continue;
        const QByteArray name = QFile::encodeName(file.absoluteFilePath());
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // LOCK_NB makes a held lock fail at once instead of waiting. The unlink happens while the
        // lock is held, and only a successful one is counted.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// No lock is tried here, so age is the only guard.
int removeLeftoversStartingWith(const QString& directory, const QString& prefix,
                                int minAgeSeconds) {
    int removed = 0;
    for (const QFileInfo& file : filesStartingWith(directory, prefix))
        if (oldEnough(file, minAgeSeconds) && QFile::remove(file.absoluteFilePath()))
            ++removed;
    return removed;
}

bool readWholeFile(const QString& path, QByteArray* bytes, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    *bytes = f.readAll();
    // readAll() returns whatever it got even after an error, so on this failure bytes may hold
    // partial data.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    return true;
}

}  // namespace orva
