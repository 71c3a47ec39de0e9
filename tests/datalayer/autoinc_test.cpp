/*
 * Checks how record keys are drawn from the counter row in RefNum: by calling NextKey directly, by
 * appending to a table that fetches its own key, and by two helper processes drawing at the same
 * time. The tests start from the row the fixture inserts. The counter holds the next key to hand
 * out, so after n draws it reads the start value plus n.
 */
#include "datalayer/autoinc.h"

#include "datalayer/query.h"
#include "lwfixture.h"
#include "support/fakeclock.h"

#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace orva::lw;
using namespace orva::test;

class AutoIncTest : public LwBackendTest {
protected:
    void SetUp() override {
        LwBackendTest::SetUp();
        // A return inside the base SetUp leaves only that function, so a skip or failure there has
        // to be tested again before connecting.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_conn = connect();
        TmdnQuery q(m_conn.get());
        q.setSql(
            QStringLiteral("INSERT INTO RefNum (TIME_ReferenceNumber, OTHER_Key) VALUES (?, 5)"));
        q.setParams({m_start});
        q.execute();
    }
    // Reads without a WHERE clause, so it counts on RefNum holding a single row.
    int counter() {
        return TmdnQuery::scalar(m_conn.get(),
                                 QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum"))
            .toInt();
    }
    std::unique_ptr<TmdnConnection> m_conn;
    InstantSleeper m_sleeper;
    int m_start = 100;
};

TEST_P(AutoIncTest, KeysCountUpAndStartAtOne) {
    TmdnTable counters(m_conn.get());
    counters.setTableName(QStringLiteral("RefNum"));
    TmdnAutoIncServer server(&counters, m_sleeper);
    // A draw returns the stored value and leaves the next one behind: 100 comes back and 101 is
    // kept for the second call.
    EXPECT_EQ(server.NextKey(QStringLiteral("TIME_ReferenceNumber")), 100);
    EXPECT_EQ(server.NextKey(QStringLiteral("TIME_ReferenceNumber")), 101);
    EXPECT_FALSE(counters.active());  // closed again without HoldOpen
    // A counter below 1 is not handed out: from 0 or -7 the draw gives 1 and stores 2.
    for (int start : {0, -7}) {
        TmdnQuery q(m_conn.get());
        q.setSql(QStringLiteral("UPDATE RefNum SET TIME_ReferenceNumber = ?"));
        q.setParams({start});
        q.execute();
        EXPECT_EQ(server.NextKey(QStringLiteral("TIME_ReferenceNumber")), 1);
        EXPECT_EQ(counter(), 2);
    }
    try {
        server.NextKey(QStringLiteral("NOPE_Column"));
        FAIL();
    } catch (const EAutoIncError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("AutoInc Field NOPE_Column Missing"));
    }
    TmdnAutoIncServer none(nullptr, m_sleeper);
    EXPECT_THROW(none.NextKey(QStringLiteral("TIME_ReferenceNumber")), EAutoIncError);
}

TEST_P(AutoIncTest, AppendedRowsGetTheirKeyFromTheCounter) {
    TmdnTable counters(m_conn.get());
    counters.setTableName(QStringLiteral("RefNum"));
    // With true as third argument the counter table is open from construction on, not just during
    // a draw.
    TmdnAutoIncServer server(&counters, m_sleeper, true);
    EXPECT_TRUE(counters.active());
    TmdnAutoIncTable time(m_conn.get());
    time.setTableName(QStringLiteral("TIME"));
    // Table and field name are joined with an underscore to find the counter column, here
    // TIME_ReferenceNumber, the one the fixture fills.
    time.setAutoIncField(QStringLiteral("ReferenceNumber"));
    time.setAutoIncServer(&server);
    time.open();
    ASSERT_NE(time.autoIncFieldRef(), nullptr);
    for (int i = 0; i < 3; ++i) {
        time.append();
        time.setValue(QStringLiteral("ExtReference"), QStringLiteral("web-%1").arg(i));
        time.post();
    }
    QList<int> keys;
    for (time.first(); !time.eof(); time.next())
        keys << static_cast<int>(time.fieldByName(QStringLiteral("ReferenceNumber")).asInteger());
    EXPECT_EQ(keys, (QList<int>{100, 101, 102}));
    EXPECT_EQ(counter(), 103);

    // Without the counter column no key is assigned and the append fails.
    TmdnQuery drop(m_conn.get());
    TmdnAutoIncTable other(m_conn.get());
    other.setTableName(QStringLiteral("ITEMS"));
    other.setAutoIncField(QStringLiteral("Qty"));
    other.setAutoIncServer(&server);
    other.open();
    try {
        other.append();
        FAIL();
    } catch (const EAutoIncError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("AutoInc Field ITEMS_Qty Missing"));
    }
}

TEST_P(AutoIncTest, TwoProcessesNeverDrawTheSameKey) {
    constexpr int kPerProcess = 1500;
    QProcess a, b;
    // Both helpers are started before either is waited for, so that their draws can overlap.
    for (QProcess* p : {&a, &b})
        p->start(QStringLiteral(KEYDRAW_HELPER), {dataDir(), QString::number(kPerProcess)});
    QSet<int> keys;
    int drawn = 0;
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(240000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        // The newline after the last key leaves an empty piece at the end of the split.
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            keys.insert(line.toInt());
            ++drawn;
        }
    }
    // The line count shows that no draw is absent, the set size that none is repeated; two equal
    // keys would count twice here but once in the set.
    EXPECT_EQ(drawn, 2 * kPerProcess);
    EXPECT_EQ(keys.size(), 2 * kPerProcess);  // no key twice
    EXPECT_EQ(counter(), m_start + 2 * kPerProcess);
}

ORVA_ON_EVERY_BACKEND(AutoIncTest);
