#pragma once
// Turns the time entries downloaded from the web service into TIME rows of the firm
// database: parse the cleaned download, skip what an unfinished earlier run already
// imported, hand the rest to the time import module, count every record into the run's
// log and report progress.

#include "sync/timeparse.h"

#include <QString>

namespace orva::sync {

class TdmlZelkTabs;

// What the run learns from an import. `message` is empty on success. `stopped`: the run
// was being stopped and the import ended between two records (not a success either).
struct TimeImportResult {
    bool success = false;
    bool stopped = false;
    int processed = 0;
    int received = 0;
    QString message;
};

// StripRecordLineBreaks of timeparse.h from the file `inPath` into the file `outPath`
// (which is replaced), telling the user when the text has no "]>". Raises SyncError when a
// file cannot be read or written.
void StripRecordLineBreaks(TdmlZelkTabs& zelkTabs, const QString& inPath, const QString& outPath);

// Reads the cleaned download from the file `path` and imports its records one by one.
// Never raises.
TimeImportResult ImportDownloadedTime(TdmlZelkTabs& zelkTabs, const QString& path, bool silent);

// Imports the records of a loaded document; returns how many were processed (inserted,
// skipped as duplicates, or refused by the import module). Stops at the first record that
// cannot be read, at a row that cannot be stored, at any database failure outside a row's
// own insert, and before the next record once a stop of the run is requested (`stopped`
// then tells so). Raises only when the import module cannot be set up.
int ImportTheXML(TdmlZelkTabs& zelkTabs, TimeDocument& document, bool silent, int received,
                 bool* stopped = nullptr);

}  // namespace orva::sync
