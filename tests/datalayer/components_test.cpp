#include "datalayer/dberror.h"
#include "datalayer/query.h"
#include "datalayer/table.h"
#include "lwfixture.h"
#include "support/fakeclock.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orva::lw;
using namespace orva::test;

namespace {
class TableTest : public LwBackendTest {
protected:
    // An edit of an ITEMS record someone else holds gives up with 5035, and the message names
    // the holder: the embedded backend cannot tell who it is; the server names the other
    // session (its program and host, and its database user).
    void expectRefusedNamingTheHolder(TmdnTable& t, InstantSleeper& sleeper) const {
        const QString owner =
            backend() == Backend::Sqlite
                ? QStringLiteral("another user")
                : QStringLiteral("%1 on %2 (user lwtest)")
                      .arg(QCoreApplication::applicationName(), QSysInfo::machineHostName());
        try {
            t.EditWithRetry(0, sleeper);
            FAIL();
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.errorNumber(), err::kRecordLocked);
            EXPECT_EQ(e.message(), QStringLiteral("The requested ITEMS record is in use by %1 and "
                                                  "cannot be updated at this time.")
                                       .arg(owner));
        }
    }
    void SetUp() override {
        LwBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_conn = connect();
        TmdnTable t(m_conn.get());
        t.setTableName(QStringLiteral("ITEMS"));
        t.open();
        const struct {
            const char* code;
            const char* name;
            int qty;
        } rows[] = {{"b2", "Pear", 2}, {"A1", "apple", 1}, {"c3", "Fig", 3}, {"D4", "Fig", 4}};
        for (const auto& r : rows) {
            t.append();
            t.setValue(QStringLiteral("Code"), QString::fromLatin1(r.code));
            t.setValue(QStringLiteral("Name"), QString::fromLatin1(r.name));
            t.setValue(QStringLiteral("Qty"), r.qty);
            t.post();
        }
    }
    QStringList codesInOrder(TmdnTable& t) {
        QStringList codes;
        for (t.first(); !t.eof(); t.next())
            codes << t.fieldByName(QStringLiteral("Code")).asString();
        return codes;
    }
    std::unique_ptr<TmdnConnection> m_conn;
};
}  // namespace

TEST_P(TableTest, OrderFollowsTheIndexAndTheFilter) {
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("items"));
    t.open();
    EXPECT_EQ(t.indexName(), QStringLiteral("PRIMARY"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("Code")).asString(),
              QStringLiteral("A1"));  // first after open
    EXPECT_EQ(codesInOrder(t), (QStringList{QStringLiteral("A1"), QStringLiteral("b2"),
                                            QStringLiteral("c3"), QStringLiteral("D4")}));
    t.setIndexName(QStringLiteral("BYNAME"));
    // Name is compared exactly (upper case first), Code breaks the tie.
    EXPECT_EQ(codesInOrder(t), (QStringList{QStringLiteral("c3"), QStringLiteral("D4"),
                                            QStringLiteral("b2"), QStringLiteral("A1")}));
    t.setIndexFieldNames(QStringLiteral("Qty"));
    EXPECT_EQ(codesInOrder(t).first(), QStringLiteral("A1"));
    t.setFilter(QStringLiteral("Qty >= ?"), {3});
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
    t.first();
    t.next();
    EXPECT_EQ(t.recNo(), 2);
    t.next();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.fieldByName(QStringLiteral("Code")).asString(),
              QStringLiteral("D4"));  // stays on the last

    // Two apostrophes compare with NULL: only rows without notes pass "Notes IS ''".
    t.setFilter(QStringLiteral("Notes IS ''"));
    EXPECT_EQ(t.filter(), QStringLiteral("Notes IS NULL"));
    EXPECT_EQ(t.recordCount(), 4);
}

