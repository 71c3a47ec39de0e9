#pragma once
// TfrmLogin: the program's main window. The person names a firm's data directory and logs
// in as one of its administrators; on success the firm is recorded and loggedIn() is
// emitted (the program opens the synchronisation window). The checks themselves are the
// engine's (sync::TryLogin); this window holds the fields, the keys and the focus rules.

#include "sync/login.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orva {
class FirmSettingsStore;
class Prompter;
}  // namespace orva

namespace orva::sync {
class TdmlZelkTabs;
}

namespace orva::desktop {

class TfrmLogin : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1600;
    static constexpr int kMaxDataPathLength = 68;

    TfrmLogin(sync::TdmlZelkTabs& module, FirmSettingsStore& store, QWidget* parent = nullptr);

    // Debug mode: the caption "DEBUG version" and the account number shown.
    void setDebugMode(bool on, const QString& accountNumber);
    // Asked before a login: a non-empty text says why none may start now (a scheduled run
    // is using the database) and is shown instead.
    void setBusyCheck(std::function<QString()> check) { m_busyCheck = std::move(check); }
    // Replaces the folder browser (tests): returns the chosen directory, empty for none.
    void setDirectoryChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }

    void setLoginName(const QString& name);

    QLineEdit* edtDataPath() const { return m_edtDataPath; }
    QLineEdit* edtLogin() const { return m_edtLogin; }
    QLineEdit* edtPassword() const { return m_edtPassword; }
    QPushButton* btnOK() const { return m_btnOK; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QToolButton* btnDirectory() const { return m_btnDirectory; }
    QLabel* lblAccountNum() const { return m_lblAccountNum; }

    // btnOKClick and Enter in the password field.
    void TryLogin();
    void btnDirectoryClick();
    void btnCancelClick();

Q_SIGNALS:
    void loggedIn(const orva::sync::LoginState& state);
    // The window wants to go to the notification area (Cancel, close, minimise).
    void hideRequested();
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormShow();
    void focusAfter(sync::LoginOutcome outcome, int staffCode);

    sync::TdmlZelkTabs& m_module;
    FirmSettingsStore& m_store;
    std::function<QString()> m_busyCheck;
    std::function<QString()> m_chooser;
    bool m_debug = false;

    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_edtDataPath = nullptr;
    QToolButton* m_btnDirectory = nullptr;
    QLineEdit* m_edtLogin = nullptr;
    QLineEdit* m_edtPassword = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_lblAccountNum = nullptr;
};

}  // namespace orva::desktop
