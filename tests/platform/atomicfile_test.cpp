#include "platform/atomicfile.h"

#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;

class AtomicFileTest : public orva::test::IsolatedTest {};

TEST_F(AtomicFileTest, ReplacesWithTheRequestedModeWhateverTheUmask) {
    const QString path = root() + QStringLiteral("f.ini");
    orva::test::writeFile(path, "old");
    const mode_t old = ::umask(0);
    QString error;
    EXPECT_TRUE(writeFileAtomically(path, "new", &error));
    ::umask(old);
    EXPECT_EQ(orva::test::readFile(path), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(root()).entryList({QStringLiteral("f.ini*")}, QDir::Files),
              QStringList{QStringLiteral("f.ini")});
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheTargetAndReportsWhy) {
    const QString path = root() + QStringLiteral("d/f.ini");
    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "x", &error));  // no such directory
    EXPECT_TRUE(error.contains(QStringLiteral("f.ini")));

    // A directory in the way of the rename: the new bytes go nowhere, nothing is left over.
    QDir().mkpath(root() + QStringLiteral("busy"));
    EXPECT_FALSE(writeFileAtomically(root() + QStringLiteral("busy"), "x", &error));
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("busy")).isDir());
    EXPECT_EQ(QDir(root()).entryList({QStringLiteral("busy.new-*")}, QDir::Files), QStringList());

    QByteArray bytes;
    EXPECT_FALSE(readWholeFile(root() + QStringLiteral("missing"), &bytes, &error));
}
