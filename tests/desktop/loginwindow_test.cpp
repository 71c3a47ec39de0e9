// The login window driven through its controls, offscreen: the messages of the checks, the
// focus after each refusal, Enter between the fields, the length rule of the folder
// browser, the firm limit, the debug caption and Cancel.

#include "desktop/loginwindow.h"
#include "desktop/desktopapp.h"
#include "settings/firmsettings.h"
#include "settings/programconfig.h"
#include "settings/registry.h"
#include "support/scriptedprompter.h"
#include "support/testenv.h"
#include "sync/zelktabs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmLogin;

namespace {

// Drives a login window over a copy of a small sample firm and reads the outcome off the loggedIn
// signal, the texts the scripted prompter recorded and the firm settings store. The fixture makes
// the sample with an outside program once, copies its files for the test at hand, then builds the
// module, the store and the window on top of them. Tests fill the fields with fillIn, click or
// press keys, and may first change the staff row on disk with setStaff. The last test drops the
// fixture's window and lets a whole DesktopApp run over the same store.
const QString kFirmId = QStringLiteral("{00000000-0000-0000-0000-0000000000D1}");

class LoginWindowTest : public IsolatedTest {
protected:
    // The static path makes the slow sample run happen for the first test alone; later tests in
    // the same process just copy its files. The module and the store have to exist before the
    // window, which is built on both.
    void SetUp() override {
        IsolatedTest::SetUp();
        static QString firmTemplate;  // one sample firm, copied for each test
        if (firmTemplate.isEmpty()) {
            firmTemplate = sandboxRoot() + QStringLiteral("firm-template");
            QProcess p;
            p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                    {firmTemplate, QStringLiteral("--size"), QStringLiteral("tiny"),
                     QStringLiteral("--admin"), QStringLiteral("boss:Secret"),
                     QStringLiteral("--firm-id"), kFirmId});
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        QDir().mkpath(dataDir());
        // QFile::copy refuses to overwrite, so this also demands that the firm directory holds no
        // file of the same name yet.
        for (const QString& f : QDir(firmTemplate).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(firmTemplate + u'/' + f, dataDir() + f));
        module = std::make_unique<sync::TdmlZelkTabs>(config, home(), prompter, clock, sleeper);
        store = std::make_unique<FirmSettingsStore>(home(), config.settingsKey.toUtf8());
        window = std::make_unique<TfrmLogin>(*module, *store);
        window->show();
    }
    // Takes the window down before the module it was built on, while the prompter, clock and
    // sleeper given to the module still exist.
    void TearDown() override {
        window.reset();
        module.reset();
    }
    // Ends in a slash so that file names can be appended directly and so that it equals the
    // directory a login reports, which is compared as a whole string.
    QString dataDir() const { return root() + QStringLiteral("firm/"); }

    // Sends real key events instead of calling setText, so whatever the field does with typed
    // input takes part in the test. Clearing first lets a case replace what the case before it
    // left in the field.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }
    void fillIn(const QString& path, const QString& login, const QString& password) {
        type(window->edtDataPath(), path);
        type(window->edtLogin(), login);
        type(window->edtPassword(), password);
    }
    QStringList messages() const { return prompter.texts(QStringLiteral("message")); }
    // QWidget::focusWidget() tells which child last got the focus inside this window, so the
    // answer does not depend on the window being the active one of the desktop.
    QWidget* focused() const { return window->focusWidget(); }
    // Changes the row of "boss" directly in the database file, past the module. The argument goes
    // into the statement as SQL text, so it must be a complete assignment such as "LoggedIn =
    // LoggedIn | 4".
    void setStaff(const QString& assignment) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
        db.setDatabaseName(dataDir() + QStringLiteral("LEDGERWELL.add"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("UPDATE STAFF SET %1 WHERE LoginName = 'boss'").arg(assignment)))
            << q.lastError().text().toStdString();
        // The query, the connection and the last handle have to let go before removeDatabase, or
        // Qt warns that the connection is still in use. Removing it frees the name "edit" for the
        // next call.
        q.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    }

