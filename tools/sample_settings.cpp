// sample-settings DIR [--firms N]: writes a settings file with N sample firms (default 3)
// into the settings directory DIR, as logins and the synchronisation window would leave it.
// For demonstrations and for trying orvaadmin-cli without a firm database.

#include "platform/dirs.h"
#include "settings/firmsettings.h"
#include "settings/programconfig.h"
#include "settings/scramble.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

using namespace orva;

// Loads the settings in the directory, records the sample firms and saves the result. Returns 0 on
// success or for help, 1 when the directory or the settings file cannot be used, and 2 for bad
// arguments.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    const char* const usage = "Usage: sample-settings DIR [--firms 1..10]\n";
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << usage;
        return 0;
    }
    int firms = 3;
    // A --firms without a number after it stays in the list, where the check below refuses it.
    const qsizetype at = args.indexOf(QStringLiteral("--firms"));
    if (at >= 0 && at + 1 < args.size()) {
        // Text that is not a number becomes 0, which the range check refuses.
        firms = args[at + 1].toInt();
        args.remove(at, 2);
    }
    // An option it does not know is not a directory to create.
    if (args.size() != 1 || args.first().startsWith(u'-') || firms < 1 || firms > kMaxFirms) {
        err << usage;
        return 2;
    }
    const QString dir = QDir(args.first()).absolutePath() + u'/';
    QString error;
    if (!ensurePrivateDirectory(dir, &error)) {
        err << error << "\n";
        return 1;
    }
    // The program's configuration comes first because the store needs its settings key.
    const ProgramConfig config = ProgramConfig::load(ProgramConfig::defaultPath(dir));
    FirmSettingsStore store(dir, config.settingsKey.toUtf8());
    // Stops before anything is saved over a file that could not be loaded.
    if (store.LoadFirmSettings() != LoadStatus::Ok) {
        err << "The settings file in " << dir
            << " exists and cannot be used: " << store.errorString() << "\n";
        return 1;
    }
    const QStringList names = {QStringLiteral("Baxter & O'Neil CPAs"),
                               QStringLiteral("Müller & Söhne GmbH"),
                               QStringLiteral("Northwind Accounting")};
    const QStringList schedules = {QStringLiteral("Daily  03:00 AM "), QStringLiteral("NULL"),
                                   QStringLiteral("Wed  11:30 PM ")};
    for (int i = 0; i < firms; ++i) {
        // The firm's number fills the last twelve digits, padded with zeros, so each run gives the
        // same keys.
        const QString key =
            QStringLiteral("{5A0F2C1E-7B3D-4C8A-9E21-%1}").arg(i + 1, 12, 10, QLatin1Char('0'));
        // Names repeat after the third firm and then carry their number: i = 3 gives the first
        // name followed by " 4".
        FirmLogin login{key,
                        names[i % names.size()] +
                            (i >= names.size() ? QStringLiteral(" %1").arg(i + 1) : QString()),
                        QStringLiteral("/srv/ledgerwell/firm%1/").arg(i + 1),
                        QStringLiteral("admin"), ScramblePassword(QStringLiteral("secret"))};
        store.RecordFirmLogin(login);
        store.SetFirmEntry(key, schedules[i % schedules.size()], FirmSection::IDSchedule);
        // Only the first firm gets this entry, so with two or more firms the file shows both
        // cases.
        if (i == 0)
            store.SetFirmEntry(key, QStringLiteral("46005.5"), FirmSection::IDLastSynch);
    }
    if (!store.SaveFirmSettings()) {
        err << store.errorString() << "\n";
        return 1;
    }
    QTextStream(stdout) << "Wrote " << firms << " firms to " << store.settingsFilePath() << "\n";
    return 0;
}
