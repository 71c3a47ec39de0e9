/*
 * Checks the table definitions the program is built on, then databases made from them by the
 * sample tool. The schema tests compare ledgerwellTables and its lookups with fixed lists, so a
 * change in the definitions has to be repeated here on purpose. The sample tests are compiled only
 * when LEDGERWELL_SAMPLE is defined; they run that program as a separate process, then open the
 * resulting SQLite file read-only or connect to the server and inspect the rows. Each uses its own
 * directory below the test's root.
 */
#include "datalayer/schema.h"
#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/datalocation.h"
#include "datalayer/dberror.h"

#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orva::lw;

namespace {

// Keeps the order of the definitions, which the comparison in the first test depends on.
QStringList tableNames() {
    QStringList names;
    for (const TableDef& t : ledgerwellTables()) names << t.name;
    return names;
}

// Empty parts are dropped, so an index without fields, or with nothing but separators, gives an
// empty list that the well-formedness test can detect.
QStringList fieldsOf(const IndexDef& index) {
    return index.fields.split(u';', Qt::SkipEmptyParts);
}

}  // namespace

// Looks up each expected table with its primary key, then compares the complete list of names. The
// second step is what notices a table that was added or moved, as the loop visits only the names
// it knows.
TEST(SchemaTest, TheTwelveTablesWithTheirPrimaryKeys) {
    struct Case {
        const char* table;
        const char* fields;  // null: the table has no PRIMARY index
        bool unique;
    };
    const Case cases[] = {
        {"FIRM", "FirmID", true},
        {"STAFF", "Inactive;EmpID", true},
        {"CLIENT", "ClientID;Engagement", true},
        {"CONTACT", "ReferenceNumber", true},
        {"PROJECT", "ClientID;Engagement;Project", true},
        {"TASK", "ClientID;Engagement;Project;TaskID", true},
        {"WORKCODE", "WorkCode", true},
        {"PERIODS", "PeriodNum", true},
        {"GROUP", "GroupID", true},
        {"TIME", "ReferenceNumber", true},
        {"RefNum", nullptr, false},
        {"firmrec", "StartTime", false},  // two processes may log at the same instant
    };
    // Filled from the same cases, so the expected order of the tables is the order of the rows
    // above and is written down only once.
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        expected << QString::fromLatin1(c.table);
        const TableDef* t = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(t, nullptr);
        const IndexDef* primary = t->index(QStringLiteral("PRIMARY"));
        // RefNum has no primary key, and the absence itself is checked, so adding one would fail
        // here.
        if (!c.fields) {
            EXPECT_EQ(primary, nullptr);
            continue;
        }
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->fields, QString::fromLatin1(c.fields));
        EXPECT_EQ(primary->unique, c.unique);
    }
    EXPECT_EQ(tableNames(), expected);
}

// Covers indexes looked up by name, where a renamed index or a changed field order would alter
// what a search finds. A null field list turns the check around: the index must not be part of the
// definition.
TEST(SchemaTest, NamedIndexesTheProgramSelects) {
    struct Case {
        const char* table;
        const char* index;
        const char* fields;  // null: must not exist
    };
    const Case cases[] = {
        {"STAFF", "EMPID", "EmpID"},
        {"STAFF", "BYLOGINNAME", "LoginName"},
        {"STAFF", "BYNAME", "LastName;FirstName"},
        {"STAFF", "BYACTIVENAME", "Active;LastName;FirstName"},
        // The program adds this one itself on the first open of a database.
        {"TIME", "ByExtReference", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.index);
        const TableDef* t = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(t, nullptr);
        const IndexDef* index = t->index(QString::fromLatin1(c.index));
        if (!c.fields) {
            EXPECT_EQ(index, nullptr);
            continue;
        }
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->fields, QString::fromLatin1(c.fields));
    }
}

