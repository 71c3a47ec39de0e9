/*
 * Checks what the login command verifies, asks, records and refuses. Most tests call
 * runCliCaptured with a substitute password source and then open the settings with a store of
 * their own to see what was saved. The last test starts the real program on a pseudo-terminal
 * through TerminalLogin, where the prompt, the echo and signals can be observed. SetUp generates a
 * firm with the user boss and the password Secret, which the tests log in to or deliberately miss.
 */
#include "clirun.h"

#include "settings/firmsettings.h"
#include "settings/registry.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
class LoginCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        makeFirm(dataDir(), QStringLiteral("{00000000-0000-0000-0000-0000000000C1}"));
    }
    // The id is a parameter so that two directories can hold the same firm key, as a copied firm
    // would. A failed ASSERT returns from this helper only, not from the function that called it.
    void makeFirm(const QString& dir, const QString& id) {
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                {dir, QStringLiteral("--size"), QStringLiteral("tiny"), QStringLiteral("--admin"),
                 QStringLiteral("boss:Secret"), QStringLiteral("--firm-id"), id});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    using Result = CliResult;
    // The source must be installed before the command runs, as login asks it for the password. The
    // lambda keeps its own copy of the password, so it does not depend on this call's arguments
    // staying alive.
    Result login(const QString& dir, const QString& user, const QString& password) {
        cli::setPasswordSourceForTesting([password] { return password; });
        return runCliCaptured({QStringLiteral("login"), dir, user});
    }
    // There is no closing slash here, unlike the path login records; comparisons with the stored
    // directory append one.
    QString dataDir() const { return root() + QStringLiteral("firm"); }
};
}  // namespace

TEST_F(LoginCommandTest, RecordsTheFirmAfterTheChecks) {
    // The firm was made with the password Secret. Blanks around it and a different case must still
    // be accepted.
    const Result r = login(dataDir(), QStringLiteral("boss"), QStringLiteral(" secret "));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    FirmSettingsStore store(home(), "Amber otter paddles 9");
    ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
    const QString key = QStringLiteral("{00000000-0000-0000-0000-0000000000C1}");
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDDirectory), dataDir() + u'/');
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDUser), QStringLiteral("boss"));
    // A newly recorded firm carries the words NULL and NEW in these entries, not empty strings.
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDSchedule), QStringLiteral("NULL"));
    EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDLastSynch), QStringLiteral("NEW"));
    // The stored entry must not show the password in any mix of upper and lower case.
    EXPECT_FALSE(store.GetFirmEntry(key, FirmSection::IDPassword)
                     .contains(QStringLiteral("secret"), Qt::CaseInsensitive));
    EXPECT_EQ(readLastUser(), QStringLiteral("boss"));
}

TEST_F(LoginCommandTest, RefusalsAreReportedAndNothingIsSaved) {
    // The message needs only to occur somewhere in the error output. The directory named by 70
    // letters does not exist either, but what must be reported is its length.
    const struct {
        QString dir, user, password, message;
    } cases[] = {
        {dataDir(), QStringLiteral("boss"), QStringLiteral("wrong"),
         QStringLiteral("Incorrect password.")},
        {dataDir(), QStringLiteral("nobody"), QStringLiteral("Secret"),
         QStringLiteral("Invalid login ID.")},
        {root() + QStringLiteral("missing"), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("This directory does not exist: ") + root() + QStringLiteral("missing")},
        {root(), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("This directory does not contain Meridane Ledgerwell data")},
        {root() + QString(70, u'x'), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("File name too long.")},
        // In the user's terms, with the next step: no library call, no foreign server.
        {root() + QStringLiteral("damaged"), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral(
             "Cannot log in now: the firm's database could not be read.\nThe database ") +
             root() + QStringLiteral("damaged/LEDGERWELL.add could not be opened")},
    };
    // The file has the name of a firm's database but not its contents, so this directory gets past
    // the check for Ledgerwell data and fails when the database is opened.
    writeFile(root() + QStringLiteral("damaged/LEDGERWELL.add"), QByteArray(4096, 'x'));
    for (const auto& c : cases) {
        const Result r = login(c.dir, c.user, c.password);
        EXPECT_EQ(r.code, 1) << c.message.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("GetLibraryInfo")) ||
                     r.err.contains(QStringLiteral("Advantage")) || r.err.contains(u'\r'))
            << r.err.toStdString();
    }
    // Checked once after all the cases: nothing in the loop deletes the file, so a save by any one
    // of them would show here.
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.ini")));
}

