#include "sslsetup/setupwindow.h"

#include "sslsetup/companion.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace orva::sslsetup {

namespace {
constexpr int kTimerIntervalMs = 100;
// Should the window never be painted (a desktop that does not map it), the check still runs.
constexpr int kUnpaintedStartMs = 1000;
}  // namespace

TForm1::TForm1(const SslCheckInputs& inputs, const QString& helperDirectory, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_inputs(inputs),
      m_helperDirectory(helperDirectory) {
    setWindowTitle(QStringLiteral("Meridane Ledgerwell"));
    auto* label = new QLabel(QStringLiteral("Setting up SSL certificates ..."), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 16, 12, 0);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignTop);
    // The client area the window was designed with, wider only when a large font needs it.
    setFixedSize(QSize(230, 43).expandedTo(layout->sizeHint()));
    move(400, 345);

    m_Timer1.setInterval(kTimerIntervalMs);
    connect(&m_Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(kUnpaintedStartMs, this, &TForm1::activateOnce);
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Queued, so that the label reaches the screen before the check holds the event loop.
    if (!m_activated)
        QTimer::singleShot(0, this, &TForm1::activateOnce);
}

void TForm1::activateOnce() {
    if (m_activated)
        return;
    m_activated = true;
    FormActivate();
}

void TForm1::FormActivate() {
    const SslCheckResult result = runSslCheck(m_inputs);
    m_providerAdded = result.providerAdded;
    m_companion = result.companion;
    m_Timer1.start();
}

void TForm1::Timer1Timer() {
    m_Timer1.stop();
    if (m_providerAdded)
        startCompanion(m_helperDirectory, m_companion);
    QApplication::quit();
}

}  // namespace orva::sslsetup
