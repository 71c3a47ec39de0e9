// Whether libcurl's TLS backend can be trusted with TLS 1.2, from the text libcurl reports.

#include "sslsetup/tlslibrary.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva::sslsetup;

namespace {

struct BackendCase {
    const char* sslVersion;
    const char* backend;
    const char* newestTls;  // empty: not TLS 1.2
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its version text
// instead of dumping the struct's bytes.
void PrintTo(const BackendCase& c, std::ostream* os) {
    *os << c.sslVersion;
}

// The rows sit on both sides of the releases where OpenSSL gained a protocol: 1.0.1 for TLS 1.2,
// 1.1.1 for TLS 1.3. In the fourth row the parenthesised backend is built in but not active, so
// OpenSSL decides and 1.2 is expected, not 1.3.
const BackendCase kBackends[] = {
    {"OpenSSL/3.0.11", "OpenSSL/3.0.11", "1.3"},
    {"OpenSSL/1.0.2k", "OpenSSL/1.0.2k", "1.2"},
    {"OpenSSL/1.0.0", "OpenSSL/1.0.0", ""},
    {"(GnuTLS/3.7.9) OpenSSL/1.1.0l", "OpenSSL/1.1.0l", "1.2"},
    {"GnuTLS/3.7.9", "GnuTLS/3.7.9", "1.3"},
    {"BoringSSL", "BoringSSL", "1.3"},
    {"SomeTLS/9.9", "SomeTLS/9.9", ""},
    {"", "", ""},
};

class TlsBackendTest : public ::testing::TestWithParam<BackendCase> {};

TEST_P(TlsBackendTest, NewestTlsFollowsTheActiveBackendsRelease) {
    const BackendCase& c = GetParam();
    const TlsLibrary library = describeTlsBackend(QStringLiteral("7.88.1"), c.sslVersion);
    EXPECT_EQ(library.backend, QString::fromLatin1(c.backend));
    EXPECT_EQ(library.newestTls, QString::fromLatin1(c.newestTls));
    // An empty newestTls and a false speaksTls12() must go together.
    EXPECT_EQ(library.speaksTls12(), *c.newestTls != '\0');
}

INSTANTIATE_TEST_SUITE_P(Backends, TlsBackendTest, ::testing::ValuesIn(kBackends));

}  // namespace
