/*
 * Builds a fixed-size modal question with a read-only text and two buttons, and turns the answer
 * into a bool. The wording comes from the sync code. Yes accepts the dialog and No rejects it, and
 * ask() compares the result of exec() with Accepted.
 */
#include "desktop/dupguiddialog.h"

#include "sync/syncrun.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {
constexpr int kWidth = 491;
constexpr int kHeight = 355;
}  // namespace

TfrmDupGuid::TfrmDupGuid(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmDupGuid"));
    setWindowTitle(QStringLiteral("Duplicate ID"));
    setFixedSize(kWidth, kHeight);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("questionText"));
    m_text->setReadOnly(true);
    // Without focus the text takes no key presses, so the keyboard stays with the two buttons.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setPlainText(sync::duplicateIdQuestion());
    // Greyed like the dialog's face: something to read, not to edit.
    QPalette grey = m_text->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    m_text->setPalette(grey);

    m_btnYes = new QPushButton(QStringLiteral("&Yes"), this);
    m_btnYes->setObjectName(QStringLiteral("btnYes"));
    m_btnYes->setDefault(true);
    m_btnNo = new QPushButton(QStringLiteral("&No"), this);
    m_btnNo->setObjectName(QStringLiteral("btnNo"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnYes);
    buttons->addWidget(m_btnNo);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);

    connect(m_btnYes, &QPushButton::clicked, this, &QDialog::accept);
    // Escape and the close button end in reject() too, through QDialog itself, so they count as
    // No.
    connect(m_btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmDupGuid::ask() {
    return exec() == QDialog::Accepted;
}

void TfrmDupGuid::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance on restoring a minimised
    // window. Skipping it leaves the focus where the user had put it.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDupGuid::FormShow() {
    m_btnYes->setFocus();
}

}  // namespace orva::desktop
