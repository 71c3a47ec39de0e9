#pragma once
// Turns the time entries downloaded from the web service into TIME rows of the firm
// database: parse the cleaned download, skip what an unfinished earlier run already
// imported, hand the rest to the time import module, count every record into the run's
// log and report progress.

#include "sync/timeparse.h"

#include <QString>

namespace orva::sync {

class TdmlZelkTabs;

// What the run learns from an import. `message` is empty on success.
struct TimeImportResult {
    bool success = false;
    int processed = 0;
    int received = 0;
    QString message;
};

// StripRecordLineBreaks of timeparse.h, telling the user when the text has no "]>".
QString StripRecordLineBreaks(TdmlZelkTabs& zelkTabs, const QString& text);

// Parses the cleaned download and imports its records. Never raises.
TimeImportResult ImportDownloadedTime(TdmlZelkTabs& zelkTabs, const QString& responseText,
                                      bool silent);

// Imports the records of a loaded document; returns how many were processed (inserted,
// skipped as duplicates, or refused by the import module). Stops at the first record that
// cannot be read and at any database failure outside a row's own insert. Raises only when
// the import module cannot be set up.
int ImportTheXML(TdmlZelkTabs& zelkTabs, TimeDocument& document, bool silent, int received);

}  // namespace orva::sync
