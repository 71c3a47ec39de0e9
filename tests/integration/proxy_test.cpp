// Whole runs through real proxy servers: an HTTP proxy, CONNECT tunnels, SOCKS 4 and 5, and a
// SOCKS firewall in front of an HTTP proxy, each seen in its own log carrying both exchanges
// of the run; and proxies that refuse the run or are down, which fail it as a connection
// failure with nothing sent to the service.

#include "proxyserver.h"
#include "stubfixture.h"

#include "sync/syncrun.h"

#include <memory>
#include <vector>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

const QString kUser = QStringLiteral("orva");
// tinyproxy takes only letters, digits and "-._" in the password it is configured with.
const QString kPassword = QStringLiteral("Tunnel-pass.7");
// Characters that a proxy address must carry percent-encoded.
const QString kSocksPassword = QStringLiteral("s0cks@fw:pw%/1");
const QStringList kHeaderLines{QStringLiteral("X-Orva-Client: OrvaAdmin"),
                               QStringLiteral("X-Orva-Token: 7f3c9a")};
const QString kNoConnection = QStringLiteral("An Internet connection could not be established.");

using Ports = QList<int>;

ProxySettings webProxy(int port, const QString& user = {}, const QString& password = {}) {
    ProxySettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.user = user;
    s.password = password;
    return s;
}

ProxySettings firewall(int type, int port, const QString& user = {}, const QString& password = {},
                       const QString& data = {}) {
    ProxySettings s;
    s.firewallType = type;
    s.firewallHost = QStringLiteral("127.0.0.1");
    s.firewallPort = port;
    s.firewallUser = user;
    s.firewallPassword = password;
    s.firewallData = data;
    return s;
}

struct ProxyCase {
    const char* name;
    std::vector<ProxySetup> servers;  // in the order the run's traffic passes them
    ProxySettings (*settings)(const Ports& ports);
    // A run the first server refuses: what its log shows of the refusal ("%1": the
    // service's port; empty for a server that is down) and a part of the error-log row.
    bool refused = false;
    const char* refusal = "";
    const char* logged = "";
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

const ProxyCase kCases[] = {
    {.name = "TinyproxyWithBasicAuthentication",
     .servers = {{Daemon::Tinyproxy, kUser, kPassword, {}, {}}},
     .settings = [](const Ports& p) { return webProxy(p[0], kUser, kPassword); }},
    {.name = "TinyproxyTunnelWithCredentials",
     .servers = {{Daemon::Tinyproxy, kUser, kPassword, {}, {}}},
     .settings =
         [](const Ports& p) { return firewall(ProxySettings::Tunnel, p[0], kUser, kPassword); }},
    {.name = "SquidTunnelDemandingHeaderLines",
     .servers = {{Daemon::Squid, {}, {}, kHeaderLines, {}}},
     .settings =
         [](const Ports& p) {
             return firewall(ProxySettings::Tunnel, p[0], {}, {}, kHeaderLines.join(u'\n'));
         }},
    {.name = "DanteSocks4",
     .servers = {{Daemon::Dante, {}, {}, {}, {}}},
     // SOCKS 4 carries a user id and no password.
     .settings = [](const Ports& p) { return firewall(ProxySettings::Socks4, p[0], kUser); }},
    {.name = "DanteSocks5WithUserAndPassword",
     .servers = {{Daemon::Dante, kUser, kSocksPassword, {}, {}}},
     .settings =
         [](const Ports& p) {
             return firewall(ProxySettings::Socks5, p[0], kUser, kSocksPassword);
         }},
    {.name = "MicrosocksSocks5",
     .servers = {{Daemon::Microsocks, {}, {}, {}, {}}},
     .settings = [](const Ports& p) { return firewall(ProxySettings::Socks5, p[0]); }},
    {.name = "MicrosocksFirewallInFrontOfTinyproxy",
     .servers = {{Daemon::Microsocks, kUser, kSocksPassword, {}, {}},
                 {Daemon::Tinyproxy, kUser, kPassword, {}, {}}},
     .settings =
         [](const Ports& p) {
             ProxySettings s = firewall(ProxySettings::Socks5, p[0], kUser, kSocksPassword);
             s.host = QStringLiteral("127.0.0.1");
             s.port = p[1];
             s.user = kUser;
             s.password = kPassword;
             return s;
         }},
    // The firewall's credentials are for the firewall: the proxy behind it refuses any
    // request that carries proxy credentials.
    {.name = "MicrosocksFirewallInFrontOfSquidWithoutCredentials",
     .servers = {{Daemon::Microsocks, kUser, kSocksPassword, {}, {}},
                 {Daemon::Squid, {}, {}, {}, {QStringLiteral("Proxy-Authorization")}}},
     .settings =
         [](const Ports& p) {
             ProxySettings s = firewall(ProxySettings::Socks5, p[0], kUser, kSocksPassword);
             s.host = QStringLiteral("127.0.0.1");
             s.port = p[1];
             return s;
         }},
    {.name = "TinyproxyRefusesAWrongPassword",
     .servers = {{Daemon::Tinyproxy, kUser, kPassword, {}, {}}},
     .settings = [](const Ports& p) { return webProxy(p[0], kUser, QStringLiteral("Wrong-7")); },
     .refused = true,
     .refusal = R"(Request \(file descriptor \d+\): CONNECT 127\.0\.0\.1:%1 )",
     .logged = "response 401"},
    {.name = "SquidRefusesATunnelWithoutTheHeaderLines",
     .servers = {{Daemon::Squid, {}, {}, kHeaderLines, {}}},
     .settings = [](const Ports& p) { return firewall(ProxySettings::Tunnel, p[0]); },
     .refused = true,
     .refusal = R"(TCP_DENIED/403 .* CONNECT 127\.0\.0\.1:%1 )",
     .logged = "response 403"},
    {.name = "DanteRefusesAWrongSocks5Password",
     .servers = {{Daemon::Dante, kUser, kSocksPassword, {}, {}}},
     .settings =
         [](const Ports& p) {
             return firewall(ProxySettings::Socks5, p[0], kUser, QStringLiteral("s0cks@fw:pw%/2"));
         },
     .refused = true,
     .refusal = R"(password authentication failed for user "orva")",
     .logged = "rejected by the SOCKS5 server"},
    {.name = "ADeadProxy",
     .servers = {{Daemon::Nothing, {}, {}, {}, {}}},
     .settings = [](const Ports& p) { return webProxy(p[0]); },
     .refused = true,
     .logged = "Couldn't connect to server"},
};

class ProxyRunTest : public StubTest, public ::testing::WithParamInterface<ProxyCase> {
protected:
    // An interactive Sync Now of the fixture's firm with `proxy` as the connection settings.
    // The cases apply their settings here and nowhere else.
    bool runThrough(const ProxySettings& proxy) {
        ProgramValues values;
        values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        SyncNow action(*m_module, *m_store, values, home(), SyncNowOptions{});
        m_prompter.answers.prepend(true);  // "Are you sure you want to continue"
        if (action.prepare(0).status != SyncNowStatus::Synchronised || !action.setMark()) {
            ADD_FAILURE() << "the run did not start";
            return false;
        }
        m_module->setProxy(proxy);
        SyncRun run(*m_module, *m_store, values, home());
        const bool synchronised = run.RunSync(0, false);
        EXPECT_TRUE(action.releaseMark(firmDir()));
        return synchronised;
    }
};

}  // namespace

