#pragma once
// The count behind the Selection Summary: how many projects the firm's criteria, as they
// stand in the in-memory settings, would send to the web users.

namespace orva {
class FirmSettingsStore;
namespace sync {
class TdmlZelkTabs;
}
}  // namespace orva

namespace orva::ui {

// The projects the export of the firm at `position` would select, counted by the export's
// own query on the firm the module has open. Raises sync::ExportQueryError when the
// database refuses the query.
int CountSelectedProjects(sync::TdmlZelkTabs& module, const FirmSettingsStore& store, int position);

}  // namespace orva::ui
