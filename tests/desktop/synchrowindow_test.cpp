// The synchronisation window driven through its controls, offscreen, on a sample firm: what
// it shows on opening, what OK stores and Exit does not, the removal of firms, and a whole
// Sync Now against the stand-in service over HTTPS.

#include "desktop/synchrowindow.h"
#include "desktop/connectiondialog.h"
#include "desktop/logviewer.h"
#include "desktop/lookupcombo.h"
#include "desktop/schedulesetup.h"
#include "desktop/selectionsummarydialog.h"
#include "desktop/widgetprompter.h"
#include "settings/registry.h"
#include "stubfixture.h"
#include "support/modal.h"
#include "sync/exportselection.h"
#include "sync/exporttables.h"
#include "ui/schedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmSynchro;
using orva::ui::SelectionGroup;

namespace {

// The removal tests log these two firms in beside the fixture's kFirmId. Entries are looked up by
// key, which stays the same when a removal shifts a firm's position.
const QString kOther1 = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");
const QString kOther2 = QStringLiteral("{00000000-0000-0000-0000-0000000000A2}");

// The program's prompter with the boxes answered by script, so that nothing waits for a
// person; status, progress and logs go out as the real one sends them.
class AnsweringPrompter : public desktop::WidgetPrompter {
public:
    // Only the text is kept and the caption is dropped. No box opens, so a run that sends a
    // message carries on at once.
    void showMessage(const QString& text, const QString&) override { messages << text; }
    // Answers Yes without waiting. The question goes into the same list as plain messages, in
    // order of arrival, so the first entry may be either kind.
    bool askYesNo(const QString& text, const QString&) override {
        messages << text;
        return true;
    }
    bool askOkCancel(const QString& text, const QString&) override {
        messages << text;
        return true;
    }
    QStringList messages;
};

// Installed on the application, this filter sees the events of every widget. It picks out the log
// viewer by type, notes its title when it is shown and has its OK pressed, so the modal viewer
// cannot hold up the click that started the run.
class LogViewerWatch : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* viewer = qobject_cast<desktop::TfrmLog*>(watched);
            viewer && event->type() == QEvent::Show) {
            shown << viewer->windowTitle();
            // The Show event is still being delivered here, before the viewer waits for input. The
            // zero timer puts the click off until an event loop runs again, which is then the
            // viewer's own.
            QTimer::singleShot(0, viewer->btnOK(), &QPushButton::click);
        }
        // False lets the event travel on to its receiver. Returning true would swallow it, for the
        // viewer and for every other widget.
        return false;
    }
};

