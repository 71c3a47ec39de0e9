#pragma once
// TfrmLog: the log of an interactive run, shown when the run ends. Plain text in a
// fixed-pitch font, read-only, long lines scrolled rather than wrapped; the caption names
// the file.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace orva {
class Prompter;
}

namespace orva::desktop {

class TfrmLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLog(Prompter& prompter, QWidget* parent = nullptr);

    // Loads the file and shows it modally. A file that cannot be read is reported instead
    // and no empty viewer is shown.
    void showLogFile(const QString& path);
    // Replaces the text by the file's and names it in the caption; false, with the reason
    // in `error` and the viewer left empty, when it cannot be read.
    bool loadLogFile(const QString& path, QString* error = nullptr);

    QPlainTextEdit* logText() const { return m_text; }
    QPushButton* btnOK() const { return m_btnOK; }

    void btnOKClick();

private:
    Prompter& m_prompter;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_btnOK = nullptr;
};

}  // namespace orva::desktop
