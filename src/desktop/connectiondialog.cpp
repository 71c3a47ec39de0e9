/*
 * Builds the connection settings dialog and moves one ProxySettings value between connect.ini, the
 * input fields and the running transfers. Showing the dialog loads the store into m_values and
 * from there into the fields; Apply goes the other way, from the fields through m_values to the
 * store and then to the transfers. m_changed records edits so that Cancel knows whether to ask,
 * and m_filling keeps the program's own writes to the fields from counting as edits. Picking a
 * firewall type is the one edit that reaches the transfers before Apply.
 */
#include "desktop/connectiondialog.h"

#include "platform/prompter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {

// The parent owns the returned edit, so nothing here deletes it. With `secret` the typed text is
// masked on screen only; text() still returns it in clear.
QLineEdit* field(const char* name, QWidget* parent, bool secret = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Room for a host name or a header line without scrolling.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 34);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QSpinBox* portField(const char* name, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The spin box clamps what it is given: a stored port above kMaxStoredPort shows as
    // kMaxStoredPort, and that is also what fields() reads back.
    spin->setRange(0, kMaxStoredPort);
    spin->setSingleStep(1);
    spin->setValue(80);
    return spin;
}

}  // namespace

// The store and the prompter are kept as references and must outlive the dialog. Both callbacks
// are called without a test for being empty, so each must hold a function.
TfrmConnectionSettings::TfrmConnectionSettings(ConnectSettingsStore& store, Prompter& prompter,
                                               std::function<ProxySettings()> applied,
                                               std::function<void(const ProxySettings&)> apply,
                                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_store(store),
      m_prompter(prompter),
      m_applied(std::move(applied)),
      m_apply(std::move(apply)) {
    setObjectName(QStringLiteral("frmConnectionSettings"));
    setWindowTitle(QStringLiteral("Connection Settings"));
    setProperty("helpContext", kHelpContext);

    auto* proxy = new QGroupBox(QStringLiteral("Proxy"), this);
    proxy->setObjectName(QStringLiteral("gbxProxy"));
    m_proxyServer = field("edtProxyServer", proxy);
    m_proxyPort = portField("sedProxyPort", proxy);
    m_proxyUser = field("edtProxyUser", proxy);
    m_proxyPassword = field("edtProxyPassword", proxy, true);
    auto* proxyForm = new QFormLayout(proxy);
    proxyForm->addRow(QStringLiteral("Server"), m_proxyServer);
    proxyForm->addRow(QStringLiteral("Port"), m_proxyPort);
    proxyForm->addRow(QStringLiteral("User"), m_proxyUser);
    proxyForm->addRow(QStringLiteral("Password"), m_proxyPassword);

    auto* firewall = new QGroupBox(QStringLiteral("Firewall"), this);
    firewall->setObjectName(QStringLiteral("gbxFirewall"));
    m_firewallType = new QComboBox(firewall);
    m_firewallType->setObjectName(QStringLiteral("cmbFirewallType"));
    // The positions are the stored Type.
    m_firewallType->addItems({QStringLiteral("None"), QStringLiteral("Socks4"),
                              QStringLiteral("Socks5"), QStringLiteral("Tunnel")});
    m_firewallHost = field("edtFirewallHost", firewall);
    m_firewallPort = portField("sedFirewallPort", firewall);
    m_firewallUser = field("edtFirewallUser", firewall);
    m_firewallPassword = field("edtFirewallPassword", firewall, true);
    m_firewallData = field("edtFirewallData", firewall);
    m_firewallData->setToolTip(QStringLiteral("Used to send custom headers to tunneling proxies"));
    auto* firewallForm = new QFormLayout(firewall);
    firewallForm->addRow(QStringLiteral("Type"), m_firewallType);
    firewallForm->addRow(QStringLiteral("Host"), m_firewallHost);
    firewallForm->addRow(QStringLiteral("Port"), m_firewallPort);
    firewallForm->addRow(QStringLiteral("User"), m_firewallUser);
    firewallForm->addRow(QStringLiteral("Password"), m_firewallPassword);
    firewallForm->addRow(QStringLiteral("Data"), m_firewallData);

    m_btnApply = new QPushButton(QStringLiteral("Apply"), this);
    m_btnApply->setObjectName(QStringLiteral("btnApply"));
    // The default button makes Enter in a field act as Apply.
    m_btnApply->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnClear = new QPushButton(QStringLiteral("Clear"), this);
    m_btnClear->setObjectName(QStringLiteral("btnClear"));
    m_btnClear->setToolTip(QStringLiteral("Clear all settings and restore defaults"));
    connect(m_btnApply, &QPushButton::clicked, this, &TfrmConnectionSettings::btnApplyClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmConnectionSettings::btnCancelClick);
    connect(m_btnClear, &QPushButton::clicked, this, &TfrmConnectionSettings::btnClearClick);

    // The signals are connected before the first showFields call below, so that call already
    // relies on m_filling to leave m_changed false.
    for (QLineEdit* edit : {m_proxyServer, m_proxyUser, m_proxyPassword, m_firewallHost,
                            m_firewallUser, m_firewallPassword, m_firewallData})
        connect(edit, &QLineEdit::textChanged, this, &TfrmConnectionSettings::ValueChangedEvent);
    for (QSpinBox* spin : {m_proxyPort, m_firewallPort})
        connect(spin, &QSpinBox::valueChanged, this, &TfrmConnectionSettings::ValueChangedEvent);
    connect(m_firewallType, &QComboBox::currentIndexChanged, this,
            &TfrmConnectionSettings::firewallTypeChanged);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnApply);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnClear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(proxy);
    layout->addWidget(firewall);
    layout->addLayout(buttons);
    // Ties the window to its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    showFields(m_values);
}

void TfrmConnectionSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Reloading then would overwrite what the user has typed so far.
    if (!event->spontaneous())
        FormShow();
}

void TfrmConnectionSettings::FormShow() {
    // Without connect.ini the fields keep what they last showed.
    if (!m_store.load(&m_values))
        m_prompter.showMessage(m_store.errorString(), QStringLiteral("Warning"));
    showFields(m_values);
    m_changed = false;
}

// Each setter below can fire a change signal. While m_filling is set, ValueChangedEvent ignores
// them and firewallTypeChanged neither pushes a type to the transfers nor replaces the stored port
// with the usual one.
void TfrmConnectionSettings::showFields(const ProxySettings& values) {
    m_filling = true;
    m_proxyServer->setText(values.host);
    m_proxyPort->setValue(values.port);
    m_proxyUser->setText(values.user);
    m_proxyPassword->setText(values.password);
    // A stored type outside the list selects nothing.
    m_firewallType->setCurrentIndex(isFirewallType(values.firewallType) ? values.firewallType : -1);
    m_firewallHost->setText(values.firewallHost);
    m_firewallPort->setValue(values.firewallPort);
    m_firewallUser->setText(values.firewallUser);
    m_firewallPassword->setText(values.firewallPassword);
    m_firewallData->setText(values.firewallData);
    m_filling = false;
}

// Reads the fields as they stand, with no trimming or checking. The firewall type is -1 when
// nothing is selected in the list.
ProxySettings TfrmConnectionSettings::fields() const {
    ProxySettings values;
    values.host = m_proxyServer->text();
    values.port = m_proxyPort->value();
    values.user = m_proxyUser->text();
    values.password = m_proxyPassword->text();
    values.firewallType = m_firewallType->currentIndex();
    values.firewallHost = m_firewallHost->text();
    values.firewallPort = m_firewallPort->value();
    values.firewallUser = m_firewallUser->text();
    values.firewallPassword = m_firewallPassword->text();
    values.firewallData = m_firewallData->text();
    return values;
}

