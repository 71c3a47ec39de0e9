/*
 * Shows the window modally for one login, lends it to the prompter meanwhile, and translates how
 * it closed into a result.
 */
#include "desktop/syncwindow.h"

#include "desktop/widgetprompter.h"

namespace orva::desktop {

SyncWindowResult showSynchronisationWindow(TfrmSynchro& window, WidgetPrompter* prompter,
                                           const sync::LoginState& state) {
    window.setLogin(state);
    QPointer<QWidget> previous;
    if (prompter) {
        previous = prompter->window();
        prompter->setWindow(&window);
    }
    const int result = window.exec();
    if (prompter)
        prompter->setWindow(previous);
    // Asked before the dialog code, which knows only accepted or not.
    if (window.loggedOut())
        return SyncWindowResult::LoggedOut;
    return result == QDialog::Accepted ? SyncWindowResult::Ok : SyncWindowResult::Exit;
}

}  // namespace orva::desktop