TEST_P(TableTest, IndexNameRules) {
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.setIndexName(QStringLiteral("   "));
    EXPECT_EQ(t.indexName(), QStringLiteral("PRIMARY"));
    t.open();
    t.next();
    t.setIndexName(QStringLiteral("PRIMARY"));  // the same name: the position stays
    EXPECT_EQ(t.fieldByName(QStringLiteral("Code")).asString(), QStringLiteral("b2"));
    try {
        t.setIndexName(QStringLiteral("NOSUCH"));
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.errorNumber(), err::kIndexNotFound);
    }

    TmdnTable loose(m_conn.get());
    loose.setTableName(QStringLiteral("LOOSE"));
    loose.open();  // no PRIMARY index: natural order
    EXPECT_FALSE(loose.hasPrimaryKey());
    EXPECT_EQ(loose.indexName(), QString());
    loose.close();
    loose.open();
    EXPECT_EQ(loose.indexName(), QString());

    TmdnTable missing(m_conn.get());
    missing.setTableName(QStringLiteral("TASK"));
    try {
        missing.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.errorNumber(), err::kTableNotFound);
    }
}

TEST_P(TableTest, KeySearchFollowsTheIndexButLocateIsExact) {
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    EXPECT_TRUE(t.findKey({QStringLiteral("B2")}));  // Code is case-insensitive
    EXPECT_EQ(t.fieldByName(QStringLiteral("Qty")).asInteger(), 2);
    EXPECT_FALSE(t.findKey({QStringLiteral("zz")}));
    EXPECT_FALSE(t.locate(QStringLiteral("Code"), QStringLiteral("B2")));
    EXPECT_TRUE(t.locate(QStringLiteral("Name;Qty"), {QStringLiteral("Fig"), 4}));
    EXPECT_EQ(t.fieldByName(QStringLiteral("Code")).asString(), QStringLiteral("D4"));
    EXPECT_FALSE(t.locate(QStringLiteral("Name"), QStringLiteral("fig")));
}

TEST_P(TableTest, ValuesKeepTheirLogicalTypes) {
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    ASSERT_TRUE(t.findKey({QStringLiteral("A1")}));
    t.edit();
    t.setValue(QStringLiteral("Name"), QStringLiteral("Äpfel und Birnen, lang genug zum Kürzen"));
    t.setValue(QStringLiteral("Price"), 12.345678);
    t.setValue(QStringLiteral("Day"), QDate(2026, 2, 28));
    t.setValue(QStringLiteral("Flag"), true);
    t.setValue(QStringLiteral("Bytes"), QByteArray("\x01\x02", 2));
    t.setValue(QStringLiteral("Notes"), QString());
    t.post();
    ASSERT_TRUE(t.findKey({QStringLiteral("a1")}));
    EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(),
              QStringLiteral("Äpfel und Birnen, la"));
    EXPECT_DOUBLE_EQ(t.fieldByName(QStringLiteral("Price")).asFloat(), 12.3457);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Day")).asDate(), QDate(2026, 2, 28));
    EXPECT_TRUE(t.fieldByName(QStringLiteral("Flag")).asBoolean());
    EXPECT_EQ(t.fieldByName(QStringLiteral("Bytes")).asBytes(), QByteArray("\x01\x02\x00\x00", 4));
    EXPECT_TRUE(t.fieldByName(QStringLiteral("Notes")).isNull());
    // Reads of another type give defaults.
    EXPECT_EQ(t.fieldByName(QStringLiteral("Day")).asInteger(), 0);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asFloat(), 0.0);
    EXPECT_FALSE(t.fieldByName(QStringLiteral("Qty")).asDate().isValid());
    EXPECT_EQ(t.value(QStringLiteral("NoSuchField")), QVariant());
    EXPECT_THROW(t.setValue(QStringLiteral("Qty"), 5), DatabaseError);  // not editing

    t.edit();
    t.setValue(QStringLiteral("Qty"), 99);
    t.cancel();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Qty")).asInteger(), 1);
}

// SQLite stores what another program writes into a column whatever its type; a server
// refuses it, so there it never gets as far as being read.
TEST_P(TableTest, WrongTypesStoredByOthersReadAsDefaults) {
    TmdnQuery q(m_conn.get());
    q.setSql(QStringLiteral(
        "UPDATE ITEMS SET Qty = 'many', Day = 'soon', Flag = 'x' WHERE Code = 'A1'"));
    if (backend() == Backend::Postgres) {
        EXPECT_THROW(q.execute(), DatabaseError);
        return;
    }
    q.execute();
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    EXPECT_EQ(t.fieldByName(QStringLiteral("Qty")).asInteger(), 0);
    EXPECT_FALSE(t.fieldByName(QStringLiteral("Day")).asDate().isValid());
    EXPECT_FALSE(t.fieldByName(QStringLiteral("Flag")).asBoolean());
}

