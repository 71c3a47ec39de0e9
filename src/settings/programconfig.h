#pragma once
// The program settings file "orvaadmin.conf" in the settings directory: every value the
// program treats as a setting with a built-in default. The file is plain INI and may be
// absent; a missing key takes its default. Keys are documented in README.md.

#include <QString>

namespace orva {

struct ServerHosts {
    QString production = QStringLiteral("www.roundtime.example");
    QString gold = QStringLiteral("gold.roundtime.example");
    QString development = QStringLiteral("dev.roundtime.example");
    QString test1 = QStringLiteral("test1.roundtime.example");
    QString test2 = QStringLiteral("test2.roundtime.example");
    QString localA = QStringLiteral("192.168.10.20");
    QString localB = QStringLiteral("192.168.10.21");
    QString staging = QStringLiteral("staging.roundtime.example");
};

struct ProgramConfig {
    ServerHosts servers;  // [Servers]
    QString clientKey =
        QStringLiteral("{6F1C2A5E-3B7D-4E2A-9C41-7D8E0B5A2F13}");   // [Service] ClientKey
    QString accountNumber;                                          // [Service] AccountNumber
    QString supportTelephone = QStringLiteral("1-800-555-0142");    // [Service] SupportTelephone
    QString settingsKey = QStringLiteral("Amber otter paddles 9");  // [Settings] Key
    QString debugSwitch = QStringLiteral(".qmtzr");                 // [Program] DebugSwitch
    QString dictionaryUserPassword = QStringLiteral("zq");          // [Database] DictionaryPassword
    QString systemAccountPassword = QStringLiteral("Pxw_Kon");      // [Database] SystemPassword
    int staffPasswordMask = 0x5A;                                   // [Database] StaffPasswordMask
    QString caBundle;                                               // [Transfer] CABundle
    int connectTimeoutSeconds = 30;                                 // [Transfer] ConnectTimeout
    int lowSpeedLimitBytes = 1;                                     // [Transfer] LowSpeedLimit
    int lowSpeedTimeSeconds = 120;                                  // [Transfer] LowSpeedTime
    int totalTimeoutSeconds = 1800;                                 // [Transfer] TotalTimeout
    qint64 maxDownloadBytes = 256LL * 1024 * 1024;                  // [Transfer] MaxDownloadBytes
    int planningHorizonMonths = 12;                                 // [Planning] HorizonMonths
    QString debugDirectory;  // [Program] DebugDirectory; empty: "debug/xml/" in the settings dir

    // Reads `path` (missing file: all defaults). False, with a reason, when the file exists
    // but cannot be read or a value is not usable; the defaults then stand for that value.
    static ProgramConfig load(const QString& path, QString* error = nullptr);

    // orvaadmin.conf in the settings directory.
    static QString defaultPath(const QString& settingsDir);

    // The debug directory with a trailing "/", resolved against the settings directory.
    QString debugDirectoryIn(const QString& settingsDir) const;
};

}  // namespace orva
