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

// Reads a whole file; false (with a reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error);

}  // namespace orva
