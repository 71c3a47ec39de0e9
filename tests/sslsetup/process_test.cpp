// sslsetup as a real process: the window offscreen ends by itself and starts the companion
// from its own directory when the check had to act; --check answers in its exit code.

#include "sslfixture.h"
#include "sslsetup/castore.h"
#include "support/readonlypath.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace orva;
using namespace orva::test;

namespace {

// Upper limit in milliseconds for one run. Waiting stops as soon as the program ends, so only a
// hang costs the full minute.
constexpr int kGenerousMs = 60000;

// What stands at the path of orvaadmin.conf before the run; writeConfig turns each value into
// files.
enum class Config { UsableBundle, GarbageBundle, Unreadable, ProductionIsTheStub };

// Prepares orvaadmin.conf and runs sslsetup as a child process, collecting its exit code and
// output. writeConfig comes before run, and for the handshake cases it also starts a local TLS
// server, which lives until TearDown.
class SslSetupProcess : public IsolatedTest {
protected:
    void TearDown() override {
        // Only the handshake cases start the stub. It is asked to end and given five seconds,
        // before the destructor of m_stub would kill it.
        if (m_stub.state() != QProcess::NotRunning) {
            m_stub.terminate();
            m_stub.waitForFinished(5000);
        }
    }
    QString configPath() const { return home() + QStringLiteral("orvaadmin.conf"); }
    QString garbagePath() const { return root() + QStringLiteral("garbage.pem"); }

    void writeConfig(Config config, bool trustTheStub = true) {
        ASSERT_TRUE(QFileInfo::exists(testCaDir() + QStringLiteral("ca.pem")));
        const QString ca = testCaDir() + QStringLiteral("ca.pem");
        switch (config) {
            case Config::UsableBundle:
                writeFile(configPath(), sampleConfig(ca));
                break;
            case Config::GarbageBundle:
                // The text opens like a PEM certificate but has no valid body and no end line: the
                // file can be read, yet yields no certificate.
                writeFile(garbagePath(), "-----BEGIN CERTIFICATE-----\nnonsense\n");
                writeFile(configPath(), sampleConfig(garbagePath()));
                break;
            case Config::Unreadable:
                // A directory at the file's path cannot be read as a file, even by root, whom
                // permission bits would not stop.
                ASSERT_TRUE(QDir().mkpath(configPath()));
                break;
            case Config::ProductionIsTheStub:
                // The stub goes first: its port is known only once it listens, and the text below
                // needs m_port.
                startStub();
                // %1 takes the port and %2 the CABundle line or nothing. Without that line the
                // system store applies, which is not expected to trust the test server.
                writeFile(configPath(),
                          QStringLiteral("[Servers]\nProduction=127.0.0.1:%1\n"
                                         "[Transfer]\nConnectTimeout=10\n%2")
                              .arg(m_port)
                              .arg(trustTheStub ? QStringLiteral("CABundle=") + ca : QString())
                              .toUtf8());
                break;
        }
    }

