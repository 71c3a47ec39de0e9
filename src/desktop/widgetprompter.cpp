#include "desktop/widgetprompter.h"

#include "desktop/dupguiddialog.h"
#include "desktop/modalexec.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>

#include <algorithm>

namespace orva::desktop {

namespace {
Q_LOGGING_CATEGORY(lcPrompter, "orva.desktop.prompter")

// Longer lines are wrapped by the box, which then stays within the screen.
constexpr int kLongestUnwrappedLine = 100;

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
    // The engine breaks its lines itself; wrapping them again at the box's width would leave
    // a lone word on a line of its own.
    const QStringList lines = box.text().split(u'\n');
    const bool shortLines = std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.size() <= kLongestUnwrappedLine;
    });
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (label && grid && shortLines) {
        // The box wraps whatever is wider than about 500 pixels; a spacer as wide as the
        // longest line (and the icon before it) keeps the text as the engine broke it.
        int longest = 0;
        for (const QString& line : lines)
            longest = std::max(longest, label->fontMetrics().horizontalAdvance(line));
        const int iconColumn = box.iconPixmap().width() + 2 * grid->horizontalSpacing() + 24;
        grid->addItem(
            new QSpacerItem(longest + iconColumn, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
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
