/*
 * Exercises saving, loading and resetting proxy and firewall settings through a store bound to a
 * directory, with connect.ini there as the state on disk. The tests reach that file from two
 * sides: they write raw text for the store to load, or let the store save and then inspect the
 * bytes, the parsed keys or the mode. A fully non-default value set serves as the starting point
 * wherever a test must tell "left alone" from "reset to default". Stores hold no open claim on the
 * file, so tests rewrite it between calls on the same store.
 */
#include "settings/connectsettings.h"

#include "platform/inifile.h"
#include "platform/secretbox.h"
#include "support/readonlypath.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

class ConnectSettingsTest : public IsolatedTest {
protected:
    QString path() const { return home() + QStringLiteral("connect.ini"); }
    // Parses the file anew on each call, so a result taken before a save does not show what that
    // save wrote.
    IniFile onDisk() const { return IniFile::parse(readFile(path())); }

    // Every value away from its default.
    static ProxySettings custom() {
        ProxySettings s;
        s.host = QStringLiteral("proxy.example");
        s.port = 3128;
        s.user = QStringLiteral("proxy user");
        s.password = QStringLiteral("pr:ox@y pässword");
        s.firewallType = ProxySettings::Socks5;
        s.firewallHost = QStringLiteral("fw.example");
        s.firewallPort = 1080;
        s.firewallUser = QStringLiteral("fw user");
        s.firewallPassword = QStringLiteral("fw secret");
        s.firewallData = QStringLiteral("X-Tunnel-Token: abc");
        return s;
    }
};

TEST_F(ConnectSettingsTest, AnAbsentFileLeavesTheValuesAndAPresentOneSetsEveryValue) {
    ConnectSettingsStore store(home());
    // Starting from non-default values makes the two outcomes differ: after the load without a
    // file the port is still 3128, while after the partial file below it must be back at its
    // default.
    ProxySettings s = custom();
    ASSERT_TRUE(store.load(&s));
    EXPECT_EQ(s, custom()) << "no file: the values stay";
    EXPECT_FALSE(QFileInfo::exists(path()));

    // A file that lacks keys gives their defaults, not the values held before.
    writeFile(path(), "[Proxy Settings]\r\nHost=other.example\r\n");
    ASSERT_TRUE(store.load(&s));
    ProxySettings expected;
    expected.host = QStringLiteral("other.example");
    EXPECT_EQ(s, expected);
}