    ProgramConfig config;
    ScriptedPrompter prompter;
    ManualClock clock;
    // Takes the address of the clock, so it has to stay declared after it: members are built in
    // this order and destroyed in the reverse one.
    InstantSleeper sleeper{&clock};
    std::unique_ptr<sync::TdmlZelkTabs> module;
    std::unique_ptr<FirmSettingsStore> store;
    std::unique_ptr<TfrmLogin> window;
};

TEST_F(LoginWindowTest, EnterMovesThroughTheFieldsAndLogsInFromThePassword) {
    QSignalSpy loggedIn(window.get(), &TfrmLogin::loggedIn);
    window->edtDataPath()->setFocus();
    QTest::keyClicks(window->edtDataPath(), dataDir());
    QTest::keyClick(window->edtDataPath(), Qt::Key_Return);
    EXPECT_EQ(focused(), window->edtLogin());
    QTest::keyClicks(window->edtLogin(), QStringLiteral("boss"));
    QTest::keyClick(window->edtLogin(), Qt::Key_Return);
    EXPECT_EQ(focused(), window->edtPassword());
    // The sample was made with the password "Secret"; blanks around it and another letter case
    // must still log in.
    QTest::keyClicks(window->edtPassword(), QStringLiteral(" SECRET "));
    QTest::keyClick(window->edtPassword(), Qt::Key_Return);
    // Has to be an ASSERT, since first() below needs a recorded signal; the messages are printed
    // to show why a login was refused.
    ASSERT_EQ(loggedIn.count(), 1) << messages().join(u'|').toStdString();
    const auto state = loggedIn.first().first().value<sync::LoginState>();
    EXPECT_EQ(state.firmKey, kFirmId);
    EXPECT_EQ(state.dataDirectory, dataDir());  // letter case kept, one trailing slash
    EXPECT_TRUE(window->edtPassword()->text().isEmpty());
    EXPECT_EQ(store->GetFirmEntry(kFirmId, FirmSection::IDUser), QStringLiteral("boss"));
    EXPECT_EQ(readLastUser(), QStringLiteral("boss"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

// The cases share one window and one database file, and a staff change stays in force for the
// cases after it. So the order of the table matters: "already logged in" runs with the options
// still zeroed by "not an administrator", and its message shows that the login flag is looked at
// before the administrator right.
TEST_F(LoginWindowTest, EachRefusalSaysWhyAndPutsTheFocusWhereItHelps) {
    struct Case {
        const char* name;
        QString path, login, password, staffChange;
        QString message;
        // A pointer to the getter instead of to the field, so that the table names the expected
        // control without holding widgets itself.
        QLineEdit* (TfrmLogin::*focus)() const;
        bool passwordCleared;
    };
    // The "too long" path is a slash, 68 letters and a slash: 69 characters without the last
    // slash, one more than allowed. It does not exist either, so its message also shows that the
    // length is checked before the directory is looked for. The rows with a valid directory are
    // the ones that clear the password; a wrong path leaves it for the next try.
    const Case cases[] = {
        {"empty path",
         QString(),
         QStringLiteral("boss"),
         QStringLiteral("Secret"),
         {},
         QStringLiteral("This directory does not exist."),
         &TfrmLogin::edtDataPath,
         false},
        {"missing directory",
         root() + QStringLiteral("nowhere"),
         QStringLiteral("boss"),
         QStringLiteral("Secret"),
         {},
         QStringLiteral("This directory does not exist."),
         &TfrmLogin::edtDataPath,
         false},
        {"no data",
         root(),
         QStringLiteral("boss"),
         QStringLiteral("Secret"),
         {},
         QStringLiteral("This directory does not contain Meridane Ledgerwell data.\r\nPlease "
                        "re-select."),
         &TfrmLogin::edtDataPath,
         false},
        {"too long",
         QStringLiteral("/") + QString(68, u'x') + u'/',
         QStringLiteral("boss"),
         QStringLiteral("Secret"),
         {},
         QStringLiteral("File name too long."),
         &TfrmLogin::edtDataPath,
         false},
        {"unknown login",
         dataDir(),
         QStringLiteral("nobody"),
         QStringLiteral("Secret"),
         {},
         QStringLiteral("Invalid login ID."),
         &TfrmLogin::edtLogin,
         true},
        {"wrong password",
         dataDir(),
         QStringLiteral("boss"),
         QStringLiteral("wrong"),
         {},
         QStringLiteral("Incorrect password."),
         &TfrmLogin::edtPassword,
         true},
        {"not an administrator", dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("Options = zeroblob(255)"),
         QStringLiteral("User boss is not an administrator."), &TfrmLogin::edtLogin, true},
        {"already logged in", dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"),
         QStringLiteral("LoggedIn = LoggedIn | 4"), QStringLiteral("Employee already logged in."),
         &TfrmLogin::edtLogin, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.staffChange.isEmpty())
            setStaff(c.staffChange);
        // Messages of the case before would otherwise be counted below, where exactly one is
        // expected.
        prompter.shown.clear();
        QSignalSpy loggedIn(window.get(), &TfrmLogin::loggedIn);
        fillIn(c.path, c.login, c.password);
        QTest::mouseClick(window->btnOK(), Qt::LeftButton);
        EXPECT_EQ(loggedIn.count(), 0);
        ASSERT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();
        EXPECT_EQ(messages().first(), c.message);
        EXPECT_EQ(prompter.shown.first().caption, QStringLiteral("Error"));
        // Calls the getter from the table on the window. The pointer is dereferenced first because
        // unique_ptr offers no ->* operator.
        EXPECT_EQ(focused(), ((*window).*c.focus)());
        EXPECT_EQ(window->edtPassword()->text().isEmpty(), c.passwordCleared);
        EXPECT_EQ(window->edtLogin()->text(), c.login);  // the login name stays
        // A case that got past the directory check may leave the firm open; closing it lets the
        // next setStaff write to a file the module no longer holds.
        module->CloseFirmDatabase();
    }
}

TEST_F(LoginWindowTest, TheFolderBrowserTakesSixtyEightCharactersButNotSixtyNine) {
    for (int length : {68, 69}) {
        SCOPED_TRACE(length);
        prompter.shown.clear();
        // The slash counts: 68 is "/" and 67 letters, 69 is "/" and 68 letters. The slash added on
        // acceptance does not count, as the field then holds 69 characters.
        const QString chosen = QStringLiteral("/") + QString(length - 1, u'd');
        // Stands in for the folder dialog, which would wait for a person. It refers to the local
        // string, so the click has to come within the same round of the loop.
        window->setDirectoryChooser([&] { return chosen; });
        window->edtDataPath()->clear();
        QTest::mouseClick(window->btnDirectory(), Qt::LeftButton);
        // An accepted folder is written to the field even though the check after it fails, while
        // one that is too long never gets there.
        if (length == 68) {
            EXPECT_EQ(window->edtDataPath()->text(), chosen + u'/');
            // the directory is checked at once: here it does not exist
            EXPECT_EQ(messages(),
                      QStringList{QStringLiteral(
                          "This directory does not contain Meridane Ledgerwell data.")});
        } else {
            EXPECT_TRUE(window->edtDataPath()->text().isEmpty());
            EXPECT_EQ(messages(), QStringList{QStringLiteral("File name too long.")});
            EXPECT_EQ(focused(), window->edtDataPath());
        }
    }
}

TEST_F(LoginWindowTest, AnEleventhFirmIsRefused) {
    // Fills the store with the keys {F0} to {F9}. The sample firm has a key of its own, so its
    // login would add an eleventh entry.
    for (int i = 0; i < 10; ++i)
        store->RecordFirmLogin({QStringLiteral("{F%1}").arg(i), QStringLiteral("F"),
                                QStringLiteral("/srv/f%1/").arg(i), QStringLiteral("u"),
                                QStringLiteral("p")});
    ASSERT_TRUE(store->SaveFirmSettings());
    QSignalSpy loggedIn(window.get(), &TfrmLogin::loggedIn);
    fillIn(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"));
    QTest::mouseClick(window->btnOK(), Qt::LeftButton);
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral("There is a limit of 10 firms for an account.")});
}

TEST_F(LoginWindowTest, ABusyProgramSaysSoInsteadOfLoggingIn) {
    // The text returned by the check is what the user gets to see. The login must stop there,
    // which the empty firm entry at the end confirms.
    window->setBusyCheck([] { return QStringLiteral("busy now"); });
    QSignalSpy loggedIn(window.get(), &TfrmLogin::loggedIn);
    fillIn(dataDir(), QStringLiteral("boss"), QStringLiteral("Secret"));
    QTest::mouseClick(window->btnOK(), Qt::LeftButton);
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("busy now")});
    EXPECT_EQ(store->GetFirmEntry(kFirmId, FirmSection::IDUser), QString());
}

