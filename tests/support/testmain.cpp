// Test entry: a sandbox for the whole process before anything reads the environment
// (QSettings fixes its paths at first use), and a QCoreApplication for event-driven code.

#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QCoreApplication>
#ifdef ORVA_TEST_WIDGETS
#include <QApplication>
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace orva::test {
namespace {
QTemporaryDir* g_sandbox = nullptr;
}
QString sandboxRoot() {
    return g_sandbox->path() + QStringLiteral("/");
}
}  // namespace orva::test

int main(int argc, char** argv) {
    QTemporaryDir sandbox;
    orva::test::g_sandbox = &sandbox;
    const QString root = sandbox.path();
    for (const char* sub : {"/home", "/config", "/xdg", "/run", "/cache"})
        QDir().mkpath(root + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("ORVAADMIN_HOME", QFile::encodeName(root + QStringLiteral("/home/orva")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/xdg")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#ifdef ORVA_TEST_WIDGETS
    // Window tests run offscreen, also when the test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orva::test::PgClusterEnvironment);
    return RUN_ALL_TESTS();
}
