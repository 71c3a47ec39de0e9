// The connection settings dialog driven through its controls, offscreen: what Apply stores
// and hands to the transfers, Cancel's question only after a change, Clear, the firewall type
// reaching the transfers at once, and a stored type outside the list.

#include "desktop/connectiondialog.h"
#include "support/scriptedprompter.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmConnectionSettings;

namespace {

// Holds a dialog over a store in an isolated home directory. m_applied stands for the settings in
// use by the transfers: the dialog reads it through one callback and replaces it through the
// other, so tests can see what was handed on and when.
class ConnectionDialogTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        m_store = std::make_unique<ConnectSettingsStore>(home());
        // What the transfers use until something is applied: a firewall type set elsewhere.
        m_applied.firewallType = ProxySettings::Tunnel;
        // The callbacks capture this and look at m_applied when called, so a test may change it
        // after the dialog has been built.
        m_dialog = std::make_unique<TfrmConnectionSettings>(
            *m_store, m_prompter, [this] { return m_applied; },
            [this](const ProxySettings& p) { m_applied = p; });
        m_dialog->show();
    }
    // Joined without a separator, so home() has to end with one.
    QString iniPath() const { return home() + QStringLiteral("connect.ini"); }
    QStringList messages() const { return m_prompter.texts(QStringLiteral("message")); }
    QStringList questions() const { return m_prompter.texts(QStringLiteral("yesno")); }

    ScriptedPrompter m_prompter;
    ProxySettings m_applied;
    std::unique_ptr<ConnectSettingsStore> m_store;
    // Declared last so that it is destroyed first, before the store, prompter and settings it was
    // given.
    std::unique_ptr<TfrmConnectionSettings> m_dialog;
};

TEST_F(ConnectionDialogTest, ApplyStoresAllTenKeysProtectsThePasswordsAndHandsThemOn) {
    TfrmConnectionSettings& d = *m_dialog;
    QTest::keyClicks(d.edtProxyServer(), QStringLiteral("proxy.example"));
    d.sedProxyPort()->setValue(3128);
    QTest::keyClicks(d.edtProxyUser(), QStringLiteral("ann"));
    QTest::keyClicks(d.edtProxyPassword(), QStringLiteral("s3cret-proxy"));
    QTest::keyClicks(d.edtFirewallPassword(), QStringLiteral("s3cret-wall"));
    // The typed password is masked on screen as well as protected in the file.
    EXPECT_EQ(d.edtProxyPassword()->echoMode(), QLineEdit::Password);
    d.btnApply()->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Settings applied")});
    EXPECT_TRUE(questions().isEmpty());

    EXPECT_EQ(m_applied.host, QStringLiteral("proxy.example"));
    EXPECT_EQ(m_applied.port, 3128);
    EXPECT_EQ(m_applied.password, QStringLiteral("s3cret-proxy"));
    // m_applied started as Tunnel. Apply hands on the type shown in the list, so the earlier value
    // is replaced even though the test did not touch the list.
    EXPECT_EQ(m_applied.firewallType, ProxySettings::NoFirewall);

    QSettings ini(iniPath(), QSettings::IniFormat);
    const QStringList keys{"Proxy Settings/Port",        "Proxy Settings/User",
                           "Proxy Settings/Password",    "Proxy Settings/Host",
                           "Firewall Settings/Port",     "Firewall Settings/User",
                           "Firewall Settings/Password", "Firewall Settings/Host",
                           "Firewall Settings/Type",     "Firewall Settings/Data"};
    // Fields left untouched are written too, which is why the port and type below have values to
    // check.
    for (const QString& key : keys) EXPECT_TRUE(ini.contains(key)) << key.toStdString();
    EXPECT_EQ(ini.value(QStringLiteral("Firewall Settings/Port")).toInt(), 80);
    EXPECT_EQ(ini.value(QStringLiteral("Firewall Settings/Type")).toInt(), 0);
    // Looks at the raw bytes of the file. Both passwords begin with the same text, so one search
    // covers the two of them.
    const QByteArray bytes = readFile(iniPath());
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.toStdString();

    // the next showing reads them back, passwords opened
    m_applied = ProxySettings();
    TfrmConnectionSettings again(
        *m_store, m_prompter, [this] { return m_applied; },
        [this](const ProxySettings& p) { m_applied = p; });
    again.show();
    EXPECT_EQ(again.edtProxyPassword()->text(), QStringLiteral("s3cret-proxy"));
    EXPECT_EQ(again.edtFirewallPassword()->text(), QStringLiteral("s3cret-wall"));
    EXPECT_EQ(again.sedProxyPort()->value(), 3128);
}

