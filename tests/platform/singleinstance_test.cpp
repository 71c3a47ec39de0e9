/*
 * Exercises the lock file and the local socket by which one process per settings directory stays
 * primary and later starts signal it. Other processes are played by the probe program, wrapped in
 * Probe, whose printed lines and exit code tell the outcome. An instance living in this test
 * process answers only while the event loop here runs, so those tests wait with spinUntil,
 * pumpEvents or runProbe. The blocking waits of Probe suit cases where no answer from this process
 * is needed.
 */
#include "platform/singleinstance.h"

#include "support/testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace orva {
namespace {

// Upper bound for anything we wait on; a healthy run takes a fraction of it.
constexpr int kWaitMs = 20000;

// Runs the event loop until `done` holds; false if it never did.
bool spinUntil(const std::function<bool()>& done, int limitMs = kWaitMs) {
    // Checked before any loop is started, so a condition that already holds costs no wait.
    if (done())
        return true;
    // The condition is polled every 10 ms because it may depend on things that send no signal
    // here, such as a counter or a process state. It is called many times and must tolerate that.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    // The loop ends either because the condition held or because the limit ran out, so the
    // condition is asked once more to tell the two apart.
    return done();
}

// Keeps our event loop going for a while, e.g. so an in-process instance can catch up.
void pumpEvents(int ms = 50) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The probe program in another process.
class Probe {
public:
    explicit Probe(const QStringList& args) {
        // SINGLEINSTANCE_PROBE has to be a string literal with the path of the probe program,
        // defined from outside this source.
        m_process.setProgram(QStringLiteral(SINGLEINSTANCE_PROBE));
        m_process.setArguments(args);
        m_process.start();
    }
    // A probe in primary mode with 0 runs until killed. Ending it here keeps a failed assertion
    // from leaving a process behind that still holds the lock.
    ~Probe() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    bool started() { return m_process.waitForStarted(kWaitMs); }

