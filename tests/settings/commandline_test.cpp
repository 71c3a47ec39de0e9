/*
 * Checks how the argument list becomes ProgramValues: the server target, the flags, the forced
 * time file and the warnings. Most cases sit in one table of SwitchCase entries, run through a
 * single parameterised test that compares every field listed there, so a switch with an unwanted
 * side effect fails too. Separate tests cover the slash after a custom address, the building of
 * target addresses, and strict mode, where complaints go to errors instead of messages.
 */
#include "settings/commandline.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orva {
namespace {

// Hosts unlike the built-in ones, so a switch that ignores the settings file shows up.
ProgramConfig testConfig() {
    // Each field gets a host of its own, so a switch that picks the wrong field cannot pass by
    // chance.
    ProgramConfig config;
    config.servers.production = QStringLiteral("prod.example.net");
    config.servers.gold = QStringLiteral("gold.example.net");
    config.servers.development = QStringLiteral("dev.example.net");
    config.servers.test1 = QStringLiteral("t1.example.net");
    config.servers.test2 = QStringLiteral("t2.example.net");
    config.servers.localA = QStringLiteral("10.1.1.1");
    config.servers.localB = QStringLiteral("10.2.2.2");
    config.servers.staging = QStringLiteral("stage.example.net");
    return config;
}

const char* const kDebugDir = "/home/u/debug/xml/";
// Compared as a whole, including the carriage return and the quotes. The example address in it is
// the production host from testConfig().
const char* const kCustomMissing =
    "The -custom parameter must be followed by a space and a valid web address, for example:"
    "\r\" -custom https://prod.example.net/\"";

// The order test, download, upload must match that of addressesUnder(), since the two lists are
// compared element by element.
std::vector<std::string> addresses(const ServerTarget& target) {
    return {target.urlTest.toStdString(), target.urlDownload.toStdString(),
            target.urlUpload.toStdString()};
}

std::vector<std::string> addressesUnder(const std::string& base) {
    const std::string prefix = base + "zelkadmin/zelkadmin.dll/";
    return {prefix + "test", prefix + "download", prefix + "upload"};
}

// Converted to standard strings so that GoogleTest prints readable text when a comparison fails.
std::vector<std::string> strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// The defaults describe a run in which nothing but the target is set, so an entry names only what
// differs. Designated initialisers must follow the order of the fields, so a new field has to be
// placed with that in mind.
struct SwitchCase {
    const char* name;
    std::vector<const char*> args;
    std::string base;  // the expected target's address up to the service path
    bool minimised = false;
    bool showAddress = false;
    bool debugMode = false;
    bool transferDetails = false;
    std::string forcedTimeFile{};
    std::vector<std::string> messages{};
    const char* debugSwitch = nullptr;  // null: the built-in switch
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwitchCase. Without it, failures would show the raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLineSwitches, GiveTheseValues) {
    const SwitchCase& c = GetParam();
    ProgramConfig config = testConfig();
    // A configured switch replaces the built-in one and is not added to it: with ".zz9" set,
    // ".Zz9" turns debug mode on and ".qmtzr" is reported as unknown.
    if (c.debugSwitch)
        config.debugSwitch = QString::fromUtf8(c.debugSwitch);
    QStringList args;
    for (const char* a : c.args) args << QString::fromUtf8(a);

    const ProgramValues v = parseCommandLine(args, config, QString::fromUtf8(kDebugDir));

    EXPECT_EQ(addresses(v.target), addressesUnder(c.base));
    EXPECT_EQ(v.minimised, c.minimised);
    EXPECT_EQ(v.showAddress, c.showAddress);
    EXPECT_EQ(v.debugMode, c.debugMode);
    EXPECT_EQ(v.transferDetails, c.transferDetails);
    EXPECT_EQ(v.forcedTimeFile.toStdString(), c.forcedTimeFile);
    EXPECT_EQ(strings(v.messages), c.messages);
}

const std::string kProd = "https://prod.example.net/";
const std::string kGold = "https://gold.example.net/";

// Arguments are taken from left to right, and the last target wins: "-gold" then "-Ledgerwell"
// ends at production. "-custom" takes the next argument whatever it is, so "-custom -silent" gives
// the base "-silent/" and leaves minimised false. A "-custom" with nothing after it keeps the
// target chosen before and adds a message. Unknown arguments add a warning in their original
// spelling and do not stop the parsing.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineSwitches,
    ::testing::Values(
        SwitchCase{.name = "NoArguments", .args = {}, .base = kProd},
        SwitchCase{.name = "LaterTargetWins",
                   .args = {"-GOLD", "-Dev"},
                   .base = "https://dev.example.net/"},
        SwitchCase{.name = "Gold", .args = {"-gold"}, .base = kGold},
        SwitchCase{.name = "Test1", .args = {"-Test1"}, .base = "https://t1.example.net/"},
        SwitchCase{.name = "Test2", .args = {"-test2"}, .base = "https://t2.example.net/"},
        SwitchCase{.name = "Staging", .args = {"-STAGING"}, .base = "https://stage.example.net/"},
        SwitchCase{
            .name = "LedgerwellBackToProduction", .args = {"-gold", "-Ledgerwell"}, .base = kProd},
        SwitchCase{.name = "LocalAIsPlainHttp", .args = {"-seattle"}, .base = "http://10.1.1.1/"},
        SwitchCase{.name = "LocalBIsPlainHttp", .args = {"-Junk"}, .base = "http://10.2.2.2/"},
        SwitchCase{.name = "SilentAnyCase", .args = {"-SILENT"}, .base = kProd, .minimised = true},
        SwitchCase{.name = "SilentWithoutDash",
                   .args = {"silent"},
                   .base = kProd,
                   .messages = {"Warning! Unknown parameter: silent"}},
        SwitchCase{.name = "Flags",
                   .args = {"-ShowUrl", "-UPLOADINFO"},
                   .base = kProd,
                   .showAddress = true,
                   .transferDetails = true},
        SwitchCase{
            .name = "DebugSwitchAnyCase", .args = {".QMTZR"}, .base = kProd, .debugMode = true},
        SwitchCase{.name = "ConfiguredDebugSwitch",
                   .args = {".qmtzr", ".Zz9"},
                   .base = kProd,
                   .debugMode = true,
                   .messages = {"Warning! Unknown parameter: .qmtzr"},
                   .debugSwitch = ".zz9"},
        // A debug switch that collides with a server switch must not hide that switch.
        SwitchCase{.name = "ServerSwitchBeforeDebugSwitch",
                   .args = {"-gold"},
                   .base = kGold,
                   .debugSwitch = "-gold"},
        SwitchCase{.name = "ForceFile",
                   .args = {"-forcefile"},
                   .base = kProd,
                   .forcedTimeFile = "/home/u/debug/xml/ForceTime.xml"},
        SwitchCase{
            .name = "CustomLast", .args = {"-custom"}, .base = kProd, .messages = {kCustomMissing}},
        SwitchCase{.name = "CustomLastKeepsEarlierTarget",
                   .args = {"-gold", "-CUSTOM"},
                   .base = kGold,
                   .messages = {kCustomMissing}},
        SwitchCase{
            .name = "CustomConsumesASwitch", .args = {"-custom", "-silent"}, .base = "-silent/"},
        SwitchCase{.name = "CustomThenLaterTarget",
                   .args = {"-custom", "https://c.example.org", "-dev"},
                   .base = "https://dev.example.net/"},
        SwitchCase{
            .name = "UnknownsInOrderAndParsingGoesOn",
            .args = {"-Bogus", "-gold", "x y", "-silent"},
            .base = kGold,
            .minimised = true,
            .messages = {"Warning! Unknown parameter: -Bogus", "Warning! Unknown parameter: x y"}}),
    [](const ::testing::TestParamInfo<SwitchCase>& testInfo) {
        // These become part of the test names, so each must be unique and hold only letters,
        // digits and underscores.
        return std::string(testInfo.param.name);
    });

