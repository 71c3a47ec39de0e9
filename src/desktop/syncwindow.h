#pragma once
// Where a successful login leads: the synchronisation window of the firm that logged in.
// The program calls only this function, so the window can grow without the login side
// changing.

#include "desktop/synchrowindow.h"
#include "sync/login.h"

namespace orva::desktop {

class WidgetPrompter;

// Exit: closed without storing; LoggedOut: the current firm was removed, back to the login.
enum class SyncWindowResult { Ok, Exit, LoggedOut };

// Shows `window` modally for the firm `state` names; returns how it was closed. With a
// `prompter`, message boxes are centred on the window while it is open.
SyncWindowResult showSynchronisationWindow(TfrmSynchro& window, WidgetPrompter* prompter,
                                           const sync::LoginState& state);

}  // namespace orva::desktop
