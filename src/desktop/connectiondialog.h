#pragma once
// TfrmConnectionSettings: the web proxy and the firewall in front of it. Apply stores the
// values in connect.ini and hands them to every later transfer of this program; Clear goes
// back to a direct connection. A change of the firewall type reaches the transfers at once,
// even when the dialog is then cancelled.

#include "settings/connectsettings.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orva {
class Prompter;
}

namespace orva::desktop {

class TfrmConnectionSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1400;

    // `applied` reads and `apply` replaces the settings the transfers use.
    TfrmConnectionSettings(ConnectSettingsStore& store, Prompter& prompter,
                           std::function<ProxySettings()> applied,
                           std::function<void(const ProxySettings&)> apply,
                           QWidget* parent = nullptr);

    bool changed() const { return m_changed; }

    void btnApplyClick();
    void btnCancelClick();
    void btnClearClick();

    QLineEdit* edtProxyServer() const { return m_proxyServer; }
    QSpinBox* sedProxyPort() const { return m_proxyPort; }
    QLineEdit* edtProxyUser() const { return m_proxyUser; }
    QLineEdit* edtProxyPassword() const { return m_proxyPassword; }
    QComboBox* cmbFirewallType() const { return m_firewallType; }
    QLineEdit* edtFirewallHost() const { return m_firewallHost; }
    QSpinBox* sedFirewallPort() const { return m_firewallPort; }
    QLineEdit* edtFirewallUser() const { return m_firewallUser; }
    QLineEdit* edtFirewallPassword() const { return m_firewallPassword; }
    QLineEdit* edtFirewallData() const { return m_firewallData; }
    QPushButton* btnApply() const { return m_btnApply; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QPushButton* btnClear() const { return m_btnClear; }

Q_SIGNALS:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Escape and the window's close button count as Cancel.
    void reject() override;

private:
    void FormShow();
    void showFields(const ProxySettings& values);
    ProxySettings fields() const;
    void ValueChangedEvent();
    void firewallTypeChanged(int type);
    void ApplyConnectionSettings(const ProxySettings& values);

    ConnectSettingsStore& m_store;
    Prompter& m_prompter;
    std::function<ProxySettings()> m_applied;
    std::function<void(const ProxySettings&)> m_apply;
    // The values the fields keep between showings unless connect.ini holds others.
    ProxySettings m_values;
    bool m_changed = false;
    bool m_filling = false;

    QLineEdit* m_proxyServer = nullptr;
    QSpinBox* m_proxyPort = nullptr;
    QLineEdit* m_proxyUser = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
    QComboBox* m_firewallType = nullptr;
    QLineEdit* m_firewallHost = nullptr;
    QSpinBox* m_firewallPort = nullptr;
    QLineEdit* m_firewallUser = nullptr;
    QLineEdit* m_firewallPassword = nullptr;
    QLineEdit* m_firewallData = nullptr;
    QPushButton* m_btnApply = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnClear = nullptr;
};

}  // namespace orva::desktop
