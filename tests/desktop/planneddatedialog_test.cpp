// The planned date confirmation, offscreen: the date field's mask, reading and spinner, and
// the dialog driven through its controls, with "today" fixed by a manual clock.

#include "desktop/planneddatedialog.h"
#include "desktop/dateentry.h"
#include "support/fakeclock.h"
#include "support/modal.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <functional>

using namespace orva;
using namespace orva::test;
using orva::desktop::DateEntry;
using orva::desktop::DialogPlannedDateConfirmer;
using orva::desktop::MaskedDate;
using orva::desktop::SpinButtons;
using orva::desktop::TfmPlannedDateConfirm;

namespace {

// Checks the planned date confirmation from the inside out: first the functions that build a mask
// from a date format and read the masked text back, then the spin buttons, the date field and
// finally the whole dialog. Most tests walk a table of cases and type real keys into the fields.
// The dialog blocks while it is open, so an action is registered with whenShown before it is
// started and answers it from within. Where today matters, the clock stands at 15 June 2026.
// Questions and messages go to a scripted prompter, whose record is compared with the expected
// texts.
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QString kStartAfterFinish =
    QStringLiteral("The start date must be prior to the end date.  Input a new start date.");
// Compared as a whole, so the odd line end and the run of blanks belong to the expected text.
const QString kOldDates = QStringLiteral(
    "The planned start you entered is over 5 years in the past.\n\r        Do you want to "
    "continue with these dates?");

// Replaces what the field holds by `keys`, as typing over a selection does.
void type(DateEntry* entry, const QString& keys) {
    entry->edit()->setFocus();
    // With everything selected the first key replaces the old text. Without any keys there would
    // be nothing to replace it, hence the Backspace.
    entry->edit()->selectAll();
    if (keys.isEmpty())
        QTest::keyClick(entry->edit(), Qt::Key_Backspace);
    else
        QTest::keyClicks(entry->edit(), keys);
}

// As a window manager would, so that the focus really moves between the controls.
void activate(QWidget* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        ADD_FAILURE() << "the window did not become active";
}

// A dialog an answer should have closed is closed with No, so that the test goes on.
void closeIfOpen(QDialog* dialog, const char* answer) {
    if (dialog->isVisible()) {
        ADD_FAILURE() << answer << " left the dialog open";
        dialog->reject();
    }
}

// Keeps the event loop running until the condition holds and returns false after two seconds, so a
// case that goes wrong does not hang.
bool settle(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 2000);
}

