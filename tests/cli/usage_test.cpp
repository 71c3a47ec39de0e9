// What every command shares: one table of exit codes, its own --help, and the command line
// read the same way ("--", "--out=DIR", options anywhere).

#include "clirun.h"

#include "cli/consoleprompter.h"
#include "platform/singleinstance.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <memory>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

class UsageTest : public IsolatedTest {
protected:
    QString iniPath() const { return home() + QStringLiteral("OrvaAdmin.ini"); }
    static QStringList words(const char* text) {
        return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
    }
};

enum class Setting { ThreeFirms, Corrupted, HeldByAnother, NotADirectory };

struct ExitCase {
    Setting setting;
    const char* args;
    int code;
    const char* message;
};

}  // namespace

// The same situation ends with the same code whichever command meets it.
TEST_F(UsageTest, ExitCodesAreTheSameForEveryCommand) {
    const ExitCase cases[] = {
        // A firm that names none is a usage error.
        {Setting::ThreeFirms, "remove 9", cli::kUsage, "No recorded firm matches \"9\""},
        {Setting::ThreeFirms, "schedule 9 none", cli::kUsage, "No recorded firm matches"},
        {Setting::ThreeFirms, "sync 9 --yes", cli::kUsage, "No recorded firm matches"},
        {Setting::ThreeFirms, "unlock {nope}", cli::kUsage, "No recorded firm matches"},
        // Unknown words.
        {Setting::ThreeFirms, "frims", cli::kUsage, "Unknown command: frims"},
        {Setting::ThreeFirms, "--bogus firms", cli::kUsage, "Unknown option: --bogus"},
        {Setting::ThreeFirms, "-tset1 sync 1 --yes", cli::kUsage, "Unknown switch: -tset1"},
        {Setting::ThreeFirms, "-custom firms sync 1 --yes", cli::kUsage, "not \"firms\""},
        {Setting::ThreeFirms, "firms --bogus", cli::kUsage, "Unknown option 'bogus'"},
        {Setting::ThreeFirms, "status 1", cli::kUsage, "unexpected argument"},
        {Setting::ThreeFirms, "-silent sync 1", cli::kUsage, "'orvaadmin-cli sync FIRM --silent'"},
        {Setting::ThreeFirms, "remove 1 -tset1", cli::kUsage, "Unknown option 'tset1'"},
        {Setting::ThreeFirms, "sync 1 --yes --no", cli::kUsage, "exclude each other"},
        {Setting::ThreeFirms, "unlock 1 2", cli::kUsage, "unexpected argument \"2\""},
        {Setting::ThreeFirms, "export", cli::kUsage, "too few arguments"},
        {Setting::ThreeFirms, "service now", cli::kUsage, "unexpected argument"},
        {Setting::ThreeFirms, "connection set --bogus x", cli::kUsage, "Unknown option"},
        {Setting::ThreeFirms, "database", cli::kUsage, "which action?"},
        {Setting::ThreeFirms, "database copy /srv/data/f0", cli::kUsage, "unknown action \"copy\""},
        {Setting::ThreeFirms, "database move", cli::kUsage, "too few arguments"},
        {Setting::ThreeFirms, "database move /srv/data/f0", cli::kUsage,
         "give either --to-server CONNECTION or --to-file"},
        {Setting::ThreeFirms, "database move /srv/data/f0 --to-file --to-server service=f",
         cli::kUsage, "give either"},
        {Setting::ThreeFirms, "database move /srv/data/f0 --to-server", cli::kUsage, "to-server"},
        {Setting::ThreeFirms, "database password", cli::kUsage, "too few arguments"},
        // From a script nobody can confirm a run: it must be asked for.
        {Setting::ThreeFirms, "sync 1", cli::kUsage, "pass --yes"},
        // A settings file that cannot be used.
        {Setting::Corrupted, "firms", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "status --json", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "remove 1", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "schedule 1 none", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "sync 1 --yes", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "unlock 1", cli::kConfiguration, "Your ini file is corrupted"},
        {Setting::Corrupted, "service", cli::kConfiguration, "Your ini file is corrupted"},
        // A settings directory that cannot be used.
        {Setting::NotADirectory, "firms", cli::kConfiguration, "is not a directory"},
        {Setting::NotADirectory, "sync 1 --yes", cli::kConfiguration, "is not a directory"},
        {Setting::NotADirectory, "connection show", cli::kConfiguration, "is not a directory"},
        // Another instance holds the settings: what did not happen, and how to stop the service.
        {Setting::HeldByAnother, "remove 1", cli::kBusy, "the settings were not changed"},
        {Setting::HeldByAnother, "schedule 1 none", cli::kBusy, "the settings were not changed"},
        {Setting::HeldByAnother, "sync 1 --yes", cli::kBusy, "; no run was started"},
        {Setting::HeldByAnother, "service", cli::kBusy, "the service does not start"},
        {Setting::HeldByAnother, "login /srv/data/f0 boss", cli::kBusy, "were not changed"},
        {Setting::HeldByAnother, "connection set --proxy-host p.example", cli::kBusy,
         "the connection settings were not changed"},
    };
    QByteArray inconsistent = threeFirmIni();
    inconsistent.replace(QByteArray(kFirmC) + "=IDUser-2\r\n", "");
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.args);
        const QByteArray ini =
            classicCipher(c.setting == Setting::Corrupted ? inconsistent : threeFirmIni(), false);
        writeFile(iniPath(), ini);
        std::unique_ptr<SingleInstance> holder;
        if (c.setting == Setting::HeldByAnother) {
            holder = std::make_unique<SingleInstance>(home());
            ASSERT_TRUE(holder->tryLockOnly());
        }
        if (c.setting == Setting::NotADirectory) {
            writeFile(root() + QStringLiteral("file"), "x");
            qputenv("ORVAADMIN_HOME", QFile::encodeName(root() + QStringLiteral("file")));
        }
        const CliResult r = runCliCaptured(words(c.args));
        if (c.setting == Setting::NotADirectory)
            qputenv("ORVAADMIN_HOME", QFile::encodeName(home()));
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        if (c.setting == Setting::HeldByAnother) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("systemctl --user stop orvaadmin")))
                << r.err.toStdString();
            if (QByteArray(c.args).startsWith("sync")) {  // a run changes no settings
                EXPECT_FALSE(r.err.contains(QStringLiteral("settings were not changed")));
            }
        }
        if (c.setting == Setting::Corrupted) {  // which file to fix
            EXPECT_TRUE(r.err.contains(iniPath())) << r.err.toStdString();
        }
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(readFile(iniPath()), ini) << "the settings were changed";
        if (c.code == cli::kUsage) {  // the next step: a command to try, or the usage
            EXPECT_TRUE(r.err.contains(QStringLiteral("'orvaadmin-cli ")) ||
                        r.err.contains(QStringLiteral("Usage: orvaadmin-cli ")))
                << "no way on";
        }
    }
}

