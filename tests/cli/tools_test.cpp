// The sample tools the README's demonstration uses answer --help as any Linux program does,
// and take no option for a directory name.

#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orva::test;

namespace {
class ToolsTest : public IsolatedTest {};
}  // namespace

TEST_F(ToolsTest, SampleToolsPrintTheirUsageForHelpAndCreateNothing) {
    const struct {
        const char* program;
        QStringList args;
        int code;
        bool usageOnStdout;
    } cases[] = {
        {LEDGERWELL_SAMPLE, {QStringLiteral("--help")}, 0, true},
        {LEDGERWELL_SAMPLE, {QStringLiteral("-h")}, 0, true},
        {SAMPLE_SETTINGS, {QStringLiteral("--help")}, 0, true},
        {SAMPLE_SETTINGS, {QStringLiteral("-h")}, 0, true},
        {SAMPLE_SETTINGS, {QStringLiteral("--frims"), QStringLiteral("2")}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(u' ').toStdString());
        QProcess p;
        p.setWorkingDirectory(root());
        p.start(QString::fromUtf8(c.program), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(out.startsWith(QStringLiteral("Usage: ")), c.usageOnStdout) << out.toStdString();
        for (const QString& arg : c.args) {
            EXPECT_FALSE(QFileInfo::exists(root() + arg))
                << "made a directory named " << arg.toStdString();
        }
    }
}
