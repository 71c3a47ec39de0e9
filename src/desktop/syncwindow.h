#pragma once
// Where a successful login leads: the synchronisation window of the firm that logged in.
// The program calls only this function, so the window can grow without the login side
// changing.

#include "sync/login.h"

class QWidget;

namespace orva {
class FirmSettingsStore;
}

namespace orva::sync {
class TdmlZelkTabs;
}

namespace orva::desktop {

enum class SyncWindowResult { Ok, Exit };

// Shows the window modally for the firm `state` names; returns how it was closed.
SyncWindowResult showSynchronisationWindow(sync::TdmlZelkTabs& module, FirmSettingsStore& store,
                                           const sync::LoginState& state, QWidget* parent);

}  // namespace orva::desktop
