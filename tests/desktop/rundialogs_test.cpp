// The two dialogs an interactive run shows, offscreen: the log viewer with the run's log
// (and a log that cannot be read), and the duplicate identifier question with every way
// of answering it.

#include "desktop/dupguiddialog.h"
#include "desktop/logviewer.h"
#include "support/modal.h"
#include "support/scriptedprompter.h"
#include "support/testenv.h"
#include "sync/syncrun.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <functional>

using namespace orva;
using namespace orva::test;
using orva::desktop::TfrmDupGuid;
using orva::desktop::TfrmLog;

namespace {

// Drives two modal dialogs from the inside. Each test first hands whenShown a callback, then makes
// the call that opens the dialog. The callback reads the widgets into locals and closes the
// dialog, which lets the opening call return, and the expectations then run on those locals.
// Messages the viewer raises go to the ScriptedPrompter, whose record the tests inspect.
class LogViewerTest : public IsolatedTest {
protected:
    ScriptedPrompter prompter;
    TfrmLog viewer{prompter};
};

TEST_F(LogViewerTest, ShowsTheFileAsItIsUntilOk) {
    const QString path = root() + QStringLiteral("SyncLog-1.txt");
    // The 400 x characters make the line wider than the viewer, so its horizontal scroll range
    // stays above zero only while wrapping is off.
    const QString wide = QStringLiteral("Employee    ") + QString(400, u'x');
    writeFile(path, (QStringLiteral("Internet Synchronization Log\r\n\r\n") + wide +
                     QStringLiteral("\r\nDownload status = OK\u00B7\r\n"))
                        .toUtf8());
    // Something of an earlier run, which must not stay.
    viewer.logText()->setPlainText(QStringLiteral("earlier run"));

    QString caption, text;
    bool readOnly = false, fixedPitch = false, scrolls = false;
    // Has to be set before showLogFile, which comes back only after the click on OK.
    whenShown<TfrmLog>([&](TfrmLog* shown) {
        caption = shown->windowTitle();
        text = shown->logText()->toPlainText();
        readOnly = shown->logText()->isReadOnly();
        fixedPitch = QFontInfo(shown->logText()->font()).fixedPitch();
        // A long line scrolls instead of wrapping.
        scrolls = shown->logText()->horizontalScrollBar()->maximum() > 0;
        QTest::mouseClick(shown->btnOK(), Qt::LeftButton);
    });
    viewer.showLogFile(path);
    EXPECT_EQ(caption, path);
    // The file's \r\n pairs come back as single \n, and the non-ASCII dot survives the trip
    // through UTF-8.
    EXPECT_EQ(text, QStringLiteral("Internet Synchronization Log\n\n") + wide +
                        QStringLiteral("\nDownload status = OK\u00B7\n"));
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(fixedPitch);
    EXPECT_TRUE(scrolls);
    // Heading, blank line, wide line, status line, and the empty block after the last line break:
    // 5.
    EXPECT_EQ(viewer.logText()->document()->blockCount(), 5);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(LogViewerTest, ALogThatCannotBeReadIsReportedInsteadOfShown) {
    viewer.logText()->setPlainText(QStringLiteral("earlier run"));
    bool opened = false;
    // Not expected to run. If the viewer opened after all, accept() would close it, so the test
    // would fail on `opened` instead of hanging.
    whenShown<TfrmLog>([&](TfrmLog* shown) {
        opened = true;
        shown->accept();
    });
    // The directory "missing" is not created, so the file cannot be opened.
    const QString path = root() + QStringLiteral("missing/SyncLog-2.txt");
    viewer.showLogFile(path);
    // Gives a viewer shown late the chance to reach the callback before `opened` is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    // ASSERT, because the next lines index element 0.
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].kind, QStringLiteral("message"));
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(prompter.shown[0].text.contains(path)) << prompter.shown[0].text.toStdString();
    EXPECT_TRUE(viewer.logText()->toPlainText().isEmpty());
}

TEST(DupGuidTest, TheQuestionAndEveryWayOfAnsweringIt) {
    const struct {
        const char* how;
        std::function<void(TfrmDupGuid*)> answer;
        bool yes;
    } cases[] = {
        {"Yes", [](TfrmDupGuid* d) { QTest::mouseClick(d->btnYes(), Qt::LeftButton); }, true},
        {"No", [](TfrmDupGuid* d) { QTest::mouseClick(d->btnNo(), Qt::LeftButton); }, false},
        // The focus starts on Yes, so Enter or a blank answers Yes.
        {"Enter", [](TfrmDupGuid* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, true},
        {"Space", [](TfrmDupGuid* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Space); }, true},
        {"Escape", [](TfrmDupGuid* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"close", [](TfrmDupGuid* d) { d->close(); }, false},
        {"Alt+N", [](TfrmDupGuid* d) { QTest::keyClick(d, Qt::Key_N, Qt::AltModifier); }, false},
    };
    TfrmDupGuid dialog;  // one dialog for every question, as in the program
    for (const auto& c : cases) {
        QString caption, text;
        // Taken before the answer is given. As the dialog is reused, this also shows that the
        // focus is back on Yes after a round that ended with No.
        QWidget* focused = nullptr;
        whenShown<TfrmDupGuid>([&](TfrmDupGuid* d) {
            caption = d->windowTitle();
            text = d->questionText()->toPlainText();
            focused = d->focusWidget();
            c.answer(d);
        });
        EXPECT_EQ(dialog.ask(), c.yes) << c.how;
        EXPECT_EQ(caption, QStringLiteral("Duplicate ID")) << c.how;
        EXPECT_EQ(text, sync::duplicateIdQuestion()) << c.how;
        EXPECT_EQ(focused, dialog.btnYes()) << c.how;
        EXPECT_FALSE(dialog.isVisible()) << c.how;
    }
}

}  // namespace