// Catches slips in the definitions that would otherwise show up only when a database is created:
// duplicate names, missing lengths, and index fields that are not columns of their table.
TEST(SchemaTest, DefinitionsAreWellFormed) {
    for (const TableDef& t : ledgerwellTables()) {
        SCOPED_TRACE(t.name.toStdString());
        QSet<QString> seen;
        for (const ColumnDef& c : t.columns) {
            SCOPED_TRACE(c.name.toStdString());
            // Compared in upper case because the lookups ignore case: EmpID and EMPID would be two
            // entries here, but a search could reach only one of them.
            EXPECT_FALSE(seen.contains(c.name.toUpper())) << "column defined twice";
            seen.insert(c.name.toUpper());
            // These four types must carry a length above zero and the other types must not, so a
            // length given to a date or forgotten on a character column fails alike.
            const bool sized = c.type == LogicalType::Character ||
                               c.type == LogicalType::CICharacter || c.type == LogicalType::Raw ||
                               c.type == LogicalType::VarBinary;
            EXPECT_EQ(c.length > 0, sized);
        }
        QSet<QString> indexNames;
        for (const IndexDef& i : t.indexes) {
            SCOPED_TRACE(i.name.toStdString());
            EXPECT_FALSE(indexNames.contains(i.name.toUpper())) << "index defined twice";
            indexNames.insert(i.name.toUpper());
            EXPECT_FALSE(fieldsOf(i).isEmpty());
            for (const QString& f : fieldsOf(i))
                EXPECT_NE(t.column(f), nullptr) << "index field " << f.toStdString();
        }
    }
}

