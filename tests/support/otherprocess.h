#pragma once
// Another process of this machine, for owners of the in-use mark: running while the object
// lives, or ended on demand (then its identity names a process that is gone).

#include "sync/markowner.h"

#include <QProcess>

namespace orva::test {

class OtherProcess {
public:
    OtherProcess() {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        m_process.waitForStarted();
        m_owner.process = currentProcessIdentity();
        m_owner.process.pid = m_process.processId();
        m_owner.process.startTicks = processStartTicks(m_owner.process.pid);
        m_owner.program = QStringLiteral("orvaadmin-cli");
        m_owner.since = QDateTime(QDate(2026, 6, 14), QTime(22, 0));
    }
    ~OtherProcess() { end(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    void end() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The owner record such a process would have written.
    const sync::MarkOwner& owner() const { return m_owner; }

private:
    QProcess m_process;
    sync::MarkOwner m_owner;
};

}  // namespace orva::test