// Builds the window on the base fixture's module and store, with its own due-time table and
// program values. A test calls open(), drives the controls, and then compares the window, m_store,
// m_table and the file read back through onDisk().
class SynchroWindowTest : public StubTest {
protected:
    void SetUp() override {
        StubTest::SetUp();
        // A Monday, 09:00. The due times expected below are counted from it: the next Wednesday is
        // 17 June, and the next 03:00 is on 16 June because today's has passed.
        m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    }
    void TearDown() override {
        // The window was built on the module and the store, so it is destroyed before the base
        // fixture takes its own state down.
        m_window.reset();
        StubTest::TearDown();
    }
    // The window as a login leaves it: the firm's database open, the window shown.
    TfrmSynchro& open(TdmlZelkTabs& module, const QString& firmName = QStringLiteral("Firm")) {
        QString reason;
        EXPECT_EQ(sync::openFirmDatabase(module, firmDir(), &reason), FirmOpening::Opened)
            << reason.toStdString();
        m_values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        // A second call builds the new window first and then destroys the old one, so a reference
        // returned by an earlier open() is no longer valid afterwards.
        m_window = std::make_unique<TfrmSynchro>(desktop::SynchroContext{
            module, *m_store, m_table, m_values, home(), m_clock, QStringLiteral("/opt/orva")});
        // The login comes before show(), so that the window first appears with the firm's data.
        // The test that reuses the window keeps the same order.
        m_window->setLogin({firmDir(), QStringLiteral("admin"), {}, kFirmId, firmName});
        m_window->show();
        return *m_window;
    }
    TfrmSynchro& open() { return open(*m_module); }
    // A separate store reads the settings file afresh. Checks on it therefore see what was really
    // saved, not what m_store merely holds in memory.
    FirmSettingsStore onDisk() {
        FirmSettingsStore disk(home(), "Amber otter paddles 9");
        EXPECT_EQ(disk.LoadFirmSettings(), LoadStatus::Ok);
        return disk;
    }
    // Weekly on Wednesday at 11:30 PM, the employee range "A" to "M", dropped clients and the
    // start-up entry: edits on three pages.
    void editEverything(TfrmSynchro& w) {
        desktop::TfrmScheduleSetup& schedule = w.scheduleDialog();
        // The click on Edit returns only when the dialog has closed, so the script has to be
        // queued first. The zero timer fires inside the dialog's own event loop, and its last
        // step, OK, lets the click return.
        QTimer::singleShot(0, [&schedule] {
            schedule.rdbWeekly()->click();
            // The entries count from 0, and entry 3 comes out as Wednesday, both in the
            // description checked below and in the stored schedule.
            schedule.dayList()->setCurrentIndex(3);
            schedule.timePicker()->setTime(QTime(23, 30));
            schedule.btnOK()->click();
        });
        w.btnEdit()->click();
        EXPECT_TRUE(w.edtCurrentSchDescription()->toPlainText().contains(QStringLiteral("Wed")))
            << w.edtCurrentSchDescription()->toPlainText().toStdString();
        w.cbxIncDroppedClients()->click();
        // A failed ASSERT leaves this helper alone, which has to return void for that. The calling
        // test still goes on, though already marked as failed.
        ASSERT_TRUE(w.selection().projectOptionOn());
        w.groupCheck(SelectionGroup::Employees)->click();
        // Real key events are sent, in lower case, so the field's own handling of input takes
        // part. What OK stores from them is "A" and "M".
        QTest::keyClicks(w.rangeStart(SelectionGroup::Employees), QStringLiteral("a"));
        QTest::keyClicks(w.rangeEnd(SelectionGroup::Employees), QStringLiteral("m"));
        w.cbxStartup()->click();
    }

    ProgramValues m_values;
    ui::NextDueTable m_table;
    std::unique_ptr<TfrmSynchro> m_window;
};

// Each stored value gets a new window, and the label is compared with the text expected for it.
// "NEW" is shown behind a space, text that is no time leaves the label empty, and the serial
// number of 10 June 2026 14:05 reads " Wed 06/10/2026 02:05 PM".
TEST_F(SynchroWindowTest, OpeningShowsTheFirmAsNamedAndItsLastSynchronisation) {
    const struct {
        QString stored;
        QString shown;
    } cases[] = {
        {QStringLiteral("NEW"), QStringLiteral(" NEW")},
        {QStringLiteral("not a time"), QString()},
        {serialToText(toSerial(QDateTime(QDate(2026, 6, 10), QTime(14, 5)))),
         QStringLiteral(" Wed 06/10/2026 02:05 PM")},
    };
    // Day and month names stay English on a desktop in another language.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The default locale belongs to the whole process. The destructor puts it back on every way
    // out of the test, including the ASSERT in the loop, or later tests would run with German
    // settings.
    struct RestoreLocale {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restore{before};
    for (const auto& c : cases) {
        m_store->SetFirmEntry(kFirmId, c.stored, FirmSection::IDLastSynch);
        TfrmSynchro& w = open(*m_module, QStringLiteral("Smith & Jones"));
        EXPECT_EQ(w.lblTime()->text(), c.shown) << c.stored.toStdString();
        EXPECT_EQ(w.lblFirm()->text(), QStringLiteral("Smith & Jones"));
        // A QLabel left at its default guesses whether its text is rich text. Plain text shows a
        // firm name with markup characters in it exactly as written.
        EXPECT_EQ(w.lblFirm()->textFormat(), Qt::PlainText);
        EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSelect);
        // tabText() returns the raw caption, in which & marks the shortcut letter instead of being
        // shown.
        EXPECT_EQ(w.pageControl()->tabText(3), QStringLiteral("Review All &Firms"));
        EXPECT_FALSE(w.lblGuid()->isVisible());
        ASSERT_EQ(w.tvwFirmList()->topLevelItemCount(), 1);
        // The tree does not take over the name given with the login: the label says "Smith &
        // Jones" while the node keeps its position, counted from 1, and "FIRM" in capitals.
        EXPECT_EQ(w.tvwFirmList()->topLevelItem(0)->text(0), QStringLiteral("1 - FIRM"));
        EXPECT_EQ(w.edtCurrentSchDescription()->toPlainText(), ui::ScheduleState::noScheduleText());
    }
    // Even the stored text that is no time is passed over without a message.
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
    // a double click on the background names the service addresses
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(m_window->width() - 5, 5));
    // The parts are separated by bare carriage returns. The scripted prompter hands them back
    // untouched, whereas a real message box turns them into line breaks first.
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Sync targets: \rg_sURLTest: %1\rg_sURLDownLoad: %2\r"
                                         "g_sURLUpload: %3")
                              .arg(m_values.target.urlTest, m_values.target.urlDownload,
                                   m_values.target.urlUpload)});
}

