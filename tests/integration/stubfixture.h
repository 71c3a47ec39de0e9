#pragma once
// Whole runs against roundtime-stub over HTTPS on loopback: a sample firm, the stub with a
// script, the engine with a scripted prompter, a manual clock and an instant sleeper.

#include "datalayer/query.h"
#include "datalayer/sqldialect.h"
#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "support/pgcluster.h"
#include "support/scriptedprompter.h"
#include "support/testca.h"
#include "support/testenv.h"
#include "sync/synclog.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orva::test {

using namespace orva::sync;

inline const QString kFirmId = QStringLiteral("{00000000-0000-0000-0000-00000000E2E0}");

inline QJsonObject record(const char* emp, const char* client, const char* project,
                          const char* code, int hours, int ext) {
    return QJsonObject{{"EmpID", emp},       {"ClientID", client},  {"Engagement", "00"},
                       {"Project", project}, {"WorkCode", code},    {"TranDate", "06/10/2026"},
                       {"hours", hours},     {"ExtReference", ext}, {"Description", "Web entry"}};
}

// A loopback port that refuses every connection for the object's life (bound, never
// listening, so no other program can take it meanwhile): a dead proxy.
class DeadPort {
public:
    DeadPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~DeadPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

class StubTest : public IsolatedTest {
protected:
    // The backend the sample firms live on; SQLite unless a test runs on each
    // (StubBackendTest).
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    // What tells ledgerwell-sample to put a new firm on this test's backend: nothing for the
    // file, a new database of the test cluster for the server.
    QStringList backendArgs() const {
        if (backend() != lw::Backend::Postgres)
            return {};
        return {QStringLiteral("--postgres"), PgCluster::instance()->createDatabase()};
    }

    void SetUp() override {
        IsolatedTest::SetUp();
        if (backend() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        ASSERT_TRUE(QFileInfo::exists(testCaDir() + QStringLiteral("ca.pem")));
        QProcess sample;
        sample.start(QStringLiteral(LEDGERWELL_SAMPLE),
                     QStringList{firmDir(), QStringLiteral("--size"), QStringLiteral("tiny"),
                                 QStringLiteral("--firm-id"), kFirmId} +
                         backendArgs());
        ASSERT_TRUE(sample.waitForFinished(60000));
        ASSERT_EQ(sample.exitCode(), 0) << sample.readAllStandardError().toStdString();
        m_config.caBundle = testCaDir() + QStringLiteral("ca.pem");
        m_config.accountNumber = QStringLiteral("10042");
        m_config.lowSpeedTimeSeconds = 2;
        m_config.connectTimeoutSeconds = 5;
        m_module = std::make_unique<TdmlZelkTabs>(m_config, home(), m_prompter, m_clock, m_sleeper);
        m_store = std::make_unique<FirmSettingsStore>(home(), "Amber otter paddles 9");
        m_store->RecordFirmLogin({kFirmId, QStringLiteral("Firm"), firmDir(),
                                  QStringLiteral("admin"), QStringLiteral("x")});
        ASSERT_TRUE(m_store->SaveFirmSettings());
    }
    void TearDown() override {
        if (m_stub.state() != QProcess::NotRunning) {
            m_stub.terminate();
            m_stub.waitForFinished(5000);
        }
    }
    QString firmDir() const { return root() + QStringLiteral("firm/"); }

    // Another sample firm, recorded in the settings after the first.
    void addFirm(const QString& dir, const QString& id,
                 const QString& size = QStringLiteral("tiny")) {
        QProcess sample;
        sample.start(
            QStringLiteral(LEDGERWELL_SAMPLE),
            QStringList{dir, QStringLiteral("--size"), size, QStringLiteral("--firm-id"), id} +
                backendArgs());
        ASSERT_TRUE(sample.waitForFinished(60000));
        ASSERT_EQ(sample.exitCode(), 0) << sample.readAllStandardError().toStdString();
        m_store->RecordFirmLogin(
            {id, QStringLiteral("Firm"), dir, QStringLiteral("admin"), QStringLiteral("x")});
        ASSERT_TRUE(m_store->SaveFirmSettings());
    }
    QString recordDir() const { return root() + QStringLiteral("record/"); }

    void startStub(const QJsonObject& script, const QString& cert = {}, const QString& key = {}) {
        m_port = startStubProcess(m_stub, script, recordDir(), true, cert, key);
        ASSERT_GT(m_port, 0);
    }

    // Starts a stand-in service in `process` (HTTPS unless `tls` is false); its port, or 0.
    int startStubProcess(QProcess& process, const QJsonObject& script, const QString& record,
                         bool tls = true, const QString& cert = {}, const QString& key = {}) {
        const QString scriptPath = QDir::cleanPath(record) + QStringLiteral(".script.json");
        writeFile(scriptPath, QJsonDocument(script).toJson());
        QDir().mkpath(record);
        QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
        if (tls)
            args << QStringLiteral("--tls")
                 << (cert.isEmpty() ? testCaDir() + QStringLiteral("server.pem") : cert)
                 << (key.isEmpty() ? testCaDir() + QStringLiteral("server.key") : key);
        args << QStringLiteral("--script") << scriptPath << QStringLiteral("--record") << record;
        process.start(QStringLiteral(ROUNDTIME_STUB), args);
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains("listening"); ++i) {
            process.waitForReadyRead(100);
            line += process.readAllStandardOutput();
        }
        const QByteArray first = line.left(line.indexOf('\n'));
        return first.mid(first.lastIndexOf(' ') + 1).trimmed().toInt();
    }

