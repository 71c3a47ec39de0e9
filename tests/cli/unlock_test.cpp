#include "clirun.h"

#include "datalayer/connection.h"
#include "datalayer/query.h"
#include "settings/firmsettings.h"
#include "support/otherprocess.h"
#include "support/readonlypath.h"
#include "support/testenv.h"
#include "sync/markowner.h"

#include <QProcess>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

const QString kFirmKey = QStringLiteral("{00000000-0000-0000-0000-0000000000D1}");

class MarkCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        QProcess p;
        p.start(
            QStringLiteral(LEDGERWELL_SAMPLE),
            {dataDir(), QStringLiteral("--size"), QStringLiteral("tiny"), QStringLiteral("--admin"),
             QStringLiteral("boss:Secret"), QStringLiteral("--firm-id"), kFirmKey});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        FirmSettingsStore store(home(), "Amber otter paddles 9");
        store.RecordFirmLogin({kFirmKey, QStringLiteral("Firm"), dataDir(), QStringLiteral("boss"),
                               QStringLiteral("x")});
        ASSERT_TRUE(store.SaveFirmSettings());
        m_admin = query(QStringLiteral("SELECT SystemAdministrator FROM FIRM")).toString();
        m_firmName = query(QStringLiteral("SELECT FirmName FROM FIRM")).toString();
    }
    QString dataDir() const { return root() + QStringLiteral("firm/"); }
    // A connection of its own each time: nothing of this process keeps the database open
    // while the command runs.
    void withConnection(const std::function<void(lw::TmdnConnection&)>& work) {
        lw::TmdnConnection c;
        c.setConnectPath(dataDir());
        c.setUsername(QStringLiteral("LedgerwellUtils"));
        c.setPassword(QStringLiteral("zq"));
        c.connect();
        work(c);
    }
    QVariant query(const QString& sql, const QVariantList& params = {}) {
        QVariant v;
        withConnection([&](lw::TmdnConnection& c) { v = lw::TmdnQuery::scalar(&c, sql, params); });
        return v;
    }
    void setBit(bool on) {
        withConnection([&](lw::TmdnConnection& c) {
            lw::TmdnQuery q(&c);
            q.setSql(
                on ? QStringLiteral("UPDATE STAFF SET LoggedIn = LoggedIn | 4 WHERE EmpID = ?")
                   : QStringLiteral("UPDATE STAFF SET LoggedIn = LoggedIn & ~4 WHERE EmpID = ?"));
            q.setParams({m_admin});
            q.execute();
        });
    }
    void leaveMark(const std::optional<MarkOwner>& owner) {
        setBit(true);
        withConnection([&](lw::TmdnConnection& c) {
            if (owner)
                writeMarkOwner(c, m_admin, *owner);
            else if (readMarkOwner(c, m_admin))
                deleteMarkOwner(c, m_admin);
        });
    }
    int clearedByHand() {
        return query(
                   QStringLiteral(
                       "SELECT count(*) FROM firmrec WHERE MessageType = 'W' AND Description LIKE "
                       "'%was cleared by hand.'"))
            .toInt();
    }
    bool markSet() {
        return query(QStringLiteral("SELECT LoggedIn FROM STAFF WHERE EmpID = ?"), {m_admin})
                   .toInt() &
               4;
    }

    QString m_admin;
    QString m_firmName;
};

}  // namespace

