/*
 * Runs the lookup model against a sample firm that an external program generates in a temporary
 * directory for each test. A LookupSource pages through a table on the fixture's connection, and a
 * LookupModel on top of it serves cells, headers and prefix searches. The tests compare those with
 * direct queries, count the pages that were read, and check how a missing or dropped table is
 * reported. Failures reach listeners through the event loop, so a test has to process events
 * before it can see them.
 */
#include "ui/lookupmodel.h"

#include "datalayer/connection.h"
#include "datalayer/query.h"
#include "lwfixture.h"
#include "ui/lookupsource.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::ui;

namespace {

// A failed ASSERT returns from this helper alone, so the caller has to wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The extra arguments go to the generator after the
// directory and size.
void makeFirm(const QString& dir, const QStringList& extra = {}) {
    QProcess p;
    p.start(QStringLiteral(LEDGERWELL_SAMPLE),
            QStringList{dir, QStringLiteral("--size"), QStringLiteral("small")} + extra);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class LookupModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_NO_FATAL_FAILURE(makeFirm(m_dir.path(), m_without));
        test::connectAsDictionaryUser(m_connection, m_dir.path());
    }
    // Counts the failures the model reports once the event loop has run.
    QStringList failuresOf(LookupModel& model) {
        // The slot writes into this local list, so the connection is cut before returning.
        // Connecting after the failure still works because the model emits the signal from the
        // event loop, not during the read.
        QStringList texts;
        const QMetaObject::Connection c = QObject::connect(
            &model, &LookupModel::failed, [&texts](const QString& text) { texts << text; });
        QCoreApplication::processEvents();
        QObject::disconnect(c);
        return texts;
    }

    QTemporaryDir m_dir;
    // Generator arguments that SetUp reads, so a derived fixture has to fill them in its
    // constructor.
    QStringList m_without;
    // Declared after m_dir and therefore destroyed before it: the connection is gone when the
    // directory is removed.
    lw::TmdnConnection m_connection;
};

}  // namespace

