#include "desktop/syncwindow.h"

#include "desktop/widgetprompter.h"

namespace orva::desktop {

SyncWindowResult showSynchronisationWindow(const SynchroContext& context, WidgetPrompter* prompter,
                                           const sync::LoginState& state, QWidget* parent) {
    TfrmSynchro window(context, parent);
    window.setLogin(state);
    QPointer<QWidget> previous;
    if (prompter) {
        window.followPrompter(*prompter);
        previous = prompter->window();
        prompter->setWindow(&window);
    }
    const int result = window.exec();
    if (prompter)
        prompter->setWindow(previous);
    if (window.loggedOut())
        return SyncWindowResult::LoggedOut;
    return result == QDialog::Accepted ? SyncWindowResult::Ok : SyncWindowResult::Exit;
}

}  // namespace orva::desktop
