// dialog-gallery NAME: shows one dialog of the desktop program with sample content as a
// top-level window, for looking at it and for pictures of it (under Xvfb, say). Prints how
// it was answered when it closes. Without a known NAME it lists the names.

#include "desktop/planneddatedialog.h"
#include "desktop/widgetprompter.h"
#include "platform/clock.h"
#include "settings/datetext.h"
#include "sync/syncrun.h"

#include <QApplication>
#include <QTextStream>

using namespace orva;

namespace {

QString dateText(const QDate& date) {
    return date.isValid() ? formatDate(date) : QStringLiteral("none");
}

int plannedDate(Prompter& prompter, bool offerAcceptAll) {
    const QDate today = SystemClock::instance().now().date();
    lw::PlannedDateConfirmation c;
    c.clientId = QStringLiteral("SMITH01");
    c.engagement = QStringLiteral("2025");
    c.project = QStringLiteral("AUDIT25");
    c.clientName = QStringLiteral("Smith & Jones Holdings Pty Ltd");
    c.templateName = QStringLiteral("Annual audit & tax return");
    c.start = today.addDays(14);
    c.finish = today.addMonths(3);
    c.offerAcceptAll = offerAcceptAll;
    desktop::DialogPlannedDateConfirmer confirmer(prompter, SystemClock::instance());
    const bool yes = confirmer.confirmPlannedDates(c);
    QTextStream(stdout) << (yes ? "Yes" : "No") << " start " << dateText(c.start) << " finish "
                        << dateText(c.finish) << " accept all " << (c.acceptAll ? "yes" : "no")
                        << "\n";
    return 0;
}

int duplicateId(Prompter& prompter) {
    // The desktop's prompter answers this question with its own dialog.
    const bool yes = prompter.confirmNewFirmId(sync::duplicateIdQuestion());
    QTextStream(stdout) << (yes ? "Yes" : "No") << "\n";
    return 0;
}

struct Exhibit {
    const char* name;
    const char* what;
    int (*show)(Prompter& prompter);
};

const Exhibit kExhibits[] = {
    {"planned-date", "the planned date confirmation",
     [](Prompter& p) { return plannedDate(p, false); }},
    {"planned-date-all", "the same with \"Accept all project planned dates\"",
     [](Prompter& p) { return plannedDate(p, true); }},
    {"duplicate-id", "the question before the firm's identifier is renewed", duplicateId},
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Titles and dates as the program shows them.
    QApplication::setApplicationDisplayName(QStringLiteral("Roundtime Administration"));
    forceProgramDateFormat();

    const QStringList args = QApplication::arguments().mid(1);
    for (const Exhibit& exhibit : kExhibits) {
        if (args.size() == 1 && args[0] == QLatin1String(exhibit.name)) {
            desktop::WidgetPrompter prompter;
            return exhibit.show(prompter);
        }
    }
    QTextStream err(stderr);
    err << "Usage: dialog-gallery NAME\n";
    for (const Exhibit& exhibit : kExhibits)
        err << "  " << exhibit.name << "  " << exhibit.what << "\n";
    return 2;
}
