/*
 * Checks that writing a file either replaces it completely or leaves what was there, and that
 * temporary files left by dead writers are cleared away. The first two tests drive the writer
 * through success and failure and then list the directory, because a stray temporary file would
 * not show in the return value. The last test builds the leftovers by hand and runs the clean-up
 * on them. Each test works below root().
 */
#include "platform/atomicfile.h"

#include "support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace orva;

class AtomicFileTest : public orva::test::IsolatedTest {};

TEST_F(AtomicFileTest, ReplacesWithTheRequestedModeWhateverTheUmask) {
    const QString path = root() + QStringLiteral("f.ini");
    orva::test::writeFile(path, "old");
    // With a umask of 0 the kernel takes no bits away, so the 0600 checked below can only come
    // from the mode the writer asks for. The umask belongs to the whole process and is put back
    // straight after the call.
    const mode_t old = ::umask(0);
    QString error;
    EXPECT_TRUE(writeFileAtomically(path, "new", &error));
    ::umask(old);
    EXPECT_EQ(orva::test::readFile(path), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The wildcard would also match a temporary file such as f.ini.new-AbC123, so a list of
    // exactly one name proves that none was left.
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

namespace {
void makeOld(const QString& path) {
    QFile f(path);
    // ReadWrite does not truncate, so the content stays. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}
}  // namespace

TEST_F(AtomicFileTest, NewFilesOfKilledWritersGoAndALiveWritersFileStays) {
    const QString path = root() + QStringLiteral("OrvaAdmin.ini");
    orva::test::writeFile(path, "settings");
    const QString abandoned = path + QStringLiteral(".new-AbC123");
    const QString live = path + QStringLiteral(".new-Live01");
    const QString young = path + QStringLiteral(".new-Young1");
    for (const QString& f : {abandoned, live, young}) orva::test::writeFile(f, "partial");
    makeOld(abandoned);
    makeOld(live);
    // A writer still at work holds its lock (here: another open file description).
    const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file description, so it conflicts with a second open even
    // inside this same process. The descriptor must stay open until the clean-up has run, since
    // closing it drops the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // Of the three candidates, live is old but locked and young is unlocked but fresh. Only
    // abandoned is both an hour old and unlocked, hence 1.
    EXPECT_EQ(removeAbandonedNewFiles(path), 1);
    ::close(fd);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(young)) << "a writer may not have locked it yet";
    EXPECT_EQ(orva::test::readFile(path), QByteArray("settings"));
}