TEST_F(LookupModelTest, CellsAreTheTableRowsInIndexOrderUnderTheFieldNames) {
    const struct {
        LookupSource::Kind kind;
        QString table;
        QStringList fields;
        QString order;
    } cases[] = {
        {LookupSource::Kind::Employees,
         QStringLiteral("STAFF"),
         {QStringLiteral("EmpID"), QStringLiteral("FirstName"), QStringLiteral("MiddleName"),
          QStringLiteral("LastName")},
         QStringLiteral("EmpID")},
        {LookupSource::Kind::Clients,
         QStringLiteral("CLIENT"),
         {QStringLiteral("ClientID"), QStringLiteral("Engagement"), QStringLiteral("Name1")},
         QStringLiteral("ClientID, Engagement")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // Small pages, so the walk crosses many of them.
        LookupSource source(m_connection, c.kind, 3);
        LookupModel model(source);
        // An independent query with the expected order spelled out, stepped row by row alongside
        // the model.
        lw::TmdnQuery q(&m_connection);
        q.setSql(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                     .arg(c.fields.join(QStringLiteral(", ")), c.table, c.order));
        q.open();
        int row = 0;
        for (; !q.eof(); q.next(), ++row) {
            for (int col = 0; col < c.fields.size(); ++col)
                EXPECT_EQ(model.index(row, col).data(), q.value(col)) << row << "," << col;
            // ResultRole gives the ID from the first column even when asked on another column,
            // here column 2.
            EXPECT_EQ(model.index(row, 2).data(LookupModel::ResultRole).toString(),
                      q.value(0).toString());
            EXPECT_EQ(model.resultAt(row), q.value(0).toString());
        }
        // At least six rows means at least two pages of three, so the walk has crossed a page
        // border.
        EXPECT_GT(row, 5);
        EXPECT_EQ(model.rowCount(), row);
        ASSERT_EQ(model.columnCount(), c.fields.size());
        for (int col = 0; col < c.fields.size(); ++col)
            EXPECT_EQ(model.headerData(col, Qt::Horizontal).toString(), c.fields[col]);
        // After the loop, row equals the row count, so this asks for the first index past the end.
        EXPECT_FALSE(model.index(row, 0).data().isValid());
        EXPECT_TRUE(model.errorText().isEmpty());
    }
}

TEST_F(LookupModelTest, OnlyThePagesAskedForAreReadAndAPrefixFindsItsFirstRow) {
    // With one row per page and room for 100 pages, pagesHeld() tells how many different rows have
    // been read.
    LookupSource source(m_connection, LookupSource::Kind::Clients, 1, 100);
    LookupModel model(source);
    ASSERT_GT(model.rowCount(), 40);
    EXPECT_EQ(source.pagesHeld(), 0);  // counted, nothing read
    const QString id = model.index(30, 0).data().toString();
    EXPECT_EQ(source.pagesHeld(), 1);

    // A client with several engagements: its first row is found, whatever the last digit.
    int first = 30;
    while (first > 0 && model.resultAt(first - 1) == id) --first;
    const int held = source.pagesHeld();
    // The full ID has to land on its own first row. The ID without its last character may also
    // match earlier rows, hence the comparison with <= instead of equality.
    for (const QString& prefix : {id, id.chopped(1)}) {
        const QModelIndex found = model.findPrefix(prefix);
        ASSERT_TRUE(found.isValid()) << prefix.toStdString();
        EXPECT_TRUE(model.resultAt(found.row()).startsWith(prefix));
        EXPECT_TRUE(found.row() == 0 || !model.resultAt(found.row() - 1).startsWith(prefix));
        EXPECT_LE(found.row(), first);
        EXPECT_EQ(found.column(), 0);
    }
    EXPECT_EQ(model.findPrefix(id).row(), first);
    // The loop above has already read the first row of the ID and the one before it. The shorter
    // prefix can add the row it lands on and the predecessor checked here, which stays within the
    // allowance of three.
    EXPECT_LE(source.pagesHeld(), held + 3);  // a search looks at the row it lands on only
    EXPECT_FALSE(model.findPrefix(QStringLiteral("~")).isValid());
    EXPECT_EQ(model.findPrefix(QString()).row(), 0);
}

class BrokenLookupModelTest : public LookupModelTest {
protected:
    // The constructor runs before SetUp, so the firm is generated without the STAFF table.
    BrokenLookupModelTest() { m_without = {QStringLiteral("--without"), QStringLiteral("STAFF")}; }
};

TEST_F(BrokenLookupModelTest, AMissingTableGivesNoRowsAndTheErrorOnce) {
    LookupSource source(m_connection, LookupSource::Kind::Employees);
    LookupModel model(source);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).data().isValid());
    EXPECT_FALSE(model.findPrefix(QStringLiteral("A")).isValid());
    EXPECT_TRUE(model.resultAt(0).isEmpty());
    // The backend's own text, which names tables as the statement does (in lower case).
    EXPECT_TRUE(model.errorText().contains(QStringLiteral("STAFF"), Qt::CaseInsensitive))
        << model.errorText().toStdString();
    // Four calls have run into the missing table by now, yet one report arrives, with the same
    // text as errorText().
    EXPECT_EQ(failuresOf(model), QStringList{model.errorText()});

    // Still missing when read again: the same, reported again.
    model.reload();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.errorText().isEmpty());
    // The reload starts a new round of reporting: one more failure, not one for each call since.
    EXPECT_EQ(failuresOf(model).size(), 1);
}

TEST_F(LookupModelTest, ATableLostAfterCountingEmptiesTheModelAfterTheReadThatFailed) {
    LookupSource source(m_connection, LookupSource::Kind::Clients, 5);
    LookupModel model(source);
    const int rows = model.rowCount();
    // With more than ten rows and five to a page, the last row lies at index 10 or later, away
    // from the page read for row 0.
    ASSERT_GT(rows, 10);
    ASSERT_TRUE(model.index(0, 0).data().isValid());
    {
        // The table is dropped through a second, direct SQLite connection. The inner scope ends
        // the life of the handle first, because Qt warns when removeDatabase is called on a
        // connection that is still in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop"));
        db.setDatabaseName(m_dir.path() + QStringLiteral("/LEDGERWELL.add"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("DROP TABLE CLIENT")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop"));
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    // As a view painting an unread page: the count it was given holds until the event loop.
    EXPECT_FALSE(model.index(rows - 1, 0).data().isValid());
    EXPECT_EQ(model.rowCount(), rows);
    EXPECT_FALSE(model.errorText().isEmpty());
    EXPECT_EQ(resets, 0);
    // Processing events delivers the report and the reset together; before this call the reset
    // count was still 0 and the old row count held.
    EXPECT_EQ(failuresOf(model), QStringList{model.errorText()});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 0);
}
