#pragma once
#include <QString>

namespace orva {

// The settings directory: $ORVAADMIN_HOME when set, else $XDG_CONFIG_HOME/OrvaAdmin
// (~/.config/OrvaAdmin). Created (mode 0700) when missing. Ends in "/". Empty, with a
// reason in `error`, when it cannot be created or is not a writable directory.
QString settingsDirectory(QString* error = nullptr);
// The same path without creating or checking anything, for programs that only look.
QString settingsDirectoryPath();

// The base for the program's temporary directories, private to the OS user:
// $XDG_RUNTIME_DIR/OrvaAdmin, else the user's cache directory + "/OrvaAdmin/tmp".
// Created with mode 0700 when missing. Ends in "/". Empty when no private base exists.
QString privateTempBase();

// A private directory on disk for large transient files (a download answer of hundreds of
// megabytes): the user's cache directory + "/OrvaAdmin/spool", mode 0700. Unlike the
// runtime directory it is not held in memory. Ends in "/"; empty when it cannot be made.
QString privateSpoolDirectory();

// Makes sure `path` is a directory owned by the current user and not open to others,
// creating it and its missing parents (mode 0700) when needed. A directory that another
// user owns, or a symbolic link, is refused: someone else could read or replace what we
// put there.
bool ensurePrivateDirectory(const QString& path, QString* error = nullptr);

// True when `path` exists, is a directory (not a link to one) and belongs to this user.
bool isOwnDirectory(const QString& path);

// Short, stable tag of a text (used to name per-directory sockets).
QString shortHash(const QString& text);

}  // namespace orva

namespace orva {
// The largest resident set this process has had, in KiB (for benchmark reports).
long peakResidentKb();
}  // namespace orva
