// orvaadmin-cli started by systemd: its output is the journal, named by JOURNAL_STREAM, and
// every line it writes carries its priority there; anywhere else its lines are as ever.

#include "support/testenv.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva::test;

namespace {
class JournalOutputTest : public IsolatedTest {};

// Builds device:inode in decimal, the form systemd gives JOURNAL_STREAM; device 2049 and inode 77
// become "2049:77". A failed stat is reported by the EXPECT and still returns "0:0", as the
// structure starts zeroed.
QByteArray streamIdOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
           QByteArray::number(static_cast<qulonglong>(st.st_ino));
}
}  // namespace

TEST_F(JournalOutputTest, LinesCarryTheirPriorityOnlyWhenTheOutputIsTheJournal) {
    // Each command runs once with the variable and once without. In syslog terms <6> is
    // information and <3> an error; the two-line message needs the prefix on both lines.
    const struct {
        QStringList args;
        bool journal;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("--version")}, true, "<6>orvaadmin-cli " ORVA_VERSION "\n", ""},
        {{QStringLiteral("--version")}, false, "orvaadmin-cli " ORVA_VERSION "\n", ""},
        {{QStringLiteral("frobnicate")},
         true,
         "",
         "<3>Unknown command: frobnicate\n<3>Try 'orvaadmin-cli --help'.\n"},
        {{QStringLiteral("frobnicate")},
         false,
         "",
         "Unknown command: frobnicate\nTry 'orvaadmin-cli --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + (c.journal ? " journal" : ""));
        const QString outPath = root() + QStringLiteral("out.txt");
        const QString errPath = root() + QStringLiteral("err.txt");
        // The files must exist before streamIdOf can look up their inodes. They are also emptied
        // here because the process opens them for appending and would otherwise add to the
        // previous case's text.
        writeFile(outPath, {});
        writeFile(errPath, {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test runner may itself have been started by systemd and hand down its own value.
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        // The id belongs to the file that should receive the text: out.txt for --version, whose
        // err is empty, and err.txt for the unknown command.
        if (c.journal) {
            // Each stream is looked at by itself; the two files stand for one socket.
            env.insert(QStringLiteral("JOURNAL_STREAM"),
                       QString::fromLatin1(streamIdOf(c.err.isEmpty() ? outPath : errPath)));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(outPath, QIODevice::Append);
        p.setStandardErrorFile(errPath, QIODevice::Append);
        p.start(QStringLiteral(ORVAADMIN_CLI), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        // Both files are compared whole, so a stray line on the other stream fails as well.
        EXPECT_EQ(readFile(outPath), c.out);
        EXPECT_EQ(readFile(errPath), c.err);
    }
}
