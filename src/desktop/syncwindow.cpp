#include "desktop/syncwindow.h"

#include "platform/prompter.h"
#include "settings/firmsettings.h"
#include "sync/zelktabs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::desktop {

SyncWindowResult showSynchronisationWindow(sync::TdmlZelkTabs& module, FirmSettingsStore& store,
                                           const sync::LoginState& state, QWidget* parent) {
    QDialog window(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window.setObjectName(QStringLiteral("frmSynchro"));
    window.setWindowTitle(QStringLiteral("Roundtime Administration"));

    auto* firm = new QLabel(&window);
    firm->setObjectName(QStringLiteral("lblFirm"));
    // Plain text: "&" in a firm's name is shown as it is.
    firm->setText(state.firmName);
    QFont bold = firm->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    firm->setFont(bold);
    firm->setTextFormat(Qt::PlainText);

    auto* details = new QLabel(&window);
    details->setTextFormat(Qt::PlainText);
    details->setText(QStringLiteral("Data directory: %1\nLogged in as: %2")
                         .arg(state.dataDirectory, state.loginName));

    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    QPushButton* exitButton =
        buttons->addButton(QStringLiteral("E&xit"), QDialogButtonBox::RejectRole);
    exitButton->setObjectName(QStringLiteral("btnExit"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);

    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(firm);
    layout->addWidget(details);
    layout->addStretch();
    layout->addWidget(buttons);
    window.resize(480, 200);

    const bool accepted = window.exec() == QDialog::Accepted;
    if (accepted && !store.SaveFirmSettings())
        module.prompter().showMessage(
            QStringLiteral("The settings could not be saved: ") + store.errorString(),
            QStringLiteral("Error"));
    return accepted ? SyncWindowResult::Ok : SyncWindowResult::Exit;
}

}  // namespace orva::desktop
