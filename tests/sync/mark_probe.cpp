// A second process for the in-use mark tests: the mark only means something between
// processes.
//
//   mark_probe DATADIR
//
// Opens the firm in DATADIR, prints READY, sets the mark and prints WON or LOST, then
// keeps running until its standard input closes and ends without releasing the mark, as a
// run that is stopped hard would.

#include "platform/clock.h"
#include "platform/prompter.h"
#include "settings/programconfig.h"
#include "sync/zelktabs.h"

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
    if (app.arguments().size() != 2) {
        std::fputs("usage: mark_probe DATADIR\n", stderr);
        return 64;
    }
    orva::SilentPrompter prompter;
    orva::sync::TdmlZelkTabs module(orva::ProgramConfig{}, QCoreApplication::applicationDirPath(),
                                    prompter, orva::SystemClock::instance(),
                                    orva::SystemSleeper::instance());
    QString error;
    if (!module.OpenFirmDatabase(app.arguments().at(1), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    module.ReadFirmRecord();
    say("READY");
    say(module.SetAdministratorInUse(true) ? "WON" : "LOST");
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