TEST_F(LoginWindowTest, DebugModeShowsItsCaptionAndTheAccountNumber) {
    EXPECT_FALSE(window->lblAccountNum()->isVisible());
    window->setDebugMode(true, QStringLiteral("ACC-1234"));
    // SetUp has shown the window already, so hiding and showing it gives it a new show event after
    // the mode was switched on.
    window->hide();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("DEBUG version"));
    EXPECT_TRUE(window->lblAccountNum()->isVisible());
    EXPECT_EQ(window->lblAccountNum()->text(), QStringLiteral("Account: ACC-1234"));
}

// Cancel, closing and Escape all end in the same signal. The window does not hide itself on Cancel
// or close; that is left to whoever listens, and here just the spy does.
TEST_F(LoginWindowTest, CancelCloseAndEscapeAskToGoToTheNotificationArea) {
    QSignalSpy hide(window.get(), &TfrmLogin::hideRequested);
    QTest::mouseClick(window->btnCancel(), Qt::LeftButton);
    EXPECT_EQ(hide.count(), 1);
    window->close();
    EXPECT_EQ(hide.count(), 2);
    EXPECT_TRUE(window->isVisible());  // closing never ends the program by itself
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(hide.count(), 3);
}

TEST_F(LoginWindowTest, TheWindowHasTheSizeAndTabOrderOfTheLoginForm) {
    EXPECT_EQ(window->size(), QSize(430, 547));
    window->edtDataPath()->setFocus();
    QList<QWidget*> order;
    QWidget* w = window->edtDataPath();
    // The focus chain is a ring of all widgets, also those that Tab passes over, so the loop walks
    // on to the next one with a Tab policy. The step in the loop head moves off the widget just
    // taken. The folder button is not in the expected list, so Tab must skip it.
    for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        order << w;
    }
    const QList<QWidget*> expected = {window->edtDataPath(), window->edtLogin(),
                                      window->edtPassword(), window->btnOK(), window->btnCancel()};
    EXPECT_EQ(order, expected);
}

}  // namespace

