/*
 * Rewords two engine messages for the command line. inUserTerms handles the failed login, whose
 * text may carry a connection error behind it, and passes that rest, or else the whole text,
 * through unreadableDatabase.
 */
#include "cli/userterms.h"

#include <QDir>
#include <QRegularExpression>

namespace orva::cli {

namespace {

QString unreadableDatabase(const QString& text) {
    static const QRegularExpression connecting(
        QStringLiteral("An unexpected error occurred while connecting to (.*)\\. The Advantage "
                       "Server returned the following error (.*)"),
        QRegularExpression::DotMatchesEverythingOption);
    // Without a match the text goes back untouched, so any message may be passed in.
    const QRegularExpressionMatch m = connecting.match(text);
    if (!m.hasMatch())
        return text;
    // Both values are filled in by one arg() call, so a %2 inside the path is not replaced.
    return QStringLiteral(
               "The database %1 could not be opened: %2\nCheck that it is the firm's Ledgerwell "
               "database and that this user may read and write it, then try again.")
        .arg(QDir::toNativeSeparators(m.captured(1)), m.captured(2).trimmed());
}

}  // namespace

QString inUserTerms(const QString& text) {
    static const QString library = QStringLiteral("Cannot login now, GetLibraryInfo failed.");
    if (text.startsWith(library)) {
        QString reason = text.mid(library.size());
        while (reason.startsWith(u'\r') || reason.startsWith(u'\n')) reason.remove(0, 1);
        return QStringLiteral("Cannot log in now: the firm's database could not be read.\n") +
               unreadableDatabase(reason);
    }
    return unreadableDatabase(text);
}

}  // namespace orva::cli