TEST_P(ProxyRunTest, CarriesTheWholeRunOrFailsItAsAConnectionFailure) {
    const ProxyCase& c = GetParam();
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 100, 901)}}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    std::vector<std::unique_ptr<ProxyServer>> servers;
    Ports ports;
    for (const ProxySetup& setup : c.servers) {
        servers.push_back(std::make_unique<ProxyServer>(setup));
        const QString error = servers.back()->start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ports << servers.back()->port();
    }

    const bool synchronised = runThrough(c.settings(ports));
    const QStringList messages = m_prompter.texts(QStringLiteral("message"));
    const QStringList records = QDir(recordDir()).entryList(QDir::Files, QDir::Name);
    if (!c.refused) {
        ASSERT_TRUE(synchronised) << messages.join(u'\n').toStdString()
                                  << servers.front()->log().toStdString();
        // The service got the download and then the upload; the time came in whole.
        EXPECT_EQ(recorded(QStringLiteral("download.json")).size(), 1)
            << records.join(u' ').toStdString();
        EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 1)
            << records.join(u' ').toStdString();
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference = 901")).toInt(),
            1);
        EXPECT_TRUE(logText().contains(QStringLiteral("Upload status = OK")));
        // Every server carried both exchanges on to the next hop, the last one to the service.
        for (size_t i = 0; i < servers.size(); ++i) {
            const ProxyServer& server = *servers[i];
            const int next = i + 1 < servers.size() ? ports[qsizetype(i) + 1] : m_port;
            EXPECT_EQ(server.countInLog(server.connectionPattern(), next, 2), 2)
                << "hop " << i << ":\n"
                << server.log().toStdString();
        }
        return;
    }

    EXPECT_FALSE(synchronised);
    EXPECT_TRUE(records.isEmpty()) << "reached the service: " << records.join(u' ').toStdString();
    EXPECT_TRUE(messages.contains(kNoConnection)) << messages.join(u'\n').toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM firmrec WHERE MessageType = 'E'")).toInt(), 1);
    // The error log keeps the reason the person was shown with the message.
    const QString row =
        scalar(QStringLiteral("SELECT Description FROM firmrec WHERE MessageType = 'E'"))
            .toString();
    EXPECT_TRUE(row.contains(QLatin1String(c.logged))) << row.toStdString();
    EXPECT_TRUE(messages.contains(row)) << messages.join(u'\n').toStdString();
    if (*c.refusal) {
        EXPECT_GE(servers.front()->countInLog(QString::fromLatin1(c.refusal), m_port, 1), 1)
            << servers.front()->log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& tested) {
                             return std::string(tested.param.name);
                         });
