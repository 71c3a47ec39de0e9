#pragma once
// Runs orvaadmin-cli in-process and captures what it prints.

#include "cli/clicontext.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace orva::test {

struct CliResult {
    int code;
    QString out;
    QString err;
};

inline CliResult runCliCaptured(const QStringList& args) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = cli::runCli(args, o, e);
    o.flush();
    e.flush();
    return {code, out, err};
}

}  // namespace orva::test
