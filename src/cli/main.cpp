#include "cli/clicontext.h"
#include "platform/journalline.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvaadmin-cli"));
    orva::routeQtMessagesToJournal();
    // Under systemd a line nobody gave a priority still needs one: results on standard output
    // are information; what reaches standard error unmarked is the command failing.
    orva::JournalLineDevice outDevice(stdout, orva::LinePriority::Info);
    orva::JournalLineDevice errDevice(stderr, orva::LinePriority::Error);
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    const int code = orva::cli::runCli(QCoreApplication::arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return code;
}
