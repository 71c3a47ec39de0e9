// Test helper: saves the firm settings of the directory argv[1] over and over, each save a
// different number of firms that all carry the same login name, and says "saved" after the
// first one. The kill test interrupts it at random moments.

#include "settings/firmsettings.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    for (int round = 0;; ++round) {
        orva::FirmSettingsStore s(QString::fromLocal8Bit(argv[1]), "Amber otter paddles 9");
        const int firms = round % 10 + 1;
        for (int i = 0; i < firms; ++i)
            s.RecordFirmLogin({QStringLiteral("{F%1}").arg(i),
                               QStringLiteral("Firm %1 ").arg(i).repeated(20),
                               QStringLiteral("/srv/d%1/").arg(i),
                               QStringLiteral("user%1").arg(round), QStringLiteral("x")});
        if (!s.SaveFirmSettings())
            return 1;
        if (round == 0) {
            std::puts("saved");
            std::fflush(stdout);
        }
    }
}
