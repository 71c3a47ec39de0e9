#pragma once
// Who a process is, in terms that outlive it: enough for another process, later, to tell
// whether it is still running. A process id alone is reused; together with the kernel's
// boot id, the pid namespace it belongs to and its start time it names one process.

#include <QString>

namespace orva {

struct ProcessIdentity {
    QString host;          // the host name, for people
    QString machineId;     // /etc/machine-id
    QString bootId;        // new at every boot
    QString pidNamespace;  // process ids compare only within one namespace
    qint64 pid = 0;
    quint64 startTicks = 0;  // start time in clock ticks after boot

    // Every part known: only then can anyone judge the process later.
    bool complete() const;
    // The same process (the host name is not compared: it may change under a process).
    bool sameProcess(const ProcessIdentity& other) const;
    bool operator==(const ProcessIdentity& other) const = default;
};

ProcessIdentity currentProcessIdentity();

// The machine's id: /etc/machine-id's value (`machineUniqueId`) where there is one. Minimal
// containers have none; there the host name stands in, so the process can still recognise
// its own marks, and two such containers are told apart as far as their names allow.
QString machineIdOf(const QByteArray& machineUniqueId, const QString& host);

enum class ProcessLiveness {
    Running,    // still running
    Ended,      // ended, or its machine has been restarted since
    OtherHost,  // another machine: nothing here can tell
    Unknown     // incomplete identity, another pid namespace, or nothing readable
};

ProcessLiveness processLiveness(const ProcessIdentity& who);

// The start time of a process of this machine (its field in /proc/PID/stat); 0 when it
// cannot be read.
quint64 processStartTicks(qint64 pid);

}  // namespace orva
