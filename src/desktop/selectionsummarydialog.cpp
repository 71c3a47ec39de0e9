/*
 * Shows one number in a small modal dialog with an OK button. The constructor builds the widgets
 * once, and Qt's parent links own them; showCount then swaps the number and runs the dialog, so
 * one instance serves repeated use.
 */
#include "desktop/selectionsummarydialog.h"

#include "desktop/modalexec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::desktop {

TfrmSelectionSummary::TfrmSelectionSummary(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmSelectionSummary"));
    setWindowTitle(QStringLiteral("Selection Summary"));

    auto* caption = new QLabel(QStringLiteral("Total number of projects selected:"), this);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblProjectCount"));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves room for seven digits, measured in the label's font before bold is applied, so the
    // row keeps its width for short counts.
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);

    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(m_count, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmSelectionSummary::showCount(int projects) {
    m_count->setText(QString::number(projects));
    // exec() blocks until the dialog closes, so the text has to be set first.
    execThenRefocus([this] { return exec(); });
}

}  // namespace orva::desktop
