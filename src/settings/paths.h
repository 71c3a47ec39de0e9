#pragma once
// Path and file functions shared by the whole program. The separator is the platform's
// ("/" here); the functions keep their classic names and rules with it.

#include <QString>

namespace orva {

constexpr QChar kPathSeparator = u'/';

QString AddBackslash(const QString& path);
QString StripBackslash(const QString& path);

// The system directory that stands in for the Windows directory: the private temporary
// base of this user, with a trailing separator.
QString WindowsDirectory();

struct EraseResult {
    bool ok = true;
    QString message;  // "Error erasing file : <pattern> : <reason>" when !ok
};
// Deletes every plain, visible file matching `pattern` (a path whose file name may hold
// the wildcards "*" and "?"). Stops at the first failure.
EraseResult EraseFiles(const QString& pattern);

struct TempDirResult {
    QString path;  // ends in the separator
    bool exists = false;
};
// The personal temporary directory `name` (or "OrvaTemp" when empty) below the user's
// private base, mode 0700 and owned by this user. Falls back to WindowsDirectory().
TempDirResult PersonalTempDir(const QString& name);

}  // namespace orva
