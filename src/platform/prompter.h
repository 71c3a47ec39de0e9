#pragma once
// Everything the engine would show or ask goes through a Prompter that the front end
// supplies: message boxes and questions, status text, progress, letting pending window
// messages run, showing the log. The desktop program answers with its windows,
// orvaadmin-cli with the terminal, tests with a script. The engine never shows anything
// itself.

#include <QString>

namespace orva {

class Prompter {
public:
    virtual ~Prompter() = default;

    // A message box with an OK button.
    virtual void showMessage(const QString& text, const QString& caption) = 0;
    // Yes/No and OK/Cancel questions; true for Yes or OK.
    virtual bool askYesNo(const QString& text, const QString& caption) = 0;
    virtual bool askOkCancel(const QString& text, const QString& caption) = 0;
    // A Yes/No question whose Yes destroys something: No is the answer a stray Enter gives.
    virtual bool askYesNoDefaultNo(const QString& text, const QString& caption) {
        return askYesNo(text, caption);
    }

    // The step the engine is in. `animate`: the step waits on something of unknown length,
    // and a window keeps its progress bar moving until the next status.
    virtual void setStatus(const QString& /*text*/, bool /*animate*/) {}
    // Stops or resumes that movement without a new status: at the end of a run, and around
    // zipping, whose own progress takes the bar.
    virtual void setAnimating(bool /*on*/) {}
    virtual void setProgress(int /*position*/, int /*maximum*/) {}
    virtual void processEvents() {}
    virtual void showLog(const QString& /*path*/) {}
    // Only with the upload-information switch: a piece of the server's answer to an upload
    // as it arrives, with its size in bytes; cleared before each upload.
    virtual void transferDetail(qint64 /*bytes*/, const QString& /*message*/) {}
    virtual void clearTransferDetails() {}
    // The duplicate identifier question: the firm's identifier must be renewed before its
    // data can be uploaded. True for Yes. The desktop answers it with a dialog of its own.
    virtual bool confirmNewFirmId(const QString& text) {
        return askYesNo(text, QStringLiteral("Duplicate ID"));
    }
    // A failure that could not be recorded anywhere else (the error log itself failed):
    // the front end keeps it in its own log.
    virtual void reportUnlogged(const QString& /*text*/) {}
};

// Shows nothing and answers every question with No: for unattended work.
class SilentPrompter : public Prompter {
public:
    void showMessage(const QString&, const QString&) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    bool askOkCancel(const QString&, const QString&) override { return false; }
};

}  // namespace orva