TEST(DateMaskTest, MasksFollowTheFormat) {
    // A single d or M still gets two positions, because the number may have two digits. A written
    // month gets as many positions as its longest name needs, nine for the full English names.
    // Behind the semicolon stands the character that marks an empty position. In 'de' just the d
    // needs a backslash, as it means a digit in a Qt mask while e means nothing.
    const struct {
        const char* format;
        QLocale locale;
        const char* mask;
    } cases[] = {
        {"M/d/yyyy", QLocale::c(), "99/99/9999;_"},
        {"dd.MM.yyyy", QLocale::c(), "99.99.9999;_"},
        {"d-MMM-yy", QLocale::c(), "99-AAA-99;_"},
        {"yyyy-MM-dd", QLocale::c(), "9999-99-99;_"},
        {"d MMMM yyyy", QLocale::c(), "99 AAAAAAAAA 9999;_"},  // September
        // Quoted text and characters the mask would read as positions stay literal.
        {"d 'de' MMM", QLocale::c(), "99 \\de AAA;_"},
        {"dd#MM", QLocale::c(), "99\\#99;_"},
        // "März": a letter outside ASCII, so the positions take any character.
        {"d. MMM yy", kGerman, "99. XXXX 99;_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::dateInputMask(QString::fromLatin1(c.format), c.locale),
                  QString::fromLatin1(c.mask))
            << c.format;
}

TEST(DateMaskTest, TheFieldTakesTheShortFormatOfTheLocaleInUse) {
    const struct {
        QLocale locale;
        const char* mask;
    } cases[] = {
        // The program's own default: dates read mm/dd/yyyy everywhere.
        {QLocale::c(), "99/99/9999;_"},
        {kGerman, "99.99.99;_"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "99/99/99;_"},
    };
    // A QLocale made without arguments is the current default. That default is shared by the whole
    // process, so it is kept here and put back after the loop for the tests that follow.
    const QLocale before;
    ManualClock clock;
    for (const auto& c : cases) {
        // Must come before the field is made, which takes its format from the default locale. The
        // check is an EXPECT, so a failing case cannot leave the test before the default is
        // restored.
        QLocale::setDefault(c.locale);
        DateEntry entry(clock);
        EXPECT_EQ(entry.edit()->inputMask(), QString::fromLatin1(c.mask)) << c.mask;
    }
    QLocale::setDefault(before);
}

TEST(DateMaskTest, ReadingTheText) {
    using State = MaskedDate::State;
    // Underscores are empty positions and are dropped, so "1_/5_/2024" reads as 5 January. Blank
    // means that no position is filled; a date with just the day missing is not a date. Month
    // names match in any letter case, and a long format takes the short name too. The last row
    // shows two digits in a four-digit year being completed to 2024.
    const struct {
        const char* text;
        const char* format;
        State state;
        QDate date;
    } cases[] = {
        {"__/__/____", "MM/dd/yyyy", State::Blank, {}},
        {"1_/5_/2024", "M/d/yyyy", State::Date, QDate(2024, 1, 5)},
        {"12/31/2026", "MM/dd/yyyy", State::Date, QDate(2026, 12, 31)},
        {"05/__/2024", "MM/dd/yyyy", State::NotADate, {}},
        {"02/30/2024", "MM/dd/yyyy", State::NotADate, {}},
        {"13/01/2024", "MM/dd/yyyy", State::NotADate, {}},
        {"12/31/2026x", "MM/dd/yyyy", State::NotADate, {}},
        {"15-jun-26", "d-MMM-yy", State::Date, QDate(2026, 6, 15)},
        {"15-June_____-26", "d-MMMM-yy", State::Date, QDate(2026, 6, 15)},
        {"15-jun______-26", "d-MMMM-yy", State::Date, QDate(2026, 6, 15)},
        {"15-Jux-26", "d-MMM-yy", State::NotADate, {}},
        // Two-digit years: at most 50 years back and 49 ahead of the reference year 2026.
        {"01/01/76", "MM/dd/yy", State::Date, QDate(1976, 1, 1)},
        {"01/01/75", "MM/dd/yy", State::Date, QDate(2075, 1, 1)},
        {"01/01/24__", "MM/dd/yyyy", State::Date, QDate(2024, 1, 1)},
    };
    for (const auto& c : cases) {
        // The reference year is passed in, so two-digit years do not depend on the day the test
        // runs: 76 is 50 years back from 2026 and stays 1976, while 75 would be 51 back and
        // becomes 2075.
        const MaskedDate read = desktop::parseMaskedDate(
            QString::fromLatin1(c.text), QString::fromLatin1(c.format), QLocale::c(), 2026);
        EXPECT_EQ(read.state, c.state) << c.text;
        // Checked for the other states as well: an empty or unreadable field must carry a null
        // date and not a half-read one.
        EXPECT_EQ(read.date, c.date) << c.text;
    }
}

TEST(DateMaskTest, ADateShownInTheFieldReadsBackTheSame) {
    const struct {
        const char* format;
        QLocale locale;
    } formats[] = {
        {"M/d/yyyy", QLocale::c()},    {"dd.MM.yyyy", QLocale::c()}, {"d-MMM-yy", QLocale::c()},
        {"d MMMM yyyy", QLocale::c()}, {"d. MMM yyyy", kGerman},     {"dd.MM.yy", kGerman},
    };
    ManualClock clock;
    DateEntry entry(clock);
    for (const auto& f : formats) {
        // The same field goes through all the formats, so locale and format are both set before a
        // date is put in; a month name from one locale would not read back in another.
        entry.setLocale(f.locale);
        entry.setDateFormat(QString::fromLatin1(f.format));
        // One day and month with single digits, one in March, whose German name has a letter
        // outside ASCII, and one with two digits throughout.
        for (const QDate date : {QDate(2026, 1, 5), QDate(2026, 3, 28), QDate(2031, 12, 31)}) {
            entry.setDate(date);
            EXPECT_EQ(entry.date(), date) << f.format << " " << entry.edit()->text().toStdString();
        }
        // A null date is the way to empty the field, and it has to read back as blank and not as
        // an error.
        entry.setDate(QDate());
        EXPECT_EQ(entry.contents().state, MaskedDate::State::Blank) << f.format;
    }
}

TEST(SpinnerTest, TheWaitShortensWithEveryStepDownToAFloor) {
    // The rows fit a wait that loses ten milliseconds for each step and unit of acceleration: 500
    // - 10 * 5 * 4 = 300. Nine steps reach 50 exactly, and forty would go far below zero but stay
    // at 50. Without acceleration the wait keeps its length. In the last row 60 - 30 = 30 is
    // raised to the floor.
    const struct {
        int delay, acceleration, steps, wait;
    } cases[] = {
        {500, 5, 1, 450},
        {500, 5, 4, 300},
        {500, 5, 9, 50},
        {500, 5, 40, 50},
        {300, 0, 7, 300},
        {1000, 2, 10, 800},
        {60, 1, 3, desktop::kMinSpinWaitMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::spinRepeatWaitMs(c.delay, c.acceleration, c.steps), c.wait)
            << c.delay << " " << c.acceleration << " " << c.steps;
}

TEST(SpinnerTest, HoldingAButtonStepsAgainAtTheShorteningWait) {
    SpinButtons spinner;
    // Set by property name, so the names are part of what is tested; a misspelt one would just
    // create a dynamic property and leave the wait unchanged.
    spinner.setProperty("delayTime", 400);
    spinner.setProperty("acceleration", 3);
    spinner.show();
    QList<int> steps;
    QObject::connect(&spinner, &SpinButtons::stepped, [&](int d) { steps << d; });
    auto* timer = spinner.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);

    // The press itself makes the first step; the timer is there for the repeats.
    QTest::mousePress(spinner.btnDown(), Qt::LeftButton);
    EXPECT_EQ(steps, QList<int>{-1});
    EXPECT_TRUE(timer->isActive());
    // After one step: 400 - 10 * 3 * 1 = 370.
    EXPECT_EQ(timer->interval(), 370);
    // The repeats, without waiting for them.
    QMetaObject::invokeMethod(timer, "timeout");
    // Invoking the signal by name runs what is connected to it, as if the time had passed, so the
    // test needs no real waiting.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(steps, (QList<int>{-1, -1, -1}));
    // Three steps have been made by now, the press and two repeats: 400 - 10 * 3 * 3 = 310.
    EXPECT_EQ(timer->interval(), 310);
    QTest::mouseRelease(spinner.btnDown(), Qt::LeftButton);
    EXPECT_FALSE(timer->isActive());

    // A new press starts slow again.
    QTest::mouseClick(spinner.btnUp(), Qt::LeftButton);
    EXPECT_EQ(steps.last(), 1);
    EXPECT_EQ(steps.size(), 4);
    // A click is a press and a release, so the timer started by the press must be off again, with
    // a single step made.
    EXPECT_FALSE(timer->isActive());
}

class DateEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        entry.setDateFormat(QStringLiteral("MM/dd/yyyy"));
        entry.show();
        // Key events and focus changes need an active window, so the tests wait for it before they
        // type.
        entry.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&entry));
    }
    // Has to stay declared before the field that is built on it. It gives the day the calendar
    // opens at when the field is blank.
    ManualClock clock{QDateTime(QDate(2026, 6, 15), QTime(9, 0))};
    DateEntry entry{clock};
};