namespace {

// The whole way from the login window to the synchronisation window in the program.
TEST_F(LoginWindowTest, ALoginRecordsTheFirmAndOpensTheSynchronisationWindowWithTheTimerOff) {
    // The program builds a login window of its own, so the fixture's one goes first.
    window.reset();
    ProgramStart start;
    start.settingsLoaded = true;
    start.loadStatus = store->LoadFirmSettings();
    desktop::DesktopApp app(config, home(), *store, start, clock);
    // Starts as true so that the test fails if the synchronisation window is never opened; the
    // callback has to set it to false.
    bool timerRan = true;
    QString shownFirm;
    // Takes the place of the synchronisation window: as long as the callback runs, the window
    // counts as open, and its return is the closing. The timer is therefore read inside the
    // callback and once more after the click.
    app.setSyncWindow([&](const sync::LoginState& state) {
        shownFirm = state.firmKey;
        timerRan = app.tmrSynch().isActive();
        // recorded on disk while the window is open
        FirmSettingsStore onDisk(home(), config.settingsKey.toUtf8());
        // A second store reads the file again, so this proves that the firm was saved and not just
        // held in the memory of the first store.
        EXPECT_EQ(onDisk.LoadFirmSettings(), LoadStatus::Ok);
        EXPECT_EQ(onDisk.GetFirmEntry(kFirmId, FirmSection::IDDirectory), dataDir());
    });
    app.start();
    TfrmLogin& login = app.loginWindow();
    login.edtDataPath()->setText(dataDir());
    login.edtLogin()->setText(QStringLiteral("boss"));
    login.edtPassword()->setText(QStringLiteral("Secret"));
    QTest::mouseClick(login.btnOK(), Qt::LeftButton);
    EXPECT_EQ(shownFirm, kFirmId);
    EXPECT_FALSE(timerRan);
    EXPECT_TRUE(app.tmrSynch().isActive());  // on again once the window has closed
    EXPECT_FALSE(login.isVisible());         // the login window stays out of sight
}

}  // namespace