    // ASSERT macros need a function returning void, so the port is handed over in m_port rather
    // than returned.
    void startStub() {
        const QString script = root() + QStringLiteral("script.json");
        writeFile(script, "{}");
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the choice
        // is read from the stub's output.
        m_stub.start(QStringLiteral(ROUNDTIME_STUB),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls"),
                      testCaDir() + QStringLiteral("server.pem"),
                      testCaDir() + QStringLiteral("server.key"), QStringLiteral("--script"),
                      script, QStringLiteral("--record"), root() + QStringLiteral("record")});
        QByteArray line;
        // Output may arrive in pieces, so they are joined until a line end appears. 100 rounds of
        // at most 100 ms bound the wait to about ten seconds.
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            m_stub.waitForReadyRead(100);
            line += m_stub.readAllStandardOutput();
        }
        ASSERT_TRUE(line.contains("listening")) << line.toStdString();
        // The port must be the last word of the output: a line ending in " 40123" gives 40123.
        m_port = line.mid(line.lastIndexOf(' ') + 1).trimmed().toInt();
    }

    struct Run {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run run(const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window run without a display; the rest of the
        // environment is passed on.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        Run r;
        // A crash counts as not finished, just like a timeout.
        r.finished = p.waitForFinished(kGenerousMs) && p.exitStatus() == QProcess::NormalExit;
        if (!r.finished)
            p.kill();
        // The code means something only when finished is true, so the tests assert that first.
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QProcess m_stub;
    int m_port = 0;
};

// The window: a copy of the program in a directory of its own, beside a companion script.
struct WindowCase {
    const char* name;
    Config config;
    const char* companion;  // the script's name: the setting's default, or the sample's setting
    bool companionStarted;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// An unreadable configuration cannot name a companion, so the first row expects the default name;
// the other two use the name set in the sample configuration.
const WindowCase kWindowCases[] = {
    {"ConfigurationUnreadableStartsTheDefaultCompanion", Config::Unreadable, "sslsetup-companion",
     true},
    {"RepairedBundleStartsTheConfiguredCompanion", Config::GarbageBundle, "finish-setup", true},
    {"UsableStoreStartsNothing", Config::UsableBundle, "finish-setup", false},
};

class WindowRun : public SslSetupProcess, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowRun, EndsByItselfAndStartsTheCompanionOnlyWhenItHadToAct) {
    const WindowCase& c = GetParam();
    const QString bin = root() + QStringLiteral("bin/");
    const QString companion = bin + QString::fromLatin1(c.companion);
    ASSERT_TRUE(QDir().mkpath(bin));
    // The program looks for its companion in its own directory, so a copy is run from a directory
    // where the test controls what lies beside it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SSLSETUP), bin + QStringLiteral("sslsetup")));
    writeFile(companion, companionScript(QStringLiteral("ran")));
    ASSERT_TRUE(QFile::setPermissions(companion, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    writeConfig(c.config);

    const Run r = run(bin + QStringLiteral("sslsetup"), {});
    ASSERT_TRUE(r.finished) << "the window did not end by itself";
    // The window ends with 0 even for an unreadable configuration, for which --check answers 3.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString marker = bin + QStringLiteral("ran");
    if (c.companionStarted) {
        // The companion may still be running after the window has ended, so its marker is polled.
        EXPECT_TRUE(eventually([&] { return readFile(marker) == "0\n"; }));
    } else {
        QThread::msleep(300);
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowRun, ::testing::ValuesIn(kWindowCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --check: its exit code, what it says, and what it leaves in orvaadmin.conf.
struct CheckCase {
    const char* name;
    Config config;
    // Makes the directory holding orvaadmin.conf read-only, so that a repair cannot be saved.
    bool readOnlySettings;
    bool trustTheStub;
    QStringList args;
    // 0 is usable, 1 not usable, 2 wrong arguments and 3 an unreadable configuration.
    int exitCode;
    const char* says;  // a line of its standard output
    bool repaired;     // orvaadmin.conf now names the system bundle
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows come in pairs that differ in one condition. The garbage bundle is repaired with exit code 0
// when the settings can be written, and stays with code 1 when they cannot. The handshake gives 0
// when the stub's CA is configured and 1 when it is not.
const CheckCase kCheckCases[] = {
    {"Usable", Config::UsableBundle, false, true, {"--check"}, 0, "Certificates loaded: 1", false},
    {"GarbageBundleRepairedFromThisMachinesStore",
     Config::GarbageBundle,
     false,
     true,
     {"--check"},
     0,
     "Changed: [Transfer] CABundle from ",
     true},
    {"GarbageBundleThatCannotBeRepairedIsNotUsable",
     Config::GarbageBundle,
     true,
     true,
     {"--check"},
     1,
     "Secure channel: not usable",
     false},
    {"ConfigurationUnreadable",
     Config::Unreadable,
     false,
     true,
     {"--check"},
     3,
     "CA store: unknown",
     false},
    {"HandshakeWithTheServiceVerified",
     Config::ProductionIsTheStub,
     false,
     true,
     {"--check", "--handshake"},
     0,
     ", certificate verified",
     false},
    {"HandshakeWithAServerTheStoreDoesNotTrust",
     Config::ProductionIsTheStub,
     false,
     false,
     {"--check", "--handshake"},
     1,
     "Handshake with 127.0.0.1:",
     false},
    {"UnknownArgument", Config::UsableBundle, false, true, {"--check", "--bogus"}, 2, "", false},
    {"HandshakeWithoutCheck", Config::UsableBundle, false, true, {"--handshake"}, 2, "", false},
};

class CheckRun : public SslSetupProcess, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckRun, ExitCodeSaysWhetherTheSecureChannelIsUsable) {
    const CheckCase& c = GetParam();
    writeConfig(c.config, c.trustTheStub);
    const QByteArray before = readFile(configPath());
    // Set only for some cases, but declared out here so that the protection lasts through the run.
    // It must come after writeConfig, which still has to write into home().
    std::unique_ptr<ReadOnlyPath> readOnly;
    if (c.readOnlySettings) {
        readOnly = std::make_unique<ReadOnlyPath>(home());
        ASSERT_TRUE(readOnly->ok());
    }

    const Run r = run(QStringLiteral(SSLSETUP), c.args);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << r.out.toStdString();

    const QByteArray after = readFile(configPath());
    if (c.repaired) {
        const QString system = sslsetup::systemBundlePath();
        // The sample text differs only in the bundle path, so equality shows that the repair
        // touched nothing else.
        EXPECT_EQ(after, sampleConfig(system));
        EXPECT_TRUE(
            r.out.contains(QStringLiteral("CA store: %1 ([Transfer] CABundle)").arg(system)))
            << r.out.toStdString();
    } else {
        EXPECT_EQ(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckRun, ::testing::ValuesIn(kCheckCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
