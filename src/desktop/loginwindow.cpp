/*
 * Lays out the frameless login window and carries a login from its three fields to the loggedIn
 * signal. Each show by the program offers the last data directory again. TryLogin() first asks the
 * busy check, then hands the texts to the engine, and either moves the focus to the field to
 * correct or clears the password and emits the state. Cancel, Escape, closing and minimising all
 * end in hideRequested, so whoever receives that signal decides how the window goes out of sight.
 */
#include "desktop/loginwindow.h"

#include "platform/prompter.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "sync/zelktabs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {
constexpr int kClientWidth = 430;
constexpr int kClientHeight = 547;
constexpr int kPictureHeight = 386;
const QString kError = QStringLiteral("Error");

QPixmap productPicture(qreal ratio) {
    QSvgRenderer svg(QStringLiteral(":/login-picture.svg"));
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 860 x 772 pixels, while the painter still works in 430 x 386.
    QPixmap pixmap(QSize(kClientWidth, kPictureHeight) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    // If the picture cannot be loaded, the area stays plain white and the layout keeps its size.
    if (svg.isValid()) {
        QPainter painter(&pixmap);
        svg.render(&painter, QRectF(0, 0, kClientWidth, kPictureHeight));
    }
    return pixmap;
}

// The hourglass for as long as a login runs, also when it ends early.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // supplies it on every way out of the scope, and copying is forbidden because a copy would
    // restore a second time.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
}  // namespace

// The module and the store are kept as references, so both must outlive the window. The child
// widgets belong to the window and are deleted with it.
TfrmLogin::TfrmLogin(sync::TdmlZelkTabs& module, FirmSettingsStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_module(module), m_store(store) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Roundtime Administration"));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setFixedSize(kClientWidth, kPictureHeight);
    m_picture->setPixmap(productPicture(devicePixelRatio()));

    m_title = new QLabel(QStringLiteral("Roundtime Administration"), this);
    m_title->setObjectName(QStringLiteral("Label1"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    m_title->setFont(bold);
    m_title->setStyleSheet(QStringLiteral("color: navy;"));

    auto* lblDataPath = new QLabel(QStringLiteral("&Data Path:"), this);
    m_edtDataPath = new QLineEdit(this);
    m_edtDataPath->setObjectName(QStringLiteral("edtDataPath"));
    lblDataPath->setBuddy(m_edtDataPath);
    m_btnDirectory = new QToolButton(this);
    m_btnDirectory->setObjectName(QStringLiteral("btnDirectory"));
    m_btnDirectory->setText(QStringLiteral("..."));
    m_btnDirectory->setToolTip(QStringLiteral("Choose the firm's data directory"));
    m_btnDirectory->setFocusPolicy(Qt::NoFocus);  // not in the tab order

    auto* lblLogin = new QLabel(QStringLiteral("&Login:"), this);
    m_edtLogin = new QLineEdit(this);
    m_edtLogin->setObjectName(QStringLiteral("edtLogin"));
    lblLogin->setBuddy(m_edtLogin);

    auto* lblPassword = new QLabel(QStringLiteral("&Password:"), this);
    m_edtPassword = new QLineEdit(this);
    m_edtPassword->setObjectName(QStringLiteral("edtPassword"));
    m_edtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(m_edtPassword);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setAutoDefault(false);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);

    m_lblAccountNum = new QLabel(this);
    m_lblAccountNum->setObjectName(QStringLiteral("lblAccountNum"));
    m_lblAccountNum->setStyleSheet(QStringLiteral("color: gray;"));
    m_lblAccountNum->hide();

    auto* fields = new QGridLayout;
    fields->setContentsMargins(24, 0, 24, 0);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(4);
    fields->addWidget(lblDataPath, 0, 0);
    fields->addWidget(m_edtDataPath, 0, 1);
    fields->addWidget(m_btnDirectory, 0, 2);
    fields->addWidget(lblLogin, 1, 0);
    fields->addWidget(m_edtLogin, 1, 1, 1, 2);
    fields->addWidget(lblPassword, 2, 0);
    fields->addWidget(m_edtPassword, 2, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addWidget(m_lblAccountNum);
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(6);
    layout->addWidget(m_picture);
    layout->addWidget(m_title);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(m_edtDataPath, m_edtLogin);
    setTabOrder(m_edtLogin, m_edtPassword);
    setTabOrder(m_edtPassword, m_btnOK);
    setTabOrder(m_btnOK, m_btnCancel);

    // Enter walks down the form, from path to login to password, and in the last field starts the
    // same login as the OK button.
    connect(m_edtDataPath, &QLineEdit::returnPressed, this, [this] { m_edtLogin->setFocus(); });
    connect(m_edtLogin, &QLineEdit::returnPressed, this, [this] { m_edtPassword->setFocus(); });
    connect(m_edtPassword, &QLineEdit::returnPressed, this, &TfrmLogin::TryLogin);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmLogin::TryLogin);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(m_btnDirectory, &QToolButton::clicked, this, &TfrmLogin::btnDirectoryClick);

    // Subtracting the window's own centre turns the screen's centre into a top left corner. On an
    // available area of 1920 x 1080 at the origin that is (959, 539) less (214, 273), so (745,
    // 266).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_edtDataPath->setFocus();
}

void TfrmLogin::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The window has no caption bar; a thin border keeps it apart from what lies behind.
    QPainter painter(this);
    painter.setPen(QColor(0x1b, 0x2f, 0x55));
    // A one-pixel outline covers one pixel more than the rectangle's width and height. Without the
    // adjustment the right and bottom edges would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmLogin::setDebugMode(bool on, const QString& accountNumber) {
    m_debug = on;
    m_lblAccountNum->setText(QStringLiteral("Account: ") +
                             (accountNumber.isEmpty() ? QStringLiteral("(none)") : accountNumber));
    m_lblAccountNum->setVisible(on);
    if (on)
        setWindowTitle(QStringLiteral("DEBUG version"));
}

