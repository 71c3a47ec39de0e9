#pragma once
#include <QByteArray>
#include <QString>

namespace orva {

// Replaces a file so that a crash, a kill or a full disk at any moment leaves either the
// old file or the new one whole: the bytes go to a new file beside the target, are
// flushed to disk, and the new file is renamed over the target. The file gets `mode`
// whatever the umask says. On failure `error` holds a readable reason and the target is
// untouched.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error,
                         int mode = 0600);

// Removes the new files a killed writeFileAtomically left beside `path` ("<name>.new-*").
// A writer holds a kernel lock on its new file until it is renamed or removed, so a file
// that can be locked has no live writer; files younger than a few seconds are left alone
// (a writer may not have locked its file yet). Returns how many were removed.
int removeAbandonedNewFiles(const QString& path);

// Removes the files named `prefix` + anything in `directory` that no process holds a kernel
// lock on (flock) and that are older than a few seconds: leftovers of writers that hold
// such a lock while they work and were killed. Returns how many were removed.
int removeUnlockedFilesStartingWith(const QString& directory, const QString& prefix);

// Removes files named `prefix` + anything in `directory` that were last written more than
// `minAgeSeconds` ago; for leftovers of writers that take no lock (the zip library's
// temporary archives), when the caller knows that no writer can be at work on them.
int removeLeftoversStartingWith(const QString& directory, const QString& prefix, int minAgeSeconds);

// Reads a whole file; false (with a reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error);

}  // namespace orva
