/*
 * Looks up a help page by context number in a table built into the program and shows it in one
 * shared browser window.
 */
#include "desktop/helpwindow.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace orva::desktop {

// Each line holds a number and a page name separated by tabs; a line without exactly two fields is
// skipped, and the first match wins.
QString helpPageFor(int context) {
    QFile file(QStringLiteral(":/help/contexts.txt"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString& line : lines) {
            const QStringList fields = line.trimmed().split(u'\t', Qt::SkipEmptyParts);
            if (fields.size() == 2 && fields[0].toInt() == context)
                return QStringLiteral("qrc:/help/") + fields[1];
        }
    }
    return QStringLiteral("qrc:/help/index.html");
}

void showHelp(int context) {
    // Closing the window deletes the browser, and the QPointer then turns null, so the next call
    // builds a new one.
    static QPointer<QTextBrowser> browser;
    if (!browser) {
        browser = new QTextBrowser;
        browser->setAttribute(Qt::WA_DeleteOnClose);
        browser->setObjectName(QStringLiteral("helpWindow"));
        browser->setWindowTitle(QStringLiteral("Roundtime Administration Help"));
        browser->setOpenExternalLinks(false);
        browser->resize(640, 520);
    }
    browser->setSource(QUrl(helpPageFor(context)));
    browser->show();
    browser->raise();
    browser->activateWindow();
}

}  // namespace orva::desktop
