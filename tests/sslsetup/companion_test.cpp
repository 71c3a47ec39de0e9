// The timer step's start of the companion program: only an executable file of that name in
// the helper's own directory is started, with no arguments, without waiting for it.

#include "sslsetup/companion.h"
#include "sslfixture.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace orva::sslsetup;
using namespace orva::test;

namespace {

enum class Companion { Executable, Absent, NotExecutable, OutsideTheDirectory };

struct CompanionCase {
    const char* name;
    Companion companion;
    bool started;
};

// GoogleTest finds this function by argument-dependent lookup and prints the name instead of the
// struct's raw bytes.
void PrintTo(const CompanionCase& c, std::ostream* os) {
    *os << c.name;
}

const CompanionCase kCompanions[] = {
    {"PresentAndExecutable", Companion::Executable, true},
    {"Absent", Companion::Absent, false},
    {"NotExecutable", Companion::NotExecutable, false},
    {"NameLeadingOutOfTheDirectory", Companion::OutsideTheDirectory, false},
};

class CompanionTest : public IsolatedTest, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionTest, StartsOnlyAnExecutableInTheHelpersDirectory) {
    const CompanionCase& c = GetParam();
    const QString helperDir = root() + QStringLiteral("bin/");
    // In the outside case the script lies one level above helperDir, exactly where "../companion"
    // leads, so the refusal cannot come from a missing file.
    const QString script = (c.companion == Companion::OutsideTheDirectory ? root() : helperDir) +
                           QStringLiteral("companion");
    const QString marker = QFileInfo(script).absolutePath() + QStringLiteral("/ran");
    if (c.companion != Companion::Absent) {
        writeFile(script, companionScript(QStringLiteral("ran")));
        // The mode is set outright. Without an execute bit for anyone, even root cannot execute
        // the file.
        QFile::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (c.companion != Companion::NotExecutable)
            mode |= QFileDevice::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(script, mode));
    }
    // The absent and outside cases have written nothing here, so the directory is made now; its
    // absence must not be the reason for a refusal.
    ASSERT_TRUE(QDir().mkpath(helperDir));

    const QString name = c.companion == Companion::OutsideTheDirectory
                             ? QStringLiteral("../companion")
                             : QStringLiteral("companion");
    EXPECT_EQ(startCompanion(helperDir, name), c.started);
    if (c.started) {
        // The start does not wait for the script, so the marker is polled until its final newline
        // shows that it was written whole.
        ASSERT_TRUE(eventually([&] { return readFile(marker).endsWith('\n'); }));
        EXPECT_EQ(readFile(marker), "0\n") << "the companion is started without arguments";
    } else {
        // A script started by mistake needs time to leave its marker; checking at once could pass
        // too early.
        QThread::msleep(300);
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

INSTANTIATE_TEST_SUITE_P(Companions, CompanionTest, ::testing::ValuesIn(kCompanions),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