// One OK has to collect edits from several pages. The entries are read back from disk, while the
// start-up entry and the due time are checked on their own, as they are not part of the firm's
// entries.
TEST_F(SynchroWindowTest, OkStoresScheduleCriteriaAndStartUpAndSavesThem) {
    TfrmSynchro& w = open();
    editEverything(w);
    w.btnOK()->click();
    EXPECT_FALSE(w.isVisible());
    const FirmSettingsStore disk = onDisk();
    // The schedule is kept as text: the short day name, two spaces, the time on a 12-hour clock
    // and a trailing space. 23:30 on Wednesday becomes "Wed  11:30 PM ".
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDSchedule),
              QStringLiteral("Wed  11:30 PM "));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDIncDroppedClients), QStringLiteral("TRUE"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpActive),
              QStringLiteral("TRUE"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng1), QStringLiteral("A"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng2), QStringLiteral("M"));
    EXPECT_TRUE(IsRunAtStartup());
    // OK also brings the running table up to date. For position 0, the first Wednesday 23:30 after
    // Monday 15 June 09:00 is on 17 June.
    EXPECT_EQ(m_table.dueTime(0), QDateTime(QDate(2026, 6, 17), QTime(23, 30)));
}

TEST_F(SynchroWindowTest, ExitStoresNothing) {
    // The whole file is compared byte by byte, so a change to an entry that no check below names
    // would be noticed too.
    const QByteArray before = readFile(m_store->settingsFilePath());
    TfrmSynchro& w = open();
    editEverything(w);
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshGlobalSettings);  // the criteria pass
    w.btnExit()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(readFile(m_store->settingsFilePath()), before);
    // The store in memory has to be unchanged as well, since a later save of it for some other
    // reason would write the abandoned edits to disk.
    EXPECT_EQ(m_store->GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng1), QString());
    // A firm without a schedule holds the text "NULL" here, not an empty entry.
    EXPECT_EQ(m_store->GetFirmEntry(kFirmId, FirmSection::IDSchedule), QStringLiteral("NULL"));
    EXPECT_FALSE(IsRunAtStartup());
}