TEST_F(DateEntryTest, TheSpinnerMovesADayAndLeavesABlankField) {
    // The first three rows cross no border, the end of a month and the end of a year. The last two
    // show that the spinner changes nothing without a valid date to count from; it does not start
    // at today, as the calendar does.
    const struct {
        const char* what;
        const char* keys;
        bool up;
        const char* text;
    } cases[] = {
        {"up", "07012026", true, "07/02/2026"},
        {"down into the month before", "07012026", false, "06/30/2026"},
        {"up into the next year", "12312026", true, "01/01/2027"},
        {"blank", "", true, "__/__/____"},
        {"not a date", "1345", false, "13/45/____"},
    };
    for (const auto& c : cases) {
        // Just digits are typed; the mask puts the slashes in, so "1345" appears as 13/45 with the
        // year still empty.
        type(&entry, QString::fromLatin1(c.keys));
        QTest::mouseClick(c.up ? entry.spinner()->btnUp() : entry.spinner()->btnDown(),
                          Qt::LeftButton);
        // displayText keeps the underscores of the empty positions, which text() leaves out.
        EXPECT_EQ(entry.edit()->displayText(), QString::fromLatin1(c.text)) << c.what;
    }
}

TEST_F(DateEntryTest, TheCalendarStartsAtTheFieldsDateOrTodayAndFillsTheField) {
    const struct {
        const char* keys;
        QDate first;
    } cases[] = {
        {"08202026", QDate(2026, 8, 20)},
        {"", QDate(2026, 6, 15)},
    };
    for (const auto& c : cases) {
        type(&entry, QString::fromLatin1(c.keys));
        QTest::mouseClick(entry.btnCalendar(), Qt::LeftButton);
        QCalendarWidget* calendar = entry.calendar();
        ASSERT_TRUE(calendar->isVisible()) << c.keys;
        EXPECT_EQ(calendar->selectedDate(), c.first) << c.keys;
        // Right moves the selection one day on and Return takes it. The keys go to the widget
        // inside the calendar that has the focus, as the calendar itself is just the frame around
        // it.
        QTest::keyClick(calendar->focusWidget(), Qt::Key_Right);
        QTest::keyClick(calendar->focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(calendar->isVisible()) << c.keys;
        // The day after the one the calendar opened at: 21 August for the typed date, 16 June for
        // the blank field.
        EXPECT_EQ(entry.date(), c.first.addDays(1)) << c.keys;
    }
}

class PlannedDateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog.setDateFormat(QStringLiteral("MM/dd/yyyy"));
        confirmation.clientId = QStringLiteral("SMITH01");
        confirmation.engagement = QStringLiteral("2025");
        confirmation.project = QStringLiteral("AUDIT25");
        // This name and the next contain an ampersand and a tag on purpose: a label that took them
        // for a shortcut mark or for rich text would show something else, which
        // NamesAreShownAsTheyAre would notice.
        confirmation.clientName = QStringLiteral("Smith & Jones");
        confirmation.templateName = QStringLiteral("Audit <b>&</b> review");
        confirmation.start = QDate(2026, 7, 1);
        confirmation.finish = QDate(2026, 9, 30);
        dialog.load(confirmation);
    }
    // Runs the dialog; `act` answers it. False when the dialog was still open after `act`
    // (it is then closed with No).
    bool run(const std::function<void(TfmPlannedDateConfirm*)>& act, bool* yes = nullptr) {
        bool closed = false;
        // Registered before ask(), which does not return until the dialog has been closed, so
        // nothing after that call could press a button.
        whenShown<TfmPlannedDateConfirm>([&](TfmPlannedDateConfirm* d) {
            activate(d);
            act(d);
            // Read before the fallback click on No, which closes the dialog in any case and would
            // hide that the answer was refused.
            closed = !d->isVisible();
            if (!closed)
                QTest::mouseClick(d->btnNo(), Qt::LeftButton);
        });
        const bool answer = dialog.ask();
        if (yes)
            *yes = answer;
        return closed;
    }

    ScriptedPrompter prompter;
    ManualClock clock{QDateTime(QDate(2026, 6, 15), QTime(9, 0))};
    // Takes the prompter and the clock, so both have to stay declared before it.
    TfmPlannedDateConfirm dialog{prompter, clock};
    lw::PlannedDateConfirmation confirmation;
};

