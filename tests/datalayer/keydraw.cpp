// Test helper: draws argv[2] keys from the TIME_ReferenceNumber counter of the data
// directory argv[1], one per line, as fast as it can.

#include "datalayer/autoinc.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    try {
        orva::lw::TmdnConnection c;
        c.setConnectPath(QString::fromLocal8Bit(argv[1]));
        c.setUsername(QStringLiteral("LedgerwellUtils"));
        c.setPassword(QStringLiteral("zq"));
        c.connect();
        orva::lw::TmdnTable counters(&c);
        counters.setTableName(QStringLiteral("RefNum"));
        // Really waits: the test races two such processes for the counter's lock.
        orva::lw::TmdnAutoIncServer server(&counters, orva::SystemSleeper::instance());
        const int n = std::atoi(argv[2]);
        for (int i = 0; i < n; ++i)
            std::printf("%d\n", server.NextKey(QStringLiteral("TIME_ReferenceNumber")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
