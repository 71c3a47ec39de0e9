#pragma once
// Advisory locks on files, taken with flock(): the kernel lets go of them when their holder
// ends, however it ends, so nothing a dead process leaves behind can lock anyone out.

#include <QByteArray>
#include <QString>

namespace orva {

// A lock shared by every process that opens a database: each holds it shared while
// connected; exclusive use takes it exclusively, which succeeds only while no other holder
// (in this or any other process) is left.
class SharedFileLock {
public:
    SharedFileLock() = default;
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

    bool lockShared(const QString& path);  // waits for no one; false if the file can't be made
    bool tryExclusive();                   // upgrade without waiting
    void backToShared();
    void unlock();

private:
    int m_fd = -1;
};

// A lock held by one holder at a time (another object in the same process counts as
// another holder). The file's content only tells others who holds it; an empty or
// unreadable file, or one left by a holder that has ended, never keeps anyone out.
class ExclusiveFileLock {
public:
    enum class Result { Taken, Held, Error };

    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // Creates the file when needed and takes the lock without waiting; when taken, the
    // file's content becomes `holderInfo`. On Error, `error` says what failed.
    Result tryLock(const QString& path, const QByteArray& holderInfo, QString* error);
    // Removes the file and lets go.
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // What the current holder wrote; empty when there is nothing to read.
    static QByteArray readHolderInfo(const QString& path);

private:
    int m_fd = -1;
    QString m_path;
};

}  // namespace orva
