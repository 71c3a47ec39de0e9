#include "platform/filelock.h"

#include "platform/logging.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace orva {

namespace {
// Another holder may remove the file between our open and our lock; a few rounds settle it.
constexpr int kOpenRounds = 8;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

SharedFileLock::~SharedFileLock() {
    unlock();
}

bool SharedFileLock::lockShared(const QString& path) {
    unlock();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        // Someone holds it exclusively: we may still connect, but not while they work alone.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool SharedFileLock::tryExclusive() {
    return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

void SharedFileLock::backToShared() {
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_SH | LOCK_NB);
}

void SharedFileLock::unlock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    unlock();
}

ExclusiveFileLock::Result ExclusiveFileLock::tryLock(const QString& path,
                                                     const QByteArray& holderInfo, QString* error) {
    if (m_fd >= 0)
        return Result::Taken;
    const QByteArray native = QFile::encodeName(path);
    for (int round = 0; round < kOpenRounds; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *error =
                QStringLiteral("Cannot create the lock file %1: %2").arg(path, systemError(errno));
            return Result::Error;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK)
                return Result::Held;
            *error = QStringLiteral("Cannot lock %1: %2").arg(path, systemError(why));
            return Result::Error;
        }
        // The lock counts only on the file that is still at the path: a holder that was
        // letting go may have removed the one we opened.
        struct stat locked {
        }, current{};
        if (::fstat(fd, &locked) == 0 && ::stat(native.constData(), &current) == 0 &&
            locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
            m_fd = fd;
            m_path = path;
            // Who holds it is only a courtesy to others; a full disk must not cost us the lock.
            if (::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, holderInfo.constData(), static_cast<size_t>(holderInfo.size()), 0) !=
                    holderInfo.size())
                qCWarning(lcPlatform)
                    << "cannot note the holder in" << path << ":" << systemError(errno);
            return Result::Taken;
        }
        ::close(fd);
    }
    *error = QStringLiteral("The lock file %1 keeps being replaced").arg(path);
    return Result::Error;
}

void ExclusiveFileLock::unlock() {
    if (m_fd < 0)
        return;
    // Removed while still held, so that nobody can lock the old file after us and believe
    // they hold the lock.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

QByteArray ExclusiveFileLock::readHolderInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

}  // namespace orva
