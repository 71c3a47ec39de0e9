/*
 * Lays the values of an INI file over the built-in defaults. load() starts from a
 * default-constructed object and hands the address of each field to a Reader, which overwrites it
 * only when the key is present and, for numbers, usable. Bad numbers do not stop the load: they
 * collect as problems and end up in one error text, so a caller can receive a usable configuration
 * and a message together.
 */
#include "settings/programconfig.h"

#include "platform/atomicfile.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace orva {

namespace {
class Reader {
public:
    explicit Reader(const IniFile& ini) : m_ini(ini) {}

    // Only an absent key keeps the default; a key that is present with an empty value replaces it
    // with an empty text.
    void text(const char* section, const char* key, QString* target) {
        const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
        if (m_ini.contains(s, k))
            *target = m_ini.value(s, k);
    }
    // Both limits are inclusive. They must also fit the target's type, because the cast after the
    // range check is not checked again.
    template <typename Int>
    void number(const char* section, const char* key, Int* target, qint64 min, qint64 max) {
        const QString s = QString::fromLatin1(section), k = QString::fromLatin1(key);
        if (!m_ini.contains(s, k))
            return;
        bool ok = false;
        const QString raw = m_ini.value(s, k);
        // Hexadecimal works for every number: "0x5A" is parsed as "5A" in base 16 and gives 90,
        // the same as writing 90. An empty or overflowing value leaves ok false, so the target
        // keeps its default and a problem is noted.
        const qint64 v = raw.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                             ? raw.mid(2).toLongLong(&ok, 16)
                             : raw.toLongLong(&ok, 10);
        if (ok && v >= min && v <= max)
            *target = static_cast<Int>(v);
        else
            m_problems << QStringLiteral("[%1] %2=%3 is not a number from %4 to %5")
                              .arg(s, k, raw)
                              .arg(min)
                              .arg(max);
    }
    QStringList problems() const { return m_problems; }

private:
    // Held by reference, so the IniFile must outlive the Reader; load() declares it first.
    const IniFile& m_ini;
    QStringList m_problems;
};
}  // namespace

QString ProgramConfig::defaultPath(const QString& settingsDir) {
    return QDir(settingsDir).filePath(QStringLiteral("orvaadmin.conf"));
}

ProgramConfig ProgramConfig::load(const QString& path, QString* error) {
    ProgramConfig c;
    if (!QFileInfo::exists(path))
        return c;
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, error))
        return c;
    const IniFile ini = IniFile::parse(bytes);
    Reader r(ini);
    r.text("Servers", "Production", &c.servers.production);
    r.text("Servers", "Gold", &c.servers.gold);
    r.text("Servers", "Development", &c.servers.development);
    r.text("Servers", "Test1", &c.servers.test1);
    r.text("Servers", "Test2", &c.servers.test2);
    r.text("Servers", "LocalA", &c.servers.localA);
    r.text("Servers", "LocalB", &c.servers.localB);
    r.text("Servers", "Staging", &c.servers.staging);
    r.text("Service", "ClientKey", &c.clientKey);
    r.text("Service", "AccountNumber", &c.accountNumber);
    r.text("Service", "SupportTelephone", &c.supportTelephone);
    r.text("Settings", "Key", &c.settingsKey);
    r.text("Program", "DebugSwitch", &c.debugSwitch);
    r.text("Program", "DebugDirectory", &c.debugDirectory);
    r.text("Database", "DictionaryPassword", &c.dictionaryUserPassword);
    r.text("Database", "SystemPassword", &c.systemAccountPassword);
    r.number("Database", "StaffPasswordMask", &c.staffPasswordMask, 0, 255);
    r.text("Transfer", "CABundle", &c.caBundle);
    r.number("Transfer", "ConnectTimeout", &c.connectTimeoutSeconds, 1, 3600);
    r.number("Transfer", "LowSpeedLimit", &c.lowSpeedLimitBytes, 0, 1 << 30);
    r.number("Transfer", "LowSpeedTime", &c.lowSpeedTimeSeconds, 0, 86400);
    r.number("Transfer", "TotalTimeout", &c.totalTimeoutSeconds, 1, 7 * 86400);
    // The cast has to come before the shift, since 1 << 40 does not fit in an int.
    r.number("Transfer", "MaxDownloadBytes", &c.maxDownloadBytes, 1024, qint64(1) << 40);
    r.number("Planning", "HorizonMonths", &c.planningHorizonMonths, 1, 1200);

    QStringList problems = r.problems();
    // text() lets an empty value through, but the settings store needs a key that is not empty, so
    // the default is put back.
    if (c.settingsKey.isEmpty()) {
        problems << QStringLiteral("[Settings] Key must not be empty");
        c.settingsKey = ProgramConfig().settingsKey;
    }
    if (!problems.isEmpty() && error)
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                              problems.join(QStringLiteral("; ")));
    return c;
}

QString ProgramConfig::debugDirectoryIn(const QString& settingsDir) const {
    QString dir = debugDirectory.isEmpty() ? QStringLiteral("debug/xml/") : debugDirectory;
    if (QDir::isRelativePath(dir))
        dir = QDir(settingsDir).filePath(dir);
    // The separator is added last so that it covers both cases: with the settings directory
    // "/home/u/cfg/", "logs" becomes "/home/u/cfg/logs/", while the absolute "/var/dbg" becomes
    // "/var/dbg/".
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

}  // namespace orva
