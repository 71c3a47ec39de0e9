#pragma once
// The login steps without a window: the data path checks, the data version, the firm record,
// the last values, the firm limit, recording the firm, and the staff login with its messages.
// The desktop login window and `orvaadmin-cli login` both run them.

#include <QString>

namespace orva {
class FirmSettingsStore;
}

namespace orva::sync {

class TdmlZelkTabs;

struct LoginState {
    QString dataDirectory;  // ends in "/"
    QString loginName;
    QString scrambledPassword;
    QString firmKey;
    QString firmName;
    // After StaffRefused: the staff check's code (logincode::kNotFound, kWrongPassword,
    // kNotAdministrator, kAlreadyLoggedIn), so that a window can put the focus where it helps.
    int staffCode = 0;
};

enum class LoginOutcome {
    Success,
    BadDirectory,      // length, missing directory, not a Ledgerwell directory
    VersionRefused,    // the data version check said no (it showed its own message)
    FirmUnreadable,    // the database or its firm record could not be read
    FirmLimit,         // "There is a limit of 10 firms for an account."
    StaffRefused,      // one of the staff login codes 1 to 4
    SettingsUnusable,  // the settings file is inconsistent or unreadable: nothing is touched
};

// Every failure is shown through the module's prompter with the caption "Error".
LoginOutcome TryLogin(TdmlZelkTabs& module, FirmSettingsStore& store, const QString& dataPath,
                      const QString& loginName, const QString& password, LoginState* state);

// True when `directory` holds a dictionary the program can connect to and whose firm record
// can be read; sets the firm key and name. The database is closed again.
bool CheckFirmDirectory(TdmlZelkTabs& module, const QString& directory, LoginState* state);

// True when the firm with this directory may be recorded (already recorded with it, or fewer
// than ten firms so far).
bool WithinFirmLimit(const FirmSettingsStore& store, const QString& firmKey,
                     const QString& directory);

}  // namespace orva::sync