// Notes that an edit took place, not that the values differ: typing a letter and deleting it again
// still makes Cancel ask.
void TfrmConnectionSettings::ValueChangedEvent() {
    if (!m_filling)
        m_changed = true;
}

// Runs for the user's choice in the list; filling the fields and an emptied selection (-1) are
// turned away first.
void TfrmConnectionSettings::firewallTypeChanged(int type) {
    if (m_filling || !isFirewallType(type))
        return;
    m_changed = true;
    // The transfers take the new type at once, and the port field offers the port such a
    // firewall usually listens on.
    ProxySettings now = m_applied();
    now.firewallType = type;
    now.firewallPort = usualFirewallPort(type);
    m_apply(now);
    // Reads the port back through m_applied, so the field shows what the transfers now hold. This
    // needs `applied` to reflect the preceding `apply` call.
    m_firewallPort->setValue(m_applied().firewallPort);
}

// With nothing selected, the type arrives as -1. If the transfers use type 1 at that moment, they
// keep 1 while the other values are replaced by the new ones.
void TfrmConnectionSettings::ApplyConnectionSettings(const ProxySettings& values) {
    ProxySettings next = values;
    // A type that is none of the four leaves the transfers' type as it is.
    if (!isFirewallType(next.firewallType))
        next.firewallType = m_applied().firewallType;
    m_apply(next);
}

void TfrmConnectionSettings::btnApplyClick() {
    // Keeping the values in m_values lets the next showing offer them again even if connect.ini
    // cannot be loaded.
    m_values = fields();
    // A failed save is reported but does not end the method: the transfers still get the values,
    // and the dialog closes.
    if (!m_store.save(m_values))
        m_prompter.showMessage(
            QStringLiteral("The connection settings could not be saved: ") + m_store.errorString(),
            QStringLiteral("Error"));
    ApplyConnectionSettings(m_values);
    m_prompter.showMessage(QStringLiteral("Settings applied"), QString());
    m_changed = false;
    accept();
}

void TfrmConnectionSettings::btnCancelClick() {
    // The question appears only after an edit. Answering no returns early, which leaves the dialog
    // open with the edits and m_changed intact.
    if (m_changed &&
        !m_prompter.askYesNo(
            QStringLiteral("Changes have been made, are you sure you wish to abandon them?"),
            QStringLiteral("Confirm")))
        return;
    m_changed = false;
    // Names the base class on purpose: the reject() of this class calls back into this method, so
    // an unqualified call would recurse without end.
    QDialog::reject();
}

void TfrmConnectionSettings::btnClearClick() {
    if (!m_prompter.askYesNo(QStringLiteral("Are you sure you wish to restore all connection "
                                            "values to their default settings?"),
                             QStringLiteral("Confirm")))
        return;
    if (!m_store.reset(&m_values))
        m_prompter.showMessage(
            QStringLiteral("The connection settings could not be erased: ") + m_store.errorString(),
            QStringLiteral("Error"));
    // Set here whatever reset() left in m_values, so the fields and the transfers get the defaults
    // even when erasing the stored settings failed.
    m_values = ProxySettings();
    showFields(m_values);
    m_changed = false;
    // Goes straight to m_apply instead of ApplyConnectionSettings, so the default firewall type
    // replaces the current one with no fallback to it.
    m_apply(m_values);
    m_prompter.showMessage(QStringLiteral("Custom settings have been cleared."), QString());
    accept();
}

// Sends these ways of closing through the same question as the button. If the user declines, the
// dialog is still visible and QDialog ignores the close request.
void TfrmConnectionSettings::reject() {
    btnCancelClick();
}

// F1 is consumed here and passed on as a signal, leaving it to the receiver to show help. Other
// keys must reach QDialog, which handles Escape and Enter.
void TfrmConnectionSettings::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        Q_EMIT helpRequested(kHelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace orva::desktop
