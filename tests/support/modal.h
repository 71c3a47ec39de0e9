#pragma once
// Answering a modal window in a window test: exec() does not return until it is closed, so
// the answer is queued before and runs once the window is up.

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace orva::test {

template <typename Window>
void whenShown(std::function<void(Window*)> act) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, poll] {
        if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget()))
            act(window);
        else
            QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

}  // namespace orva::test
