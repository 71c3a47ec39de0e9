// orvaadmin: Roundtime Administration on the desktop.

#include "desktop/desktopapp.h"
#include "desktop/orvaapplication.h"
#include "platform/dirs.h"
#include "platform/singleinstance.h"
#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "settings/programconfig.h"
#include "settings/programstart.h"

#include <QIcon>
#include <QMessageBox>

using namespace orva;

// The steps run in a fixed order, each relying on the ones before: the application object must
// exist before a message box can be shown, and the settings directory must be known before the
// instance check, the configuration and the store can use it.
int main(int argc, char* argv[]) {
    desktop::OrvaApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvaadmin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Roundtime Administration"));
    QApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orvaadmin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvaadmin.svg")));
    // The program lives on in the notification area when its windows close.
    QApplication::setQuitOnLastWindowClosed(false);

    QString dirError;
    const QString settingsDir = settingsDirectory(&dirError);
    // An empty path is the sign of failure; the reason is then in dirError.
    if (settingsDir.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), dirError);
        return 1;
    }
    // Single instance first: a second start only wakes the first and reads no settings.
    SingleInstance instance(settingsDir);
    // Only Primary goes on past the switch. Signalled ends with 0, since waking the first instance
    // was all this start had to do, while Failed ends with 1.
    switch (instance.start()) {
        case SingleInstance::Outcome::Signalled:
            return 0;
        case SingleInstance::Outcome::Failed:
            QMessageBox::critical(nullptr, QStringLiteral("Error"), instance.errorString());
            return 1;
        case SingleInstance::Outcome::Primary:
            break;
    }

    forceProgramDateFormat();
    QString configError;
    const ProgramConfig config =
        ProgramConfig::load(ProgramConfig::defaultPath(settingsDir), &configError);
    FirmSettingsStore store(settingsDir, config.settingsKey.toUtf8());
    // mid(1) drops the program's own name from the arguments.
    ProgramStart start =
        runStartSteps(QApplication::arguments().mid(1), config, settingsDir, store);
    // Any configuration error waits until the start steps have returned their messages, and is
    // then put in front of them.
    if (!configError.isEmpty())
        start.messages.prepend({QStringLiteral("Warning! ") + configError, QString()});

    desktop::DesktopApp desktopApp(config, settingsDir, store, start, SystemClock::instance());
    // The handler needs desktopApp, so it is set only now; exceptions in event handlers before
    // this are logged but not passed on.
    app.setExceptionHandler([&](const QString& text) { desktopApp.logUnhandled(text); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &desktopApp,
                     &desktop::DesktopApp::RestoreFromTray);
    desktopApp.start();
    return QApplication::exec();
}
