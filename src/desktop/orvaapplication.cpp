/*
 * Wraps Qt's event delivery so that an exception thrown while an event is handled is turned into
 * text, logged and passed to the installed handler, if there is one.
 */
#include "desktop/orvaapplication.h"

#include "platform/error.h"

#include <QLoggingCategory>

namespace orva::desktop {

namespace {
Q_LOGGING_CATEGORY(lcApplication, "orva.desktop.application")
}

OrvaApplication::OrvaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = currentErrorText();
        qCCritical(lcApplication).noquote() << "exception in an event handler:" << text;
        if (m_handler)
            m_handler(text);
        // Reports the event as not handled.
        return false;
    }
}

}  // namespace orva::desktop
