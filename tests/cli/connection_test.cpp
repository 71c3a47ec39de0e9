// orvaadmin-cli connection: the connection settings for servers without a desktop.

#include "clirun.h"

#include "platform/secretbox.h"
#include "platform/singleinstance.h"
#include "settings/connectsettings.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

// Runs the connection command in-process and looks at connect.ini in the isolated directory
// afterwards. A test that expects a password to be read has to replace the source installed in
// SetUp, which otherwise fails it.
class ConnectionCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Nothing may read a password unless the test hands one over.
        cli::setPasswordSourceForTesting([] {
            // ADD_FAILURE records the failure and goes on, which this function needs since it has
            // to return a string; a fatal check only compiles in one that returns void.
            ADD_FAILURE() << "a password was read";
            return QString();
        });
    }
    CliResult connection(const QStringList& args) {
        return runCliCaptured(QStringList{QStringLiteral("connection")} + args);
    }
    QString path() const { return home() + QStringLiteral("connect.ini"); }
    // Goes through a new store each time, so a test compares what reached the file and not what a
    // command held in memory.
    ProxySettings stored() const {
        ProxySettings s;
        ConnectSettingsStore(home()).load(&s);
        return s;
    }
};

// `expected` grows along with the commands and is compared as a whole. That way a value no option
// named, such as port 3128 during the second set, is shown to have stayed.
TEST_F(ConnectionCommandTest, SetChangesOnlyTheValuesGivenAndShowHidesTheSecrets) {
    CliResult r = connection({"set", "--proxy-host", "proxy.example", "--proxy-port", "3128",
                              "--proxy-user", "me", "--firewall-type", "socks5", "--firewall-host",
                              "fw.example", "--firewall-data", "X-Token: abc123"});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    ProxySettings expected;
    expected.host = QStringLiteral("proxy.example");
    expected.port = 3128;
    expected.user = QStringLiteral("me");
    expected.firewallType = ProxySettings::Socks5;
    expected.firewallPort = 1080;  // the usual port of the new type
    expected.firewallHost = QStringLiteral("fw.example");
    expected.firewallData = QStringLiteral("X-Token: abc123");
    EXPECT_EQ(stored(), expected);

    // Passwords from standard input, the proxy's first; the rest stays.
    QStringList lines{QStringLiteral("proxy pw"), QStringLiteral("fw pw")};
    // Replaces the failing source for the rest of this test; it holds the local list by reference
    // and is good only while that exists. The firewall option comes first in the arguments, yet
    // the first line must go to the proxy. The list ending up empty shows that both passwords were
    // asked for.
    cli::setPasswordSourceForTesting([&lines] { return lines.takeFirst(); });
    r = connection(
        {"set", "--firewall-password-stdin", "--proxy-password-stdin", "--firewall-port", "1081"});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(lines.isEmpty());
    expected.password = QStringLiteral("proxy pw");
    expected.firewallPassword = QStringLiteral("fw pw");
    expected.firewallPort = 1081;
    EXPECT_EQ(stored(), expected);
    // Blanks never occur in the protected (base64) form.
    EXPECT_FALSE(readFile(path()).contains(" pw")) << "passwords are stored protected";

    r = connection({"show"});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    // Passwords are shown only as set or not set. Of the firewall data the header name stays
    // readable and what follows the colon is hidden.
    for (const char* line :
         {"Proxy host:        proxy.example", "Proxy port:        3128", "Proxy password:    (set)",
          "Firewall type:     socks5", "Firewall port:     1081", "Firewall password: (set)",
          "Firewall data:     X-Token: (hidden)"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << "\n" << r.out.toStdString();
    // The leading blank matters: " pw" occurs in both test passwords but not in the captions,
    // where " password" goes on with "pa".
    EXPECT_FALSE(r.out.contains(QStringLiteral(" pw"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("abc123"))) << r.out.toStdString();
}

TEST_F(ConnectionCommandTest, ClearAsksAndErasesOnlyOnYes) {
    ProxySettings s;
    s.host = QStringLiteral("proxy.example");
    ASSERT_TRUE(ConnectSettingsStore(home()).save(s));
    const QByteArray before = readFile(path());

    // No terminal to ask on and no --yes: the answer is No.
    for (const QStringList& answer : {QStringList{}, QStringList{QStringLiteral("--no")}}) {
        const CliResult r = connection(QStringList{QStringLiteral("clear")} + answer);
        // Declining is not an error, so the code is the same as after a real clear; only the
        // unchanged bytes tell the two apart.
        EXPECT_EQ(r.code, cli::kOk) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("restore all connection values to their default settings? [no]")))
            << r.err.toStdString();
        EXPECT_EQ(readFile(path()), before);
    }
    const CliResult r = connection({"clear", "--yes"});
    EXPECT_EQ(r.code, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Custom settings have been cleared.")));
    // Clearing removes the file and does not write one full of defaults, and show then reports it
    // as absent.
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(connection({"show"}).out.contains(QStringLiteral("(absent: the defaults)")));
}

// Each case must fail with the usage code before anything is saved. The abbreviated --proxy-pass
// is refused like the full name, and ports 70000 and 0 lie on either side of the allowed range.
// The source from SetUp is still installed, so a case that went as far as reading a password would
// fail too.
TEST_F(ConnectionCommandTest, PasswordsNeverComeFromTheCommandLine) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"set", "--proxy-password", "hunter22"}, "takes no value"},
        {{"set", "--firewall-password=hunter22"}, "never taken from the command line"},
        {{"set", "--proxy-pass", "hunter22"}, "never taken from the command line"},
        // Without a terminal there is nobody to ask.
        {{"set", "--proxy-password"}, "no terminal"},
        {{"set", "--proxy-port", "70000"}, "Not a port from 1 to 65535"},
        {{"set", "--firewall-port", "0"}, "Not a port from 1 to 65535"},
        {{"set", "--firewall-type", "socks6"}, "Not a firewall type"},
        {{"set", "--proxy-host"}, "needs a value"},
        {{"set"}, "at least one option"},
        {{"show", "extra"}, "Usage"},
        {{}, "Usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = connection(c.args);
        EXPECT_EQ(r.code, cli::kUsage);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // An error message that quoted the offending argument would print the password again, so
        // both streams are searched for it.
        EXPECT_FALSE((r.err + r.out).contains(QStringLiteral("hunter22")));
        EXPECT_FALSE(QFileInfo::exists(path()));
    }
}