// The range "Z" to "A" ends before it starts. Both ways forward, changing the page and pressing
// OK, must refuse it, and each gives its own message.
TEST_F(SynchroWindowTest, AReversedRangeKeepsTheSelectPageAndTheWindowOpen) {
    const QByteArray before = readFile(m_store->settingsFilePath());
    TfrmSynchro& w = open();
    w.groupCheck(SelectionGroup::Clients)->click();
    QTest::keyClicks(w.rangeStart(SelectionGroup::Clients), QStringLiteral("z"));
    QTest::keyClicks(w.rangeEnd(SelectionGroup::Clients), QStringLiteral("a"));
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshSchedule);
    // The tab control was told to go to the schedule page, so still finding the select page means
    // the window took the change back.
    EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSelect);
    w.btnOK()->click();
    EXPECT_TRUE(w.isVisible());
    // One message comes from the refused page change and one from the refused OK.
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")).size(), 2);
    EXPECT_EQ(readFile(m_store->settingsFilePath()), before);
    // once the range is put right, both go on
    w.rangeEnd(SelectionGroup::Clients)->setText(QStringLiteral("ZZ"));
    // "Z" to "ZZ" is in order because a text sorts before a longer one that begins with it.
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshSchedule);
    EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSchedule);
    w.btnOK()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(onDisk().GetFirmEntry(kFirmId, FirmSection::IDProjForSelCltRng2),
              QStringLiteral("ZZ"));
}

// The firm logged in stands in the middle, at position 1. Removing the one before it moves it, and
// the one after it can be ticked together with it, so both kinds of removal start from the same
// list.
class SynchroRemoveTest : public SynchroWindowTest {
protected:
    // Three firms: another, the one logged in, another.
    void SetUp() override {
        SynchroWindowTest::SetUp();
        // The base fixture's own firm record is cleared first, so that the positions follow from
        // the logins recorded below: First 0, Firm 1, Third 2.
        m_store->ClearFirmSettings();
        for (const auto& [key, name] : {std::pair{kOther1, QStringLiteral("First")},
                                        std::pair{kFirmId, QStringLiteral("Firm")},
                                        std::pair{kOther2, QStringLiteral("Third")}})
            m_store->RecordFirmLogin({key, name, key == kFirmId ? firmDir() : root() + name + u'/',
                                      QStringLiteral("admin"), QStringLiteral("x")});
        // Only the last firm is given a schedule here, so its due time can be followed when its
        // position changes from 2 to 1.
        m_store->SetFirmEntry(kOther2, QStringLiteral("Daily  03:00 AM "), FirmSection::IDSchedule);
        ASSERT_TRUE(m_store->SaveFirmSettings());
    }
    // The index counts from 0 while the node's text counts from 1, so index 0 ticks the node "1 -
    // ...".
    void tick(TfrmSynchro& w, int index) {
        w.tvwFirmList()->topLevelItem(index)->setCheckState(0, Qt::Checked);
    }
    QStringList nodes(TfrmSynchro& w) {
        QStringList out;
        for (int i = 0; i < w.tvwFirmList()->topLevelItemCount(); ++i)
            out << w.tvwFirmList()->topLevelItem(i)->text(0);
        return out;
    }
};

// Due times and the current position go by place in the list, so a removal has to shift both. The
// first click has nothing ticked and only brings up the request to select a firm; the second
// removes position 0.
TEST_F(SynchroRemoveTest, RemovingOtherFirmsRenumbersTheRestAndKeepsTheCurrentFirm) {
    TfrmSynchro& w = open();
    EXPECT_EQ(w.currentPosition(), 1);
    w.btnRemove()->click();
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Please select a firm to remove.")});
    // The answer is set only now, because the click with nothing ticked asks no question.
    m_prompter.answers = {true};
    tick(w, 0);
    w.btnRemove()->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.loggedOut());
    EXPECT_EQ(nodes(w), (QStringList{QStringLiteral("1 - FIRM"), QStringLiteral("2 - THIRD")}));
    // The current firm was at position 1 and moves up when position 0 goes. Its key stays the
    // same, and its directory is still found by it below.
    EXPECT_EQ(w.currentPosition(), 0);
    const FirmSettingsStore disk = onDisk();
    EXPECT_EQ(disk.firmCount(), 2);
    EXPECT_TRUE(disk.GetFirmEntry(kOther1, FirmSection::IDFirm).isEmpty());
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDDirectory), firmDir());
    // the due time moved with its firm
    EXPECT_EQ(m_table.dueTime(1), QDateTime(QDate(2026, 6, 16), QTime(3, 0)));
}