TEST_P(TableTest, AnEditLockedByAnotherConnectionIsWaitedOutThenReported) {
    auto other = connect();
    TmdnTable holder(other.get());
    holder.setTableName(QStringLiteral("ITEMS"));
    holder.open();
    holder.edit();

    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    try {
        t.edit();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.errorNumber(), err::kRecordLocked);
    }
    InstantSleeper sleeper;
    expectRefusedNamingTheHolder(t, sleeper);
    EXPECT_EQ(sleeper.calls, 5);  // at least five tries even with no time allowed
    EXPECT_GE(sleeper.total, 500);
    EXPECT_LT(sleeper.total, 5 * 250);

    holder.cancel();
    t.EditWithRetry(2000, sleeper);
    EXPECT_EQ(t.state(), DataSetState::Edit);
    t.post();
}

// An import changes its rows in nested writes inside one transaction: a record changed by a
// nested write that has finished stays locked until the transaction ends, and the server
// still names the session that holds it.
TEST_P(TableTest, ARecordChangedInAFinishedNestedWriteNamesItsHolderUntilTheWriteEnds) {
    auto other = connect();
    other->beginWrite(false);
    TmdnTable holder(other.get());
    holder.setTableName(QStringLiteral("ITEMS"));
    holder.open();
    holder.edit();
    holder.fieldByName(QStringLiteral("Qty")).setValue(7);
    holder.post();
    ASSERT_EQ(other->writeDepth(), 1);

    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    InstantSleeper sleeper;
    expectRefusedNamingTheHolder(t, sleeper);

    other->commitWrite();
    t.EditWithRetry(2000, sleeper);
    EXPECT_EQ(t.state(), DataSetState::Edit);
    EXPECT_EQ(t.fieldByName(QStringLiteral("Qty")).asInteger(), 7);
    t.cancel();
}

TEST_P(TableTest, QueriesBindTheirValues) {
    TmdnQuery q(m_conn.get());
    q.setSql(QStringLiteral("SELECT Code, Qty FROM ITEMS WHERE Name = ? ORDER BY Qty"));
    q.setParams({QStringLiteral("Fig' OR '1'='1")});
    q.open();
    EXPECT_TRUE(q.eof());
    q.setSql(QStringLiteral("SELECT Code, Qty FROM ITEMS WHERE Name = ? ORDER BY Qty"));
    q.setParams({QStringLiteral("Fig")});
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
    QStringList codes;
    for (q.first(); !q.eof(); q.next()) codes << q.value(QStringLiteral("code")).toString();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("c3"), QStringLiteral("D4")}));
    q.first();  // reading again from the start
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("c3"));
    EXPECT_EQ(TmdnQuery::scalar(m_conn.get(), QStringLiteral("SELECT max(Qty) FROM ITEMS")).toInt(),
              4);

    TmdnTable g(m_conn.get());  // a table named by a reserved word
    g.setTableName(QStringLiteral("GROUP"));
    g.open();
    g.append();
    g.setValue(QStringLiteral("GroupID"), QStringLiteral("G1"));
    g.post();
    EXPECT_EQ(g.recordCount(), 1);
}