    // Blocks until the probe has printed `line` at least `times` times.
    bool waitForLine(const QByteArray& line, int times = 1) {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            // Counted before the state is looked at, so lines printed just before the probe ended
            // still count.
            if (count(line) >= times)
                return true;
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            // Waits only for what is left of the one deadline, so unrelated output cannot stretch
            // the total time. Our event loop does not run meanwhile, and an instance in this
            // process could not answer.
            m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    // Blocks until the probe has ended of itself.
    bool finish() {
        const bool ended = m_process.waitForFinished(kWaitMs);
        collect();
        // True only for a normal exit within the limit; a crash or a kill gives false. The exit
        // code is not judged here, so callers check it themselves.
        return ended && m_process.exitStatus() == QProcess::NormalExit;
    }

    // Returns at once, which makes it fit as a condition for spinUntil.
    bool hasEnded() {
        collect();
        return m_process.state() == QProcess::NotRunning;
    }

    int count(const QByteArray& line) {
        collect();
        int n = 0;
        // Only whole lines match: "PRIMARY\nACTIVATED\nACTIVATED\n" gives 2 for "ACTIVATED", while
        // a line that has only arrived as "ACTIV" gives 0.
        for (const QByteArray& l : m_out.split('\n')) n += l == line ? 1 : 0;
        return n;
    }

    void killHard() {
        m_process.kill();  // SIGKILL: no destructor, no cleanup
        m_process.waitForFinished(kWaitMs);
    }

    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }
    QByteArray out() {
        collect();
        return m_out;
    }
    QByteArray err() {
        collect();
        return m_err;
    }

private:
    // Reading empties the buffers of the process, so the output is gathered in members. That lets
    // count(), out() and err() be called repeatedly and in any order without losing lines.
    void collect() {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs a one-shot probe while our own event loop keeps going, so an instance in this
// process can answer it.
std::unique_ptr<Probe> runProbe(const QStringList& args) {
    auto probe = std::make_unique<Probe>(args);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. Callers get the probe even after a failure.
    EXPECT_TRUE(probe->started());
    EXPECT_TRUE(spinUntil([&] { return probe->hasEnded(); }));
    return probe;
}

// Connects as a bare client, bypassing SingleInstance, to send arbitrary bytes. An empty list
// makes a connection that closes without sending anything.
void sendRaw(const QString& socketPath, const QList<QByteArray>& pieces) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    ASSERT_TRUE(socket.waitForConnected(kWaitMs)) << socket.errorString().toStdString();
    for (const QByteArray& piece : pieces) {
        ASSERT_EQ(socket.write(piece), piece.size());
        ASSERT_TRUE(socket.waitForBytesWritten(kWaitMs));
        // Lets the instance in this process read one piece before the next is written; otherwise
        // the pieces could arrive joined together and the split would go untested.
        pumpEvents();
    }
    socket.disconnectFromServer();
}

std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

class SingleInstanceTest : public test::IsolatedTest {
protected:
    QString settingsDir() const { return home(); }
};

TEST_F(SingleInstanceTest, LaterStartsSignalTheRunningInstance) {
    Probe primary({settingsDir(), QStringLiteral("primary"), QStringLiteral("2")});
    ASSERT_TRUE(primary.waitForLine("PRIMARY")) << text(primary.err());

    // The counter is also the number of activations expected so far: the first pass waits for one
    // ACTIVATED line, the second for two.
    for (int i = 1; i <= 2; ++i) {
        Probe second({settingsDir(), QStringLiteral("signal")});
        ASSERT_TRUE(second.finish());
        EXPECT_EQ(second.exitCode(), 0) << text(second.err());
        EXPECT_EQ(second.out(), "SIGNALLED\n");
        EXPECT_TRUE(primary.waitForLine("ACTIVATED", i));
    }
    // The primary quits on its own after the second activation.
    ASSERT_TRUE(primary.finish());
    EXPECT_EQ(primary.exitCode(), 0);
    EXPECT_EQ(primary.count("ACTIVATED"), 2);
}

TEST_F(SingleInstanceTest, LockOnlyIsRefusedWhileAnInstanceRunsAndGrantedAfterwards) {
    auto primary = std::make_unique<SingleInstance>(settingsDir());
    ASSERT_EQ(primary->start(), SingleInstance::Outcome::Primary)
        << primary->errorString().toStdString();
    EXPECT_TRUE(primary->isPrimary());
    EXPECT_TRUE(QFile::exists(SingleInstance::lockPathFor(settingsDir())));

    auto busy = runProbe({settingsDir(), QStringLiteral("lockonly")});
    EXPECT_EQ(busy->out(), "BUSY\n") << text(busy->err());

    // Destroying the instance releases the lock and removes its file, which the next probe relies
    // on.
    primary.reset();
    EXPECT_FALSE(QFile::exists(SingleInstance::lockPathFor(settingsDir())));

    auto free = runProbe({settingsDir(), QStringLiteral("lockonly")});
    EXPECT_EQ(free->out(), "LOCKED\n") << text(free->err());
}

TEST_F(SingleInstanceTest, HolderOfALockOnlyCannotBeSignalledSoTheStartFails) {
    // Holds the lock without listening on the socket, so a later start finds the lock taken and
    // has nobody to signal.
    SingleInstance holder(settingsDir());
    ASSERT_TRUE(holder.tryLockOnly()) << holder.errorString().toStdString();
    EXPECT_TRUE(holder.isPrimary());

    auto second = runProbe({settingsDir(), QStringLiteral("signal")});
    // Exit code 2 is the probe's answer to Outcome::Failed. Its reason goes to stderr, so stdout
    // stays empty.
    EXPECT_EQ(second->exitCode(), 2);
    EXPECT_EQ(second->out(), "");
    const QByteArray err = second->err();
    EXPECT_TRUE(err.startsWith("FAILED: ")) << text(err);
    EXPECT_TRUE(err.contains(QFile::encodeName(SingleInstance::lockPathFor(settingsDir()))))
        << text(err);
    // Still ours: the failed start must not have broken the lock.
    EXPECT_TRUE(holder.isPrimary());
    // A second object in the same process is refused too, so the lock separates instances and not
    // just processes.
    EXPECT_FALSE(SingleInstance(settingsDir()).tryLockOnly());
}

TEST_F(SingleInstanceTest, StartKeepsTryingWhileTheHolderIsNotYetListening) {
    SingleInstance holder(settingsDir());
    int activations = 0;
    QObject::connect(&holder, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_TRUE(holder.tryLockOnly());

    Probe second({settingsDir(), QStringLiteral("signal")});
    ASSERT_TRUE(second.started());
    // Let the second start find the lock taken and nobody listening (a slower machine
    // merely makes this test easier).
    pumpEvents(500);
    // The same object goes from holding only the lock to being a full primary, without giving the
    // lock up in between.
    ASSERT_EQ(holder.start(), SingleInstance::Outcome::Primary)
        << holder.errorString().toStdString();

    EXPECT_TRUE(spinUntil([&] { return second.hasEnded(); }));
    EXPECT_EQ(second.exitCode(), 0) << text(second.err());
    EXPECT_EQ(second.out(), "SIGNALLED\n");
    // The probe may end before the signal is handled here, so the loop has to keep running until
    // the count moves.
    EXPECT_TRUE(spinUntil([&] { return activations >= 1; }));
    // However often the probe tried to connect, it must count as a single activation.
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, StartTakesOverWhenTheHolderEndsWhileItWaits) {
    auto holder = std::make_unique<SingleInstance>(settingsDir());
    ASSERT_TRUE(holder->tryLockOnly());

    Probe second({settingsDir(), QStringLiteral("signal")});
    ASSERT_TRUE(second.started());
    pumpEvents(500);
    // Releases the lock while the probe is still trying. From here on the probe needs nothing from
    // this process, so the blocking finish() below will do.
    holder.reset();

    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.exitCode(), 0) << text(second.err());
    // In signal mode the probe exits right after printing PRIMARY, so a takeover shows as that one
    // line with exit code 0.
    EXPECT_EQ(second.out(), "PRIMARY\n");
}

TEST_F(SingleInstanceTest, KilledInstanceLeavesNothingThatBlocksTheNextStart) {
    const QString lockPath = SingleInstance::lockPathFor(settingsDir());
    const QString socketPath = SingleInstance::socketPathFor(settingsDir());
    {
        Probe crashed({settingsDir(), QStringLiteral("primary"), QStringLiteral("0")});
        ASSERT_TRUE(crashed.waitForLine("PRIMARY")) << text(crashed.err());
        crashed.killHard();
    }
    // Makes sure the kill really left both files; without them the start below would prove nothing
    // about leftovers.
    ASSERT_TRUE(QFile::exists(lockPath));
    ASSERT_TRUE(QFile::exists(socketPath));

    SingleInstance next(settingsDir());
    int activations = 0;
    QObject::connect(&next, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(next.start(), SingleInstance::Outcome::Primary) << next.errorString().toStdString();

    // The old socket file has been replaced by one that answers.
    auto second = runProbe({settingsDir(), QStringLiteral("signal")});
    EXPECT_EQ(second->exitCode(), 0) << text(second->err());
    EXPECT_EQ(second->out(), "SIGNALLED\n");
    EXPECT_TRUE(spinUntil([&] { return activations >= 1; }));
    EXPECT_EQ(activations, 1);
}

// Whatever a holder that is gone left behind, the next process takes the lock: the file of
// a killed holder, an empty file (a kill between creating it and writing into it), text of
// another program, or a process id that some running process happens to have.
TEST_F(SingleInstanceTest, LockFilesLeftBehindKeepNobodyOut) {
    const QString lockPath = SingleInstance::lockPathFor(settingsDir());
    // Each entry puts the lock file into one leftover state. The last one names process 1, which
    // exists on a running system, so the recorded id alone must not count as a holder.
    const struct {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"killed holder",
         [&] {
             Probe crashed({settingsDir(), QStringLiteral("primary"), QStringLiteral("0")});
             ASSERT_TRUE(crashed.waitForLine("PRIMARY")) << text(crashed.err());
             crashed.killHard();
         }},
        {"empty file", [&] { test::writeFile(lockPath, ""); }},
        {"unreadable text", [&] { test::writeFile(lockPath, "\xff\xfe\x00garbage"); }},
        {"a running process's id", [&] { test::writeFile(lockPath, "1\norvaadmin\nhost\n"); }},
    };
    for (const auto& c : cases) {
        c.leave();
        ASSERT_TRUE(QFile::exists(lockPath)) << c.what;
        auto lockOnly = runProbe({settingsDir(), QStringLiteral("lockonly")});
        EXPECT_EQ(lockOnly->out(), "LOCKED\n") << c.what << ": " << text(lockOnly->err());
        // The lockonly probe has taken the lock and ended, so the leftover state is set up again
        // before the second way of starting is tried.
        c.leave();
        auto start = runProbe({settingsDir(), QStringLiteral("signal")});
        EXPECT_EQ(start->out(), "PRIMARY\n") << c.what << ": " << text(start->err());
        EXPECT_EQ(start->exitCode(), 0) << c.what;
    }
}

TEST_F(SingleInstanceTest, ALiveHolderKeepsOthersOutUntilItIsKilled) {
    Probe holder({settingsDir(), QStringLiteral("primary"), QStringLiteral("0")});
    ASSERT_TRUE(holder.waitForLine("PRIMARY")) << text(holder.err());
    auto busy = runProbe({settingsDir(), QStringLiteral("lockonly")});
    EXPECT_EQ(busy->out(), "BUSY\n") << text(busy->err());
    SingleInstance here(settingsDir());
    EXPECT_FALSE(here.tryLockOnly());
    EXPECT_TRUE(here.heldByAnother());
    // The error names the holder's process id, so a user can find the process in the way.
    EXPECT_TRUE(here.errorString().contains(QStringLiteral("process %1").arg(holder.pid())))
        << here.errorString().toStdString();

    holder.killHard();
    // The object refused above is used again: a failed attempt must not spoil a later one once the
    // holder is gone.
    EXPECT_TRUE(here.tryLockOnly()) << here.errorString().toStdString();
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeUsedIsNotTakenForAnotherInstance) {
    // A directory where the lock file belongs: the same path as a full or read-only disk.
    ASSERT_TRUE(QDir().mkpath(SingleInstance::lockPathFor(settingsDir())));
    SingleInstance instance(settingsDir());
    EXPECT_FALSE(instance.tryLockOnly());
    // Tells "the lock cannot be used" apart from "someone has it". Both make tryLockOnly() return
    // false, so callers need heldByAnother() to choose the right message.
    EXPECT_FALSE(instance.heldByAnother());
    const QString why = instance.errorString();
    EXPECT_TRUE(why.contains(SingleInstance::lockPathFor(settingsDir()))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("Another instance"))) << why.toStdString();
}

TEST_F(SingleInstanceTest, DifferentSettingsDirectoriesDoNotInterfere) {
    const QString dirA = root() + QStringLiteral("a/");
    const QString dirB = root() + QStringLiteral("b/");
    ASSERT_TRUE(QDir().mkpath(dirA));
    ASSERT_TRUE(QDir().mkpath(dirB));

    SingleInstance a(dirA);
    SingleInstance b(dirB);
    int activationsA = 0;
    int activationsB = 0;
    QObject::connect(&a, &SingleInstance::activationRequested, [&] { ++activationsA; });
    QObject::connect(&b, &SingleInstance::activationRequested, [&] { ++activationsB; });
    ASSERT_EQ(a.start(), SingleInstance::Outcome::Primary) << a.errorString().toStdString();
    ASSERT_EQ(b.start(), SingleInstance::Outcome::Primary) << b.errorString().toStdString();

    // Each start reaches the instance of its own directory and no other.
    auto toB = runProbe({dirB, QStringLiteral("signal")});
    EXPECT_EQ(toB->out(), "SIGNALLED\n") << text(toB->err());
    EXPECT_TRUE(spinUntil([&] { return activationsB >= 1; }));
    auto toA = runProbe({dirA, QStringLiteral("signal")});
    EXPECT_EQ(toA->out(), "SIGNALLED\n") << text(toA->err());
    EXPECT_TRUE(spinUntil([&] { return activationsA >= 1; }));
    // Checked after both probes have run, so a signal that also reached the wrong instance would
    // show up as a count of 2.
    EXPECT_EQ(activationsA, 1);
    EXPECT_EQ(activationsB, 1);
}

TEST_F(SingleInstanceTest, OnlyTheExactMessageActivates) {
    SingleInstance primary(settingsDir());
    int activations = 0;
    QObject::connect(&primary, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(primary.start(), SingleInstance::Outcome::Primary);

    const QString socketPath = SingleInstance::socketPathFor(settingsDir());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The socket must give group and others no access at all, so only its owner can connect.
    EXPECT_EQ(QFile::permissions(socketPath) & others, QFile::Permissions());

    // Five connections that must not activate: other text, the message with an extra character,
    // the same with the extra in a second piece, only the start of the message, and nothing at
    // all. The third shows that a complete message is not accepted before the connection's later
    // bytes are known.
    sendRaw(socketPath, {"Hello"});
    sendRaw(socketPath, {"OrvaAdminX"});
    sendRaw(socketPath, {"OrvaAdmin", "!"});
    sendRaw(socketPath, {"Orva"});
    sendRaw(socketPath, {});
    // The real message, arriving in two pieces.
    sendRaw(socketPath, {"Orva", "Admin"});

    // Wait until every connection has been dealt with, not only the good one.
    EXPECT_TRUE(spinUntil(
        [&] { return activations >= 1 && primary.findChildren<QLocalSocket*>().isEmpty(); }));
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, MissingSettingsDirectoryFailsWithAReason) {
    const QString missing = root() + QStringLiteral("missing/");
    SingleInstance instance(missing);
    // The directory is not created on demand: start() fails, and its error names the lock path
    // without blaming another instance.
    ASSERT_EQ(instance.start(), SingleInstance::Outcome::Failed);
    EXPECT_FALSE(instance.isPrimary());
    const QString why = instance.errorString();
    EXPECT_TRUE(why.contains(SingleInstance::lockPathFor(missing))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("Another instance"))) << why.toStdString();
}

}  // namespace
}  // namespace orva