TEST_F(SynchroRemoveTest, RemovingTheCurrentFirmRemovesAllTickedAndLogsOut) {
    TfrmSynchro& w = open();
    // A single Yes covers both ticked firms, the current one included.
    m_prompter.answers = {true};
    tick(w, 1);
    tick(w, 2);
    w.btnRemove()->click();
    EXPECT_TRUE(w.loggedOut());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message"))
                    .last()
                    .startsWith(QStringLiteral("The current active firm has been deleted.")));
    const FirmSettingsStore disk = onDisk();
    EXPECT_EQ(disk.firmCount(), 1);
    // Only the firm that was not ticked is left, and it still holds position 0.
    EXPECT_EQ(disk.keyAt(FirmSection::IDDirectory, 0), kOther1);
}

TEST_F(SynchroWindowTest, SyncNowRunsTheFirmShowsItsProgressAndOpensItsLog) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    // The fixture's scripted prompter is replaced because the checks below need WidgetPrompter's
    // statusChanged signal. The module is built on this one as well, so the engine's messages
    // arrive here.
    AnsweringPrompter prompter;
    TdmlZelkTabs module(m_config, home(), prompter, m_clock, m_sleeper);
    // Set before open(), which hands m_values to the window as it builds it.
    m_values.transferDetails = true;  // -uploadinfo
    TfrmSynchro& w = open(module);
    w.followPrompter(prompter);
    QStringList statuses;
    QMap<QString, bool> animated;
    bool busyDuringRun = false;
    // The slot reads the window's label, not the text sent with the signal, so it relies on
    // followPrompter() having been called first: Qt calls slots in the order they were connected.
    // For each status it notes whether the bar's timer was running.
    QObject::connect(&prompter, &desktop::WidgetPrompter::statusChanged, &w, [&] {
        statuses << w.statusText()->text();
        animated[w.statusText()->text()] = w.tmrProgress().isActive();
        // The flag stays set once OK has been found disabled, so a later status sent with the
        // buttons enabled again does not clear it.
        busyDuringRun = busyDuringRun || !w.btnOK()->isEnabled();
    });
    // The viewer is modal: it is noted when it shows and closed again by its own OK.
    LogViewerWatch watch;
    qApp->installEventFilter(&watch);
    // The click returns only after the run has ended and the log viewer has been closed, so the
    // checks can follow directly without waiting.
    w.btnSyn()->click();
    EXPECT_EQ(recorded(QStringLiteral("upload.zip")).size(), 1);
    qApp->removeEventFilter(&watch);
    // The viewer carries the path of its log file as its title, which shows that this firm's log
    // was opened, and just once.
    EXPECT_EQ(watch.shown, QStringList{module.syncLog().logFilePath()});
    EXPECT_TRUE(busyDuringRun);
    EXPECT_TRUE(w.btnOK()->isEnabled());
    EXPECT_FALSE(statuses.filter(QRegularExpression(QStringLiteral("\\S"))).isEmpty())
        << statuses.join(u'|').toStdString();
    // After a run the label uses a longer form, with commas and seconds, than the one shown for a
    // stored time on opening.
    EXPECT_EQ(w.lblTime()->text(), QStringLiteral(" Mon, Jun 15, 2026  09:00:00 AM"));
    // the bar moves while the engine waits on the service, and stands still after the run
    EXPECT_TRUE(animated.value(QStringLiteral("Download Time data")));
    // The fallback is true, so a status that never came fails this check. The check before it gets
    // the same effect from the default of false.
    EXPECT_FALSE(animated.value(QStringLiteral("Finished download"), true));
    EXPECT_FALSE(w.tmrProgress().isActive());
    // the transfer details of the upload's answer
    EXPECT_TRUE(w.lblBytesTransferred()->isVisible());
    // The first digit must be 1 to 9, so "Bytes transferred: 0" does not pass.
    EXPECT_TRUE(w.lblBytesTransferred()->text().contains(
        QRegularExpression(QStringLiteral("^Bytes transferred: [1-9][0-9]*$"))))
        << w.lblBytesTransferred()->text().toStdString();
    QStringList serverMessages;
    for (int i = 0; i < w.lbxLastServerMsg()->count(); ++i)
        serverMessages << w.lbxLastServerMsg()->item(i)->text();
    EXPECT_TRUE(serverMessages.join(u'\n').contains(QStringLiteral("status"), Qt::CaseInsensitive))
        << serverMessages.join(u'|').toStdString();
    EXPECT_TRUE(prompter.messages.first().startsWith(QStringLiteral("Continuing with this")))
        << prompter.messages.join(u'|').toStdString();
}

