#include "settings/firmsettings.h"
#include "sync/syncnow.h"
#include "sync/syncrun.h"
#include "sync/zelktabs.h"

#include "datalayer/table.h"
#include "lwfixture.h"
#include "support/scriptedprompter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {
const QString kFirmId = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");

// Lets "pending events" run at every progress step of a run, as the desktop's event loop does.
class ReentrantPrompter : public ScriptedPrompter {
public:
    void processEvents() override {
        if (pending && !inEvents) {
            inEvents = true;
            pending();
            inEvents = false;
        }
    }
    std::function<void()> pending;
    bool inEvents = false;
};

class RunGuardTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        QString error;
        ASSERT_TRUE(createLedgerwellDatabase(dataDir(), &error)) << error.toStdString();
        {
            lw::TmdnConnection c;
            connectAsDictionaryUser(c, dataDir());
            insertRow(c, QStringLiteral("FIRM"),
                      {{"FirmID", kFirmId},
                       {"FirmName", "Guarded"},
                       {"SystemAdministrator", "ADM"},
                       {"Options", QByteArray(124, '\x01')}});
        }
        m_module = std::make_unique<TdmlZelkTabs>(m_config, home(), m_prompter, m_clock, m_sleeper);
        m_store = std::make_unique<FirmSettingsStore>(home(), "Guard key 7");
        m_store->RecordFirmLogin({kFirmId, QStringLiteral("Guarded"), dataDir(),
                                  QStringLiteral("admin"), QStringLiteral("x")});
        ASSERT_TRUE(m_module->OpenFirmDatabase(dataDir(), &error)) << error.toStdString();
        ASSERT_TRUE(m_module->ReadFirmRecord());
    }
    QString dataDir() const { return root() + QStringLiteral("firm"); }
    // An interactive run that stops at once after its first progress step: its answer file
    // does not exist.
    bool runOnce(SyncRun& run) {
        return run.RunSync(0, false, root() + QStringLiteral("no-answer.xml"));
    }

    ProgramConfig m_config;
    ReentrantPrompter m_prompter;
    ManualClock m_clock;
    InstantSleeper m_sleeper{&m_clock};
    std::unique_ptr<TdmlZelkTabs> m_module;
    std::unique_ptr<FirmSettingsStore> m_store;
};
}  // namespace

// A click or a timer reaching a run through the event loop of another: whatever object it
// uses, it is turned away without touching anything, and the first run goes on.
TEST_F(RunGuardTest, ASecondRunDuringARunIsRefusedWithoutSideEffects) {
    SyncRun first(*m_module, *m_store, {}, home());
    SyncRun second(*m_module, *m_store, {}, home());
    int entered = 0;
    QList<bool> results;
    int shownBefore = 0;
    int shownAfter = 0;
    m_prompter.pending = [&] {
        ++entered;
        shownBefore = static_cast<int>(m_prompter.shown.size());
        results << second.RunSync(0, false) << second.RunSync(0, true);
        SyncNow action(*m_module, *m_store, {}, home(), SyncNowOptions{true, {}, {}, {}});
        results << (action.syncFirm(0).status == SyncNowStatus::Busy);
        shownAfter = static_cast<int>(m_prompter.shown.size());
        EXPECT_TRUE(m_module->ZelkWin().isConnected());  // the nested attempt closed nothing
    };
    EXPECT_FALSE(runOnce(first));
    m_prompter.pending = {};
    ASSERT_GE(entered, 1);
    EXPECT_EQ(results.mid(0, 3), (QList<bool>{false, false, true}));
    EXPECT_EQ(shownAfter, shownBefore) << "the refused run showed or asked something";
    EXPECT_TRUE(second.statusText().isEmpty());
    // The first run did get as far as its download step and reported why it stopped.
    EXPECT_TRUE(
        m_prompter.texts(QStringLiteral("status")).contains(QStringLiteral("Download Time data")));
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message"))
                    .join(u'\n')
                    .contains(QStringLiteral("no-answer.xml")));

    // Once it is over, the next run from another object starts.
    EXPECT_FALSE(m_module->runBusy());
    m_prompter.shown.clear();
    EXPECT_FALSE(runOnce(second));
    EXPECT_EQ(second.statusText(), QStringLiteral("Sync Incomplete"));
    EXPECT_TRUE(
        m_prompter.texts(QStringLiteral("status")).contains(QStringLiteral("Download Time data")));
}