void TfrmLogin::setLoginName(const QString& name) {
    m_edtLogin->setText(name);
}

void TfrmLogin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows that come from the window system are left out, as FormShow() would overwrite a
    // directory that is being typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmLogin::FormShow() {
    if (m_debug)
        setWindowTitle(QStringLiteral("DEBUG version"));
    m_edtDataPath->setText(ReadLastDataDirectory());
    // Typing replaces the offered directory; Enter keeps it and moves on.
    m_edtDataPath->setFocus();
    m_edtDataPath->selectAll();
}

void TfrmLogin::TryLogin() {
    // The check comes before any call into the engine, so a refused attempt leaves the module and
    // all three fields as they were.
    if (m_busyCheck) {
        const QString busy = m_busyCheck();
        if (!busy.isEmpty()) {
            m_module.prompter().showMessage(busy, QStringLiteral("Information"));
            return;
        }
    }
    sync::LoginState state;
    sync::LoginOutcome outcome;
    {
        // The inner block ends the hourglass before the focus moves or loggedIn is emitted;
        // otherwise it would still cover whatever window a receiver opens.
        WaitCursor wait;
        outcome = sync::TryLogin(m_module, m_store, m_edtDataPath->text(), m_edtLogin->text(),
                                 m_edtPassword->text(), &state);
    }
    if (outcome != sync::LoginOutcome::Success) {
        focusAfter(outcome, state.staffCode);
        return;
    }
    // The password is cleared before the signal, because a directly connected slot runs inside the
    // emit and may take long to return.
    m_edtPassword->clear();
    Q_EMIT loggedIn(state);
}

// Puts the cursor where the correction is needed. A refused administrator loses the typed password
// in either case, but returns to the password field only for kWrongPassword; other codes go to the
// login name. Outcomes not listed leave focus and fields alone.
void TfrmLogin::focusAfter(sync::LoginOutcome outcome, int staffCode) {
    switch (outcome) {
        case sync::LoginOutcome::BadDirectory:
            m_edtDataPath->setFocus();
            break;
        case sync::LoginOutcome::StaffRefused:
            m_edtPassword->clear();
            if (staffCode == sync::logincode::kWrongPassword)
                m_edtPassword->setFocus();
            else
                m_edtLogin->setFocus();
            break;
        default:
            break;
    }
}

void TfrmLogin::btnDirectoryClick() {
    // The browser starts in the directory already entered, or in the root when the field is empty.
    // An empty answer means that nothing was chosen, and nothing changes.
    const QString chosen = m_chooser ? m_chooser()
                                     : QFileDialog::getExistingDirectory(
                                           this, QStringLiteral("Choose the firm's data directory"),
                                           m_edtDataPath->text().isEmpty() ? QStringLiteral("/")
                                                                           : m_edtDataPath->text());
    if (chosen.isEmpty())
        return;
    // The limit applies to the path as StripBackslash() returns it: 68 characters pass, while 69
    // are refused and the field keeps its old text.
    if (StripBackslash(chosen).size() > kMaxDataPathLength) {
        m_module.prompter().showMessage(QStringLiteral("File name too long."), kError);
        m_edtDataPath->setFocus();
        return;
    }
    const QString directory = AddBackslash(chosen);
    m_edtDataPath->setText(directory);
    // The firm database is closed before the new directory is checked, so that the check does not
    // start with the former firm's still open. The state is local to this call: choosing a
    // directory logs nobody in.
    m_module.CloseFirmDatabase();
    sync::LoginState state;
    sync::CheckFirmDirectory(m_module, directory, &state);
}

void TfrmLogin::btnCancelClick() {
    Q_EMIT hideRequested();
}

void TfrmLogin::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the program in the notification area; only its menu ends it.
    event->ignore();
    Q_EMIT hideRequested();
}

void TfrmLogin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The same event type arrives on restoring, hence the test for the new state: without it,
    // bringing the window back would ask to hide it again.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        Q_EMIT hideRequested();
}

// F1 and Escape are used up here; other keys go on to the base class. Escape needs its own case
// because a plain QWidget, unlike a QDialog, does not react to it.
void TfrmLogin::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        Q_EMIT helpRequested(kHelpContext);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace orva::desktop
