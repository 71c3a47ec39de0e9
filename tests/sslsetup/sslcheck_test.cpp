// The check against temporary files: which CA store it settles on, whether it writes
// orvaadmin.conf (once, byte for byte the same apart from the one value) or not at all,
// and whether "provider added" stays set for the timer step.

#include "sslsetup/sslcheck.h"
#include "sslfixture.h"
#include "sslsetup/castore.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sslsetup;
using namespace orva::test;

namespace {

// The kinds of CABundle value; bundleValue creates the file behind a value where one is needed.
enum class Bundle { None, TestCa, Relative, Missing, Garbage };

struct CheckCase {
    const char* name;
    Bundle bundle;
    bool systemBundle;  // a usable system bundle exists
    bool unreadableConfig;
    const char* backend;
    // expected
    bool providerAdded;
    bool written;      // [Transfer] CABundle now names the system bundle
    bool systemStore;  // the store in use is the system bundle, else the configured one
    // Tells the stores apart: the test CA file holds 1 certificate, while the system bundle built
    // below holds 2.
    int certificates;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// providerAdded reports that the check had to act, not that it succeeded. A garbage bundle without
// a system bundle sets it although nothing is written and 0 certificates remain.
const CheckCase kCases[] = {
    {"StoreUsable", Bundle::TestCa, true, false, "OpenSSL/3.0.11", false, false, false, 1},
    {"NoBundleConfiguredUsesTheSystemStore", Bundle::None, true, false, "OpenSSL/3.0.11", false,
     false, true, 2},
    {"RelativeBundleIsReadFromTheSettingsDirectory", Bundle::Relative, true, false,
     "OpenSSL/3.0.11", false, false, false, 1},
    {"ConfiguredBundleMissingWithASystemBundle", Bundle::Missing, true, false, "OpenSSL/3.0.11",
     true, true, true, 2},
    {"ConfiguredBundleGarbageWithASystemBundle", Bundle::Garbage, true, false, "OpenSSL/3.0.11",
     true, true, true, 2},
    {"ConfiguredBundleGarbageWithoutASystemBundle", Bundle::Garbage, false, false, "OpenSSL/3.0.11",
     true, false, false, 0},
    {"ConfigurationUnreadable", Bundle::Missing, true, true, "OpenSSL/3.0.11", true, false, false,
     0},
    {"TransferLibraryWithoutTls", Bundle::TestCa, true, false, "", true, false, false, 1},
};

class SslCheckTest : public IsolatedTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    // Kept apart from the garbage file and the system bundle, so that its listing shows just what
    // belongs to the settings.
    QString settingsDir() const { return root() + QStringLiteral("settings/"); }
    QString configPath() const { return settingsDir() + QStringLiteral("orvaadmin.conf"); }
    QString systemBundle() const { return root() + QStringLiteral("system/ca-certificates.crt"); }

