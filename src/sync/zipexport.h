#pragma once
// The archive that carries the XML export files to the web server in one upload.

#include <QString>

namespace orva {
class Prompter;
}

namespace orva::sync {

// Builds the archive at `zipPath` from every "*.xml" file (any case, no symbolic links) in
// the archive's own directory, each under its bare file name, with the default
// compression. An archive already at `zipPath` is replaced, never added to, so the server
// does not receive files of an earlier run twice. A file that cannot be added is reported
// through `prompter` with the library's error code and the others still go in. Returns how
// many files the archive holds; raises SyncError when the archive itself cannot be made.
// Without any XML file no archive is written (the zip library leaves no empty archives).
int ZipExportFiles(const QString& zipPath, Prompter& prompter);

}  // namespace orva::sync