// The stored "true" is read whatever its case, and 20 hours are cut to 12. OK then writes back
// what the controls hold, so a firm's stored 20 becomes 12 even if nobody touched the field.
TEST_F(SynchroWindowTest, TheHiddenMissedEventSettingsAreLoadedClampedAndStored) {
    m_store->SetFirmEntry(kFirmId, QStringLiteral("true"), FirmSection::IDHandleMissedEvents);
    m_store->SetFirmEntry(kFirmId, QStringLiteral("20"), FirmSection::IDHandleMissedEventsHours);
    TfrmSynchro& w = open();
    EXPECT_FALSE(w.cbxHandleMissedEventsWithin()->isVisibleTo(&w));
    EXPECT_TRUE(w.cbxHandleMissedEventsWithin()->isChecked());
    EXPECT_EQ(w.sedMissedEventHours()->value(), 12);
    EXPECT_TRUE(w.sedMissedEventHours()->isEnabled());
    // Unticking disables the hours but does not clear them, and the value is still stored below.
    w.cbxHandleMissedEventsWithin()->setChecked(false);
    EXPECT_FALSE(w.sedMissedEventHours()->isEnabled());
    w.btnOK()->click();
    const FirmSettingsStore disk = onDisk();
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDHandleMissedEvents),
              QStringLiteral("FALSE"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDHandleMissedEventsHours),
              QStringLiteral("12"));
}

// The number in the summary dialog and the rows of the exported project table are worked out
// separately from the same criteria, and they have to agree.
TEST_F(SynchroWindowTest, TheSummaryCountsTheProjectsTheExportSends) {
    TfrmSynchro& w = open();
    // Clients from A to N: two of the sample's open projects.
    w.groupCheck(SelectionGroup::Clients)->click();
    QTest::keyClicks(w.rangeStart(SelectionGroup::Clients), QStringLiteral("a"));
    QTest::keyClicks(w.rangeEnd(SelectionGroup::Clients), QStringLiteral("n"));
    QString shown;
    // Set up before the click, which does not return until the dialog has been closed.
    test::whenShown<desktop::TfrmSelectionSummary>([&](desktop::TfrmSelectionSummary* s) {
        shown = s->countLabel()->text();
        s->btnOK()->click();
    });
    w.btnSelSummary()->click();

    // Built from m_store and the firm's options, without any reference to the window. The range
    // typed above can reach it only through the store.
    sync::ExportSelection selection(m_module->ZelkWin(), *m_store, kFirmId, 0,
                                    lw::FirmOptions::fromBytes(m_module->state().firmOptions),
                                    kFirmId, [](const QString&) {});
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("export")));
    // -1 stands for a project table that was missing or failed, as 0 could be a real count. The
    // list of tables is gathered just to explain such a failure.
    int exported = -1;
    QStringList tables;
    for (const sync::TableExportResult& r : sync::ExportAllTables(
             *m_module, selection, root() + QStringLiteral("export"), m_config.accountNumber)) {
        tables << r.table + u':' + QString::number(r.rows) + u' ' + r.error;
        if (r.table.compare(QStringLiteral("project"), Qt::CaseInsensitive) == 0 &&
            r.error.isEmpty())
            exported = int(r.rows);
    }
    ASSERT_NE(exported, -1) << tables.join(u'|').toStdString();
    EXPECT_EQ(shown, QString::number(exported));
    // Two counts of zero would agree as well, so the range has to match something.
    EXPECT_GT(exported, 0);
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
}