TEST_F(PlannedDateDialogTest, YesTakesDatesThatMakeSenseAndRefusesOthers) {
    // An empty field is allowed and gives a null date. The start must lie before the finish, so
    // equal dates are refused too. Five years back from 15 June 2026 is 15 June 2021, which passes
    // without a question, while 14 June 2021 asks. Where the dialog stays open, run() closes it
    // with No, which drops both dates; that is why those rows expect null dates even though valid
    // ones were typed.
    const struct {
        const char* what;
        const char* start;
        const char* finish;
        QList<bool> answers;
        QStringList shown;  // in order
        bool closes;
        QDate startDate, finishDate;
    } cases[] = {
        {"valid dates", "07152026", "08312026", {}, {}, true, {2026, 7, 15}, {2026, 8, 31}},
        {"no start", "", "08312026", {}, {}, true, {}, {2026, 8, 31}},
        {"no dates", "", "", {}, {}, true, {}, {}},
        {"start after finish", "09012026", "08312026", {}, {kStartAfterFinish}, false, {}, {}},
        {"start on the finish", "08312026", "08312026", {}, {kStartAfterFinish}, false, {}, {}},
        {"start not a date",
         "13452026",
         "08312026",
         {},
         {QStringLiteral("Invalid Date. Please re-enter the start date")},
         false,
         {},
         {}},
        {"finish not a date",
         "07152026",
         "02302026",
         {},
         {QStringLiteral("Invalid Date. Please re-enter the finish date")},
         false,
         {},
         {}},
        {"exactly five years back",
         "06152021",
         "08312026",
         {},
         {},
         true,
         {2021, 6, 15},
         {2026, 8, 31}},
        {"start over five years back, No",
         "06142021",
         "08312026",
         {false},
         {kOldDates},
         false,
         {},
         {}},
        {"start over five years back, Yes",
         "06142021",
         "08312026",
         {true},
         {kOldDates},
         true,
         {2021, 6, 14},
         {2026, 8, 31}},
        {"finish over five years back, No", "", "06142021", {false}, {kOldDates}, false, {}, {}},
    };
    for (const auto& c : cases) {
        prompter.shown.clear();
        // The answer the prompter will give to the question about old dates; empty for the cases
        // that must not ask.
        prompter.answers = c.answers;
        // The dialog object is used again for each case, so loading it anew removes the dates left
        // by the case before.
        dialog.load(confirmation);
        bool yes = false;
        const bool closed = run(
            [&](TfmPlannedDateConfirm* d) {
                type(d->startEntry(), QString::fromLatin1(c.start));
                type(d->finishEntry(), QString::fromLatin1(c.finish));
                QTest::mouseClick(d->btnYes(), Qt::LeftButton);
            },
            &yes);
        EXPECT_EQ(closed, c.closes) << c.what;
        EXPECT_EQ(yes, c.closes) << c.what;
        QStringList shown;
        for (const auto& s : prompter.shown) shown << s.text;
        EXPECT_EQ(shown, c.shown) << c.what;
        // value(0) gives an empty record if nothing was asked, so a missing question fails the
        // check instead of reading past the end of the list.
        if (!c.answers.isEmpty()) {
            EXPECT_EQ(prompter.shown.value(0).kind, QStringLiteral("yesno")) << c.what;
        }
        EXPECT_EQ(dialog.startDate(), c.startDate) << c.what;
        EXPECT_EQ(dialog.finishDate(), c.finishDate) << c.what;
    }
}

