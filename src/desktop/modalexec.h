#pragma once
// Runs a modal window; afterwards typing goes on in the window that had the focus, also where
// no window manager hands the focus back.

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace orva::desktop {

template <typename Exec>
auto execThenRefocus(Exec exec) {
    const QPointer<QWidget> before = QApplication::activeWindow();
    const auto result = exec();
    if (before && before->isVisible()) {
        before->raise();
        before->activateWindow();
    }
    return result;
}

}  // namespace orva::desktop