TEST_F(SynchroWindowTest, AFailingSummaryQueryGoesToTheErrorLogWithoutADialog) {
    TfrmSynchro& w = open();
    {
        // Renamed after the window has opened, so loading the look-ups is not disturbed and the
        // summary's query is the one to meet the missing table. The braces end the query before
        // the button is clicked.
        QSqlQuery drop(m_module->ZelkWin().database());
        ASSERT_TRUE(drop.exec(QStringLiteral("ALTER TABLE PROJECT RENAME TO PROJECT_GONE")));
    }
    bool shown = false;
    auto* watch = new QTimer(&w);
    // The dialog is expected not to appear, so this timer keeps looking for it. If it does come,
    // it is closed and noted, and the test fails instead of hanging in it.
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (auto* s = qobject_cast<desktop::TfrmSelectionSummary*>(qApp->activeModalWidget())) {
            shown = true;
            s->btnOK()->click();
        }
    });
    watch->start(10);
    w.btnSelSummary()->click();
    // The wait leaves room for several of the 10 ms ticks, in case a dialog opens only after the
    // click has returned.
    QTest::qWait(50);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
    // A null override cursor means that no wait cursor is left behind on the path that fails.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QSqlQuery rows(m_module->ZelkWin().database());
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT Description FROM firmrec")));
    QStringList logged;
    while (rows.next()) logged << rows.value(0).toString();
    // Exactly one row: the failure is logged, and not a second time on its way up.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("PROJECT"), Qt::CaseInsensitive))
        << logged[0].toStdString();
}

TEST_F(SynchroWindowTest, LookupTablesThatCannotBeOpenedAreReportedAndTheWindowOpens) {
    {
        // The table is renamed through a connection of its own before the module opens the
        // database, so the failure comes while the window is loading its look-ups.
        const QString name = QStringLiteral("breakclient");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(firmDir() + QStringLiteral("LEDGERWELL.add"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE CLIENT RENAME TO CLIENT_GONE")));
        db.close();
        // removeDatabase() expects no handle on the connection to be left, so the local one is
        // emptied first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    TfrmSynchro& w = open();
    EXPECT_TRUE(w.isVisible());
    const QStringList messages = m_prompter.texts(QStringLiteral("message"));
    // One message stands for the whole load of the look-ups, and the window is still shown after
    // it.
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("Error opening look-up tables.  Message was: \r")))
        << messages[0].toStdString();
}

// The first login leaves a ticked group, a half-filled range and another page behind. setLogin()
// has to clear all of it, since the window object is not built anew.
TEST_F(SynchroWindowTest, TheWindowOpenedAgainForAnotherLoginShowsOnlyThatLogin) {
    TfrmSynchro& w = open();
    w.groupCheck(SelectionGroup::Employees)->click();
    QTest::keyClicks(w.rangeStart(SelectionGroup::Employees), QStringLiteral("b"));
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshReviewAllFirms);
    w.btnExit()->click();
    ASSERT_FALSE(w.isVisible());
    // the same window, as the program keeps it, for the next login
    w.setLogin({firmDir(), QStringLiteral("admin"), {}, kFirmId, QStringLiteral("Second Login")});
    w.show();
    EXPECT_EQ(w.lblFirm()->text(), QStringLiteral("Second Login"));
    EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSelect);
    EXPECT_FALSE(w.groupCheck(SelectionGroup::Employees)->isChecked());
    EXPECT_TRUE(w.rangeStart(SelectionGroup::Employees)->text().isEmpty());
    EXPECT_TRUE(w.statusText()->text().isEmpty());
}