TEST_F(PlannedDateDialogTest, LeavingAFieldThatHoldsNoDateSaysSoAndGivesItTheFocusBack) {
    const struct {
        const char* what;
        bool start;
        const char* keys;
        // Blank counts as a good value here too, so leaving an empty field says nothing.
        const char* message;  // null: none, and the focus moves on
    } cases[] = {
        {"start", true, "13452026", "Invalid Date. Please re-enter the start date"},
        {"finish", false, "0230", "Invalid Date. Please re-enter the finish date"},
        {"a date", true, "07152026", nullptr},
        {"blank", false, "", nullptr},
    };
    for (const auto& c : cases) {
        prompter.shown.clear();
        dialog.load(confirmation);
        QStringList shown;
        bool focusBack = false;
        // The result is not used: no button is pressed in the action, so the dialog is still open
        // after it and run() closes it with No.
        run([&](TfmPlannedDateConfirm* d) {
            DateEntry* entry = c.start ? d->startEntry() : d->finishEntry();
            type(entry, QString::fromLatin1(c.keys));
            QTest::keyClick(entry->edit(), Qt::Key_Tab);
            // The field reports being left once the focus has moved on.
            if (c.message) {
                settle([&] { return !prompter.shown.isEmpty(); });
                focusBack = settle([&] { return QApplication::focusWidget() == entry->edit(); });
            } else {
                // There is no event to wait for when nothing should happen, so a short fixed time
                // gives a wrong message the chance to show up.
                QTest::qWait(50);
                focusBack = QApplication::focusWidget() == entry->edit();
            }
            // Copied before run() presses No, so the list holds just what leaving the field has
            // caused.
            for (const auto& s : prompter.shown) shown << s.text;
        });
        EXPECT_EQ(shown, c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList())
            << c.what;
        EXPECT_EQ(focusBack, c.message != nullptr) << c.what;
    }
}

