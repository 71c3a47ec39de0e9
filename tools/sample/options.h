#pragma once
// The command line of ledgerwell-sample.

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lwsample {

extern const char* const kUsageText;

// What the stored columns hold, which the command line's values must fit.
constexpr int kLoginLength = 20;     // STAFF.LoginName
constexpr int kPasswordLength = 15;  // STAFF.Password: single-byte characters, scrambled
constexpr int kFirmIdLength = 40;    // FIRM.FirmID

struct Options {
    QString directory;
    int clients = 50;
    std::uint64_t seed = 1;
    QString adminLogin = QStringLiteral("admin");
    QString adminPassword = QStringLiteral("admin");
    QString firmId;  // empty: made from the seed
    QString firmName = QStringLiteral("Baxter & O'Neil CPAs");
    QSet<QString> without;  // upper-case table names
    QString postgres;       // a server database's connection string; empty: the SQLite file
};

// Reads the command line; false with a message when it cannot be used.
bool parseArguments(QStringList args, Options* o, QString* error);

}  // namespace lwsample
