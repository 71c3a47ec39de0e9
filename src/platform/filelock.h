#pragma once
// An advisory lock on a file shared by every process that opens a database: each holds it
// shared while connected; exclusive use takes it exclusively, which succeeds only while no
// other holder (in this or any other process) is left.

#include <QString>

namespace orva {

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
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace orva
