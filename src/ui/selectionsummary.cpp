#include "ui/selectionsummary.h"

#include "sync/exportselection.h"
#include "sync/zelktabs.h"

#include <QLoggingCategory>

namespace orva::ui {

namespace {
Q_LOGGING_CATEGORY(lcSummary, "orva.ui.summary")
}

int CountSelectedProjects(sync::TdmlZelkTabs& module, const FirmSettingsStore& store,
                          int position) {
    const sync::ConnectionState& state = module.state();
    sync::ExportSelection selection(
        module.ZelkWin(), store, state.firmId, position,
        lw::FirmOptions::fromBytes(state.firmOptions), state.firmId,
        [](const QString& text) { qCInfo(lcSummary).noquote() << text; });
    return selection.CountSelectedProjects();
}

}  // namespace orva::ui