TEST(CommandLine, CustomAddressGetsExactlyOneSlash) {
    const ProgramConfig config = testConfig();
    const ProgramValues bare = parseCommandLine(
        {QStringLiteral("-custom"), QStringLiteral("https://c.example.org:8443/base")}, config,
        QString());
    const ProgramValues slashed = parseCommandLine(
        {QStringLiteral("-custom"), QStringLiteral("https://c.example.org:8443/base/")}, config,
        QString());

    EXPECT_EQ(addresses(bare.target), addressesUnder("https://c.example.org:8443/base/"));
    // A slash is added only where it is missing, so both spellings lead to the same three
    // addresses; port and path are kept.
    EXPECT_EQ(addresses(slashed.target), addresses(bare.target));
    EXPECT_TRUE(bare.messages.isEmpty());
}

TEST(CommandLine, ServerTargetAddresses) {
    // The host may carry a port, which goes into the address unchanged.
    const ServerTarget t = makeServerTarget(QStringLiteral("http"), QStringLiteral("h.local:81"));
    EXPECT_EQ(t.urlTest.toStdString(), "http://h.local:81/zelkadmin/zelkadmin.dll/test");
    EXPECT_EQ(t.urlDownload.toStdString(), "http://h.local:81/zelkadmin/zelkadmin.dll/download");
    EXPECT_EQ(t.urlUpload.toStdString(), "http://h.local:81/zelkadmin/zelkadmin.dll/upload");

    // The built-in production server, as the program uses it with no settings file.
    EXPECT_EQ(productionTarget(ServerHosts{}).urlDownload.toStdString(),
              "https://www.roundtime.example/zelkadmin/zelkadmin.dll/download");
}