    // The text [Transfer] CABundle holds for the case.
    QString bundleValue(Bundle b) {
        const QByteArray ca = readFile(testCaDir() + QStringLiteral("ca.pem"));
        switch (b) {
            case Bundle::None:
                return {};
            case Bundle::TestCa:
                return testCaDir() + QStringLiteral("ca.pem");
            case Bundle::Relative:
                // The copy lies in the settings directory while the value stays relative, so it is
                // found only if the path is resolved from there and not from the working
                // directory.
                writeFile(settingsDir() + QStringLiteral("certs/ca.pem"), ca);
                return QStringLiteral("certs/ca.pem");
            case Bundle::Missing:
                // This file is never created.
                return root() + QStringLiteral("gone.pem");
            case Bundle::Garbage:
                writeFile(root() + QStringLiteral("garbage.pem"), "not a certificate\n");
                return root() + QStringLiteral("garbage.pem");
        }
        return {};
    }
};

TEST_P(SslCheckTest, SettlesOnAStoreAndWritesOnceOrNotAtAll) {
    const CheckCase& c = GetParam();
    ASSERT_TRUE(QFileInfo::exists(testCaDir() + QStringLiteral("ca.pem")));
    // Must run before the directory is listed below, because the relative case creates certs/
    // there.
    const QString value = bundleValue(c.bundle);
    const QByteArray before = sampleConfig(value);
    if (c.unreadableConfig) {
        // A directory in the file's place makes reading fail for root as well.
        ASSERT_TRUE(QDir().mkpath(configPath()));
    } else {
        writeFile(configPath(), before);
        // Gives the file a definite mode, which a rewrite through a new file could lose; it is
        // compared after the check.
        ASSERT_TRUE(QFile::setPermissions(configPath(), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ReadGroup));
    }
    // Two certificates, the CA's and the server's, make this bundle's count differ from that of
    // the CA file alone.
    if (c.systemBundle)
        writeFile(systemBundle(), readFile(testCaDir() + QStringLiteral("ca.pem")) +
                                      readFile(testCaDir() + QStringLiteral("server.pem")));
    const QFile::Permissions modeBefore = QFile::permissions(configPath());
    // Hidden entries are included so that a temporary file with a leading dot would be noticed.
    const QStringList filesBefore = QDir(settingsDir()).entryList(QDir::AllEntries | QDir::Hidden);

    // The TLS library is described from the case's text instead of being asked of the linked one,
    // so the result does not depend on the machine.
    const SslCheckResult r = runSslCheck(
        {configPath(), settingsDir(), systemBundle(), describeTlsBackend("7.88.1", c.backend)});

    EXPECT_EQ(r.providerAdded, c.providerAdded);
    EXPECT_EQ(r.checked, !c.unreadableConfig);
    EXPECT_EQ(r.certificates, c.certificates);
    // Usable takes three things together: a readable configuration, a TLS backend and at least one
    // certificate. A repaired garbage bundle with 2 certificates qualifies.
    EXPECT_EQ(r.usable(), !c.unreadableConfig && *c.backend && c.certificates > 0);
    // The companion's name comes from the configuration, so the default must serve when that
    // cannot be read.
    EXPECT_EQ(r.companion, c.unreadableConfig ? kDefaultCompanion : QStringLiteral("finish-setup"));
    if (!c.unreadableConfig) {
        // absoluteFilePath leaves an absolute value alone and puts a relative one under the
        // settings directory: "certs/ca.pem" becomes settingsDir() + "certs/ca.pem".
        EXPECT_EQ(r.store, c.systemStore
                               ? systemBundle()
                               : QDir::cleanPath(QDir(settingsDir()).absoluteFilePath(value)));
    }

    // One write, of exactly the one value, in place; or none at all.
    if (c.unreadableConfig) {
        // The check must not replace what it could not read.
        EXPECT_TRUE(QFileInfo(configPath()).isDir());
    } else {
        EXPECT_EQ(readFile(configPath()), c.written ? sampleConfig(systemBundle()) : before);
        EXPECT_EQ(QFile::permissions(configPath()), modeBefore);
    }
    // The description of the change is filled exactly when the file was written.
    EXPECT_EQ(r.change.isEmpty(), !c.written);
    EXPECT_EQ(QDir(settingsDir()).entryList(QDir::AllEntries | QDir::Hidden), filesBefore)
        << "a file was left beside orvaadmin.conf";
}

INSTANTIATE_TEST_SUITE_P(Cases, SslCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

class SystemStoreTest : public IsolatedTest {};

// Uses the real machine instead of prepared files, so it needs an installed CA bundle and a
// libcurl whose TLS backend can speak TLS 1.2.
TEST_F(SystemStoreTest, TheSystemStoreOfThisMachineLoadsAndLibcurlSpeaksTls12) {
    const SslCheckInputs inputs = inputsOfThisSystem();
    ASSERT_FALSE(inputs.systemBundle.isEmpty());
    QString problem;
    EXPECT_GT(certificatesIn(inputs.systemBundle, &problem), 0) << problem.toStdString();
    EXPECT_TRUE(inputs.library.speaksTls12()) << inputs.library.backend.toStdString();
    // No orvaadmin.conf: the transfers use the system store, and nothing is created.
    const SslCheckResult r = runSslCheck(inputs);
    EXPECT_TRUE(r.usable());
    EXPECT_FALSE(r.providerAdded);
    EXPECT_EQ(r.store, inputs.systemBundle);
    EXPECT_FALSE(QFileInfo::exists(inputs.configPath));
}

}  // namespace