TEST_F(ConnectionDialogTest, AFirewallTypeReachesTheTransfersAtOnceEvenWhenCancelled) {
    TfrmConnectionSettings& d = *m_dialog;
    // The enum value doubles as the list index, so the list must keep the order of the enum.
    d.cmbFirewallType()->setCurrentIndex(ProxySettings::Socks5);
    // Checked before any button is pressed: choosing a type takes effect without Apply, and the
    // port field follows with the usual port for that type.
    EXPECT_EQ(m_applied.firewallType, ProxySettings::Socks5);
    EXPECT_EQ(d.sedFirewallPort()->value(), usualFirewallPort(ProxySettings::Socks5));
    // a change: Cancel asks, No keeps the dialog, Yes closes it
    d.btnCancel()->click();
    // No answer had been scripted for the first question, and the prompter then counts as having
    // said No.
    EXPECT_TRUE(d.isVisible());
    m_prompter.answers = {true};
    d.btnCancel()->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(
        questions(),
        QStringList(
            2, QStringLiteral("Changes have been made, are you sure you wish to abandon them?")));
    // Abandoning the changes does not take back the type already handed on; it only keeps the file
    // from being written.
    EXPECT_EQ(m_applied.firewallType, ProxySettings::Socks5);
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(ConnectionDialogTest, CancelWithoutAChangeClosesWithoutAQuestion) {
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(questions().isEmpty());
    // Opening and closing the dialog hands nothing on, so the type set elsewhere survives.
    EXPECT_EQ(m_applied.firewallType, ProxySettings::Tunnel);
}

TEST_F(ConnectionDialogTest, ClearAppliesTheDefaultsAndErasesTheFile) {
    // Clear has to work whether or not there is a file to erase.
    for (const bool fileThere : {false, true}) {
        SCOPED_TRACE(fileThere);
        if (fileThere) {
            ProxySettings stored;
            stored.host = QStringLiteral("proxy.example");
            ASSERT_TRUE(m_store->save(stored));
        }
        // Showing the dialog again makes it read the store, including the file just saved, and
        // reopens it after the first pass closed it.
        m_dialog->hide();
        m_dialog->show();
        // Drops what the first pass recorded; the exact comparison of messages below would
        // otherwise find two entries.
        m_prompter.shown.clear();
        // No: nothing happens
        m_dialog->btnClear()->click();
        EXPECT_TRUE(m_dialog->isVisible());
        EXPECT_EQ(QFile::exists(iniPath()), fileThere);
        // Used up by the next question, so the second pass again starts with no answer and gets
        // its No.
        m_prompter.answers = {true};
        m_dialog->btnClear()->click();
        EXPECT_FALSE(m_dialog->isVisible());
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Custom settings have been cleared.")});
        EXPECT_EQ(m_applied, ProxySettings());
        EXPECT_FALSE(QFile::exists(iniPath()));
        EXPECT_TRUE(m_dialog->edtProxyServer()->text().isEmpty());
    }
}

TEST_F(ConnectionDialogTest, AStoredTypeOutsideTheListSelectsNoneAndLeavesTheTypeAsItWas) {
    // Written by hand, because the type 7 has no entry in the list.
    writeFile(iniPath(), "[Firewall Settings]\nType=7\nHost=wall.example\n");
    m_dialog->hide();
    m_dialog->show();
    // In Qt, an index of -1 means that no entry is selected.
    EXPECT_EQ(m_dialog->cmbFirewallType()->currentIndex(), -1);
    EXPECT_EQ(m_dialog->edtFirewallHost()->text(), QStringLiteral("wall.example"));
    // Filling the controls from the file must not count as a change, or Cancel would ask for no
    // reason.
    EXPECT_FALSE(m_dialog->changed());
    m_dialog->btnApply()->click();
    // With nothing selected, Apply keeps the type already in use, neither 7 nor NoFirewall, while
    // the host from the file is still handed on.
    EXPECT_EQ(m_applied.firewallType, ProxySettings::Tunnel);
    EXPECT_EQ(m_applied.firewallHost, QStringLiteral("wall.example"));
}

}  // namespace