// Only the firewall section is written, so the checks look at the firewall fields. Out-of-range
// ports are clamped rather than replaced by the default: 123456 becomes 99999 and -5 becomes 0,
// while text that is no number gives 80. The type has no such clamp, so 7 and -1 come through
// unchanged.
TEST_F(ConnectSettingsTest, NumbersAreReadAsTheProfileFunctionsReadThem) {
    const struct {
        const char* text;
        int port, type;
    } cases[] = {
        {"Port=8080\nType=3", 8080, 3},
        {"Port=abc\nType=x", 80, 0},        // not a number: the default
        {"Port=123456\nType=7", 99999, 7},  // the stored range; an unknown type kept as read
        {"Port=-5\nType=-1", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The leading QByteArray makes each + a byte array concatenation; two bare C strings could
        // not be added.
        writeFile(path(), QByteArray("[Firewall Settings]\n") + c.text + "\n");
        ProxySettings s;
        ASSERT_TRUE(ConnectSettingsStore(home()).load(&s));
        EXPECT_EQ(s.firewallPort, c.port);
        EXPECT_EQ(s.firewallType, c.type);
    }
}

// Saving an unchanged value set must still write its keys, four for the proxy and six for the
// firewall, rather than leaving out those that equal a default.
TEST_F(ConnectSettingsTest, UntouchedDefaultsAreWrittenAsAllTenKeysPrivately) {
    ConnectSettingsStore store(home());
    ASSERT_TRUE(store.save(ProxySettings())) << store.errorString().toStdString();
    const IniFile ini = onDisk();
    const QStringList proxyKeys{"Port", "User", "Password", "Host"};
    const QStringList firewallKeys{"Port", "User", "Password", "Host", "Type", "Data"};
    for (const QString& key : proxyKeys)
        EXPECT_TRUE(ini.contains(QStringLiteral("Proxy Settings"), key)) << key.toStdString();
    for (const QString& key : firewallKeys)
        EXPECT_TRUE(ini.contains(QStringLiteral("Firewall Settings"), key)) << key.toStdString();
    EXPECT_EQ(ini.value(QStringLiteral("Proxy Settings"), QStringLiteral("Port")), "80");
    EXPECT_EQ(ini.value(QStringLiteral("Firewall Settings"), QStringLiteral("Port")), "80");
    EXPECT_EQ(ini.value(QStringLiteral("Firewall Settings"), QStringLiteral("Type")), "0");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask 0777 drops the file type bits that stat also reports in st_mode, leaving the
    // permissions: read and write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConnectSettingsTest, PasswordsAreStoredProtectedAndReadBack) {
    // The file already holds a section the store does not own. A save has to merge its keys into
    // what is there, since Key=1 is looked up again afterwards.
    writeFile(path(), "; kept by hand\r\n[Other]\r\nKey=1\r\n");
    ConnectSettingsStore store(home());
    ASSERT_TRUE(store.save(custom())) << store.errorString().toStdString();
    const QByteArray text = readFile(path());
    EXPECT_FALSE(text.contains("fw secret")) << text.constData();
    // This part of the proxy password is pure ASCII, so the search finds it whatever encoding the
    // umlaut in the rest would have been written in.
    EXPECT_FALSE(text.contains("ox@y")) << text.constData();
    const IniFile ini = onDisk();
    for (const char* section : {"Proxy Settings", "Firewall Settings"})
        EXPECT_TRUE(ini.value(QLatin1String(section), QStringLiteral("Password"))
                        .startsWith(SecretProtector::prefix()));
    EXPECT_EQ(ini.value(QStringLiteral("Other"), QStringLiteral("Key")), "1");

    // A new store and a default-constructed value set ensure that what is compared came from the
    // file and not from memory.
    ProxySettings back;
    ASSERT_TRUE(ConnectSettingsStore(home()).load(&back));
    EXPECT_EQ(back, custom());
}

// Two kinds of unreadable password are tried. Both make load return false, but the other fields
// are still filled in, so a caller gets usable hosts together with the error.
TEST_F(ConnectSettingsTest, APlainPasswordIsReadAsItIsAndOneThatCannotBeOpenedIsEmptied) {
    // Protected under another settings directory's key: this user's own key cannot open it.
    QString own, foreign;
    ASSERT_TRUE(SecretProtector(home()).protect(QStringLiteral("mine"), &own));
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("elsewhere/")));
    ASSERT_TRUE(SecretProtector(root() + QStringLiteral("elsewhere/"))
                    .protect(QStringLiteral("theirs"), &foreign));
    writeFile(path(),
              "[Proxy Settings]\nPassword=typed by hand\nHost=proxy.example\n"
              "[Firewall Settings]\nPassword=" +
                  foreign.toUtf8() + "\nHost=fw.example\n");
    ConnectSettingsStore store(home());
    // Prefilling matters here: the firewall password starts as "fw secret", so finding it empty
    // after the load proves that it was cleared and not merely skipped.
    ProxySettings s = custom();
    EXPECT_FALSE(store.load(&s));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("firewall password")))
        << store.errorString().toStdString();
    // The error names just the password that failed; the plain one in the proxy section loaded and
    // must not be mentioned.
    EXPECT_FALSE(store.errorString().contains(QStringLiteral("proxy password")));
    EXPECT_EQ(s.password, QStringLiteral("typed by hand"));
    EXPECT_EQ(s.firewallPassword, QString());
    EXPECT_EQ(s.host, QStringLiteral("proxy.example"));
    EXPECT_EQ(s.firewallHost, QStringLiteral("fw.example"));

    // Damaged protected text fails the same way.
    writeFile(path(), "[Proxy Settings]\nPassword=" + SecretProtector::prefix().toUtf8() +
                          "bm90IGEgYm94\n");
    s = custom();
    EXPECT_FALSE(store.load(&s));
    EXPECT_EQ(s.password, QString());
}

// Covers a refusal because of the value and a refusal by the file system. In both cases the bytes
// on disk must equal those of the earlier successful save.
TEST_F(ConnectSettingsTest, AFailedSaveLeavesTheOldFile) {
    ConnectSettingsStore store(home());
    ASSERT_TRUE(store.save(custom()));
    const QByteArray before = readFile(path());

    // A value that would break out of its line (and could write keys of its own).
    ProxySettings injected = custom();
    // Written unchecked, the line breaks would end the Data line and open a second [Proxy
    // Settings] section with its own Host. The save is refused as a whole, with the key named in
    // the error.
    injected.firewallData = QStringLiteral("X-A: 1\r\n[Proxy Settings]\r\nHost=evil.example");
    EXPECT_FALSE(store.save(injected));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("Data")));
    EXPECT_EQ(readFile(path()), before);

    // The directory cannot take the new file.
    ReadOnlyPath readOnly(home());
    ASSERT_TRUE(readOnly.ok());
    // Default values contain nothing to refuse, so this failure can come only from the directory.
    // They also differ from the saved ones, so a write that got through would show in the byte
    // comparison.
    EXPECT_FALSE(store.save(ProxySettings()));
    EXPECT_FALSE(store.errorString().isEmpty());
    EXPECT_EQ(readFile(path()), before);
}

TEST_F(ConnectSettingsTest, ResetGivesTheDefaultsAndErasesTheFile) {
    ConnectSettingsStore store(home());
    ProxySettings s = custom();
    ASSERT_TRUE(store.reset(&s));  // no file: none is made
    EXPECT_EQ(s, ProxySettings());
    EXPECT_FALSE(QFileInfo::exists(path()));

    ASSERT_TRUE(store.save(custom()));
    // The first reset left defaults in the variable, so it is filled again; otherwise the second
    // check would pass even if reset did nothing to it.
    s = custom();
    ASSERT_TRUE(store.reset(&s));
    EXPECT_EQ(s, ProxySettings());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

}  // namespace