TEST_F(SynchroWindowTest, APickFromALookupAddsTheIdToTheListOrSetsTheRange) {
    // The expected ID is read from the database itself, so the test does not depend on which rows
    // the sample holds.
    const auto first = [this](const QString& sql) {
        QSqlQuery q(m_module->ZelkWin().database());
        EXPECT_TRUE(q.exec(sql) && q.next());
        return q.value(0).toString();
    };
    TfrmSynchro& w = open();
    // Works by keyboard: F4 opens the list, Home goes to its first row and Return picks it. A
    // failed ASSERT leaves only this lambda.
    const auto pickFirstRow = [](desktop::LookupCombo* combo) {
        ASSERT_NE(combo, nullptr);
        QTest::keyClick(combo->lineEdit(), Qt::Key_F4);
        ASSERT_TRUE(combo->isPoppedUp());
        QTest::keyClick(combo->popupView(), Qt::Key_Home);
        QTest::keyClick(combo->popupView(), Qt::Key_Return);
    };
    // the client list: the ID comes after the text the field held
    w.groupCheck(SelectionGroup::Clients)->click();
    w.listCheck(SelectionGroup::Clients)->click();
    QLineEdit* list = w.listEdit(SelectionGroup::Clients);
    // The trailing comma is already there, so the pick must not add a second one. "cafe005,"
    // becomes "CAFE005, " followed by the ID.
    QTest::keyClicks(list, QStringLiteral("cafe005,"));
    pickFirstRow(w.lookupOf(list));
    EXPECT_EQ(list->text(), QStringLiteral("CAFE005, ") +
                                first(QStringLiteral("SELECT ClientID FROM CLIENT ORDER BY "
                                                     "ClientID, Engagement LIMIT 1")));
    // the employee range start: the ID alone
    w.groupCheck(SelectionGroup::Employees)->click();
    QLineEdit* start = w.rangeStart(SelectionGroup::Employees);
    QTest::keyClicks(start, QStringLiteral("zz"));
    pickFirstRow(w.lookupOf(start));
    // The typed "ZZ" is gone: a range field holds one ID, so a pick replaces its text where a list
    // field adds to it.
    EXPECT_EQ(start->text(),
              first(QStringLiteral("SELECT EmpID FROM STAFF ORDER BY EmpID LIMIT 1")));
    // The project range has no look-up, and lookupOf() reports that as null.
    EXPECT_EQ(w.lookupOf(w.rangeStart(SelectionGroup::Projects)), nullptr);
    // the picked list is checked like a typed one, and stored by OK
    w.btnOK()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(onDisk().GetFirmEntry(kFirmId, FirmSection::IDProjForSelCltList), list->text());
}

TEST_F(SynchroWindowTest, TheConnectionButtonsSettingsReachEveryLaterRunOfTheModule) {
    TfrmSynchro& w = open();
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshGlobalSettings);
    // Armed before the Connection button is clicked, because the dialog is modal. The combo's
    // index serves directly as the firewall type.
    test::whenShown<desktop::TfrmConnectionSettings>([](desktop::TfrmConnectionSettings* d) {
        d->cmbFirewallType()->setCurrentIndex(ProxySettings::Socks5);
        QTest::keyClicks(d->edtFirewallHost(), QStringLiteral("wall.example"));
        d->btnApply()->click();
    });
    w.btnConnection()->click();
    EXPECT_EQ(m_module->proxy().firewallType, ProxySettings::Socks5);
    EXPECT_EQ(m_module->proxy().firewallHost, QStringLiteral("wall.example"));
    // No port was typed. Choosing the type fills in the usual one for it.
    EXPECT_EQ(m_module->proxy().firewallPort, usualFirewallPort(ProxySettings::Socks5));
    // Apply also writes the settings to disk, where a new process can find them.
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("connect.ini")));
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Settings applied")});
}

}  // namespace
