/*
 * Exercises the export command on a sample firm that a separate program generates anew before each
 * test. SetUp fills firm/ under the test's root, run() passes an argument list to runCliCaptured,
 * and elementValues() reads values back from the XML files left in out/. The tests cover a firm
 * the settings do not know, a recorded firm whose project list narrows the export, and a directory
 * without firm data.
 */
#include "clirun.h"

#include "settings/firmsettings.h"
#include "support/testenv.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {
class ExportCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                {dataDir(), QStringLiteral("--size"), QStringLiteral("tiny"),
                 QStringLiteral("--firm-id"),
                 QStringLiteral("{00000000-0000-0000-0000-0000000000AB}")});
        // waitForFinished also returns false when the program could not be started, so that case
        // stops here, before the exit code is looked at. A fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    using Result = CliResult;
    Result run(const QStringList& args) { return runCliCaptured(args); }
    // The closing slash matters here and in outDir(): file names are appended to both without a
    // separator.
    QString dataDir() const { return root() + QStringLiteral("firm/"); }
    QString outDir() const { return root() + QStringLiteral("out/"); }
    // Collects the text of an element that stands alone on one line, with no indentation; other
    // lines are skipped. With element project, the line <project>'P1'</project> has 23 characters:
    // the opening tag takes 9 and the closing tag 10, so 23 - 2 * 9 - 1 leaves the 4 characters
    // 'P1'. The single quotes are part of the returned value.
    QStringList elementValues(const QString& file, const QString& element) {
        QStringList values;
        const QString open = u'<' + element + u'>';
        for (const QString& line :
             QString::fromLatin1(readFile(outDir() + file)).split(QStringLiteral("\r\n")))
            if (line.startsWith(open) && line.endsWith(QStringLiteral("</") + element + u'>'))
                values << line.mid(open.size(), line.size() - 2 * open.size() - 1);
        return values;
    }
};
}  // namespace

TEST_F(ExportCommandTest, WritesEveryTableOfAnUnrecordedFirm) {
    const Result r = run({QStringLiteral("export"), dataDir(), QStringLiteral("--out"), outDir()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* t :
         {"client", "contact", "firm", "group", "periods", "project", "staff", "task", "workcode"})
        EXPECT_TRUE(r.out.contains(outDir() + QLatin1String(t) + QStringLiteral(".xml\t"))) << t;
    EXPECT_TRUE(r.out.contains(QStringLiteral("Client action: NEW")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("not recorded in the settings")));
    // value(0) gives an empty string when the element was not found, so a missing file fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(elementValues(QStringLiteral("project.xml"), QStringLiteral("firmid")).value(0),
              QStringLiteral("'{00000000-0000-0000-0000-0000000000AB}'"));
}

// Exports twice: first with the two selection flags set but no list given by the test, to learn a
// project code that really exists, then with a list that contains it.
TEST_F(ExportCommandTest, UsesTheRecordedFirmsCriteriaAndBindsThem) {
    const QString key = QStringLiteral("{00000000-0000-0000-0000-0000000000AB}");
    {
        FirmSettingsStore store(home(), "Amber otter paddles 9");
        store.RecordFirmLogin(
            {key, QStringLiteral("Firm"), dataDir(), QStringLiteral("admin"), QStringLiteral("x")});
        store.SetFirmEntry(key, QStringLiteral("TRUE"), FirmSection::IDSelProjActive);
        store.SetFirmEntry(key, QStringLiteral("TRUE"), FirmSection::IDSelProjUseList);
        ASSERT_TRUE(store.SaveFirmSettings());
    }
    // Pick a real project code, then ask for it next to an injection attempt.
    run({QStringLiteral("export"), dataDir(), QStringLiteral("--out"), outDir()});
    const QStringList all = elementValues(QStringLiteral("project.xml"), QStringLiteral("project"));
    ASSERT_FALSE(all.isEmpty());
    // Drops the quotes the export puts around the value: 'P1' becomes P1.
    const QString wanted = all.first().mid(1, all.first().size() - 2);
    {
        // The file is loaded first so that the save carries the firm and the flags recorded above
        // along with the new list.
        FirmSettingsStore store(home(), "Amber otter paddles 9");
        ASSERT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
        // Pasted into a query as text, the second entry would make the condition true for other
        // projects too. Bound as a value it is merely a code that matches nothing.
        store.SetFirmEntry(key, wanted + QStringLiteral(", x' OR '1'='1, NULL"),
                           FirmSection::IDSelProjList);
        ASSERT_TRUE(store.SaveFirmSettings());
    }
    // Without this, the project.xml of the first run could be read in place of the second one's.
    QDir(outDir()).removeRecursively();
    const Result r = run({QStringLiteral("export"), dataDir(), QStringLiteral("--out"), outDir()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList selected =
        elementValues(QStringLiteral("project.xml"), QStringLiteral("project"));
    // The loop below would pass on an empty list, so at least one row is required first.
    EXPECT_FALSE(selected.isEmpty());
    for (const QString& p : selected) EXPECT_EQ(p, u'\'' + wanted + u'\'');
}

TEST_F(ExportCommandTest, ANonLedgerwellDirectoryFailsClearly) {
    // The folder exists, so the refusal must come from its contents and not from a missing path.
    QDir().mkpath(root() + QStringLiteral("empty"));
    const Result r = run({QStringLiteral("export"), root() + QStringLiteral("empty"),
                          QStringLiteral("--out"), outDir()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("This folder does not contain Meridane Ledgerwell data.")));
    // The refusal has to come before any client table is written.
    EXPECT_FALSE(QFileInfo::exists(outDir() + QStringLiteral("client.xml")));
}