// Each type is turned into its name and back again, so the two functions cannot drift apart for
// the types listed. A new LogicalType has to be added to this table by hand to be covered.
TEST(SchemaTest, TypeNamesRoundTrip) {
    const std::pair<LogicalType, const char*> names[] = {
        {LogicalType::Character, "character"},
        {LogicalType::CICharacter, "cicharacter"},
        {LogicalType::Memo, "memo"},
        {LogicalType::Date, "date"},
        {LogicalType::Timestamp, "timestamp"},
        {LogicalType::Time, "time"},
        {LogicalType::Logical, "logical"},
        {LogicalType::ShortInt, "shortint"},
        {LogicalType::Integer, "integer"},
        {LogicalType::AutoInc, "autoinc"},
        {LogicalType::Double, "double"},
        {LogicalType::Money, "money"},
        {LogicalType::Raw, "raw"},
        {LogicalType::VarBinary, "varbinary"},
        {LogicalType::Blob, "blob"},
    };
    for (const auto& [type, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(logicalTypeName(type), QString::fromLatin1(name));
        // Starts with a type other than the expected one; otherwise a function that returns true
        // without storing anything could pass. Blob is the usual filler, so the Blob case itself
        // starts with Character.
        LogicalType back = LogicalType::Blob == type ? LogicalType::Character : LogicalType::Blob;
        ASSERT_TRUE(logicalTypeFromName(QString::fromLatin1(name), &back));
        EXPECT_EQ(back, type);
    }
    // An unknown or empty name must return false and leave the caller's variable alone, so a
    // default set beforehand survives a failed lookup.
    LogicalType untouched = LogicalType::Money;
    EXPECT_FALSE(logicalTypeFromName(QStringLiteral("varchar"), &untouched));
    EXPECT_FALSE(logicalTypeFromName(QString(), &untouched));
    EXPECT_EQ(untouched, LogicalType::Money);
}

// Lists columns with the type, and where it matters the length, that the rest of the program
// counts on. For the raw columns the length is the size of a byte layout: the sample test further
// down reads STAFF.Options at byte 151, which needs the full 256 bytes.
TEST(SchemaTest, ColumnsTheProgramDependsOn) {
    struct Case {
        const char* table;
        const char* column;
        LogicalType type;
        // Zero is not used for "any" because it is what a column without a size may carry, so it
        // could be a real expectation.
        int length;  // -1: any
    };
    using T = LogicalType;
    const Case cases[] = {
        {"FIRM", "FirmID", T::Character, 40},
        {"FIRM", "Options", T::Raw, 124},
        {"FIRM", "LockoutStatus", T::Character, 1},
        {"FIRM", "SystemAdministrator", T::Character, 5},
        {"FIRM", "CurrentPeriodDate", T::Date, -1},
        {"FIRM", "ClientRefreshFlag", T::Character, -1},
        {"STAFF", "Password", T::Raw, 15},
        {"STAFF", "Options", T::Raw, 256},
        {"STAFF", "Active", T::Raw, -1},
        {"STAFF", "LoggedIn", T::ShortInt, -1},
        {"STAFF", "Inactive", T::Character, 1},
        {"STAFF", "EmpID", T::Character, 5},
        {"STAFF", "Rate10", T::Money, -1},
        {"CLIENT", "DiscountRate", T::Money, -1},
        {"CLIENT", "NonChargeAccount", T::Logical, -1},
        {"CLIENT", "Delinquent", T::Logical, -1},
        {"CLIENT", "DroppedDate", T::Date, -1},
        {"CLIENT", "YearEnd", T::Date, -1},
        {"CLIENT", "LastUpdate", T::Timestamp, -1},
        {"CLIENT", "ARLimit", T::Money, -1},
        {"PROJECT", "ActualHours", T::Integer, -1},
        {"PROJECT", "Completed", T::Character, 1},
        {"PROJECT", "SurchargeApplied", T::Logical, -1},
        {"PROJECT", "PlannedStartDateType", T::Character, 1},
        {"PROJECT", "PlannedFinishDateMonth", T::ShortInt, -1},
        {"TASK", "Completed", T::Logical, -1},
        {"TASK", "PlannedStartDateTask", T::Character, 5},
        {"WORKCODE", "Chargeable", T::Character, 1},
        {"WORKCODE", "TranType", T::Character, 1},
        {"WORKCODE", "RateNotUsed", T::Logical, -1},
        {"TIME", "ReferenceNumber", T::Integer, -1},
        {"TIME", "ExtReference", T::Integer, -1},
        {"TIME", "Hours", T::Integer, -1},
        {"TIME", "TranDate", T::Date, -1},
        {"TIME", "SyncTime", T::Timestamp, -1},
        {"TIME", "AdjRate", T::Money, -1},
        {"TIME", "Notes", T::Memo, -1},
        {"RefNum", "TIME_ReferenceNumber", T::Integer, -1},
        {"PERIODS", "PeriodDate", T::Date, -1},
        {"firmrec", "StartTime", T::Timestamp, -1},
        {"firmrec", "Description", T::Memo, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        const TableDef* t = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(t, nullptr);
        const ColumnDef* col = t->column(QString::fromLatin1(c.column));
        ASSERT_NE(col, nullptr);
        // Compares the names instead of the enum values, so a failure prints something like
        // "money" against "double" and not two numbers.
        EXPECT_EQ(logicalTypeName(col->type), logicalTypeName(c.type));
        if (c.length >= 0) {
            EXPECT_EQ(col->length, c.length);
        }
    }
    // The time transaction addresses exactly these columns by number.
    EXPECT_EQ(findTableDef(QStringLiteral("TIME"))->columns.size(), 31);
}

// A lookup may use any spelling, but the definition it returns keeps its own, so "empid" yields
// EmpID. The near misses EmpIDs and STAFFS show that the whole name has to match and not just its
// beginning.
TEST(SchemaTest, LookupsIgnoreCase) {
    const TableDef* group = findTableDef(QStringLiteral("group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, QStringLiteral("GROUP"));
    const TableDef* staff = findTableDef(QStringLiteral("Staff"));
    ASSERT_NE(staff, nullptr);
    ASSERT_NE(staff->column(QStringLiteral("empid")), nullptr);
    EXPECT_EQ(staff->column(QStringLiteral("empid"))->name, QStringLiteral("EmpID"));
    ASSERT_NE(staff->index(QStringLiteral("ByLoginName")), nullptr);
    EXPECT_EQ(staff->index(QStringLiteral("ByLoginName"))->name, QStringLiteral("BYLOGINNAME"));
    EXPECT_EQ(staff->column(QStringLiteral("EmpIDs")), nullptr);
    EXPECT_EQ(staff->index(QStringLiteral("BYEMAIL")), nullptr);
    EXPECT_EQ(findTableDef(QStringLiteral("STAFFS")), nullptr);
    EXPECT_EQ(defaultUserProperty(), QStringLiteral("*v*281*e*F"));
}

#ifdef LEDGERWELL_SAMPLE

namespace {

// A read-only SQLite connection to a sample's dictionary file for one test.
class ReadOnlyDb {
public:
    // Qt keeps connections in a registry under their names, so each object takes a random one and
    // two of them can be open in the same test. Opening read-only means that SQLite does not
    // create a missing file: if the sample tool wrote no dictionary, isOpen() is false and no
    // empty database appears.
    explicit ReadOnlyDb(const QString& directory)
        : m_name(QStringLiteral("schema-test-") + QUuid::createUuid().toString(QUuid::Id128)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QDir(directory).filePath(dictionaryFileName()));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = db.open();
    }
    // The connection is closed through a temporary handle that is gone before removeDatabase runs.
    // Handles obtained from database() and queries built on them must not outlive this object, as
    // Qt warns about removing a connection that is still in use.
    ~ReadOnlyDb() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    // The false argument stops Qt from opening the connection on its own, so a failed open stays
    // visible instead of being tried again.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    // Every row of a statement, each row's values joined by "|".
    QStringList rows(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        QStringList out;
        // A statement that cannot be prepared or run fails the test and returns no rows. Without
        // the recorded failure, a check that expects an empty list would pass on a broken
        // statement.
        if (!q.prepare(sql)) {
            ADD_FAILURE() << "cannot prepare " << sql.toStdString();
            return out;
        }
        for (const QVariant& p : params) q.addBindValue(p);
        if (!q.exec()) {
            ADD_FAILURE() << "cannot run " << sql.toStdString();
            return out;
        }
        while (q.next()) {
            // Null becomes "<null>" to keep it apart from an empty string, and binary values
            // become hex so that they survive as text; callers decode them with fromHex. Callers
            // also split the row at "|", which works only while no earlier value contains that
            // character.
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("<null>")
                           : q.value(i).typeId() == QMetaType::QByteArray
                               ? QString::fromLatin1(q.value(i).toByteArray().toHex())
                               : q.value(i).toString());
            out << values.join(u'|');
        }
        return out;
    }
    // Gives the first column of the first row. No row at all counts as a failure and not as null;
    // the null value returned after it merely lets the caller go on, where toInt() gives 0.
    QVariant value(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant& p : params) q.addBindValue(p);
        if (!q.exec() || !q.next()) {
            ADD_FAILURE() << "no value from " << sql.toStdString();
            return QVariant();
        }
        return q.value(0);
    }
    QStringList sqlColumns(const QString& table) const {
        QStringList names;
        for (const QString& row :
             rows(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
            names << row.toUpper();
        return names;
    }

private:
    QString m_name;
    bool m_open = false;
};

// Runs the sample tool as a user would, through its command line and exit code. The test root and
// home come from IsolatedTest, so a settings file written there applies to that test alone.
class LedgerwellSampleTest : public orva::test::IsolatedTest {
protected:
    // Runs the sample tool; its exit code, or -1 when it did not finish.
    int runSample(const QStringList& args, QString* output = nullptr) {
        QProcess p;
        p.setProgram(QStringLiteral(LEDGERWELL_SAMPLE));
        p.setArguments(args);
        // Error output is merged into the same text, so a failing test can print the tool's own
        // explanation.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        // The limit is 120 seconds. A program that could not be started ends up here too, since
        // there is nothing to wait for. After the kill a second wait collects the process before
        // the object is destroyed.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        const QString text = QString::fromLocal8Bit(p.readAll());
        if (output)
            *output = text;
        // A crash is reported as -1 even if it left a number behind, so it cannot pass for one of
        // the tool's own exit codes 0, 1 and 2. The output has already been handed over at this
        // point.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString sampleDir(const QString& name) const { return root() + QStringLiteral("data/") + name; }
};

}  // namespace

// Compares the created file with the definitions in one direction: each defined column must exist
// in SQL, while further SQL columns are allowed.
TEST_F(LedgerwellSampleTest, TinySampleHasEveryTableAndColumnAndTheDictionaryProperty) {
    QString output;
    ASSERT_EQ(runSample({sampleDir(QStringLiteral("a")), QStringLiteral("--size"),
                         QStringLiteral("tiny")},
                        &output),
              0)
        << output.toStdString();
    ReadOnlyDb db(sampleDir(QStringLiteral("a")));
    ASSERT_TRUE(db.isOpen());
    for (const TableDef& t : ledgerwellTables()) {
        SCOPED_TRACE(t.name.toStdString());
        const QStringList columns = db.sqlColumns(t.name);
        ASSERT_FALSE(columns.isEmpty()) << "no SQL table";
        for (const ColumnDef& c : t.columns)
            EXPECT_TRUE(columns.contains(c.name.toUpper())) << c.name.toStdString();
    }
    EXPECT_EQ(db.value(QStringLiteral("SELECT value FROM dd_properties WHERE name = 'UserDefined'"))
                  .toString(),
              QStringLiteral("*v*281*e*F"));
    // A usable sample has rows where the program looks first.
    for (const char* table : {"FIRM", "STAFF", "CLIENT", "PROJECT", "TASK", "WORKCODE", "TIME"})
        EXPECT_GT(db.value(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table)))
                      .toInt(),
                  0)
            << table;
}

// Runs with seeds 7, 7 and 8: the first two must agree row by row and the third must differ. The
// comparison uses the client table, sorted by its primary key so that the storage order plays no
// part.
TEST_F(LedgerwellSampleTest, TheSeedDecidesTheData) {
    const QString dump = QStringLiteral("SELECT * FROM CLIENT ORDER BY ClientID, Engagement");
    QStringList runs[3];
    const char* const seeds[3] = {"7", "7", "8"};
    for (int i = 0; i < 3; ++i) {
        const QString dir = sampleDir(QString::number(i));
        ASSERT_EQ(runSample({dir, QStringLiteral("--size"), QStringLiteral("tiny"),
                             QStringLiteral("--seed"), QLatin1String(seeds[i])}),
                  0);
        ReadOnlyDb db(dir);
        ASSERT_TRUE(db.isOpen());
        runs[i] = db.rows(dump);
    }
    // Two empty lists would be equal as well, so the rows have to be there before the comparison
    // means anything.
    ASSERT_FALSE(runs[0].isEmpty());
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

namespace {
// Every row of a table as its logical values, sorted: what the program reads, whichever
// backend stores it.
QStringList tableContents(const QSqlDatabase& db, const TableDef& table) {
    // Names the columns in the order of the definition instead of using "*", because the loop
    // below pairs the column at position i with the definition at position i.
    QStringList columns;
    for (const ColumnDef& c : table.columns) columns << quoteIdentifier(c.name);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2")
                    .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(table.name)))) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return {};
    }
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < table.columns.size(); ++i) {
            // The backends may store the same logical type in different ways, so values are
            // converted before they are compared. Doubles are then printed with 15 digits, which
            // hides differences in the last bits.
            const QVariant v = fromStorage(table.columns[i], q.value(i));
            values << (v.isNull() ? QStringLiteral("<null>")
                       : v.typeId() == QMetaType::QByteArray
                           ? QString::fromLatin1(v.toByteArray().toHex())
                       : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15)
                                                         : v.toString());
        }
        rows << values.join(u'|');
    }
    // The SELECT has no ORDER BY, so neither database promises an order; sorting the finished
    // lines gives both the same one.
    rows.sort();
    return rows;
}
}  // namespace