TEST_F(PlannedDateDialogTest, EveryWayOfSayingNoClearsBothDates) {
    // The Yes row is the counterpart: without it, a confirmer that always dropped the dates would
    // pass.
    const struct {
        const char* how;
        std::function<void(TfmPlannedDateConfirm*)> answer;
        bool yes;
    } cases[] = {
        {"Yes", [](auto* d) { QTest::mouseClick(d->btnYes(), Qt::LeftButton); }, true},
        {"No", [](auto* d) { QTest::mouseClick(d->btnNo(), Qt::LeftButton); }, false},
        {"close", [](auto* d) { d->close(); }, false},
        {"Escape", [](auto* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        // No drops the dates without first complaining about the field's text, also when
        // the program gets to run between the press and the release of the button.
        {"No over a field without a date",
         [](auto* d) {
             type(d->startEntry(), QStringLiteral("1345"));
             // Pressing No takes the focus from a field whose text is not a date, which would
             // normally bring up the message. Handling events before the release gives that
             // message its chance to appear, and it must not.
             QTest::mousePress(d->btnNo(), Qt::LeftButton);
             QCoreApplication::processEvents();
             QTest::mouseRelease(d->btnNo(), Qt::LeftButton);
         },
         false},
    };
    for (const auto& c : cases) {
        prompter.shown.clear();
        // A copy, since the confirmer writes its outcome into the structure it is given and the
        // original is needed for the comparison.
        lw::PlannedDateConfirmation asked = confirmation;
        whenShown<TfmPlannedDateConfirm>([&](TfmPlannedDateConfirm* d) {
            activate(d);
            c.answer(d);
            closeIfOpen(d, c.how);
        });
        // Shows a dialog of its own, so the one in the fixture stays hidden and the action above
        // is handed the new one.
        DialogPlannedDateConfirmer confirmer(prompter, clock);
        EXPECT_EQ(confirmer.confirmPlannedDates(asked), c.yes) << c.how;
        EXPECT_EQ(asked.start, c.yes ? confirmation.start : QDate()) << c.how;
        EXPECT_EQ(asked.finish, c.yes ? confirmation.finish : QDate()) << c.how;
        EXPECT_TRUE(prompter.shown.isEmpty()) << c.how;
    }
}

TEST_F(PlannedDateDialogTest, TheConfirmerShowsWhatItIsGivenAndTheVariantsCheckBox) {
    const struct {
        bool offer;
        bool tick;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        lw::PlannedDateConfirmation asked = confirmation;
        asked.offerAcceptAll = c.offer;
        // Filled while the dialog is open, so the checks after confirmPlannedDates need not reach
        // into a dialog that has been closed.
        QString client, engagement, project, clientName, templateName, start, finish;
        bool boxShown = false;
        int height = 0;
        whenShown<TfmPlannedDateConfirm>([&](TfmPlannedDateConfirm* d) {
            client = d->edtClient()->text();
            engagement = d->edtEngagement()->text();
            project = d->edtProject()->text();
            clientName = d->lblClientName()->text();
            templateName = d->lblTemplateName()->text();
            start = d->startEntry()->edit()->text();
            finish = d->finishEntry()->edit()->text();
            boxShown = d->chkAcceptAll()->isVisible();
            height = d->height();
            // A check box may be wider than its box and caption, and a click beside them does
            // nothing, so the click goes 8 pixels from the left edge, at half the height.
            if (c.tick)
                QTest::mouseClick(d->chkAcceptAll(), Qt::LeftButton, {},
                                  QPoint(8, d->chkAcceptAll()->height() / 2));
            QTest::mouseClick(d->btnYes(), Qt::LeftButton);
            closeIfOpen(d, "Yes");
        });
        DialogPlannedDateConfirmer confirmer(prompter, clock);
        confirmer.confirmPlannedDates(asked);
        EXPECT_EQ(client, QStringLiteral("SMITH01"));
        EXPECT_EQ(engagement, QStringLiteral("2025"));
        EXPECT_EQ(project, QStringLiteral("AUDIT25"));
        EXPECT_EQ(clientName, confirmation.clientName);
        EXPECT_EQ(templateName, confirmation.templateName);
        EXPECT_EQ(start, QStringLiteral("07/01/2026"));
        EXPECT_EQ(finish, QStringLiteral("09/30/2026"));
        EXPECT_EQ(boxShown, c.offer) << c.offer;
        // Without the offer the dialog has to be lower than with it, not just have an empty space
        // where the check box was.
        if (c.offer) {
            EXPECT_EQ(height, 270);
        } else {
            EXPECT_LT(height, 270);
        }
        // Holds for all three rows: without the offer, or without a tick, the flag must come back
        // false.
        EXPECT_EQ(asked.acceptAll, c.tick) << c.offer << c.tick;
    }
}

TEST_F(PlannedDateDialogTest, NamesAreShownAsTheyAre) {
    dialog.show();
    // A label can be compared pixel by pixel once the window is really on display and the layout
    // has given the label its size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (QLabel* label : {dialog.lblClientName(), dialog.lblTemplateName()}) {
        const QString name = label->text();
        // What the label shows against the name drawn as plain characters.
        QImage expected(label->size(), QImage::Format_ARGB32_Premultiplied);
        // The label paints no background of its own that differs, so the picture starts with the
        // window colour behind it.
        expected.fill(label->palette().color(QPalette::Window));
        {
            // The block ends the painter before the image is compared, so that the drawing is
            // finished.
            QPainter painter(&expected);
            painter.setFont(label->font());
            painter.setPen(label->palette().color(QPalette::WindowText));
            // Without a mnemonic flag drawText leaves an ampersand as it is, and it knows no tags,
            // so this is the name character by character.
            painter.drawText(label->contentsRect(),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        }
        // Both pictures need the same pixel format, or the comparison would not be about the same
        // kind of data.
        const QImage shown =
            label->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown, expected) << name.toStdString();
    }
    dialog.hide();
}

}  // namespace
