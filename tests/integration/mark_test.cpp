// The in-use mark across real orvaadmin-cli processes: a run stopped by a signal releases
// it, a run killed outright leaves it to be taken over, and a live holder keeps it.

#include "stubfixture.h"
#include "sync/markowner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

// Runs the command-line program as a child process and looks at the mark from outside, through the
// database. Two things are read: the bit of value 4 in the administrator's LoggedIn, and the owner
// record from readMarkOwner(). They have to agree: bit set and owner present while a run holds the
// mark, bit clear and no owner after a release.
class MarkCliTest : public StubBackendTest {
protected:
    void SetUp() override {
        StubBackendTest::SetUp();
        writeFile(home() + QStringLiteral("orvaadmin.conf"),
                  "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                      "\n[Service]\nAccountNumber=10042\n");
    }
    // Needs startStub() first, because the address is built from m_port. A failed assertion in
    // here returns from this helper alone, and the calling test goes on.
    void startCli(QProcess& cli, const QStringList& args) {
        cli.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        cli.start(QStringLiteral(ORVAADMIN_CLI),
                  QStringList{QStringLiteral("-custom"),
                              QStringLiteral("https://127.0.0.1:%1").arg(m_port)} +
                      args);
        ASSERT_TRUE(cli.waitForStarted());
    }
    // Returns the whole LoggedIn value of the staff row that FIRM names as administrator. Callers
    // mask it with 4, so other bits do not disturb them: 5 & 4 is 4, while 3 & 4 is 0.
    int loggedIn() {
        return scalar(QStringLiteral("SELECT s.LoggedIn FROM STAFF s, FIRM f WHERE s.EmpID = "
                                     "f.SystemAdministrator"))
            .toInt();
    }
    void connect(lw::TmdnConnection& c) {
        c.setConnectPath(firmDir());
        c.setUsername(QStringLiteral("LedgerwellUtils"));
        c.setPassword(QStringLiteral("zq"));
        c.connect();
    }
    QVariant query(const QString& sql, const QVariantList& params) {
        lw::TmdnConnection c;
        connect(c);
        return lw::TmdnQuery::scalar(&c, sql, params);
    }
    // The administrator's name is read first because readMarkOwner() looks the owner up by it. The
    // connection is new on each call, so the answer reflects what another process has written by
    // then.
    std::optional<MarkOwner> owner() {
        lw::TmdnConnection c;
        connect(c);
        const QString admin =
            lw::TmdnQuery::scalar(&c, QStringLiteral("SELECT SystemAdministrator FROM FIRM"))
                .toString();
        return readMarkOwner(c, admin);
    }
    // Waits until a run holds the mark (it then waits for its slow download).
    bool waitForMark(QProcess& cli) {
        // The limit is for a run that fails before it takes the mark, which would otherwise be
        // polled without end.
        QDeadlineTimer deadline(30000);
        while (!(loggedIn() & 4)) {
            if (cli.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    // A download that takes a few seconds to arrive, then a run that goes through.
    QJsonObject slowThenNormal() const {
        // The order matters: the first request gets the slow answer, the second the normal one. At
        // one byte per 150 ms, 20 bytes last three seconds, long enough for a test to act while
        // the mark is held.
        return QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "over"},
                                                                {"failure", "trickle"},
                                                                {"trickle_ms", 150},
                                                                {"trickle_bytes", 1}},
                                                    QJsonObject{{"response", "time"}}}},
                           {"upload", QJsonObject{{"status", "ok"}}}};
    }
};

}  // namespace

TEST_P(MarkCliTest, ASignalEndsASyncWithTheMarkReleasedAndTheSignalsExitCode) {
    // The exit codes are 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    const struct {
        int signal;
        int exitCode;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const auto& c : cases) {
        // A new stub for each signal, so that the slow download comes first again.
        startStub(slowThenNormal());
        QProcess cli;
        startCli(cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--yes")});
        // The signal must not go out before the mark is seen, or the checks below could pass with
        // nothing to release.
        ASSERT_TRUE(waitForMark(cli)) << cli.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(cli.processId()), c.signal);
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QByteArray err = cli.readAllStandardError();
        // NormalExit shows that the program handled the signal and returned a code itself. A
        // process that the signal had ended would be reported as CrashExit.
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(cli.exitCode(), c.exitCode) << c.name << "\n" << err.toStdString();
        EXPECT_TRUE(
            err.contains(QByteArray("Stopped by ") + c.name + "; the in-use mark was released."))
            << err.toStdString();
        EXPECT_EQ(loggedIn() & 4, 0) << c.name;
        EXPECT_FALSE(owner().has_value()) << c.name;
        m_stub.terminate();
        m_stub.waitForFinished(5000);
    }
}

