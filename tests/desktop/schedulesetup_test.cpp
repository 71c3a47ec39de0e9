// The schedule dialog driven through its controls, offscreen: the day list follows the
// frequency, OK gives the stored value form, Cancel and closing go back to what was shown,
// a value that cannot be read is reported, and the time is English on any desktop.

#include "desktop/schedulesetup.h"
#include "settings/firmsettings.h"
#include "support/scriptedprompter.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmScheduleSetup;

namespace {

// Follows a schedule from the settings entry into the dialog and back. setStored writes the entry,
// LoadSchedule fills the controls from it, the test works them, and StoreSchedule puts the outcome
// back into the same entry and into the due table. Entry 0 of the section is the one firm
// throughout. The dialog is opened with show(), which does not block, so clicks and checks simply
// follow one another in the test body.
const QString kKey = QStringLiteral("{FIRM-1}");
// Passed to StoreSchedule as the current time, so the results do not depend on the clock of the
// machine.
const QDateTime kNow(QDate(2025, 1, 15), QTime(9, 0));  // a Wednesday

class ScheduleSetupTest : public IsolatedTest {
protected:
    // The base class goes first, since the store is built on home(). Store and dialog are pointers
    // so that they can be made here, after that step.
    void SetUp() override {
        IsolatedTest::SetUp();
        store = std::make_unique<FirmSettingsStore>(home(), QByteArray("schedule key"));
        dialog = std::make_unique<TfrmScheduleSetup>(prompter);
    }
    // Replaces the whole section with a single entry, for example "{FIRM-1}=NULL", so index 0 is
    // this firm whatever was there before.
    void setStored(const QString& value) {
        store->entries(FirmSection::IDSchedule) = {kKey + QStringLiteral("=") + value};
    }
    // value(0) yields an empty string when the section has no entries, where indexing would
    // assert.
    QString stored() const { return entryValue(store->entries(FirmSection::IDSchedule).value(0)); }
    // What the window does with the dialog: load, show, let the test act, then store.
    void openAndStore(const std::function<void()>& act) {
        // A failed ASSERT leaves only this helper; the calling test goes on to its own
        // expectations.
        ASSERT_TRUE(dialog->LoadSchedule(*store, 0));
        dialog->show();
        act();
        dialog->StoreSchedule(*store, 0, table, kNow);
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Declared before the dialog, which is built on it: members are destroyed in reverse order, so
    // the prompter outlives the dialog.
    ScriptedPrompter prompter;
    std::unique_ptr<FirmSettingsStore> store;
    std::unique_ptr<TfrmScheduleSetup> dialog;
    ui::NextDueTable table;
};

TEST_F(ScheduleSetupTest, TheDayListIsUsableOnlyForWeekly) {
    // "NULL" is the value of a firm without a schedule; the dialog then starts on daily.
    setStored(QStringLiteral("NULL"));
    ASSERT_TRUE(dialog->LoadSchedule(*store, 0));
    dialog->show();
    EXPECT_TRUE(dialog->rdbDaily()->isChecked());
    EXPECT_FALSE(dialog->dayList()->isEnabled());
    click(dialog->rdbWeekly());
    EXPECT_TRUE(dialog->dayList()->isEnabled());
    click(dialog->rdbDaily());
    EXPECT_FALSE(dialog->dayList()->isEnabled());

    // The window's busy state takes everything away and gives the day list back only for
    // a weekly schedule.
    click(dialog->rdbWeekly());
    dialog->setControlsEnabled(false);
    // The casts give the braced list one element type; without them the differing pointer types
    // would not compile as a range.
    for (QWidget* w :
         {static_cast<QWidget*>(dialog->rdbDaily()), static_cast<QWidget*>(dialog->rdbWeekly()),
          static_cast<QWidget*>(dialog->dayList()), static_cast<QWidget*>(dialog->timePicker())})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    dialog->setControlsEnabled(true);
    EXPECT_TRUE(dialog->dayList()->isEnabled());
    EXPECT_TRUE(dialog->timePicker()->isEnabled());
    click(dialog->rdbDaily());
    // The same off and on under daily must leave the day list off, so enabling cannot simply
    // switch on every control.
    dialog->setControlsEnabled(false);
    dialog->setControlsEnabled(true);
    EXPECT_FALSE(dialog->dayList()->isEnabled());
}

TEST_F(ScheduleSetupTest, OkGivesTheStoredValueAndDescription) {
    const struct {
        const char* before;
        bool weekly;
        int day;     // -1: as loaded
        QTime time;  // invalid: as loaded
        const char* value;
        const char* description;
    } cases[] = {
        // The first OK on a firm without a schedule gives it the one the dialog shows.
        {"NULL", false, -1, QTime(), "Daily  03:00 AM ",
         "Auto sync will occur daily at  03:00 AM "},
        {"NULL", true, 3, QTime(23, 30), "Wed  11:30 PM ",
         "Auto sync will occur weekly on Wednesday at  11:30 PM "},
        {"Wed  11:30 PM ", false, -1, QTime(12, 0), "Daily  12:00 PM ",
         "Auto sync will occur daily at  12:00 PM "},
        {"Daily  03:00 AM ", true, 0, QTime(0, 0), "Sun  12:00 AM ",
         "Auto sync will occur weekly on Sunday at  12:00 AM "},
        // OK without changes keeps the value as it was.
        {"Sat  09:45 AM ", true, -1, QTime(), "Sat  09:45 AM ",
         "Auto sync will occur weekly on Saturday at  09:45 AM "},
    };
    for (const auto& c : cases) {
        setStored(QLatin1String(c.before));
        openAndStore([&] {
            // Clicking the button that is already checked changes nothing, which the "Sat" case
            // relies on.
            click(c.weekly ? dialog->rdbWeekly() : dialog->rdbDaily());
            // The list starts with Sunday at 0, so 0 is a real choice and only -1 means leave it
            // alone; 3 gives "Wed".
            if (c.day >= 0)
                dialog->dayList()->setCurrentIndex(c.day);
            // Midnight, QTime(0, 0), is valid and gets set; only the default QTime() is skipped.
            if (c.time.isValid())
                dialog->timePicker()->setTime(c.time);
            click(dialog->btnOK());
        });
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.before;
        EXPECT_EQ(stored(), QLatin1String(c.value)) << c.before;
        EXPECT_EQ(dialog->scheduleDescription(), QLatin1String(c.description)) << c.before;
        EXPECT_TRUE(table.dueTime(0).isValid()) << c.before;
    }
    // Storing changes the entry only: writing the settings file is the window's step.
    EXPECT_FALSE(QFileInfo::exists(store->settingsFilePath()));
}

TEST_F(ScheduleSetupTest, CancelAndClosingGoBackToWhatWasShown) {
    // Each lambda has its own type, so std::function is what lets them share an array.
    const std::function<void(TfrmScheduleSetup&)> leave[] = {
        [](TfrmScheduleSetup& d) { QTest::mouseClick(d.btnCancel(), Qt::LeftButton); },
        [](TfrmScheduleSetup& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TfrmScheduleSetup& d) { d.close(); },
    };
    for (const auto& how : leave) {
        for (const QString& before : {QStringLiteral("Wed  11:30 PM "), QStringLiteral("NULL"),
                                      QStringLiteral("Daily  06:15 PM ")}) {
            setStored(before);
            ASSERT_TRUE(dialog->LoadSchedule(*store, 0));
            // The state right after loading is the baseline that leaving the dialog has to
            // restore.
            const QString description = dialog->scheduleDescription();
            const bool weekly = dialog->rdbWeekly()->isChecked();
            const int day = dialog->dayList()->currentIndex();
            const QTime time = dialog->timePicker()->time();
            dialog->show();
            click(weekly ? dialog->rdbDaily() : dialog->rdbWeekly());
            // Two days on, wrapped into 0 to 6, is never the same day: Wednesday, 3, becomes 5.
            dialog->dayList()->setCurrentIndex((day + 2) % 7);
            // QTime wraps at midnight, so 11:30 PM plus five hours is 4:30 AM, still valid and
            // different.
            dialog->timePicker()->setTime(time.addSecs(3600 * 5));
            how(*dialog);
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->rdbWeekly()->isChecked(), weekly) << before.toStdString();
            EXPECT_EQ(dialog->rdbDaily()->isChecked(), !weekly) << before.toStdString();
            EXPECT_EQ(dialog->dayList()->isEnabled(), weekly) << before.toStdString();
            EXPECT_EQ(dialog->dayList()->currentIndex(), day) << before.toStdString();
            EXPECT_EQ(dialog->timePicker()->time(), time) << before.toStdString();
            EXPECT_EQ(dialog->scheduleDescription(), description) << before.toStdString();
            // Storing after a cancel must write back what was loaded. "NULL" in particular stays
            // "NULL" and does not turn into the default schedule on display.
            dialog->StoreSchedule(*store, 0, table, kNow);
            EXPECT_EQ(stored(), before);
        }
    }
}

TEST_F(ScheduleSetupTest, AValueThatCannotBeReadIsReportedOnce) {
    setStored(QStringLiteral("Wed  11:30 PM "));
    // A good load first gives the failing one a known state to leave behind.
    ASSERT_TRUE(dialog->LoadSchedule(*store, 0));
    setStored(QStringLiteral("Daily  99:00 AM "));
    EXPECT_FALSE(dialog->LoadSchedule(*store, 0));
    // Comparing with a one-element list checks the wording and that there was just one message.
    EXPECT_EQ(prompter.texts(QStringLiteral("message")),
              QStringList{QStringLiteral(
                  "An error occurred while loading the auto sync schedule for this firm.  "
                  "Auto-Sync times may need to be reset.")});
    // Daily was read before the time failed; the rest stays as it was shown.
    EXPECT_TRUE(dialog->rdbDaily()->isChecked());
    EXPECT_FALSE(dialog->dayList()->isEnabled());
    EXPECT_EQ(dialog->timePicker()->time(), QTime(23, 30));
    // The description still tells of the earlier weekly schedule although Daily is now checked: it
    // is not rebuilt when loading fails.
    EXPECT_EQ(dialog->scheduleDescription(),
              QStringLiteral("Auto sync will occur weekly on Wednesday at  11:30 PM "));
    // The dialog does not store anything by itself.
    EXPECT_EQ(stored(), QStringLiteral("Daily  99:00 AM "));
}

TEST_F(ScheduleSetupTest, TheTimeIsEnglishOnAnyDesktop) {
    // A default-constructed QLocale copies the current default, kept here to be put back.
    const QLocale before;
    // Set before the dialog is built because widgets pick up the default locale on construction.
    // It is restored straight after, so later tests do not run under Korean.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    TfrmScheduleSetup korean(prompter);
    QLocale::setDefault(before);
    setStored(QStringLiteral("Wed  11:30 PM "));
    ASSERT_TRUE(korean.LoadSchedule(*store, 0));
    korean.show();
    korean.activateWindow();
    // setFocus only takes effect in an active window, and the typing below needs the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&korean));
    QTimeEdit* picker = korean.timePicker();
    EXPECT_EQ(picker->text(), QStringLiteral("11:30 PM"));
    EXPECT_EQ(korean.dayList()->currentText(), QStringLiteral("Wednesday"));

    // Typed as a person would: hour, minutes, then the English marker of the morning.
    picker->setFocus();
    // Selecting a section first makes the typed characters replace it.
    picker->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(picker, QStringLiteral("07"));
    picker->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(picker, QStringLiteral("05"));
    picker->setSelectedSection(QDateTimeEdit::AmPmSection);
    QTest::keyClicks(picker, QStringLiteral("AM"));
    EXPECT_EQ(picker->text(), QStringLiteral("07:05 AM"));
    click(korean.btnOK());
    korean.StoreSchedule(*store, 0, table, kNow);
    // Only the time was edited, so the day stays "Wed".
    EXPECT_EQ(stored(), QStringLiteral("Wed  07:05 AM "));
}

TEST_F(ScheduleSetupTest, HelpAsksForItsTopic) {
    // The spy must be connected before the click, or the first request would go uncounted.
    QSignalSpy help(dialog.get(), &TfrmScheduleSetup::helpRequested);
    dialog->show();
    click(dialog->btnHelp());
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    // Button and F1 each emit once; ASSERT guards the indexing below.
    ASSERT_EQ(help.count(), 2);
    EXPECT_EQ(help.at(0).at(0).toInt(), 1100);
    EXPECT_EQ(help.at(1).at(0).toInt(), 1100);
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
