#pragma once
// How the firm list shows each firm known to the settings: five lines per firm, the text of
// its node, its key, then three child lines.

#include "settings/firmsettings.h"

#include <QList>
#include <QStringList>

namespace orva::ui {

// "1 - FIRM NAME", the key, the data directory, "Schedule: " and the stored schedule
// unchanged, "Last synchronization: " and the stored time as "MM/DD/YYYY hh:mm:ss AM/PM"
// ("NEW" when it is not a number).
QStringList firmOverviewLines(const FirmOverviewEntry& firm);
QStringList firmOverviewLines(const QList<FirmOverviewEntry>& firms);

}  // namespace orva::ui
