#include "platform/filelock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orva {

SharedFileLock::~SharedFileLock() { unlock(); }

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

}  // namespace orva