    // Sync Now of one recorded firm, unattended as the schedule starts it or interactive with
    // Yes to its question. By default the first firm against the fixture's stand-in over HTTPS.
    struct RunOptions {
        bool silent = true;
        QString dir;  // empty: firmDir(); must be the directory recorded at `position`
        int position = 0;
        QString address;           // empty: the fixture's stub over HTTPS
        bool markReleased = true;  // false: a lock held elsewhere keeps the mark from going
    };
    bool run(bool silent = true) { return run(RunOptions{silent, {}, 0, {}}); }
    bool run(const RunOptions& options) {
        ProgramValues values;
        values.target = makeCustomTarget(options.address.isEmpty()
                                             ? QStringLiteral("https://127.0.0.1:%1").arg(m_port)
                                             : options.address);
        SyncNow action(*m_module, *m_store, values, home(),
                       SyncNowOptions{options.silent, {}, {}, {}});
        EXPECT_EQ(QDir::cleanPath(action.directoryOf(options.position)),
                  QDir::cleanPath(options.dir.isEmpty() ? firmDir() : options.dir));
        if (!options.silent)
            m_prompter.answers.prepend(true);  // "Are you sure you want to continue"
        const SyncNowOutcome outcome = action.syncFirm(options.position);
        m_downloadStatus = action.downloadStatus();
        EXPECT_EQ(outcome.released, options.markReleased);
        return outcome.status == SyncNowStatus::Synchronised;
    }
    // A connection to a firm's database as the program's dictionary user.
    std::unique_ptr<lw::TmdnConnection> connectTo(const QString& dir = {}) {
        auto c = std::make_unique<lw::TmdnConnection>();
        c->setConnectPath(dir.isEmpty() ? firmDir() : dir);
        c->setUsername(QStringLiteral("LedgerwellUtils"));
        c->setPassword(QStringLiteral("zq"));
        c->connect();
        return c;
    }
    QVariant scalar(const QString& sql, const QString& dir = {}) {
        return lw::TmdnQuery::scalar(connectTo(dir).get(), sql);
    }
    QStringList recorded(const QString& suffix) {
        return QDir(recordDir())
            .entryList({QStringLiteral("*-") + suffix}, QDir::Files, QDir::Name);
    }
    QString logText() { return QString::fromUtf8(readFile(m_module->syncLog().logFilePath())); }

    // orvaadmin-cli against the fixture's stub with `args`. With `pauseAfterRows` > 0 the
    // process stops itself (SIGSTOP) once it has stored that many downloaded records, or,
    // with `uncommitted`, once it has handled that many and before their batch is stored.
    bool startCliProcess(QProcess& cli, const QStringList& args, int pauseAfterRows = 0,
                         bool uncommitted = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (pauseAfterRows > 0)
            env.insert(QStringLiteral("ORVAADMIN_TEST_PAUSE_AFTER_ROWS"),
                       QString::number(pauseAfterRows));
        if (uncommitted)
            env.insert(QStringLiteral("ORVAADMIN_TEST_PAUSE_UNCOMMITTED"), QStringLiteral("1"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(ORVAADMIN_CLI),
                  QStringList{QStringLiteral("-custom"),
                              QStringLiteral("https://127.0.0.1:%1").arg(m_port)} +
                      args);
        return cli.waitForStarted();
    }
    // Waits until `cli` has stopped itself; false when it ended instead, or did not stop in time.
    static bool waitUntilStopped(const QProcess& cli, int timeoutMs = 120000) {
        const QString statPath = QStringLiteral("/proc/%1/stat").arg(cli.processId());
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            QFile stat(statPath);
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
            if (state == "T")
                return true;
            if (state != "R" && state != "S" && state != "D")
                return false;  // a zombie, or gone
            QThread::msleep(10);
        }
        return false;
    }

    // Waits until the server has ended every session of an orvaadmin-cli process of this
    // test: it notices a killed client's closed connection only a moment later, and until
    // then keeps its open transaction and its locks. Nothing to wait for with a file.
    bool waitForEndedCliSessions(int timeoutMs = 60000) {
        if (backend() != lw::Backend::Postgres)
            return true;
        const QDeadlineTimer deadline(timeoutMs);
        while (scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                     "current_database() AND application_name LIKE "
                                     "'orvaadmin-cli%'"))
                   .toInt() != 0) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    ProgramConfig m_config;
    ScriptedPrompter m_prompter;
    ManualClock m_clock{QDateTime(QDate(2026, 6, 15), QTime(9, 0))};
    InstantSleeper m_sleeper{&m_clock};
    std::unique_ptr<TdmlZelkTabs> m_module;
    std::unique_ptr<FirmSettingsStore> m_store;
    QProcess m_stub;
    int m_port = 0;
    QString m_downloadStatus;
};

// The same whole runs with the firms on each backend (instantiate with
// ORVA_STUB_ON_EVERY_BACKEND).
class StubBackendTest : public StubTest, public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
};

inline std::string stubBackendName(const ::testing::TestParamInfo<lw::Backend>& info) {
    return info.param == lw::Backend::Postgres ? "PostgreSQL" : "SQLite";
}

#define ORVA_STUB_ON_EVERY_BACKEND(fixture)                                            \
    INSTANTIATE_TEST_SUITE_P(                                                          \
        Backends, fixture,                                                             \
        ::testing::Values(::orva::lw::Backend::Sqlite, ::orva::lw::Backend::Postgres), \
        ::orva::test::stubBackendName)

}  // namespace orva::test
