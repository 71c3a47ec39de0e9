#pragma once
// A Prompter for tests: records everything shown and answers questions from a script
// (No when the script has run out), plus a clock and a sleeper that take no time.

#include "platform/prompter.h"
#include "support/fakeclock.h"

#include <QList>
#include <QStringList>

namespace orva::test {

class ScriptedPrompter : public orva::Prompter {
public:
    struct Shown {
        QString kind;  // "message", "yesno", "okcancel", "status", "log", "unlogged"
        QString text;
        QString caption;
    };

    void showMessage(const QString& text, const QString& caption) override {
        shown.append({QStringLiteral("message"), text, caption});
    }
    bool askYesNo(const QString& text, const QString& caption) override {
        shown.append({QStringLiteral("yesno"), text, caption});
        return next();
    }
    bool askOkCancel(const QString& text, const QString& caption) override {
        shown.append({QStringLiteral("okcancel"), text, caption});
        return next();
    }
    // An animated status carries "animate" where a box has its caption.
    void setStatus(const QString& text, bool animate) override {
        shown.append(
            {QStringLiteral("status"), text, animate ? QStringLiteral("animate") : QString()});
    }
    void setAnimating(bool on) override {
        shown.append(
            {QStringLiteral("animating"), on ? QStringLiteral("on") : QStringLiteral("off"), {}});
    }
    void setProgress(int position, int maximum) override { progress.append({position, maximum}); }
    void showLog(const QString& path) override { shown.append({QStringLiteral("log"), path, {}}); }
    void reportUnlogged(const QString& text) override {
        shown.append({QStringLiteral("unlogged"), text, {}});
    }

    QStringList texts(const QString& kind) const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

    QList<bool> answers;  // consumed in order
    QList<Shown> shown;
    QList<std::pair<int, int>> progress;  // position, maximum; kept apart from `shown`

private:
    bool next() { return answers.isEmpty() ? false : answers.takeFirst(); }
};

}  // namespace orva::test
