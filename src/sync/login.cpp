/*
 * Logs a staff member in to a firm's database. TryLogin checks the settings file, the data path,
 * the data version, the firm record and the firm limit in that order, stores the firm in the
 * settings, and checks the staff login last. The first check that fails ends the attempt with its
 * own outcome. What was learned on the way stays in LoginState, even when a later check refuses.
 */
#include "sync/login.h"

#include "platform/prompter.h"
#include "settings/firmsettings.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "settings/scramble.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFileInfo>

namespace orva::sync {

namespace {
const QString kError = QStringLiteral("Error");

// Gives an empty text for a code it does not know; TryLogin asks only after a login that did not
// succeed.
QString staffMessage(int code, const QString& login) {
    switch (code) {
        case logincode::kNotFound:
            return QStringLiteral("Invalid login ID.");
        case logincode::kWrongPassword:
            return QStringLiteral("Incorrect password.");
        case logincode::kNotAdministrator:
            return QStringLiteral("User %1 is not an administrator.").arg(login);
        case logincode::kAlreadyLoggedIn:
            return QStringLiteral("Employee already logged in.");
        default:
            return {};
    }
}
}  // namespace

bool CheckFirmDirectory(TdmlZelkTabs& module, const QString& directory, LoginState* state) {
    // Cleared first, so that a refused directory does not leave the name and key of a firm chosen
    // earlier.
    state->firmName.clear();
    state->firmKey.clear();
    if (!QFileInfo::exists(AddBackslash(directory) + QStringLiteral("LEDGERWELL.add"))) {
        module.prompter().showMessage(
            QStringLiteral("This directory does not contain Meridane Ledgerwell data."), kError);
        return false;
    }
    bool ok = false;
    QString error;
    if (!module.OpenFirmDatabase(directory, &error)) {
        module.prompter().showMessage(error, kError);
    } else {
        try {
            module.ReadFirmRecord();
            state->firmKey = module.state().firmId;
            state->firmName = module.state().firmName;
            ok = true;
        } catch (const SyncError& e) {
            module.prompter().showMessage(e.message(), kError);
        }
    }
    // The database is open only for reading the firm record, so a caller that needs it afterwards
    // has to open it again, as TryLogin does.
    module.CloseFirmDatabase();
    return ok;
}

bool WithinFirmLimit(const FirmSettingsStore& store, const QString& firmKey,
                     const QString& directory) {
    // An entry has the form key=directory. Building it with AddBackslash makes a path match
    // whether or not it was given with its final separator.
    const QString entry = firmKey + u'=' + AddBackslash(directory);
    const QStringList& dirs = store.entries(FirmSection::IDDirectory);
    // A firm already listed passes even when the list is full. The same key with another directory
    // is a different entry and needs a free place.
    for (const QString& e : dirs)
        if (e.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    // Strictly less, because the new firm takes a place itself: with a limit of 10, nine entries
    // leave room and ten do not.
    return dirs.size() < kMaxFirms;
}

LoginOutcome TryLogin(TdmlZelkTabs& module, FirmSettingsStore& store, const QString& dataPath,
                      const QString& loginName, const QString& password, LoginState* state) {
    Prompter& prompter = module.prompter();
    // A login records the firm by saving the settings; over a file that cannot be used
    // that would write the damage back as if it were sound.
    if (store.LoadFirmSettings() != LoadStatus::Ok) {
        prompter.showMessage(store.errorString(), kError);
        return LoginOutcome::SettingsUnusable;
    }

    // The data path: its length, its existence, a dictionary in it.
    if (StripBackslash(dataPath).size() > 68) {
        // The limit applies to the path after StripBackslash: 68 characters pass, 69 are refused.
        prompter.showMessage(QStringLiteral("File name too long."), kError);
        return LoginOutcome::BadDirectory;
    }
    const QString trimmed = dataPath.trimmed();
    if (trimmed.isEmpty() || !QFileInfo(trimmed).isDir()) {
        prompter.showMessage(QStringLiteral("This directory does not exist."), kError);
        return LoginOutcome::BadDirectory;
    }
    if (!QFileInfo::exists(AddBackslash(trimmed) + QStringLiteral("LEDGERWELL.add"))) {
        prompter.showMessage(
            QStringLiteral(
                "This directory does not contain Meridane Ledgerwell data.\r\nPlease re-select."),
            kError);
        return LoginOutcome::BadDirectory;
    }
    // The letter case of the path stays: upper-casing it would name another directory here.
    state->dataDirectory = AddBackslash(QDir(trimmed).absolutePath());
    // Comes before the firm record is read, so a refused version leaves the firm's name and key in
    // the state untouched. No message is shown here for it.
    if (!module.CheckDataVersion(state->dataDirectory))
        return LoginOutcome::VersionRefused;
    if (!CheckFirmDirectory(module, state->dataDirectory, state))
        return LoginOutcome::FirmUnreadable;

    // The directory and user name are remembered from here on, even if the firm limit or the staff
    // check then refuses the login.
    WriteLastDataDirectory(state->dataDirectory);
    state->loginName = loginName;
    WriteLastUser(loginName);
    state->scrambledPassword = ScramblePassword(password);
    // Needs the firm key that CheckFirmDirectory filled in, and must come before RecordFirmLogin,
    // so that a firm over the limit is not stored.
    if (!WithinFirmLimit(store, state->firmKey, state->dataDirectory)) {
        prompter.showMessage(QStringLiteral("There is a limit of 10 firms for an account."),
                             kError);
        return LoginOutcome::FirmLimit;
    }
    store.RecordFirmLogin({state->firmKey, state->firmName, state->dataDirectory, loginName,
                           state->scrambledPassword});
    QString ignored;
    // CheckFirmDirectory closed the database, and the staff check needs it open. This function
    // does not close it again, so it stays open for the caller after a successful login.
    module.OpenFirmDatabase(state->dataDirectory, &ignored);
    const int code = module.CheckStaffLogin(loginName, password);
    // Kept because StaffRefused alone does not tell the caller whether the name, the password or
    // the rights were the reason.
    state->staffCode = code;
    if (code != logincode::kSuccess) {
        prompter.showMessage(staffMessage(code, loginName), kError);
        return LoginOutcome::StaffRefused;
    }
    return LoginOutcome::Success;
}

}  // namespace orva::sync
