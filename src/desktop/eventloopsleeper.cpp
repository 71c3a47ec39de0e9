/*
 * Waits the given milliseconds in a local event loop, which a single-shot timer or the
 * application's aboutToQuit signal ends; zero or less returns at once.
 */
#include "desktop/eventloopsleeper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace orva::desktop {

void EventLoopSleeper::sleepMs(int ms) {
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop,
                     &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

}  // namespace orva::desktop
