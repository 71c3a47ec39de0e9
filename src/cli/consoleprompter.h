#pragma once
// The Prompter of orvaadmin-cli: messages go to standard error, questions are answered on
// the terminal or by --yes/--no (No when there is neither), progress is a bar on a terminal.

#include "platform/prompter.h"

#include <QTextStream>

namespace orva::cli {

class ConsolePrompter : public orva::Prompter {
public:
    enum class Answers { Ask, Yes, No };
    ConsolePrompter(QTextStream& err, Answers answers, bool interactive, bool drawProgress);

    void showMessage(const QString& text, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    bool askOkCancel(const QString& text, const QString& caption) override;
    void setStatus(const QString& text, bool animate) override;
    void transferDetail(qint64 bytes, const QString& message) override;
    void setProgress(int position, int maximum) override;
    void showLog(const QString& path) override;
    void reportUnlogged(const QString& text) override;

    // Lines printed above every question, to say what it is about.
    void setQuestionPreface(const QString& text) { m_preface = text; }
    // -q: no status lines or progress; messages, transfer details and questions stay.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    // A message box text for a terminal: in the user's terms (inUserTerms), its line breaks
    // ("\r", "\n\r", "\r\n") as "\n", so a lone carriage return cannot send the cursor back
    // over the line.
    static QString plain(QString text);

private:
    bool ask(const QString& text, const QString& caption, const QString& yes, const QString& no);
    void endProgressLine();

    QTextStream& m_err;
    Answers m_answers;
    bool m_interactive;
    bool m_drawProgress;
    bool m_progressShown = false;
    QString m_preface;
    bool m_quiet = false;
};

}  // namespace orva::cli
