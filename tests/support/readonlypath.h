#pragma once
// Makes a file or directory read-only for the test's lifetime. Permission bits do not stop
// root, so under root the path is made immutable instead, which stops everyone.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::test {

class ReadOnlyPath {
public:
    explicit ReadOnlyPath(const QString& path) : m_path(QFile::encodeName(path)) {
        struct stat st {};
        m_ok = ::stat(m_path.constData(), &st) == 0;
        m_mode = st.st_mode & 07777;
        m_ok = m_ok && (::geteuid() == 0 ? setImmutable(true)
                                         : ::chmod(m_path.constData(), m_mode & ~0222) == 0);
    }
    ~ReadOnlyPath() {
        if (!m_ok)
            return;
        if (::geteuid() == 0)
            setImmutable(false);
        else
            ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    bool ok() const { return m_ok; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    mode_t m_mode = 0;
    bool m_ok = false;
};

}  // namespace orva::test