// "COMMAND --help" shows the command's usage and does nothing else, wherever it stands.
TEST_F(UsageTest, EveryCommandHasItsOwnHelp) {
    writeFile(iniPath(), classicCipher(threeFirmIni(), false));
    const QByteArray ini = readFile(iniPath());
    // What a command wrongly made of its arguments would land here.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    const char* const cases[] = {
        "firms --help",
        "status --help",
        "remove --help",
        "sync --help",
        "sync 1 -h",
        "unlock --help",
        "export --help",
        "export help-was-made --help",
        "login help-was-made --help",
        "schedule 1 daily --help",
        "service --help",
        "connection --help",
        "connection set --help",
        "database --help",
        "database move --help",
        "database move help-was-made --to-file -h",
        "database password --help",
        "database password /srv/data/f0 --clear --help",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const QStringList w = words(args);
        const CliResult r = runCliCaptured(w);
        EXPECT_EQ(r.code, cli::kOk) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: orvaadmin-cli ")))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.section(u'\n', 0, 0).contains(w.first())) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(readFile(iniPath()), ini);
    }
    QDir::setCurrent(before);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("orvaadmin-export")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("--help")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("help-was-made")));
}

// Options and arguments are read as everywhere else on Linux.
TEST_F(UsageTest, OptionsTakeTheirValueEitherWayAndDoubleDashEndsThem) {
    writeFile(iniPath(), classicCipher(threeFirmIni(), false));
    // "-2" after "--" is a firm, not an option: it names none.
    CliResult r = runCliCaptured(words("remove -- -2"));
    EXPECT_EQ(r.code, cli::kUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No recorded firm matches \"-2\"")))
        << r.err.toStdString();

    int n = 0;
    for (const char* form : {"--out=%1", "--out %1"}) {
        SCOPED_TRACE(form);
        const QString out = root() + QStringLiteral("out-") + QString::number(++n);
        QDir().mkpath(root() + QStringLiteral("empty"));
        r = runCliCaptured(QStringLiteral("export %1 ")
                               .arg(root() + QStringLiteral("empty"))
                               .append(QString::fromUtf8(form).arg(out))
                               .split(u' '));
        EXPECT_EQ(r.code, cli::kFailed) << r.err.toStdString();  // no firm there
        EXPECT_TRUE(QFileInfo(out).isDir()) << "the directory given was not used";
    }
}

