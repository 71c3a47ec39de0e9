/*
 * Checks which directories the program picks for its settings and its private temporary files, and
 * in what state it leaves them. The choice follows environment variables, so each step changes one
 * and asks again; the steps of a test build on each other. Returned paths end in a slash, and
 * failure is an empty path with a reason. A small separate test covers the form of new GUIDs.
 */
#include "platform/dirs.h"

#include "platform/guid.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;

class DirsTest : public orva::test::IsolatedTest {};

TEST_F(DirsTest, SettingsDirectoryChoiceAndCreation) {
    // Neither new nor orva exists yet, so both levels have to be created by the call. The variable
    // has no trailing slash, but the result does.
    qputenv("ORVAADMIN_HOME", QFile::encodeName(root() + QStringLiteral("new/orva")));
    EXPECT_EQ(settingsDirectory(), root() + QStringLiteral("new/orva/"));
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("new/orva")).isDir());

    qunsetenv("ORVAADMIN_HOME");
    EXPECT_EQ(settingsDirectory(), configHome() + QStringLiteral("OrvaAdmin/"));

    orva::test::writeFile(root() + QStringLiteral("afile"), "x");
    qputenv("ORVAADMIN_HOME", QFile::encodeName(root() + QStringLiteral("afile")));
    QString error;
    EXPECT_EQ(settingsDirectory(&error), QString());
    EXPECT_TRUE(error.contains(QStringLiteral("not a directory")));
}

TEST_F(DirsTest, PrivateDirectories) {
    EXPECT_EQ(privateTempBase(), runtimeDir() + QStringLiteral("OrvaAdmin/"));
    const QString open = root() + QStringLiteral("open");
    // mkpath is subject to the umask, so the wide mode is set explicitly afterwards to give the
    // call something to tighten.
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    EXPECT_TRUE(ensurePrivateDirectory(open));
    struct stat st {};
    ::stat(QFile::encodeName(open).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // tightened

    ASSERT_TRUE(QFile::link(open, root() + QStringLiteral("link")));
    // The link points to the directory that was just accepted with mode 0700, so the refusal can
    // only be due to the link itself.
    EXPECT_FALSE(ensurePrivateDirectory(root() + QStringLiteral("link")));

    // Without a runtime directory the base moves to the user's cache directory.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + QStringLiteral("cache")));
    EXPECT_EQ(privateTempBase(), root() + QStringLiteral("cache/OrvaAdmin/tmp/"));
}

TEST(GuidTest, BracedUpperCase) {
    const QString g = newGuid();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
            .match(g)
            .hasMatch())
        << g.toStdString();
    // A second call must differ, which a constant of the right form would fail.
    EXPECT_NE(g, newGuid());
}
