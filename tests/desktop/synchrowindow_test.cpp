// The synchronisation window driven through its controls, offscreen, on a sample firm: what
// it shows on opening, what OK stores and Exit does not, the removal of firms, and a whole
// Sync Now against the stand-in service over HTTPS.

#include "desktop/synchrowindow.h"
#include "desktop/logviewer.h"
#include "desktop/schedulesetup.h"
#include "desktop/widgetprompter.h"
#include "settings/registry.h"
#include "stubfixture.h"
#include "ui/schedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmSynchro;
using orva::ui::SelectionGroup;

namespace {

const QString kOther1 = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");
const QString kOther2 = QStringLiteral("{00000000-0000-0000-0000-0000000000A2}");

// The program's prompter with the boxes answered by script, so that nothing waits for a
// person; status, progress and logs go out as the real one sends them.
class AnsweringPrompter : public desktop::WidgetPrompter {
public:
    void showMessage(const QString& text, const QString&) override { messages << text; }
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

class LogViewerWatch : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* viewer = qobject_cast<desktop::TfrmLog*>(watched);
            viewer && event->type() == QEvent::Show) {
            shown << viewer->windowTitle();
            QTimer::singleShot(0, viewer->btnOK(), &QPushButton::click);
        }
        return false;
    }
};

class SynchroWindowTest : public StubTest {
protected:
    void SetUp() override {
        StubTest::SetUp();
        m_clock.set(QDateTime(QDate(2026, 6, 15), QTime(9, 0)));
    }
    void TearDown() override {
        m_window.reset();
        StubTest::TearDown();
    }
    // The window as a login leaves it: the firm's database open, the window shown.
    TfrmSynchro& open(TdmlZelkTabs& module, const QString& firmName = QStringLiteral("Firm")) {
        QString reason;
        EXPECT_EQ(sync::openFirmDatabase(module, firmDir(), &reason), FirmOpening::Opened)
            << reason.toStdString();
        m_values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        m_window = std::make_unique<TfrmSynchro>(desktop::SynchroContext{
            module, *m_store, m_table, m_values, home(), m_clock, QStringLiteral("/opt/orva")});
        m_window->setLogin({firmDir(), QStringLiteral("admin"), {}, kFirmId, firmName});
        m_window->show();
        return *m_window;
    }
    TfrmSynchro& open() { return open(*m_module); }
    FirmSettingsStore onDisk() {
        FirmSettingsStore disk(home(), "Amber otter paddles 9");
        EXPECT_EQ(disk.LoadFirmSettings(), LoadStatus::Ok);
        return disk;
    }
    // Weekly on Wednesday at 11:30 PM, the employee range "A" to "M", dropped clients and the
    // start-up entry: edits on three pages.
    void editEverything(TfrmSynchro& w) {
        desktop::TfrmScheduleSetup& schedule = w.scheduleDialog();
        QTimer::singleShot(0, [&schedule] {
            schedule.rdbWeekly()->click();
            schedule.dayList()->setCurrentIndex(3);
            schedule.timePicker()->setTime(QTime(23, 30));
            schedule.btnOK()->click();
        });
        w.btnEdit()->click();
        EXPECT_TRUE(w.edtCurrentSchDescription()->toPlainText().contains(QStringLiteral("Wed")))
            << w.edtCurrentSchDescription()->toPlainText().toStdString();
        w.cbxIncDroppedClients()->click();
        ASSERT_TRUE(w.selection().projectOptionOn());
        w.groupCheck(SelectionGroup::Employees)->click();
        QTest::keyClicks(w.rangeStart(SelectionGroup::Employees), QStringLiteral("a"));
        QTest::keyClicks(w.rangeEnd(SelectionGroup::Employees), QStringLiteral("m"));
        w.cbxStartup()->click();
    }

    ProgramValues m_values;
    ui::NextDueTable m_table;
    std::unique_ptr<TfrmSynchro> m_window;
};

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
    for (const auto& c : cases) {
        m_store->SetFirmEntry(kFirmId, c.stored, FirmSection::IDLastSynch);
        TfrmSynchro& w = open(*m_module, QStringLiteral("Smith & Jones"));
        EXPECT_EQ(w.lblTime()->text(), c.shown) << c.stored.toStdString();
        EXPECT_EQ(w.lblFirm()->text(), QStringLiteral("Smith & Jones"));
        EXPECT_EQ(w.lblFirm()->textFormat(), Qt::PlainText);
        EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSelect);
        EXPECT_EQ(w.pageControl()->tabText(3), QStringLiteral("Review All &Firms"));
        EXPECT_FALSE(w.lblGuid()->isVisible());
        ASSERT_EQ(w.tvwFirmList()->topLevelItemCount(), 1);
        EXPECT_EQ(w.tvwFirmList()->topLevelItem(0)->text(0), QStringLiteral("1 - FIRM"));
        EXPECT_EQ(w.edtCurrentSchDescription()->toPlainText(), ui::ScheduleState::noScheduleText());
    }
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message")).isEmpty());
    // a double click on the background names the service addresses
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(m_window->width() - 5, 5));
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Sync targets: \rg_sURLTest: %1\rg_sURLDownLoad: %2\r"
                                         "g_sURLUpload: %3")
                              .arg(m_values.target.urlTest, m_values.target.urlDownload,
                                   m_values.target.urlUpload)});
}

