#include "desktop/widgetprompter.h"

#include "desktop/dupguiddialog.h"
#include "desktop/modalexec.h"

#include <QApplication>
#include <QLoggingCategory>

namespace orva::desktop {

namespace {
Q_LOGGING_CATEGORY(lcPrompter, "orva.desktop.prompter")

}  // namespace

QString messageBoxText(const QString& engineText) {
    QString text = engineText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QMessageBox::Icon iconForCaption(const QString& caption) {
    if (caption.compare(QStringLiteral("Error"), Qt::CaseInsensitive) == 0)
        return QMessageBox::Critical;
    if (caption.compare(QStringLiteral("Warning"), Qt::CaseInsensitive) == 0)
        return QMessageBox::Warning;
    if (caption.compare(QStringLiteral("Confirm"), Qt::CaseInsensitive) == 0)
        return QMessageBox::Question;
    return QMessageBox::Information;
}

WidgetPrompter::WidgetPrompter(QObject* parent) : QObject(parent) {}

QWidget* WidgetPrompter::parentWindow() const {
    return m_window && m_window->isVisible() && !m_window->isMinimized() ? m_window.data()
                                                                         : nullptr;
}

QMessageBox::StandardButton WidgetPrompter::exec(const QString& text, const QString& caption,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
    Q_EMIT messageShown(text, caption);
    // A message the product shows without a caption carries the program's name.
    QMessageBox box(iconForCaption(caption),
                    caption.isEmpty() ? QStringLiteral("Roundtime Administration") : caption,
                    messageBoxText(text), buttons, parentWindow());
    box.setDefaultButton(defaultButton);
    // Seen even when no window of the program is: an unattended run's error must not wait
    // unseen behind other programs.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, parentWindow() == nullptr);
    return execThenRefocus([&] { return static_cast<QMessageBox::StandardButton>(box.exec()); });
}

void WidgetPrompter::showMessage(const QString& text, const QString& caption) {
    exec(text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetPrompter::askYesNo(const QString& text, const QString& caption) {
    return exec(text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

bool WidgetPrompter::askOkCancel(const QString& text, const QString& caption) {
    return exec(text, caption, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

bool WidgetPrompter::askYesNoDefaultNo(const QString& text, const QString& caption) {
    return exec(text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool WidgetPrompter::confirmNewFirmId(const QString& text) {
    Q_EMIT messageShown(text, QStringLiteral("Duplicate ID"));
    TfrmDupGuid dialog(parentWindow());
    return execThenRefocus([&] { return dialog.ask(); });
}

void WidgetPrompter::setStatus(const QString& text, bool animate) {
    Q_EMIT statusChanged(text, animate);
}

void WidgetPrompter::setAnimating(bool on) {
    Q_EMIT animatingChanged(on);
}

void WidgetPrompter::transferDetail(qint64 bytes, const QString& message) {
    Q_EMIT transferDetailReceived(bytes, message);
}

void WidgetPrompter::clearTransferDetails() {
    Q_EMIT transferDetailsCleared();
}

void WidgetPrompter::setProgress(int position, int maximum) {
    Q_EMIT progressChanged(position, maximum);
}

void WidgetPrompter::processEvents() {
    QCoreApplication::processEvents();
}

void WidgetPrompter::showLog(const QString& path) {
    Q_EMIT logReady(path);
}

void WidgetPrompter::reportUnlogged(const QString& text) {
    qCCritical(lcPrompter).noquote() << text;
}

}  // namespace orva::desktop