TEST_F(LoginCommandTest, AnEleventhFirmIsRefused) {
    // Fills the settings with ten invented firms, {F0} to {F9}. The generated firm's key is not
    // among them, so logging in to it would add an eleventh.
    FirmSettingsStore store(home(), "Amber otter paddles 9");
    for (int i = 0; i < 10; ++i)
        store.RecordFirmLogin({QStringLiteral("{F%1}").arg(i), QStringLiteral("F"),
                               QStringLiteral("/srv/f%1/").arg(i), QStringLiteral("u"),
                               QStringLiteral("p")});
    ASSERT_TRUE(store.SaveFirmSettings());
    const Result r = login(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"));
    EXPECT_EQ(r.code, cli::kBusy);
    EXPECT_TRUE(r.err.contains(QStringLiteral("There is a limit of 10 firms for an account.")));
}

TEST_F(LoginCommandTest, ASettingsFileTheOtherCommandsRefuseIsLeftUntouched) {
    // {B} has a directory but no name under [IDFirm], which makes the sections disagree.
    // classicCipher with false enciphers the text into the form the file has on disk.
    const QByteArray inconsistent =
        classicCipher("[IDFirm]\r\n{A}=One\r\n[IDDirectory]\r\n{A}=/a/\r\n{B}=/b/\r\n", false);
    writeFile(home() + QStringLiteral("OrvaAdmin.ini"), inconsistent);
    int asked = 0;
    // The source refers to a local counter and so must not be called once this test has ended. The
    // other tests that log in within this process install their own source first.
    cli::setPasswordSourceForTesting([&asked] {
        ++asked;
        return QStringLiteral("Secret");
    });
    const Result r = runCliCaptured({QStringLiteral("login"), dataDir(), QStringLiteral("boss")});
    EXPECT_EQ(r.code, cli::kConfiguration);
    EXPECT_EQ(asked, 0) << "the password was asked for in vain";
    EXPECT_TRUE(r.err.contains(QStringLiteral("Your ini file is corrupted")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(home() + QStringLiteral("OrvaAdmin.ini"))) << r.err.toStdString();
    // Compared as raw bytes, so even rewriting the same entries in another form would fail.
    EXPECT_EQ(readFile(home() + QStringLiteral("OrvaAdmin.ini")), inconsistent);
}

// What can be known without the password is checked before it is asked for; no password at
// all is said as such, not as a wrong one.
TEST_F(LoginCommandTest, TheDirectoryIsCheckedBeforeThePasswordAndAnEmptyOneIsNoPassword) {
    // Counts how often the password is requested; the source itself answers with an empty string
    // each time.
    int asked = 0;
    cli::setPasswordSourceForTesting([&asked] {
        ++asked;
        return QString();
    });
    // The first two rows must fail on the directory with code 1 and no request. The generated firm
    // passes that check, so the source is called once, and its empty answer is a usage error.
    const struct {
        QString dir;
        int code;
        int asked;
        const char* message;
    } cases[] = {
        {root() + QStringLiteral("missing"), 1, 0, "This directory does not exist"},
        {root(), 1, 0, "does not contain Meridane Ledgerwell data"},
        {dataDir(), cli::kUsage, 1, "No password was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The counter is shared by the cases and has to start from zero in each.
        asked = 0;
        const CliResult r =
            runCliCaptured({QStringLiteral("login"), c.dir, QStringLiteral("boss")});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Incorrect password")));
    }
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.ini")));
}

// A firm key names one firm: recorded again from another directory (a copy, a restored
// backup) it is not moved there without asking.
TEST_F(LoginCommandTest, AFirmRecordedForAnotherDirectoryIsMovedOnlyWhenAnswered) {
    const QString key = QStringLiteral("{00000000-0000-0000-0000-0000000000C1}");
    const QString copy = root() + QStringLiteral("copy");
    // The second directory gets the same key as the firm from SetUp, so the settings see one firm
    // in two places.
    makeFirm(copy, key);
    // With no flag and no terminal there is nobody to ask, which is a usage error. --no is a valid
    // answer: the command succeeds and leaves the recorded directory alone.
    const struct {
        const char* answer;  // nullptr: no flag, no terminal
        int code;
        bool moved;
        const char* message;
    } cases[] = {
        {nullptr, cli::kUsage, false, "Pass --yes to record it for"},
        {"--no", cli::kOk, false, "Nothing was recorded."},
        {"--yes", cli::kOk, true, "Record it for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "no answer");
        // Each case starts again with only the original directory recorded, so its outcome does
        // not depend on the one before.
        QFile::remove(home() + QStringLiteral("OrvaAdmin.ini"));
        ASSERT_EQ(login(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret")).code, 0);
        // login() takes no extra flags, so the second login builds its own argument list and calls
        // runCliCaptured directly.
        cli::setPasswordSourceForTesting([] { return QStringLiteral("Secret"); });
        QStringList args{QStringLiteral("login"), copy, QStringLiteral("boss")};
        if (c.answer)
            args << QString::fromLatin1(c.answer);
        const Result r = runCliCaptured(args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("is already recorded for the data directory ") +
                                   dataDir()))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        FirmSettingsStore store(home(), "Amber otter paddles 9");
        ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
        // Login without --yes must leave the first directory in place. Neither path ends in a
        // slash, and the recorded one does.
        EXPECT_EQ(store.GetFirmEntry(key, FirmSection::IDDirectory),
                  (c.moved ? copy : dataDir()) + u'/');
    }
}

// Every command that takes a directory takes it relative to where it is run.
TEST_F(LoginCommandTest, RelativeDirectoriesAreTakenFromTheWorkingDirectory) {
    const QString elsewhere = root() + QStringLiteral("elsewhere");
    QDir().mkpath(elsewhere);
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    cli::setPasswordSourceForTesting([] { return QStringLiteral("Secret"); });
    // The order counts: login records the firm that the later rows work on, and remove comes last
    // so that they still find it. The --no rows need only find the firm and then decline.
    const struct {
        const char* args;
        int code;
    } cases[] = {
        {"login ../firm boss", cli::kOk},
        {"schedule ../firm daily 03:00", cli::kOk},
        {"export ../firm --out ../exported", cli::kOk},
        {"unlock ../firm --no", cli::kOk},
        {"sync ../firm --no", cli::kOk},  // found, then answered No: nothing is sent
        {"remove ../firm/", cli::kOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The arguments are cut at each space, so no path in the table may contain one.
        const Result r = runCliCaptured(QString::fromLatin1(c.args).split(u' '));
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // What is recorded must be absolute: ../firm taken from elsewhere/ becomes the firm
        // directory under the test's root. A relative entry would mean another place when read
        // from another directory.
        if (QByteArray(c.args).startsWith("login")) {
            FirmSettingsStore store(home(), "Amber otter paddles 9");
            ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
            EXPECT_EQ(store.GetFirmEntry(QStringLiteral("{00000000-0000-0000-0000-0000000000C1}"),
                                         FirmSection::IDDirectory),
                      dataDir() + u'/');
        }
    }
    // The --out path follows the same rule: ../exported lands beside elsewhere/, not inside it.
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("exported/client.xml")).isFile());
    QDir::setCurrent(before);
}

namespace {

// orvaadmin-cli with a new pseudo-terminal as its controlling terminal and standard input,
// and its standard output and error redirected to files, as in `orvaadmin-cli ... >out 2>err`.
class TerminalLogin {
public:
    // All strings are prepared before the fork, which leaves the child only system calls to make.
    // argv points into words, so words has to be complete before the pointers are taken; growing
    // it afterwards could move the strings.
    TerminalLogin(const QStringList& args, const QString& outFile, const QString& errFile) {
        std::vector<std::string> words{ORVAADMIN_CLI};
        for (const QString& a : args) words.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string out = outFile.toStdString();
        const std::string err = errFile.toStdString();
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        // In the child, forkpty has already put the terminal on all three standard streams; output
        // and error are then replaced, and input stays on the terminal. If execv fails, _exit
        // leaves with 127 without running the test program's own exit handlers.
        if (m_pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Cleans up when a failed ASSERT leaves the test before exitCode() has run. Once the child has
    // been waited for, its pid may belong to another process, so m_waited prevents a second kill.
    ~TerminalLogin() {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    int master() const { return m_master; }

    // Reads what the program writes to the terminal until `text` shows, or until it closes it.
    bool readUntil(const QByteArray& text) {
        const QDeadlineTimer deadline(60000);  // only against a hang: no time is asserted
        // m_screen keeps everything read so far, so text that arrived during an earlier call is
        // found without reading again.
        while (!m_screen.contains(text) && !deadline.hasExpired()) {
            pollfd p{m_master, POLLIN, 0};
            // A wait of at most 200 ms lets the loop look at the deadline regularly. A timeout or
            // an interrupted poll simply goes round again.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // EIO: the program closed its terminal
            m_screen.append(buffer, n);
        }
        return m_screen.contains(text);
    }
    QByteArray screen() const { return m_screen; }
    // Call this once, at the end: it reaps the child. Reading until the terminal closes comes
    // first, so that the program cannot block on unread terminal output while it is being waited
    // for.
    int exitCode() {
        // The program is not expected to print this text, so the read goes on until the terminal
        // closes or the deadline passes.
        readUntil(QByteArray("\x01 never"));  // to the end
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_waited = true;
        // Death by a signal is kept apart from an exit code: killed by SIGTERM (15) gives 1015,
        // while a program that handles it and exits with 143 gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    // On Linux, asking the master side reports the settings of the terminal the program uses. A
    // failed query also counts as not echoing.
    bool echoing() const {
        termios t{};
        return ::tcgetattr(m_master, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    bool m_waited = false;
    QByteArray m_screen;
};

}  // namespace

// The password is typed on the terminal even when the output goes elsewhere, never echoed,
// and the echo comes back however the typing ends.
TEST_F(LoginCommandTest, ThePasswordIsReadOnTheTerminalAndItsEchoAlwaysComesBack) {
    // 130 and 143 follow the shell convention of 128 plus the signal number, for SIGINT (2) and
    // SIGTERM (15). As exitCode() adds 1000 for a signal death, these rows require the program to
    // exit by itself.
    const struct {
        const char* name;
        const char* typed;  // nullptr: SIGTERM instead
        int code;
    } cases[] = {
        {"typed", "Secret\n", 0},
        {"Ctrl+C", "\x03", 130},
        {"SIGTERM", nullptr, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check for the file at the end of the loop would otherwise see the one saved by the
        // successful case.
        QFile::remove(home() + QStringLiteral("OrvaAdmin.ini"));
        const QString out = root() + QStringLiteral("out.txt");
        const QString err = root() + QStringLiteral("err.txt");
        TerminalLogin cli({QStringLiteral("login"), dataDir(), QStringLiteral("boss")}, out, err);
        ASSERT_TRUE(cli.started());
        // Typing has to wait for the prompt, since characters sent before the echo is off would
        // appear on the screen. The check that follows requires the echo to be off by the time the
        // prompt can be read.
        ASSERT_TRUE(cli.readUntil("Password: ")) << cli.screen().toStdString();
        EXPECT_FALSE(cli.echoing());
        if (c.typed)
            ASSERT_EQ(::write(cli.master(), c.typed, qstrlen(c.typed)),
                      static_cast<ssize_t>(qstrlen(c.typed)));
        else
            ::kill(cli.pid(), SIGTERM);
        EXPECT_EQ(cli.exitCode(), c.code) << readFile(err).toStdString();
        // The master side is still open after the program has ended, so the settings it left
        // behind can still be read.
        EXPECT_TRUE(cli.echoing());
        EXPECT_FALSE(cli.screen().contains("Secret")) << cli.screen().toStdString();
        EXPECT_FALSE(readFile(err).contains("Password")) << "the prompt went to standard error";
        // Compared as equalities, so both directions are checked: success must report and save the
        // firm, and an interrupted login must do neither.
        EXPECT_EQ(readFile(out).startsWith("Recorded "), c.code == 0)
            << readFile(out).toStdString();
        EXPECT_EQ(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.ini")), c.code == 0);
    }
}