// The command-line front end refuses what the desktop only warns about; the same arguments
// parsed leniently keep the desktop's warnings and no errors.
TEST(CommandLine, StrictModeRefusesUnknownSwitchesAndNonAddresses) {
    const ProgramConfig config = testConfig();
    // The error text is a fragment to look for, not the whole message. The refused addresses
    // include a plain word, another scheme, a single slash after the scheme, a port above 65535, a
    // user name with password, and a host without a scheme. The accepted ones show that a missing
    // final slash and a scheme in capitals are fine.
    const struct {
        QStringList args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{QStringLiteral("-tset1")}, "Unknown switch: -tset1"},
        {{QStringLiteral("-custom"), QStringLiteral("firms")}, "not \"firms\""},
        {{QStringLiteral("-custom")}, "-custom needs a server address"},
        {{QStringLiteral("-custom"), QStringLiteral("ftp://h.example")}, "not \"ftp://"},
        {{QStringLiteral("-custom"), QStringLiteral("https:/h.example")}, "not \"https:/h"},
        {{QStringLiteral("-custom"), QStringLiteral("https://h.example:99999/")}, "not \""},
        {{QStringLiteral("-custom"), QStringLiteral("https://u:pw@h.example/")}, "not \""},
        {{QStringLiteral("-custom"), QStringLiteral("h.example:8443")}, "not \""},
        {{QStringLiteral("-custom"), QStringLiteral("https://h.example")}, nullptr},
        {{QStringLiteral("-custom"), QStringLiteral("HTTP://10.0.0.1:8080/base/")}, nullptr},
        {{QStringLiteral("-TEST1"), QStringLiteral("-showurl")}, nullptr},
    };
    for (const auto& c : cases) {
        // Adds the arguments to any failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramValues strict =
            parseCommandLine(c.args, config, QString(), SwitchCheck::Strict);
        if (c.error) {
            // Exactly one error: the word after "-custom" is consumed with it and must not be
            // reported again as an unknown switch. The check is fatal because the next line reads
            // the first element.
            ASSERT_EQ(strict.errors.size(), 1);
            EXPECT_TRUE(strict.errors[0].contains(QString::fromUtf8(c.error)))
                << strict.errors[0].toStdString();
        } else {
            EXPECT_TRUE(strict.errors.isEmpty()) << strict.errors.join(u'\n').toStdString();
        }
        EXPECT_TRUE(strict.messages.isEmpty());
        // The same arguments in the default mode must leave errors empty, even those that strict
        // mode refuses.
        EXPECT_TRUE(parseCommandLine(c.args, config, QString()).errors.isEmpty());
    }
}

}  // namespace
}  // namespace orva
