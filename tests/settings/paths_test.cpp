/*
 * Tests path text helpers, the per-user temporary directory and deletion by pattern. The text
 * helpers need no file system; the other tests run in an isolated environment and check what is
 * really on disk. The temporary directory lies under a common base, and that base is also the
 * answer when a user name cannot be used.
 */
#include "settings/paths.h"

#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;

// A slash is added to absolute paths and to a bare drive such as "C:", while an empty text or a
// plain relative name stays as it is. Stripping removes one slash at most, so "/srv//" becomes
// "/srv/".
TEST(PathsTest, AddAndStripBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"C:", "C:/"},      {"ab", "ab"},      {"a", "a"},
        {"/srv", "/srv/"}, {"/srv/", "/srv/"}, {"/a/b", "/a/b/"}, {"//", "//"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AddBackslash(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_EQ(StripBackslash(QStringLiteral("/srv/")), QStringLiteral("/srv"));
    EXPECT_EQ(StripBackslash(QStringLiteral("/srv//")), QStringLiteral("/srv/"));
    EXPECT_EQ(StripBackslash(QStringLiteral("/srv")), QStringLiteral("/srv"));
}

class PathsDirTest : public orva::test::IsolatedTest {};

TEST_F(PathsDirTest, PersonalTempDirIsPrivateAndNamedAfterTheUser) {
    // Without a user name the directory is called OrvaTemp.
    const TempDirResult t = PersonalTempDir(QString());
    ASSERT_TRUE(t.exists);
    EXPECT_EQ(t.path, runtimeDir() + QStringLiteral("OrvaAdmin/OrvaTemp/"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(PersonalTempDir(QStringLiteral("jürgen")).path,
              runtimeDir() + QStringLiteral("OrvaAdmin/jürgen/"));
    // A name that would leave the base falls back to the base itself.
    EXPECT_EQ(PersonalTempDir(QStringLiteral("../../etc")).path, WindowsDirectory());
    EXPECT_EQ(PersonalTempDir(QStringLiteral("..")).path, WindowsDirectory());
}

TEST_F(PathsDirTest, PersonalTempDirRefusesALinkPlacedByOthers) {
    const QString base = WindowsDirectory();
    QDir().mkpath(root() + QStringLiteral("elsewhere"));
    // The link leads to a real directory, so a check that followed links would accept it. The
    // result must be the base instead.
    ASSERT_TRUE(
        QFile::link(root() + QStringLiteral("elsewhere"), base + QStringLiteral("mallory")));
    const TempDirResult t = PersonalTempDir(QStringLiteral("mallory"));
    EXPECT_EQ(t.path, base);
}

TEST_F(PathsDirTest, EraseFilesDeletesMatchingPlainFilesOnly) {
    const QString dir = root() + QStringLiteral("w/");
    for (const char* f : {"a.xml", "b.xml", "c.txt", ".hidden.xml"})
        orva::test::writeFile(dir + QLatin1String(f), "x");
    // A directory whose name matches the pattern: it has to survive, as does the hidden file,
    // while a.xml and b.xml go.
    QDir().mkpath(dir + QStringLiteral("sub.xml"));
    EXPECT_TRUE(EraseFiles(dir + QStringLiteral("*.xml")).ok);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral(".hidden.xml"), QStringLiteral("c.txt"),
                           QStringLiteral("sub.xml")}));
    // A pattern that matches nothing counts as success and gives no message.
    const EraseResult none = EraseFiles(dir + QStringLiteral("*.zip"));
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.message.isEmpty());
}