TEST_F(SynchroWindowTest, OkStoresScheduleCriteriaAndStartUpAndSavesThem) {
    TfrmSynchro& w = open();
    editEverything(w);
    w.btnOK()->click();
    EXPECT_FALSE(w.isVisible());
    const FirmSettingsStore disk = onDisk();
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDSchedule),
              QStringLiteral("Wed  11:30 PM "));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDIncDroppedClients), QStringLiteral("TRUE"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpActive),
              QStringLiteral("TRUE"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng1), QStringLiteral("A"));
    EXPECT_EQ(disk.GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng2), QStringLiteral("M"));
    EXPECT_TRUE(IsRunAtStartup());
    EXPECT_EQ(m_table.dueTime(0), QDateTime(QDate(2026, 6, 17), QTime(23, 30)));
}

TEST_F(SynchroWindowTest, ExitStoresNothing) {
    const QByteArray before = readFile(m_store->settingsFilePath());
    TfrmSynchro& w = open();
    editEverything(w);
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshGlobalSettings);  // the criteria pass
    w.btnExit()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(readFile(m_store->settingsFilePath()), before);
    EXPECT_EQ(m_store->GetFirmEntry(kFirmId, FirmSection::IDProjForSelEmpRng1), QString());
    EXPECT_EQ(m_store->GetFirmEntry(kFirmId, FirmSection::IDSchedule), QStringLiteral("NULL"));
    EXPECT_FALSE(IsRunAtStartup());
}

TEST_F(SynchroWindowTest, AReversedRangeKeepsTheSelectPageAndTheWindowOpen) {
    const QByteArray before = readFile(m_store->settingsFilePath());
    TfrmSynchro& w = open();
    w.groupCheck(SelectionGroup::Clients)->click();
    QTest::keyClicks(w.rangeStart(SelectionGroup::Clients), QStringLiteral("z"));
    QTest::keyClicks(w.rangeEnd(SelectionGroup::Clients), QStringLiteral("a"));
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshSchedule);
    EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSelect);
    w.btnOK()->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")).size(), 2);
    EXPECT_EQ(readFile(m_store->settingsFilePath()), before);
    // once the range is put right, both go on
    w.rangeEnd(SelectionGroup::Clients)->setText(QStringLiteral("ZZ"));
    w.pageControl()->setCurrentIndex(TfrmSynchro::tshSchedule);
    EXPECT_EQ(w.pageControl()->currentIndex(), TfrmSynchro::tshSchedule);
    w.btnOK()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(onDisk().GetFirmEntry(kFirmId, FirmSection::IDProjForSelCltRng2),
              QStringLiteral("ZZ"));
}

class SynchroRemoveTest : public SynchroWindowTest {
protected:
    // Three firms: another, the one logged in, another.
    void SetUp() override {
        SynchroWindowTest::SetUp();
        m_store->ClearFirmSettings();
        for (const auto& [key, name] : {std::pair{kOther1, QStringLiteral("First")},
                                        std::pair{kFirmId, QStringLiteral("Firm")},
                                        std::pair{kOther2, QStringLiteral("Third")}})
            m_store->RecordFirmLogin({key, name, key == kFirmId ? firmDir() : root() + name + u'/',
                                      QStringLiteral("admin"), QStringLiteral("x")});
        m_store->SetFirmEntry(kOther2, QStringLiteral("Daily  03:00 AM "), FirmSection::IDSchedule);
        ASSERT_TRUE(m_store->SaveFirmSettings());
    }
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

TEST_F(SynchroRemoveTest, RemovingOtherFirmsRenumbersTheRestAndKeepsTheCurrentFirm) {
    TfrmSynchro& w = open();
    EXPECT_EQ(w.currentPosition(), 1);
    w.btnRemove()->click();
    EXPECT_EQ(m_prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Please select a firm to remove.")});
    m_prompter.answers = {true};
    tick(w, 0);
    w.btnRemove()->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.loggedOut());
    EXPECT_EQ(nodes(w), (QStringList{QStringLiteral("1 - FIRM"), QStringLiteral("2 - THIRD")}));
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
    EXPECT_EQ(disk.keyAt(FirmSection::IDDirectory, 0), kOther1);
}

TEST_F(SynchroWindowTest, SyncNowRunsTheFirmShowsItsProgressAndOpensItsLog) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    AnsweringPrompter prompter;
    TdmlZelkTabs module(m_config, home(), prompter, m_clock, m_sleeper);
    TfrmSynchro& w = open(module);
    w.followPrompter(prompter);
    QStringList statuses;
    bool busyDuringRun = false;
    QObject::connect(&prompter, &desktop::WidgetPrompter::statusChanged, &w, [&] {
        statuses << w.statusText()->text();
        busyDuringRun = busyDuringRun || !w.btnOK()->isEnabled();
    });
    // The viewer is modal: it is noted when it shows and closed again by its own OK.
    LogViewerWatch watch;
    qApp->installEventFilter(&watch);
    w.btnSyn()->click();
    EXPECT_EQ(recorded(QStringLiteral("upload.zip")).size(), 1);
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.shown, QStringList{module.syncLog().logFilePath()});
    EXPECT_TRUE(busyDuringRun);
    EXPECT_TRUE(w.btnOK()->isEnabled());
    EXPECT_FALSE(statuses.filter(QRegularExpression(QStringLiteral("\\S"))).isEmpty())
        << statuses.join(u'|').toStdString();
    EXPECT_EQ(w.lblTime()->text(), QStringLiteral(" Mon, Jun 15, 2026  09:00:00 AM"));
    EXPECT_TRUE(prompter.messages.first().startsWith(QStringLiteral("Continuing with this")))
        << prompter.messages.join(u'|').toStdString();
}

}  // namespace