TEST_F(ConnectionCommandTest, ChangesWaitWhileAnotherInstanceHoldsTheSettings) {
    SingleInstance holder(home());
    ASSERT_EQ(holder.start(), SingleInstance::Outcome::Primary);
    for (const QStringList& args :
         {QStringList{"set", "--proxy-host", "proxy.example"}, QStringList{"clear", "--yes"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // Written again in each round, so the second command also starts from a known file,
        // whatever the first one did.
        writeFile(path(), "[Proxy Settings]\r\nHost=old.example\r\n");
        const CliResult r = connection(args);
        EXPECT_EQ(r.code, cli::kBusy);
        EXPECT_TRUE(r.err.contains(QStringLiteral("the connection settings were not changed")))
            << r.err.toStdString();
        EXPECT_EQ(readFile(path()), "[Proxy Settings]\r\nHost=old.example\r\n");
    }
    // The holder is still alive here, so this shows that reading the settings does not wait for
    // the lock.
    EXPECT_EQ(connection({"show"}).code, cli::kOk) << "showing changes nothing";
}

TEST_F(ConnectionCommandTest, APasswordThatCannotBeOpenedIsReportedAtStart) {
    QString foreign;
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("elsewhere/")));
    // Protects a password for a different directory, giving a well-formed value that the protector
    // of home() cannot open.
    ASSERT_TRUE(SecretProtector(root() + QStringLiteral("elsewhere/"))
                    .protect(QStringLiteral("theirs"), &foreign));
    writeFile(path(), "[Proxy Settings]\nHost=proxy.example\nPassword=" + foreign.toUtf8() + "\n");
    const CliResult r = connection({"show"});
    // A password that cannot be opened costs a warning, not the command: it counts as not set,
    // while the host from the same file is still shown.
    EXPECT_EQ(r.code, cli::kOk);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Warning! The stored proxy password cannot be opened")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Proxy password:    (not set)")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Proxy host:        proxy.example")));
}

// The real program: passwords piped in on standard input, read back by a second process
// from the file it finds at start.
TEST_F(ConnectionCommandTest, TheProgramReadsPasswordsFromStandardInput) {
    QProcess set;
    // QProcess hands this process's environment on to the child, which is how the program comes to
    // the same connect.ini that stored() reads.
    set.start(QStringLiteral(ORVAADMIN_CLI),
              {QStringLiteral("connection"), QStringLiteral("set"), QStringLiteral("--proxy-user"),
               QStringLiteral("me"), QStringLiteral("--proxy-password-stdin"),
               QStringLiteral("--firewall-password-stdin")});
    ASSERT_TRUE(set.waitForStarted());
    set.write("proxy secret\nfirewall secret\n");
    // Ends the input after the two lines, so a program that tried to read more would meet the end
    // instead of waiting for the timeout.
    set.closeWriteChannel();
    ASSERT_TRUE(set.waitForFinished(30000));
    EXPECT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
    EXPECT_FALSE(set.readAllStandardOutput().contains("secret"));

    const ProxySettings s = stored();
    EXPECT_EQ(s.user, QStringLiteral("me"));
    // The blank is part of each password: only the end of the line separates the two.
    EXPECT_EQ(s.password, QStringLiteral("proxy secret"));
    EXPECT_EQ(s.firewallPassword, QStringLiteral("firewall secret"));

    QProcess show;
    show.start(QStringLiteral(ORVAADMIN_CLI),
               {QStringLiteral("connection"), QStringLiteral("show")});
    ASSERT_TRUE(show.waitForFinished(30000));
    const QByteArray out = show.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Proxy user:        me\n")) << out.constData();
    EXPECT_TRUE(out.contains("Firewall password: (set)\n")) << out.constData();
    EXPECT_FALSE(out.contains("secret"));
}

}  // namespace