TEST_P(MarkCliTest, AMarkLeftByAKilledSyncIsTakenOverByTheNextOne) {
    startStub(slowThenNormal());
    QProcess killed;
    startCli(killed, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")});
    ASSERT_TRUE(waitForMark(killed)) << killed.readAllStandardError().toStdString();
    // Killed in the middle of its download, so that the next run gets the next answer.
    for (int i = 0; i < 1000 && recorded(QStringLiteral("download.json")).isEmpty(); ++i)
        QThread::msleep(20);
    // The wait above is bounded at 1000 steps of 20 ms, 20 seconds; if it runs out, the count here
    // is 0.
    ASSERT_EQ(recorded(QStringLiteral("download.json")).size(), 1);
    // Read before the kill, since processId() gives 0 once the process has ended.
    const qint64 killedPid = killed.processId();
    killed.kill();  // SIGKILL: nothing runs any more in that process
    ASSERT_TRUE(killed.waitForFinished(10000));
    // SIGKILL cannot be caught, so the mark has to be still set here. Without it the second run
    // would have nothing to take over.
    ASSERT_NE(loggedIn() & 4, 0);
    const std::optional<MarkOwner> left = owner();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->process.pid, killedPid);
    EXPECT_EQ(left->program, QStringLiteral("orvaadmin-cli"));

    QProcess next;
    startCli(next, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")});
    ASSERT_TRUE(next.waitForFinished(120000));
    const QByteArray err = next.readAllStandardError();
    EXPECT_EQ(next.exitCode(), 0) << err.toStdString()
                                  << next.readAllStandardOutput().toStdString();
    // The killed run did not get past its download, so the one upload belongs to the second run.
    EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    // Built once and looked for in both standard error and the error log. For process 4321 it
    // reads "was left by orvaadmin-cli, process 4321"; the words between it and the ending checked
    // below are left open.
    const QByteArray takeOver =
        QByteArray("was left by orvaadmin-cli, process ") + QByteArray::number(killedPid);
    EXPECT_TRUE(err.contains(takeOver) && err.contains("which has ended; this run takes it over."))
        << err.toStdString();
    // Recorded in the firm's error log as a warning.
    EXPECT_EQ(
        query(QStringLiteral(
                  "SELECT count(*) FROM firmrec WHERE MessageType = 'W' AND Description LIKE ?"),
              {QStringLiteral("%") + QString::fromLatin1(takeOver) + QStringLiteral("%")})
            .toInt(),
        1);
    EXPECT_EQ(loggedIn() & 4, 0);  // released at the end of the run it took it for
    EXPECT_FALSE(owner().has_value());
}

TEST_P(MarkCliTest, ALiveHoldersMarkIsRefused) {
    startStub(slowThenNormal());
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(firmDir(), &error)) << error.toStdString();
    ASSERT_TRUE(m_module->SetAdministratorInUse(true));  // this test process holds it
    // The mark belongs to the process and not to the open database, so it has to outlast this
    // close. The child then finds an owner that is still alive.
    m_module->CloseFirmDatabase();

    QProcess cli;
    startCli(cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--yes")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QByteArray err = cli.readAllStandardError();
    EXPECT_EQ(cli.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("The Ledgerwell database is currently in use.")) << err.toStdString();
    EXPECT_TRUE(err.contains(QByteArray("process ") +
                             QByteArray::number(QCoreApplication::applicationPid()) + " on "))
        << err.toStdString();
    EXPECT_TRUE(err.contains("which is still running")) << err.toStdString();
    // The refusal comes before the first request to the service.
    EXPECT_TRUE(recorded(QStringLiteral("download.json")).isEmpty());
    ASSERT_TRUE(owner().has_value());
    // The refused run must leave the owner record as it found it, neither cleared nor replaced by
    // its own.
    EXPECT_TRUE(owner()->process.sameProcess(currentProcessIdentity()));
}

ORVA_STUB_ON_EVERY_BACKEND(MarkCliTest);
