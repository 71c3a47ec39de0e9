// A second process for the single-instance tests: the lock and the socket only mean
// something between processes.
//
//   singleinstance_probe DIR primary N   start(); as primary, quit after N activations
//                                        (N <= 0: run until killed)
//   singleinstance_probe DIR signal      start(); expected to reach a running instance
//   singleinstance_probe DIR lockonly    tryLockOnly(); prints LOCKED or BUSY
//
// Output lines: PRIMARY, ACTIVATED, SIGNALLED, LOCKED, BUSY; "FAILED: reason" on stderr
// with exit code 2.

#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: singleinstance_probe DIR primary N | signal | lockonly\n", stderr);
        return 64;
    }
    const QString mode = args.at(2);
    orva::SingleInstance instance(args.at(1));

    if (mode == QStringLiteral("lockonly")) {
        say(instance.tryLockOnly() ? "LOCKED" : "BUSY");
        return 0;
    }

    switch (instance.start()) {
        case orva::SingleInstance::Outcome::Signalled:
            say("SIGNALLED");
            return 0;
        case orva::SingleInstance::Outcome::Failed:
            std::fprintf(stderr, "FAILED: %s\n", qPrintable(instance.errorString()));
            return 2;
        case orva::SingleInstance::Outcome::Primary:
            break;
    }
    say("PRIMARY");
    if (mode != QStringLiteral("primary"))
        return 0;

    const int wanted = args.size() > 3 ? args.at(3).toInt() : 0;
    int seen = 0;
    QObject::connect(&instance, &orva::SingleInstance::activationRequested, &app, [&] {
        say("ACTIVATED");
        if (++seen == wanted)
            QCoreApplication::quit();
    });
    return app.exec();
}
