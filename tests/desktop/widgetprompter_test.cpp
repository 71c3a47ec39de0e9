// The desktop's message boxes: the engine's line breaks become real ones, the caption picks
// the icon, and Enter answers a question with its default (Yes, OK).

#include "desktop/widgetprompter.h"
#include "desktop/dupguiddialog.h"
#include "support/modal.h"
#include "sync/syncrun.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <functional>

using namespace orva::desktop;

namespace {

// A carriage return followed by a line feed counts as one break, so "a\r\n\r\nb\n" keeps one blank
// line, not three. Replacing each character by itself would double the breaks.
TEST(MessageBoxTextTest, EveryEngineLineBreakBecomesOne) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\rb\rc"), QStringLiteral("a\nb\nc")},
        {QStringLiteral("a\r\n\r\nb\n"), QStringLiteral("a\n\nb\n")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases) EXPECT_EQ(messageBoxText(c.in), c.out);
}

TEST(MessageBoxTextTest, TheCaptionPicksTheIcon) {
    EXPECT_EQ(iconForCaption(QStringLiteral("Error")), QMessageBox::Critical);
    EXPECT_EQ(iconForCaption(QStringLiteral("Warning")), QMessageBox::Warning);
    EXPECT_EQ(iconForCaption(QStringLiteral("Confirm")), QMessageBox::Question);
    // A caption other than the three above, such as a program title, gets the information icon.
    EXPECT_EQ(iconForCaption(QStringLiteral("Orva Administration")), QMessageBox::Information);
}

TEST(WidgetPrompterTest, AMessageShowsWithoutAnyWindowOfTheProgram) {
    WidgetPrompter prompter;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // showMessage() does not return until its box is closed, so the handler is armed first. It
    // copies what the box shows, because the box is gone when the checks run.
    orva::test::whenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    prompter.showMessage(QStringLiteral("First line\rSecond line"), QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("First line\nSecond line"));
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// Each question blocks until it is answered, so a handler is set before every call. Enter takes
// the default button, a click on No and Escape both give false, and the last two cases show the
// default turned round.
TEST(WidgetPrompterTest, EnterAnswersQuestionsWithTheirDefault) {
    WidgetPrompter prompter;
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(prompter.askYesNo(QStringLiteral("Continue?"), QStringLiteral("Confirm")));
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(prompter.askOkCancel(QStringLiteral("Go on?"), QStringLiteral("Confirm")));
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(prompter.askYesNo(QStringLiteral("Continue?"), QStringLiteral("Confirm")));
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // Escape counts as Cancel in a box that has such a button.
    EXPECT_FALSE(prompter.askOkCancel(QStringLiteral("Go on?"), QStringLiteral("Confirm")));
    // a question whose Yes removes something: Enter says No, Yes must be chosen
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_FALSE(prompter.askYesNoDefaultNo(QStringLiteral("Remove?"), QStringLiteral("Confirm")));
    orva::test::whenShown<QMessageBox>(
        [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(prompter.askYesNoDefaultNo(QStringLiteral("Remove?"), QStringLiteral("Confirm")));
}

}  // namespace

namespace {

// The handler waits for a TfrmDupGuid, so an ordinary message box would not be answered by it.
// Both buttons are tried, since an answer that ignored the button would be right for one of them.
TEST(WidgetPrompterTest, TheDuplicateIdentifierQuestionHasItsOwnDialog) {
    WidgetPrompter prompter;
    for (bool yes : {true, false}) {
        orva::test::whenShown<TfrmDupGuid>(
            [yes](TfrmDupGuid* dialog) { (yes ? dialog->btnYes() : dialog->btnNo())->click(); });
        EXPECT_EQ(prompter.confirmNewFirmId(orva::sync::duplicateIdQuestion()), yes);
    }
}

}  // namespace
