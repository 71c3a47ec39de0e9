#pragma once
// The desktop program's answer to everything the engine shows or asks: message boxes with
// the engine's captions, questions with Yes or OK as the default, and status, progress and
// log for whichever window follows the run. A box needs no visible window of the program:
// an unattended run's error still appears while the program sits in the notification area.

#include "platform/prompter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace orva::desktop {

// The engine writes line breaks as "\r" or "\r\n"; a message box wants "\n".
QString messageBoxText(const QString& engineText);
// The icon a box with this caption carries ("Error", "Warning", "Confirm", ...).
QMessageBox::Icon iconForCaption(const QString& caption);

class WidgetPrompter : public QObject, public Prompter {
    Q_OBJECT
public:
    explicit WidgetPrompter(QObject* parent = nullptr);

    // The window boxes are centred on while it is visible; none: the screen's centre.
    void setWindow(QWidget* window) { m_window = window; }
    QWidget* window() const { return m_window; }

    void showMessage(const QString& text, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    bool askOkCancel(const QString& text, const QString& caption) override;
    bool askYesNoDefaultNo(const QString& text, const QString& caption) override;
    // TfrmDupGuid rather than a message box.
    bool confirmNewFirmId(const QString& text) override;
    void setStatus(const QString& text, bool animate) override;
    void setAnimating(bool on) override;
    void transferDetail(qint64 bytes, const QString& message) override;
    void clearTransferDetails() override;
    void setProgress(int position, int maximum) override;
    void processEvents() override;
    void showLog(const QString& path) override;
    void reportUnlogged(const QString& text) override;

Q_SIGNALS:
    // Emitted before a box is shown (the tray icon and the tests follow them).
    void messageShown(const QString& text, const QString& caption);
    void statusChanged(const QString& text, bool animate);
    void animatingChanged(bool on);
    void transferDetailReceived(qint64 bytes, const QString& message);
    void transferDetailsCleared();
    void progressChanged(int position, int maximum);
    void logReady(const QString& path);

private:
    QMessageBox::StandardButton exec(const QString& text, const QString& caption,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton);
    QWidget* parentWindow() const;

    QPointer<QWidget> m_window;
};

}  // namespace orva::desktop
