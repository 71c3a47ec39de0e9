#pragma once
// The connection settings: a web proxy and a firewall in front of it, kept in "connect.ini"
// in the settings directory. Sections "Proxy Settings" (Port, User, Password, Host) and
// "Firewall Settings" (Port, User, Password, Host, Type, Data); the two passwords are stored
// protected for the current user (SecretProtector), and a password found without the
// protection prefix is read as plain text, so a file written by hand still works.

#include <QString>

namespace orva {

// An empty host means "not used"; both hosts empty means a direct connection, whatever the
// environment's proxy variables say.
struct ProxySettings {
    // Also the position in the connection dialog's type list and the stored Type.
    enum FirewallType { NoFirewall = 0, Socks4 = 1, Socks5 = 2, Tunnel = 3 };

    QString host;  // HTTP proxy
    int port = 80;
    QString user, password;
    int firewallType = NoFirewall;
    QString firewallHost;
    int firewallPort = 80;
    QString firewallUser, firewallPassword;
    // Extra header lines ("Name: value") sent only to a tunnelling firewall.
    QString firewallData;

    bool operator==(const ProxySettings&) const = default;
};

// True for the four stored firewall types; any other stored Type selects no type.
inline bool isFirewallType(int type) {
    return type >= ProxySettings::NoFirewall && type <= ProxySettings::Tunnel;
}

// The port a firewall of `type` usually listens on, offered when the type is chosen: 1080
// for SOCKS 4 and 5 (the port registered for SOCKS), 80 for anything else. A tunnel is an
// HTTP proxy, and HTTP proxies agree on no port of their own (8080, 3128, 8888 are all
// common), so it gets HTTP's port, the same default as the web proxy and the stored value.
int usualFirewallPort(int type);

// Ports are kept as whole numbers from 0 to 99999 (what the dialog's fields allow); whether
// one can be used is checked when a transfer starts.
constexpr int kMaxStoredPort = 99999;

class ConnectSettingsStore {
public:
    explicit ConnectSettingsStore(QString settingsDir);

    static QString fileName() { return QStringLiteral("connect.ini"); }
    QString filePath() const;
    bool exists() const;

    // When the file exists, sets every value of `settings` from it, the default for a key it
    // lacks (a Type outside 0 to 3 is kept as read); when it does not exist, `settings` stays
    // as it is. False, with errorString(), when the file cannot be read (nothing is changed)
    // or a stored password cannot be opened (that password is emptied, the rest is read).
    bool load(ProxySettings* settings);

    // Writes all ten keys, passwords protected, keeping anything else the file holds. The
    // file is replaced as a whole with mode 0600: a failure leaves the old file as it was.
    // False, with errorString(), when nothing was written.
    bool save(const ProxySettings& settings);

    // Sets `settings` to the defaults and erases the file when it exists. False, with
    // errorString(), when the file could not be erased.
    bool reset(ProxySettings* settings);

    QString errorString() const { return m_error; }

private:
    QString m_dir;
    QString m_error;
};

}  // namespace orva
