// orvaadmin as a person meets it, on a real X server (Xvfb) with a notification area
// (trayer): a second start wakes the first and ends, and -silent maps no window.

#include "platform/singleinstance.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

// Polls `done` every 100 ms for up to `seconds`; true once it holds.
template <class F>
bool eventually(F done, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return false;
}

class DesktopProcessTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        for (const char* tool : {"Xvfb", "trayer", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_FAIL() << tool << " is missing (scripts/install-deps installs it)";
        // Xvfb picks a free display itself and names it on standard output.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1024x768x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        ASSERT_TRUE(eventually([&] {
            m_xvfb.waitForReadyRead(100);
            number += m_xvfb.readAllStandardOutput();
            return number.contains('\n');
        })) << "Xvfb did not start";
        m_display = number.trimmed().toInt();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // the X11 tray protocol
    }
    void TearDown() override {
        for (QProcess* p : {&m_first, &m_trayer, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QString display() const { return QStringLiteral(":%1").arg(m_display); }

    void startTray() {
        m_trayer.setProcessEnvironment(m_env);
        m_trayer.start(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(eventually([&] {
            return !windows({QStringLiteral("--class"), QStringLiteral("trayer")}).isEmpty();
        })) << "trayer did not start";
    }
    void startProgram(QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral(ORVAADMIN), args);
        ASSERT_TRUE(p.waitForStarted());
    }
    bool firstIsListening() const {
        return QFileInfo::exists(SingleInstance::socketPathFor(home()));
    }
    // X windows that xdotool finds with `criteria`.
    QStringList windows(const QStringList& criteria) const {
        QProcess x;
        x.setProcessEnvironment(m_env);
        x.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria);
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList visibleLoginWindows() const {
        return windows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Roundtime Administration$")});
    }
    // The program's windows that are mapped, of any name (its tray icon included).
    QStringList visibleProgramWindows() const {
        return windows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(m_first.processId())});
    }

    int m_display = 0;
    QProcessEnvironment m_env;
    QProcess m_xvfb, m_trayer, m_first;
};

TEST_F(DesktopProcessTest, ASecondStartRaisesTheFirstAndEnds) {
    startTray();
    startProgram(m_first, {QStringLiteral("-silent")});
    ASSERT_TRUE(eventually([&] { return firstIsListening(); }));
    ASSERT_TRUE(eventually([&] { return !visibleProgramWindows().isEmpty(); }))
        << "the tray icon did not appear";
    EXPECT_TRUE(visibleLoginWindows().isEmpty());

    QProcess second;
    startProgram(second, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(eventually([&] { return !visibleLoginWindows().isEmpty(); }))
        << "the first instance did not show its login window";
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(DesktopProcessTest, SilentMapsNoWindowWhereThereIsANotificationArea) {
    startTray();
    startProgram(m_first, {QStringLiteral("-SILENT")});
    ASSERT_TRUE(eventually([&] { return firstIsListening(); }));
    // Once the icon sits in the notification area the start is over.
    ASSERT_TRUE(eventually([&] { return !visibleProgramWindows().isEmpty(); }));
    const QStringList mapped = visibleProgramWindows();
    EXPECT_EQ(mapped.size(), 1) << mapped.join(u' ').toStdString();  // the icon only
    EXPECT_TRUE(visibleLoginWindows().isEmpty());
}

TEST_F(DesktopProcessTest, WithoutANotificationAreaTheWindowStaysReachable) {
    startProgram(m_first, {QStringLiteral("-silent")});
    ASSERT_TRUE(eventually([&] { return firstIsListening(); }));
    // Nothing to come back through: the login window is mapped (minimised where a window
    // manager would iconify it), never hidden.
    EXPECT_TRUE(eventually([&] { return !visibleLoginWindows().isEmpty(); }));
}

}  // namespace
