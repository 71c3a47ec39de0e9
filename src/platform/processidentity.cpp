#include "platform/processidentity.h"

#include <QFile>
#include <QSysInfo>

#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace orva {

namespace {
QString pidNamespaceOf(const QByteArray& proc) {
    char buffer[128] = {};
    const ssize_t n = ::readlink((proc + "/ns/pid").constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLatin1(buffer, static_cast<qsizetype>(n)) : QString();
}

struct StatLine {
    char state = 0;
    quint64 startTicks = 0;
};

StatLine readStat(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name in parentheses may itself hold blanks and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // The fields after the name begin with the third, the state; the start time is the 22nd.
    constexpr int kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName || fields[0].isEmpty())
        return {};
    bool ok = false;
    const quint64 ticks = fields[kStartTimeAfterName].toULongLong(&ok);
    return ok ? StatLine{fields[0].at(0), ticks} : StatLine{};
}
}  // namespace

bool ProcessIdentity::complete() const {
    return !machineId.isEmpty() && !bootId.isEmpty() && !pidNamespace.isEmpty() && pid > 0 &&
           startTicks > 0;
}

bool ProcessIdentity::sameProcess(const ProcessIdentity& other) const {
    return complete() && machineId == other.machineId && bootId == other.bootId &&
           pidNamespace == other.pidNamespace && pid == other.pid && startTicks == other.startTicks;
}

quint64 processStartTicks(qint64 pid) {
    return readStat(pid).startTicks;
}

QString machineIdOf(const QByteArray& machineUniqueId, const QString& host) {
    if (!machineUniqueId.isEmpty())
        return QString::fromLatin1(machineUniqueId);
    return host.isEmpty() ? QString() : QStringLiteral("host:") + host;
}

ProcessIdentity currentProcessIdentity() {
    static const ProcessIdentity self = [] {
        ProcessIdentity p;
        p.host = QSysInfo::machineHostName();
        p.machineId = machineIdOf(QSysInfo::machineUniqueId(), p.host);
        p.bootId = QString::fromLatin1(QSysInfo::bootUniqueId());
        p.pidNamespace = pidNamespaceOf("/proc/self");
        p.pid = ::getpid();
        p.startTicks = processStartTicks(p.pid);
        return p;
    }();
    return self;
}

ProcessLiveness processLiveness(const ProcessIdentity& who) {
    const ProcessIdentity self = currentProcessIdentity();
    if (!who.complete() || !self.complete())
        return ProcessLiveness::Unknown;
    if (who.machineId != self.machineId)
        return ProcessLiveness::OtherHost;
    if (who.bootId != self.bootId)
        return ProcessLiveness::Ended;
    if (who.pidNamespace != self.pidNamespace)
        return ProcessLiveness::Unknown;
    if (who.sameProcess(self))
        return ProcessLiveness::Running;
    // Asking the kernel works for processes of other users too, and where /proc hides them.
    if (::kill(static_cast<pid_t>(who.pid), 0) != 0 && errno == ESRCH)
        return ProcessLiveness::Ended;
    const StatLine stat = readStat(who.pid);
    if (stat.startTicks == 0)
        return ProcessLiveness::Running;  // someone has that id and we cannot see more
    // A killed process that its parent has not yet reaped is gone all the same.
    if (stat.state == 'Z' || stat.state == 'X')
        return ProcessLiveness::Ended;
    return stat.startTicks == who.startTicks ? ProcessLiveness::Running : ProcessLiveness::Ended;
}

}  // namespace orva