TEST_F(MarkCommandTest, UnlockAsksWhoseMarkItIsAndClearsItOnYes) {
    OtherProcess running;
    OtherProcess ended;
    ended.end();
    const struct {
        const char* what;
        bool set;
        std::optional<MarkOwner> owner;
        QString firm;
        const char* answer;
        const char* question;  // part of it
        bool cleared;
    } cases[] = {
        {"left by a run that has ended", true, ended.owner(), QStringLiteral("1"), "--yes",
         "which has ended.", true},
        {"set by the product", true, std::nullopt, dataDir(), "--yes",
         "The mark was not set by Roundtime Administration", true},
        {"held by a run that still runs, answered no", true, running.owner(), kFirmKey, "--no",
         "which is still running.\nClearing it lets another synchronisation start beside that one.",
         false},
        {"not set at all", false, std::nullopt, QStringLiteral("1"), "--yes", nullptr, false},
    };
    for (const auto& c : cases) {
        if (c.set)
            leaveMark(c.owner);
        else
            setBit(false);
        const int logged = clearedByHand();
        const CliResult r =
            runCliCaptured({QStringLiteral("unlock"), c.firm, QLatin1String(c.answer)});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err.toStdString();
        if (c.question) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("Clear the in-use mark of ") + m_firmName))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("administrator ") + m_admin + u'?'))
                << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QLatin1String(c.question))) << c.what << "\n"
                                                                   << r.err.toStdString();
            if (c.owner) {
                EXPECT_TRUE(r.err.contains(
                    QStringLiteral("orvaadmin-cli, process %1 on ").arg(c.owner->process.pid)))
                    << r.err.toStdString();
            }
        } else {
            EXPECT_TRUE(r.out.contains(QStringLiteral("is not set; there is nothing to clear.")))
                << r.out.toStdString();
        }
        EXPECT_EQ(markSet(), c.set && !c.cleared) << c.what;
        const QString ownerLeft =
            query(QStringLiteral("SELECT count(*) FROM OrvaAdminMark WHERE EmpID = ?"), {m_admin})
                .toString();
        EXPECT_EQ(ownerLeft, c.cleared || !c.owner ? QStringLiteral("0") : QStringLiteral("1"))
            << c.what;
        if (c.cleared) {
            EXPECT_TRUE(
                r.out.startsWith(QStringLiteral("Cleared the in-use mark of ") + m_firmName))
                << r.out.toStdString();
            // Whoever cleared what is on record in the firm's error log.
            EXPECT_EQ(clearedByHand(), logged + 1) << c.what;
        } else if (c.set) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("Nothing was changed.")))
                << r.err.toStdString();
        }
    }
}

// A sync that cannot set the mark says why: only a mark held by someone else is "in use".
TEST_F(MarkCommandTest, ASyncThatCannotTakeTheFirmSaysWhy) {
    OtherProcess running;
    const QString file = dataDir() + QStringLiteral("LEDGERWELL.add");
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> arrange;  // undone when released
        int code;
        QStringList said;
    } cases[] = {
        {"held by a run that still runs",
         [&] {
             leaveMark(running.owner());
             return std::shared_ptr<void>(nullptr,
                                          [&](void*) { leaveMark(std::nullopt), setBit(false); });
         },
         3,
         {QStringLiteral("Error: The Ledgerwell database is currently in use."),
          QStringLiteral("which is still running.")}},
        {"set by the product",
         [&] {
             leaveMark(std::nullopt);
             return std::shared_ptr<void>(nullptr, [&](void*) { setBit(false); });
         },
         3,
         {QStringLiteral("Error: The Ledgerwell database is currently in use."),
          QStringLiteral(
              "If nobody is working on this firm, 'orvaadmin-cli unlock 1' clears the mark.")}},
        {"write-locked by another program",
         [&] {
             auto holder = std::make_shared<lw::TmdnConnection>();
             holder->setConnectPath(dataDir());
             holder->setUsername(QStringLiteral("LedgerwellUtils"));
             holder->setPassword(QStringLiteral("zq"));
             holder->connect();
             holder->beginWrite(false);
             return std::shared_ptr<void>(holder);
         },
         3,
         {QStringLiteral("Error: The firm's database is locked by another program")}},
        {"read-only database file",
         [&] { return std::shared_ptr<void>(std::make_shared<ReadOnlyPath>(file)); },
         1,
         {QStringLiteral("Error: The firm's database cannot be written (") + file +
          QStringLiteral(" is read-only)")}},
        {"read-only data directory",
         [&] { return std::shared_ptr<void>(std::make_shared<ReadOnlyPath>(dataDir())); },
         1,
         {QStringLiteral("The data directory ") + dataDir() +
          QStringLiteral(" cannot be written by this user; make it writable, then try again.")}},
    };
    for (const auto& c : cases) {
        {
            const std::shared_ptr<void> undo = c.arrange();
            const CliResult r = runCliCaptured(
                {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--yes")});
            EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err.toStdString();
            for (const QString& line : c.said)
                EXPECT_TRUE(r.err.contains(line)) << c.what << "\n" << r.err.toStdString();
            EXPECT_EQ(r.err.contains(QStringLiteral("currently in use")),
                      c.code == 3 && c.said.size() == 2)
                << c.what;
        }
        EXPECT_FALSE(markSet()) << c.what;
    }
}
