#include "settings/connectsettings.h"

#include "platform/atomicfile.h"
#include "platform/inifile.h"
#include "platform/secretbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orva {

namespace {
const QString kProxy = QStringLiteral("Proxy Settings");
const QString kFirewall = QStringLiteral("Firewall Settings");
const QString kPort = QStringLiteral("Port");
const QString kUser = QStringLiteral("User");
const QString kPassword = QStringLiteral("Password");
const QString kHost = QStringLiteral("Host");
const QString kType = QStringLiteral("Type");
const QString kData = QStringLiteral("Data");

int storedPort(int port) {
    return std::clamp(port, 0, kMaxStoredPort);
}

// As the profile functions read a whole number: anything that is not one gives the default.
int readNumber(const IniFile& ini, const QString& section, const QString& key, int fallback) {
    bool ok = false;
    const int n = ini.value(section, key).toInt(&ok);
    return ok ? n : fallback;
}

// A line break would end the entry in the file and start another one of the text's choosing.
bool fitsOneLine(const QString& text) {
    return !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(0));
}
}  // namespace

int usualFirewallPort(int type) {
    return type == ProxySettings::Socks4 || type == ProxySettings::Socks5 ? 1080 : 80;
}

ConnectSettingsStore::ConnectSettingsStore(QString settingsDir) : m_dir(std::move(settingsDir)) {
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

QString ConnectSettingsStore::filePath() const {
    return m_dir + fileName();
}

bool ConnectSettingsStore::exists() const {
    return QFileInfo::exists(filePath());
}

bool ConnectSettingsStore::load(ProxySettings* settings) {
    m_error.clear();
    if (!exists())
        return true;
    QByteArray bytes;
    if (!readWholeFile(filePath(), &bytes, &m_error))
        return false;
    const IniFile ini = IniFile::parse(bytes);
    const ProxySettings defaults;
    ProxySettings s;
    s.port = storedPort(readNumber(ini, kProxy, kPort, defaults.port));
    s.user = ini.value(kProxy, kUser);
    s.host = ini.value(kProxy, kHost);
    s.firewallPort = storedPort(readNumber(ini, kFirewall, kPort, defaults.firewallPort));
    s.firewallUser = ini.value(kFirewall, kUser);
    s.firewallHost = ini.value(kFirewall, kHost);
    s.firewallType = readNumber(ini, kFirewall, kType, defaults.firewallType);
    s.firewallData = ini.value(kFirewall, kData);

    SecretProtector protector(m_dir);
    QStringList unopened;
    const auto open = [&](const QString& section, const QString& what, QString* plain) {
        QString why;
        if (protector.unprotect(ini.value(section, kPassword), plain, &why))
            return;
        plain->clear();
        unopened << QStringLiteral("The stored %1 password cannot be opened (%2).").arg(what, why);
    };
    open(kProxy, QStringLiteral("proxy"), &s.password);
    open(kFirewall, QStringLiteral("firewall"), &s.firewallPassword);
    *settings = s;
    if (unopened.isEmpty())
        return true;
    m_error = unopened.join(u' ') +
              QStringLiteral(" Enter it again in the connection settings and save them.");
    return false;
}

bool ConnectSettingsStore::save(const ProxySettings& s) {
    m_error.clear();
    const struct {
        const QString& section;
        const QString& key;
        const QString& value;
    } texts[] = {
        {kProxy, kUser, s.user},
        {kProxy, kHost, s.host},
        {kFirewall, kUser, s.firewallUser},
        {kFirewall, kHost, s.firewallHost},
        {kFirewall, kData, s.firewallData},
        {kProxy, kPassword, s.password},
        {kFirewall, kPassword, s.firewallPassword},
    };
    for (const auto& t : texts) {
        if (!fitsOneLine(t.value)) {
            m_error = QStringLiteral("The %1 %2 must be a single line.")
                          .arg(t.section.section(u' ', 0, 0).toLower(), t.key);
            return false;
        }
    }

    IniFile ini;
    if (exists()) {
        QByteArray bytes;
        if (!readWholeFile(filePath(), &bytes, &m_error))
            return false;
        ini = IniFile::parse(bytes);
    }
    SecretProtector protector(m_dir);
    QString proxyPassword, firewallPassword;
    if (!protector.protect(s.password, &proxyPassword, &m_error) ||
        !protector.protect(s.firewallPassword, &firewallPassword, &m_error)) {
        m_error = QStringLiteral("The passwords cannot be protected: ") + m_error;
        return false;
    }
    ini.setValue(kProxy, kPort, QString::number(storedPort(s.port)));
    ini.setValue(kProxy, kUser, s.user);
    ini.setValue(kProxy, kPassword, proxyPassword);
    ini.setValue(kProxy, kHost, s.host);
    ini.setValue(kFirewall, kPort, QString::number(storedPort(s.firewallPort)));
    ini.setValue(kFirewall, kUser, s.firewallUser);
    ini.setValue(kFirewall, kPassword, firewallPassword);
    ini.setValue(kFirewall, kHost, s.firewallHost);
    ini.setValue(kFirewall, kType, QString::number(s.firewallType));
    ini.setValue(kFirewall, kData, s.firewallData);
    removeAbandonedNewFiles(filePath());
    if (!writeFileAtomically(filePath(), ini.toText(), &m_error, 0600))
        return false;
    return true;
}

bool ConnectSettingsStore::reset(ProxySettings* settings) {
    m_error.clear();
    *settings = ProxySettings();
    if (!exists())
        return true;
    QFile file(filePath());
    if (!file.remove()) {
        m_error = QStringLiteral("The file %1 cannot be erased: %2")
                      .arg(QDir::toNativeSeparators(filePath()), file.errorString());
        return false;
    }
    return true;
}

}  // namespace orva
