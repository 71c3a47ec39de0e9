/*
 * Checks when a recorded ProcessIdentity counts as running, ended, on another host or undecidable.
 * The tests take the current process's identity as a template, then either put in the id and start
 * ticks of a child process or change one field at a time, and pass the result to processLiveness.
 * The children are real processes, one killed and reaped and one left as a zombie, so those
 * answers rest on the system's own process state.
 */
#include "platform/processidentity.h"

#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orva {
namespace {

TEST(ProcessIdentityTest, TheCurrentProcessIsFullyIdentifiedAndRunning) {
    const ProcessIdentity self = currentProcessIdentity();
    EXPECT_TRUE(self.complete());
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(self.startTicks, processStartTicks(::getpid()));
    EXPECT_EQ(processLiveness(self), ProcessLiveness::Running);
}

TEST(ProcessIdentityTest, AnotherProcessIsRunningUntilItEnds) {
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    ProcessIdentity who = currentProcessIdentity();
    who.pid = child.processId();
    // Must be read while the child lives: once it is reaped, its id no longer leads to this
    // process.
    who.startTicks = processStartTicks(who.pid);
    ASSERT_GT(who.startTicks, 0u);
    EXPECT_EQ(processLiveness(who), ProcessLiveness::Running);
    child.kill();
    // Waiting also reaps the child, so nothing is left under its id, unlike the zombie in the next
    // test.
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(processLiveness(who), ProcessLiveness::Ended);
}

TEST(ProcessIdentityTest, AKilledProcessNotYetReapedHasEnded) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(0);
    ProcessIdentity who = currentProcessIdentity();
    who.pid = pid;
    // Wait until the child has exited (a zombie), without reaping it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    // A zombie keeps its process entry, so its start ticks can still be read. Id and start ticks
    // therefore match, and Ended can only come from the state of the process.
    who.startTicks = processStartTicks(pid);
    ASSERT_GT(who.startTicks, 0u);
    EXPECT_EQ(processLiveness(who), ProcessLiveness::Ended);
    ::waitpid(pid, nullptr, 0);
}

TEST(ProcessIdentityTest, WhatTellsARecordedProcessApart) {
    const ProcessIdentity self = currentProcessIdentity();
    // The id stays that of this running test in each case, so a result other than Running comes
    // from the one field changed.
    const struct {
        const char* what;
        void (*change)(ProcessIdentity&);
        ProcessLiveness expected;
    } cases[] = {
        {"the same process", [](ProcessIdentity&) {}, ProcessLiveness::Running},
        {"its id reused by a later process", [](ProcessIdentity& p) { p.startTicks += 1; },
         ProcessLiveness::Ended},
        {"the machine restarted since", [](ProcessIdentity& p) { p.bootId += u'x'; },
         ProcessLiveness::Ended},
        {"another machine", [](ProcessIdentity& p) { p.machineId += u'x'; },
         ProcessLiveness::OtherHost},
        {"another pid namespace", [](ProcessIdentity& p) { p.pidNamespace += u'x'; },
         ProcessLiveness::Unknown},
        {"no start time recorded", [](ProcessIdentity& p) { p.startTicks = 0; },
         ProcessLiveness::Unknown},
        {"no machine recorded", [](ProcessIdentity& p) { p.machineId.clear(); },
         ProcessLiveness::Unknown},
        {"a new host name only", [](ProcessIdentity& p) { p.host += u'x'; },
         ProcessLiveness::Running},
    };
    for (const auto& c : cases) {
        ProcessIdentity who = self;
        c.change(who);
        EXPECT_EQ(processLiveness(who), c.expected) << c.what;
    }
}

// A container without /etc/machine-id: the process's identity is still complete, so the
// marks it sets are its own to release, and another host's are another machine's.
TEST(ProcessIdentityTest, AMachineWithoutMachineIdIsKnownByItsHostName) {
    EXPECT_EQ(machineIdOf("0123abcd", QStringLiteral("box")), QStringLiteral("0123abcd"));
    ProcessIdentity self = currentProcessIdentity();
    self.machineId = machineIdOf(QByteArray(), QStringLiteral("box"));
    EXPECT_TRUE(self.complete());
    EXPECT_TRUE(self.sameProcess(self));
    EXPECT_NE(machineIdOf(QByteArray(), QStringLiteral("box")),
              machineIdOf(QByteArray(), QStringLiteral("crate")));
    // With neither a machine id nor a host name the result stays empty, and an identity with an
    // empty machineId is judged Unknown, as the table above shows.
    EXPECT_TRUE(machineIdOf(QByteArray(), QString()).isEmpty());
}

}  // namespace
}  // namespace orva
