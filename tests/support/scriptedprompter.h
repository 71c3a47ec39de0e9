#pragma once
// A Prompter for tests: records everything shown and answers questions from a script
// (No when the script has run out), plus a clock and a sleeper that take no time.

#include "platform/clock.h"
#include "platform/prompter.h"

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
    void setStatus(const QString& text) override {
        shown.append({QStringLiteral("status"), text, {}});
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

class ManualClock : public orva::Clock {
public:
    explicit ManualClock(QDateTime t = QDateTime(QDate(2026, 6, 15), QTime(9, 0)))
        : m_now(std::move(t)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime t) { m_now = std::move(t); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

// Waits no time; the clock it is given moves on by the time asked for.
class InstantSleeper : public orva::Sleeper {
public:
    explicit InstantSleeper(ManualClock* clock = nullptr) : m_clock(clock) {}
    void sleepMs(int ms) override {
        total += ms;
        ++calls;
        if (m_clock)
            m_clock->advanceMs(ms);
    }
    qint64 total = 0;
    int calls = 0;

private:
    ManualClock* m_clock;
};

}  // namespace orva::test
