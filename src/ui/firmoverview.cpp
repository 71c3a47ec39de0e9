/*
 * Turns each firm entry into five display lines, with the list overload appending one firm's lines
 * after another's, so a firm's block starts at a multiple of five.
 */
#include "ui/firmoverview.h"

#include "settings/datetext.h"

#include <optional>

namespace orva::ui {

QStringList firmOverviewLines(const FirmOverviewEntry& firm) {
    const std::optional<double> serial =
        firm.lastSynch == QStringLiteral("NEW") ? std::nullopt : serialFromText(firm.lastSynch);
    // Positions count from zero, so position 0 is shown as "1 - ".
    return {QStringLiteral("%1 - %2").arg(firm.position + 1).arg(firm.name.toUpper()), firm.key,
            firm.directory, QStringLiteral("Schedule: ") + firm.schedule,
            QStringLiteral("Last synchronization: ") +
                (serial ? formatDateTime12(fromSerial(*serial)) : QStringLiteral("NEW"))};
}

QStringList firmOverviewLines(const QList<FirmOverviewEntry>& firms) {
    QStringList lines;
    for (const FirmOverviewEntry& firm : firms) lines << firmOverviewLines(firm);
    return lines;
}

}  // namespace orva::ui
