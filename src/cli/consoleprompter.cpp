/*
 * Writes messages, questions, status lines and a progress bar to one text stream, and settles
 * questions from a preset answer or the terminal. setProgress leaves its line open and sets
 * m_progressShown; the other output methods start with endProgressLine, so their text begins on a
 * fresh line, and flush when done. Message texts go through plain first, which evens out their
 * line breaks.
 */
#include "cli/consoleprompter.h"

#include "cli/userterms.h"
#include "platform/journalline.h"
#include "platform/terminal.h"

#include <algorithm>

namespace orva::cli {

ConsolePrompter::ConsolePrompter(QTextStream& err, Answers answers, bool interactive,
                                 bool drawProgress)
    : m_err(err), m_answers(answers), m_interactive(interactive), m_drawProgress(drawProgress) {}

QString ConsolePrompter::plain(QString text) {
    // The order of the replacements matters. With "\r\n" handled first, "a\r\n\r\nb" becomes
    // "a\n\nb"; if "\n\r" went first, its middle pair would be taken and three breaks would come
    // out. A single "\r" is left for the last step.
    text = inUserTerms(text);
    // Message texts carry the line breaks of message boxes ("\r", "\n\r").
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void ConsolePrompter::endProgressLine() {
    // Clearing the flag keeps a second message from adding a blank line. There is no flush here,
    // as the callers flush after their own text.
    if (m_progressShown) {
        m_err << "\n";
        m_progressShown = false;
    }
}

void ConsolePrompter::showMessage(const QString& text, const QString& caption) {
    endProgressLine();
    m_err << journalText(
                 priorityOfCaption(caption),
                 (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) + plain(text))
          << "\n";
    m_err.flush();
}

bool ConsolePrompter::ask(const QString& text, const QString& caption, const QString& yes,
                          const QString& no) {
    endProgressLine();
    if (!m_preface.isEmpty())
        m_err << m_preface << "\n";
    m_err << (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) << plain(text);
    // With Answers::Ask but no terminal the answer is no. The chosen word is still printed in
    // brackets, so the output shows how the question was settled.
    if (m_answers != Answers::Ask || !m_interactive) {
        const bool answer = m_answers == Answers::Yes;
        m_err << " [" << (answer ? yes : no) << "]\n";
        m_err.flush();
        return answer;
    }
    for (;;) {
        m_err << " (" << yes << "/" << no << ") ";
        m_err.flush();
        const QString reply = readTerminalLine().toLower();
        // The first letter decides, in either case: "N" or "nope" is no, and so is an empty reply.
        // For askOkCancel the letters are "o" and "c", so "y" matches neither and the choices are
        // printed again.
        if (reply.isEmpty() || reply.startsWith(no.left(1).toLower()))
            return false;
        if (reply.startsWith(yes.left(1).toLower()))
            return true;
    }
}

bool ConsolePrompter::askYesNo(const QString& text, const QString& caption) {
    return ask(text, caption, QStringLiteral("yes"), QStringLiteral("no"));
}

bool ConsolePrompter::askOkCancel(const QString& text, const QString& caption) {
    return ask(text, caption, QStringLiteral("ok"), QStringLiteral("cancel"));
}

void ConsolePrompter::transferDetail(qint64 bytes, const QString& message) {
    endProgressLine();
    m_err << journalText(LinePriority::Info, QStringLiteral("Bytes transferred: %1\n").arg(bytes) +
                                                 plain(message).trimmed())
          << "\n";
    m_err.flush();
}

void ConsolePrompter::setStatus(const QString& text, bool /*animate*/) {
    if (text.isEmpty() || m_quiet)
        return;
    endProgressLine();
    m_err << journalText(LinePriority::Info, plain(text)) << "\n";
    m_err.flush();
}

void ConsolePrompter::setProgress(int position, int maximum) {
    // A maximum of zero or less must stop here, because it is the divisor below.
    if (!m_drawProgress || m_quiet || maximum <= 0)
        return;
    constexpr int kWidth = 40;
    // Position 25 of 100 gives 25 * 40 / 100 = 10 marks. The clamp keeps both QString lengths from
    // going negative: 120 of 100 would give 48 marks and is cut to 40.
    const int filled = std::clamp(position * kWidth / maximum, 0, kWidth);
    // The carriage return redraws the bar over the previous one, so no newline may be written
    // here.
    m_err << "\r[" << QString(filled, u'#') << QString(kWidth - filled, u' ') << "] " << position
          << "/" << maximum;
    m_err.flush();
    m_progressShown = true;
}

void ConsolePrompter::showLog(const QString& path) {
    endProgressLine();
    m_err << journalText(LinePriority::Info, QStringLiteral("Log: ") + path) << "\n";
    m_err.flush();
}

void ConsolePrompter::reportUnlogged(const QString& text) {
    endProgressLine();
    m_err << journalText(LinePriority::Warning, QStringLiteral("Warning! ") + plain(text)) << "\n";
    m_err.flush();
}

}  // namespace orva::cli
