#pragma once
// The dictionary's data version and encrypted flag, and the shared filter for database
// errors.

#include <QString>
#include <exception>
#include <functional>

namespace orva::lw {

struct DictionaryInfo {
    bool success = false;
    int dataVersion = 0;
    bool encrypted = false;
    QString errorMessage;
};

// Connects to the dictionary file `dictionaryPath` (a data directory + "LEDGERWELL.add") as
// the system account and reads its data version and encrypted flag.
DictionaryInfo ReadDictionaryInfo(const QString& dictionaryPath, const QString& systemPassword);

// True when the error is to be swallowed (5005, 5138); otherwise the caller raises it again.
// Rewrites the message of 7074 and 7077 (with `path`) in place. For 5175 `showError` is
// called with the collation message (the front end shows it) before the error goes on.
bool FilterAdsError(std::exception& error, const QString& path,
                    const std::function<void(const QString&)>& showError = {});

}  // namespace orva::lw
