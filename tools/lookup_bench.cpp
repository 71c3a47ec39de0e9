// lookup-bench DATADIR [PREFIX...]: opens the employee and client lookups of the selection
// page on the firm in DATADIR (made by ledgerwell-sample, `--size large` for 200,000
// clients) and prints the time to the first page, to a page at the end, and to each prefix
// search (default: the first row's ID, one from the middle, one past the end), then, in an
// offscreen window, the time to open the drop-down list at the middle row's ID (model,
// list and first paint), to jump there by typing its first letters, and to go to the end,
// with the pages read and the peak memory of the process. The lookups read a page at a
// time, so none of these should grow with the number of rows. A benchmark, not a test.

#include "datalayer/connection.h"
#include "desktop/lookupcombo.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"
#include "ui/lookupmodel.h"
#include "ui/lookupsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTextStream>

#include <functional>

using namespace orva;

namespace {

double millis(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

void press(QWidget* widget, int key, const QString& text = {},
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

// Everything a person waits for: the events handled and the list painted.
void settle(QTableView* view) {
    QApplication::processEvents();
    view->viewport()->repaint();
}

void timeDropDown(lw::TmdnConnection& conn, ui::LookupSource::Kind kind, const QString& name,
                  const QString& id, QTextStream& out) {
    ui::LookupSource source(conn, kind);
    QWidget window;
    auto* combo = new desktop::LookupCombo(QStringLiteral("field"), &window);
    window.show();
    QApplication::processEvents();
    combo->lineEdit()->setText(id);

    std::unique_ptr<ui::LookupModel> model;
    const double open = millis([&] {
        model = std::make_unique<ui::LookupModel>(source);
        combo->setModel(model.get());
        combo->showPopup();
        settle(combo->popupView());
    });
    QTableView* view = combo->popupView();
    const int at = view->currentIndex().row();
    press(view, Qt::Key_Home, {}, Qt::ControlModifier);
    settle(view);
    const QString typed = id.left(3);
    const double jump = millis([&] {
        for (const QChar c : typed) press(view, c.toUpper().unicode(), c);
        settle(view);
    });
    const double end = millis([&] {
        press(view, Qt::Key_End, {}, Qt::ControlModifier);
        settle(view);
    });
    out << QStringLiteral(
               "%1 drop-down at %2 (row %3) %4 ms  typing \"%5\" %6 ms  to the end "
               "%7 ms  pages read %8  %9\n")
               .arg(name, -6)
               .arg(u'"' + id + u'"')
               .arg(at)
               .arg(open, 0, 'f', 2)
               .arg(typed)
               .arg(jump, 0, 'f', 2)
               .arg(end, 0, 'f', 2)
               .arg(source.pagesHeld())
               .arg(model->errorText());
    combo->hidePopup();
    combo->setModel(nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The drop-down list is timed offscreen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr), out(stdout);
    if (args.isEmpty()) {
        err << "Usage: lookup-bench DATADIR [PREFIX...]\n";
        return 2;
    }
    const ProgramConfig config;
    try {
        lw::TmdnConnection conn;
        conn.setConnectPath(args[0]);
        conn.setUsername(QStringLiteral("LedgerwellUtils"));
        conn.setPassword(config.dictionaryUserPassword);
        conn.connect();

        for (const auto kind :
             {ui::LookupSource::Kind::Employees, ui::LookupSource::Kind::Clients}) {
            ui::LookupSource source(conn, kind);
            const QString name = kind == ui::LookupSource::Kind::Employees
                                     ? QStringLiteral("staff")
                                     : QStringLiteral("client");
            int rows = 0;
            const double firstPage = millis([&] {
                rows = source.rowCount();
                source.row(0);
            });
            const double lastPage = millis([&] { source.row(rows - 1); });
            out << QStringLiteral("%1 rows %2  first page %3 ms  last page %4 ms\n")
                       .arg(name, -6)
                       .arg(rows, 7)
                       .arg(firstPage, 0, 'f', 2)
                       .arg(lastPage, 0, 'f', 2);

            QStringList prefixes = args.mid(1);
            if (prefixes.isEmpty())
                prefixes << source.resultAt(0).left(3) << source.resultAt(rows / 2)
                         << QStringLiteral("~");
            for (const QString& prefix : prefixes) {
                // As when the lookup has just opened: the count is known, no page is held.
                source.reset();
                source.rowCount();
                std::optional<int> found;
                const double ms = millis([&] { found = source.findPrefix(prefix); });
                out << QStringLiteral("%1 prefix %2 -> row %3  %4 ms\n")
                           .arg(name, -6)
                           .arg(u'"' + prefix + u'"', -14)
                           .arg(found ? QString::number(*found) : QStringLiteral("none"), 7)
                           .arg(ms, 0, 'f', 2);
            }
            timeDropDown(conn, kind, name, source.resultAt(rows / 2), out);
        }
        out << QStringLiteral("peak memory %1 MiB\n").arg(peakResidentKb() / 1024.0, 0, 'f', 1);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