// -showurl shows where a command that transfers would go, before anything else happens.
TEST_F(UsageTest, ShowUrlPrintsTheServerAddressesOfATransfer) {
    writeFile(iniPath(), classicCipher(threeFirmIni(), false));
    const QString base = QStringLiteral("https://h.example:8443/zelkadmin/zelkadmin.dll/");
    const struct {
        const char* args;
        bool shown;
    } cases[] = {
        {"-showurl -custom https://h.example:8443 sync 9 --yes", true},
        {"-custom https://h.example:8443 -showurl service --bogus", true},
        {"-custom https://h.example:8443 sync 9 --yes", false},
        {"-showurl -custom https://h.example:8443 firms", false},  // sends nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = runCliCaptured(words(c.args));
        for (const char* end : {"test", "download", "upload"}) {
            EXPECT_EQ(r.err.contains(base + QString::fromLatin1(end) + u'\n'), c.shown)
                << r.err.toStdString();
        }
    }
}

// The program's internal log lines are for whoever looks into a fault: shown with -v only.
TEST_F(UsageTest, InternalLogLinesOnlyWithVerbose) {
    writeFile(iniPath(), classicCipher(threeFirmIni(), false));
    const QLoggingCategory sync("orva.sync");
    const struct {
        const char* args;
        bool shown;
    } cases[] = {
        {"-v firms", true},  {"firms", false},          {"firms --verbose", true},
        {"-q firms", false}, {"--verbose firms", true}, {"firms -q", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(runCliCaptured(words(c.args)).code, cli::kOk);
        EXPECT_EQ(sync.isWarningEnabled(), c.shown);
    }
    EXPECT_EQ(runCliCaptured(words("firms -q -v")).code, cli::kUsage);
}

// -q keeps what needs reading (messages, questions) and drops the running commentary.
TEST(ConsolePrompterTest, QuietDropsStatusLinesAndProgressOnly) {
    QString text;
    QTextStream err(&text);
    cli::ConsolePrompter prompter(err, cli::ConsolePrompter::Answers::No, false, true);
    prompter.setQuiet(true);
    prompter.setStatus(QStringLiteral("Downloading time"), false);
    prompter.setProgress(3, 10);
    prompter.showMessage(QStringLiteral("The upload failed."), QStringLiteral("Error"));
    EXPECT_FALSE(prompter.askYesNo(QStringLiteral("Go on?"), QStringLiteral("Confirm")));
    err.flush();
    EXPECT_EQ(text, QStringLiteral("Error: The upload failed.\nConfirm: Go on? [no]\n"));
}

// Texts written for message boxes break lines with a carriage return; on a terminal a lone one
// would send the cursor back and the next words over the line.
TEST(ConsolePrompterTest, MessageBoxLineBreaksBecomeNewlines) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Version Mismatch!\rContinue anyway?", "Version Mismatch!\nContinue anyway?"},
        {"Error while accessing firm table.\r\nlocked",
         "Error while accessing firm table.\nlocked"},
        {"one\n\rtwo", "one\ntwo"},
        {"plain\nline", "plain\nline"},
        // Said in the user's terms, with the next step; other texts stay as they are.
        {"Cannot login now, GetLibraryInfo failed.\rThis folder does not contain Meridane "
         "Ledgerwell data.",
         "Cannot log in now: the firm's database could not be read.\nThis folder does not "
         "contain Meridane Ledgerwell data."},
        {"An unexpected error occurred while connecting to /srv/f/LEDGERWELL.add. The Advantage "
         "Server returned the following error disk I/O error",
         "The database /srv/f/LEDGERWELL.add could not be opened: disk I/O error\nCheck that it "
         "is the firm's Ledgerwell database and that this user may read and write it, then try "
         "again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ConsolePrompter::plain(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// Every command of the usage text is in the manual page, in both shell completions and in the
// README, so that none of them falls behind when a command is added.
TEST(UsageDocsTest, EveryCommandIsDocumentedAndCompleted) {
    const CliResult help = runCliCaptured({QStringLiteral("--help")});
    QStringList commands;
    bool inCommands = false;
    static const QRegularExpression commandLine(QStringLiteral("^  ([a-z]+)[ (]"));
    for (const QString& line : help.out.split(u'\n')) {
        if (line == QStringLiteral("Commands:")) {
            inCommands = true;
        } else if (inCommands && line.isEmpty()) {
            break;
        } else if (inCommands) {
            const QRegularExpressionMatch m = commandLine.match(line);
            if (m.hasMatch())
                commands << m.captured(1);
        }
    }
    EXPECT_TRUE(commands.contains(QStringLiteral("database"))) << commands.join(u' ').toStdString();
    EXPECT_GE(commands.size(), 11);

    const QString source = QStringLiteral(ORVA_SOURCE_DIR "/");
    const QString bash =
        QString::fromUtf8(readFile(source + "contrib/completion/orvaadmin-cli.bash"));
    const QString zsh = QString::fromUtf8(readFile(source + "contrib/completion/_orvaadmin-cli"));
    const QString man = QString::fromUtf8(readFile(source + "docs/man/orvaadmin-cli.1"));
    const QString readme = QString::fromUtf8(readFile(source + "README.md"));
    ASSERT_FALSE(bash.isEmpty() || zsh.isEmpty() || man.isEmpty() || readme.isEmpty());
    const QRegularExpression bashList(QStringLiteral("local commands=\"([^\"]*)\""));
    const QStringList bashCommands = bashList.match(bash).captured(1).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& c : commands) {
        SCOPED_TRACE(c.toStdString());
        // A case branch of its own ("c)" or "a | c)") in each completion.
        const QRegularExpression branch(
            QStringLiteral("^\\s+([a-z]+ \\| )*%1( \\| [a-z]+)*\\)").arg(c),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(bashCommands.contains(c));
        EXPECT_TRUE(branch.match(bash).hasMatch());
        EXPECT_TRUE(zsh.contains(QStringLiteral("'%1:").arg(c)) ||
                    zsh.contains(QStringLiteral("\"%1:").arg(c)));
        EXPECT_TRUE(branch.match(zsh).hasMatch());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\.B[IR]? %1\\b|\\\\fB%1\\b)").arg(c),
                                       QRegularExpression::MultilineOption)
                        .match(man)
                        .hasMatch());
        EXPECT_TRUE(readme.contains(QStringLiteral("orvaadmin-cli [switches] %1").arg(c)));
    }
}
