#pragma once
// One process-wide throwaway certificate authority with a server certificate for 127.0.0.1,
// made by scripts/make-test-ca (the including target defines MAKE_TEST_CA): making keys is
// the slow part, so every test of the process shares it.

#include "support/testenv.h"

#include <QProcess>
#include <QString>

namespace orva::test {

inline QString testCaDir() {
    static const QString dir = [] {
        const QString d = sandboxRoot() + QStringLiteral("ca/");
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA), d});
        p.waitForFinished(120000);
        return d;
    }();
    return dir;
}

}  // namespace orva::test