// The same seed gives the same firm on a PostgreSQL server as in the SQLite file.
TEST_F(LedgerwellSampleTest, AServerSampleHoldsTheSameFirm) {
    ORVA_REQUIRE_PG_CLUSTER();
    const QString conninfo = orva::test::PgCluster::instance()->createDatabase();
    const QString embedded = sampleDir(QStringLiteral("file"));
    const QString server = sampleDir(QStringLiteral("server"));
    QString output;
    // Both runs differ only in the target, with the same size and seed, so any difference found
    // below comes from the way the backends store the data.
    for (const QString& dir : {embedded, server}) {
        QStringList args{dir, QStringLiteral("--size"), QStringLiteral("tiny"),
                         QStringLiteral("--seed"), QStringLiteral("7")};
        if (dir == server)
            args << QStringLiteral("--postgres") << conninfo;
        ASSERT_EQ(runSample(args, &output), 0) << output.toStdString();
    }
    // The directory of a server sample has to lead back to the server: the connection string is
    // read from what the tool left there and must be the one it was given.
    EXPECT_EQ(locateDatabase(server).conninfo, conninfo);

    const QString name = QStringLiteral("schema-test-server");
    {
        // The handle lives in a block of its own, so it is gone when removeDatabase is called
        // after it; Qt wants no handle left on a connection that is being removed.
        QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        pg.setConnectOptions(conninfo);
        ASSERT_TRUE(pg.open()) << pg.lastError().text().toStdString();
        ReadOnlyDb file(embedded);
        ASSERT_TRUE(file.isOpen());
        for (const TableDef& t : ledgerwellTables()) {
            SCOPED_TRACE(t.name.toStdString());
            const QStringList expected = tableContents(file.database(), t);
            // Not const, unlike the expected list, because the directory name in it is replaced
            // before the comparison.
            QStringList actual = tableContents(pg, t);
            actual.replaceInStrings(server, embedded);  // FIRM.Datapath names the directory
            EXPECT_EQ(actual, expected);
            // A table may be empty on both sides and still compare equal. Asking for rows in
            // CLIENT makes sure that at least one comparison was about real data.
            if (t.name == QStringLiteral("CLIENT")) {
                EXPECT_FALSE(expected.isEmpty());
            }
        }
        pg.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A fill that fails on the server leaves its database as it found it, so the same
// database can take the firm on the next try.
TEST_F(LedgerwellSampleTest, AFailedServerFillLeavesTheDatabaseEmpty) {
    ORVA_REQUIRE_PG_CLUSTER();
    const QString conninfo = orva::test::PgCluster::instance()->createDatabase();
    const QString name = QStringLiteral("schema-test-refusing");
    {
        QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        pg.setConnectOptions(conninfo);
        ASSERT_TRUE(pg.open()) << pg.lastError().text().toStdString();
        // Returns -1 when the count cannot be read, so a failed query is not mistaken for an empty
        // database. Functions and event triggers are not counted, which is why the preparations
        // below do not disturb the expected 0.
        const auto userTables = [&pg] {
            QSqlQuery q(pg);
            q.exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"));
            return q.next() ? q.value(0).toInt() : -1;
        };
        // The event trigger runs after each schema command and, once the client table exists,
        // attaches a trigger that rejects inserts. Creating that trigger is a schema command too,
        // so the NOT EXISTS test is needed to stop the function from creating it over and over.
        QSqlQuery q(pg);
        // The client table refuses rows from the moment it is created.
        for (const char* sql :
             {"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN RAISE EXCEPTION 'refused for the test'; END $$",
              "CREATE FUNCTION arm() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF to_regclass('public.client') IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
              "pg_trigger WHERE tgname = 'refuse_client') THEN CREATE TRIGGER refuse_client "
              "BEFORE INSERT ON client FOR EACH ROW EXECUTE FUNCTION refuse(); END IF; END $$",
              "CREATE EVENT TRIGGER arm ON ddl_command_end EXECUTE FUNCTION arm()"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();

        const QString dir = sampleDir(QStringLiteral("refused"));
        const QStringList args{dir, QStringLiteral("--size"), QStringLiteral("tiny"),
                               QStringLiteral("--postgres"), conninfo};
        QString output;
        EXPECT_NE(runSample(args, &output), 0);
        // Shows that the run failed for the reason arranged here and not for some other one, such
        // as a refused connection.
        EXPECT_TRUE(output.contains(QStringLiteral("refused for the test")))
            << output.toStdString();
        EXPECT_EQ(userTables(), 0) << output.toStdString();
        // The dictionary file must be missing too. The tool turns away a directory that already
        // holds a dictionary, so a leftover would block the second try below.
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/LEDGERWELL.add")));

        // With the event trigger dropped, new tables no longer get the rejecting trigger. The
        // second run uses the same arguments, directory and database, so it succeeds only if the
        // first one left nothing in its way.
        ASSERT_TRUE(q.exec(QStringLiteral("DROP EVENT TRIGGER arm")));
        ASSERT_EQ(runSample(args, &output), 0) << output.toStdString();
        EXPECT_GT(userTables(), 0);
        pg.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The table must be absent both from SQL and from the dictionary's own list in dd_tables; an entry
// there without a table would announce something that cannot be opened. The option accepts the
// name in lower case. Projects are still filled, although they normally have tasks.
TEST_F(LedgerwellSampleTest, WithoutTaskLeavesTheTaskTableOut) {
    const QString dir = sampleDir(QStringLiteral("notask"));
    ASSERT_EQ(runSample({dir, QStringLiteral("--size"), QStringLiteral("tiny"),
                         QStringLiteral("--without"), QStringLiteral("task")}),
              0);
    ReadOnlyDb db(dir);
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(db.sqlColumns(QStringLiteral("TASK")).isEmpty());
    EXPECT_EQ(
        db.value(QStringLiteral("SELECT COUNT(*) FROM dd_tables WHERE name = 'TASK'")).toInt(), 0);
    EXPECT_GT(db.value(QStringLiteral("SELECT COUNT(*) FROM PROJECT")).toInt(), 0);
}

// The administrator can log in, the firm record agrees with the other tables, and the
// settings file's credentials and password mask are the ones used.
TEST_F(LedgerwellSampleTest, SampleFirmIsConsistentWithTheSettings) {
    // Written before the tool starts, since the mask and the dictionary password it is expected to
    // use come from this file.
    orva::test::writeFile(home() + QStringLiteral("orvaadmin.conf"),
                          "[Database]\nStaffPasswordMask=0x21\nDictionaryPassword=dd-pass\n");
    const QString dir = sampleDir(QStringLiteral("firm"));
    const QString firmId = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    QString output;
    ASSERT_EQ(runSample({dir, QStringLiteral("--admin"), QStringLiteral("boss:Pa55 w0rd"),
                         QStringLiteral("--firm-id"), firmId},
                        &output),
              0)
        << output.toStdString();
    ReadOnlyDb db(dir);
    ASSERT_TRUE(db.isOpen());

    const QStringList admin = db.rows(
        QStringLiteral("SELECT EmpID, Password, Options FROM STAFF WHERE LoginName = 'boss'"));
    ASSERT_EQ(admin.size(), 1);
    // Kept for the firm check below, where SystemAdministrator has to name the same person.
    const QString empId = admin[0].section(u'|', 0, 0);
    QByteArray password = QByteArray::fromHex(admin[0].section(u'|', 1, 1).toLatin1());
    ASSERT_EQ(password.size(), 15);
    // The stored bytes are masked with XOR, so applying the mask from the settings file a second
    // time restores the text. The field is always 15 bytes: a password of 9 characters is followed
    // by 6 bytes of padding, which trimmed() removes while the space inside the password stays.
    for (char& c : password) c = static_cast<char>(c ^ 0x21);
    EXPECT_EQ(password.trimmed(), QByteArray("Pa55 w0rd"));
    const QByteArray options = QByteArray::fromHex(admin[0].section(u'|', 2, 2).toLatin1());
    // The size is asserted before single bytes are read, because an index past the end of a
    // QByteArray is an error in itself.
    ASSERT_EQ(options.size(), 256);
    EXPECT_EQ(options[151] & 1, 1);  // administrator
    EXPECT_EQ(options.mid(1, 4), QByteArray(4, '\xff'));

    const QStringList firm = db.rows(
        QStringLiteral("SELECT FirmID, SystemAdministrator, Options, LockoutStatus FROM FIRM"));
    ASSERT_EQ(firm.size(), 1);
    EXPECT_EQ(firm[0].section(u'|', 0, 0), firmId);
    EXPECT_EQ(firm[0].section(u'|', 1, 1), empId);
    EXPECT_EQ(firm[0].section(u'|', 3, 3), QStringLiteral("<null>"));
    const QByteArray firmOptions = QByteArray::fromHex(firm[0].section(u'|', 2, 2).toLatin1());
    ASSERT_EQ(firmOptions.size(), 124);
    EXPECT_NE(firmOptions[1], 0);
    EXPECT_NE(firmOptions[2], 0);
    // The reviewer is stored with its length first: byte 38 holds the count and the characters
    // follow from byte 39, so a length of 3 means bytes 39 to 41. The range 1 to 5 matches the
    // width of EmpID, and the name found must belong to exactly one staff member.
    const int reviewerLength = firmOptions[38];
    ASSERT_TRUE(reviewerLength >= 1 && reviewerLength <= 5);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM STAFF WHERE EmpID = ?"),
                       {QString::fromLatin1(firmOptions.mid(39, reviewerLength))})
                  .toInt(),
              1);

    // The firm record holds the current period twice, as a number and as a date. Joining the
    // number to PERIODS must give the same date as the copy in FIRM.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT p.PeriodDate FROM FIRM f JOIN PERIODS p "
                                     "ON p.PeriodNum = f.CurrentPeriod")),
              db.rows(QStringLiteral("SELECT CurrentPeriodDate FROM FIRM")));
    // RefNum holds the next free number, not the last one used: if the highest time entry is 120,
    // it must say 121. With a lower value the next entry would repeat an existing key.
    EXPECT_EQ(db.value(QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum")).toInt(),
              db.value(QStringLiteral("SELECT MAX(ReferenceNumber) + 1 FROM TIME")).toInt());
    // Project totals are the sums of their time (hours of time rows only).
    EXPECT_EQ(db.rows(QStringLiteral(
                  "SELECT p.Project FROM PROJECT p WHERE p.ClientID <> 'TEMPLATE' AND "
                  "p.ActualHours <> (SELECT COALESCE(SUM(t.Hours), 0) FROM TIME t WHERE "
                  "t.ClientID = p.ClientID AND t.Engagement = p.Engagement AND "
                  "t.Project = p.Project AND t.TranType = 'T')")),
              QStringList());

    // The dictionary user's password comes from the settings file.
    TmdnConnection connection;
    connection.setConnectPath(dir);
    connection.setUsername(QStringLiteral("LedgerwellUtils"));
    connection.setPassword(QStringLiteral("dd-pass"));
    EXPECT_NO_THROW(connection.connect());
    // Disconnected first, so the second attempt really logs in again with the other password and
    // has to be rejected.
    connection.disconnect();
    connection.setPassword(QStringLiteral("zq"));
    EXPECT_THROW(connection.connect(), DatabaseError);
}

// Exit code 2 stands for arguments the tool cannot use, such as an unknown size or table, an
// administrator without a password, an option without its value, or no directory at all. Code 1 is
// returned when the arguments are fine but the directory is taken.
TEST_F(LedgerwellSampleTest, UnusableArgumentsAndAnOccupiedDirectory) {
    const QString dir = sampleDir(QStringLiteral("x"));
    struct Case {
        QStringList args;
        int exitCode;
    };
    // The order counts, since the rows share one directory: the rejected calls must leave no
    // dictionary there, or the first valid call would not return 0. That call then fills the
    // directory, and repeating it unchanged gives 1.
    const Case cases[] = {
        {{}, 2},
        {{dir, QStringLiteral("--size"), QStringLiteral("huge")}, 2},
        {{dir, QStringLiteral("--without"), QStringLiteral("ledger")}, 2},
        {{dir, QStringLiteral("--admin"), QStringLiteral("nopassword")}, 2},
        {{dir, QStringLiteral("--seed")}, 2},
        {{dir, QStringLiteral("--size"), QStringLiteral("3")}, 0},
        {{dir, QStringLiteral("--size"), QStringLiteral("3")}, 1},  // now holds a dictionary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(runSample(c.args), c.exitCode);
    }
}

#endif  // LEDGERWELL_SAMPLE
