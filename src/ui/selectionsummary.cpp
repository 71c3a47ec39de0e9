/*
 * Counts the projects a firm's criteria select by building the export's selection object on the
 * module's open connection and asking it for the count; text that object reports goes to the log.
 */
#include "ui/selectionsummary.h"

#include "sync/exportselection.h"
#include "sync/zelktabs.h"
#include "ui/logging.h"

namespace orva::ui {

int CountSelectedProjects(sync::TdmlZelkTabs& module, const FirmSettingsStore& store,
                          int position) {
    const sync::ConnectionState& state = module.state();
    sync::ExportSelection selection(module.ZelkWin(), store, state.firmId, position,
                                    lw::FirmOptions::fromBytes(state.firmOptions), state.firmId,
                                    [](const QString& text) { qCInfo(lcUi).noquote() << text; });
    return selection.CountSelectedProjects();
}

}  // namespace orva::ui