// Writes inside an open write are kept or dropped with it: a nested failure undoes only its
// own part, and nothing reaches other connections before the outermost commit.
TEST_P(TableTest, NestedWritesAreStoredOnlyWithTheOutermost) {
    auto other = connect();
    auto count = [&] {
        return TmdnQuery::scalar(other.get(), QStringLiteral("SELECT count(*) FROM ITEMS")).toInt();
    };
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    auto add = [&](const char* code) {
        t.append();
        t.setValue(QStringLiteral("Code"), QLatin1String(code));
        t.post();
    };

    InstantSleeper sleeper;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "committed" : "rolled back");
        m_conn->beginWrite(false);
        add(keep ? "K1" : "R1");
        m_conn->beginWrite(false);
        add("X1");
        m_conn->rollbackWrite();  // undoes X1 only
        EXPECT_FALSE(t.locate(QStringLiteral("Code"), QStringLiteral("X1")));
        EXPECT_THROW(add("a1"), DatabaseError);  // the key is taken
        t.cancel();
        EXPECT_EQ(m_conn->writeDepth(), 1);
        ASSERT_TRUE(t.locate(QStringLiteral("Code"), QLatin1String(keep ? "K1" : "R1")));
        t.EditWithRetry(0, sleeper);
        EXPECT_EQ(sleeper.calls, 0) << "the connection's own write lock is never waited for";
        t.setValue(QStringLiteral("Qty"), 9);
        t.post();
        EXPECT_EQ(count(), 4);
        if (m_conn->dialect().writeLocksDatabase()) {
            EXPECT_THROW(other->beginWrite(true), DatabaseError);  // the outermost holds it
        } else {
            // A server locks records only: the other session edits other records meanwhile,
            // but not one that this write changed.
            ASSERT_TRUE(t.locate(QStringLiteral("Code"), QStringLiteral("b2")));
            t.edit();
            t.setValue(QStringLiteral("Qty"), 7);
            t.post();
            TmdnTable o(other.get());
            o.setTableName(QStringLiteral("ITEMS"));
            o.open();
            ASSERT_TRUE(o.locate(QStringLiteral("Code"), QStringLiteral("A1")));
            o.edit();
            o.cancel();
            ASSERT_TRUE(o.locate(QStringLiteral("Code"), QStringLiteral("b2")));
            EXPECT_THROW(o.edit(), DatabaseError);
        }
        if (keep)
            m_conn->commitWrite();
        else
            m_conn->rollbackWrite();
        EXPECT_FALSE(m_conn->inWrite());
    }
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(
        TmdnQuery::scalar(other.get(), QStringLiteral("SELECT Qty FROM ITEMS WHERE Code = 'K1'"))
            .toInt(),
        9);
    EXPECT_TRUE(
        TmdnQuery::scalar(other.get(), QStringLiteral("SELECT Code FROM ITEMS WHERE Code = 'R1'"))
            .isNull());
}

// A statement that fails directly in the outermost write: SQLite undoes just the statement
// and the write goes on; a server can store nothing more of that transaction, and the
// commit says so instead of passing the silent rollback off as stored.
TEST_P(TableTest, AFailedStatementInTheOutermostWrite) {
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    m_conn->beginWrite(false);
    t.append();
    t.setValue(QStringLiteral("Code"), QStringLiteral("N1"));
    t.post();
    TmdnQuery clash(m_conn.get());
    clash.setSql(QStringLiteral("INSERT INTO ITEMS (Code) VALUES (?)"));
    clash.setParams({QStringLiteral("a1")});  // the key is taken
    EXPECT_THROW(clash.execute(), DatabaseError);
    const bool statementOnly = backend() == Backend::Sqlite;
    if (statementOnly) {
        m_conn->commitWrite();
    } else {
        try {
            m_conn->commitWrite();
            ADD_FAILURE() << "the commit passed for stored";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.isStorageFailure());
        }
    }
    EXPECT_FALSE(m_conn->inWrite());
    auto other = connect();
    EXPECT_EQ(TmdnQuery::scalar(other.get(), QStringLiteral("SELECT count(*) FROM ITEMS")).toInt(),
              statementOnly ? 5 : 4);
}

// A number that its column cannot hold is refused, never stored as something else.
TEST_P(TableTest, NumbersOutsideTheirColumnAreRefused) {
    const struct {
        const char* column;
        QVariant value;
        bool fits;
    } cases[] = {
        {"Price", std::numeric_limits<double>::infinity(), false},
        {"Price", std::nan(""), false},
        {"Price", 1e15, false},
        {"Price", -922337203685477.0, true},
        {"Price", QStringLiteral("inf"), false},
        {"Qty", 3e9, false},
        {"Qty", qint64(2147483647), true},
        {"Qty", -2147483648.0, true},
        {"Qty", -2147483649.0, false},
        {"Qty", QStringLiteral("many"), true},  // not a number: stored as no value
    };
    TmdnTable t(m_conn.get());
    t.setTableName(QStringLiteral("ITEMS"));
    t.open();
    ASSERT_TRUE(t.locate(QStringLiteral("Code"), QStringLiteral("A1")));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value.toString().toStdString());
        t.edit();
        if (c.fits) {
            EXPECT_NO_THROW(t.setValue(QLatin1String(c.column), c.value));
        } else {
            EXPECT_THROW(t.setValue(QLatin1String(c.column), c.value), DatabaseError);
        }
        t.cancel();
    }
}

ORVA_ON_EVERY_BACKEND(TableTest);
