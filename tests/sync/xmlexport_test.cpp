/*
 * Checks how database tables are turned into XML files, from the text of a single value up to the
 * finished file on disk. A fixture creates the tables of exportTables() in a directory of its own,
 * opens a query over one of them and passes it to WriteTableXml with a column list built from the
 * same definition, so that the selected columns and the listed ones agree in number and order. The
 * file is then read back and compared by lines, and once through an independent XML parser. The
 * parameterized fixture repeats the main cases on other backends, while cases that rely on SQLite
 * syntax or on process limits stay on the default one. The encoder tests at the end call the value
 * functions directly and need no database.
 */
#include "sync/xmlexport.h"

#include "sync/xmlvalue.h"

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/query.h"
#include "datalayer/sqldialect.h"
#include "lwfixture.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <functional>

using namespace orva;
using namespace orva::sync;
using lw::LogicalType;

namespace {

// The apostrophes belong to the value itself: the identity is expected in the file exactly as
// given here, while text columns get theirs from the encoder.
const QString kFirmId = QStringLiteral("'{11111111-2222-3333-4444-555555555555}'");
const XmlIdentity kFirmIdentity{QStringLiteral("firmid"), kFirmId};

// The export-relevant tables: the worked "workcode" example, a firm table and one column
// of every logical type. "Seq" gives the row order.
QList<lw::TableDef> exportTables() {
    // The third member of a column is its length, which is 0 for the types declared here without
    // one.
    lw::TableDef workcode{QStringLiteral("WORKCODE"),
                          {{QStringLiteral("WorkCode"), LogicalType::Character, 10},
                           {QStringLiteral("CPE"), LogicalType::Logical, 0},
                           {QStringLiteral("RateLevel"), LogicalType::ShortInt, 0}},
                          {}};
    lw::TableDef firm{QStringLiteral("FIRM"),
                      {{QStringLiteral("FirmID"), LogicalType::Character, 40},
                       {QStringLiteral("FirmName"), LogicalType::Character, 60}},
                      {}};
    // The lists in plantedRows() follow this column order, and the round-trip test finds Name and
    // Label by position. A column added or moved here needs the same change in each planted row.
    lw::TableDef kinds{QStringLiteral("KINDS"),
                       {{QStringLiteral("Seq"), LogicalType::Integer, 0},
                        {QStringLiteral("Name"), LogicalType::Character, 40},
                        {QStringLiteral("Label"), LogicalType::CICharacter, 20},
                        {QStringLiteral("Notes"), LogicalType::Memo, 0},
                        {QStringLiteral("Day"), LogicalType::Date, 0},
                        {QStringLiteral("Stamp"), LogicalType::Timestamp, 0},
                        {QStringLiteral("At"), LogicalType::Time, 0},
                        {QStringLiteral("Flag"), LogicalType::Logical, 0},
                        {QStringLiteral("Small"), LogicalType::ShortInt, 0},
                        {QStringLiteral("Ratio"), LogicalType::Double, 0},
                        {QStringLiteral("Price"), LogicalType::Money, 0},
                        {QStringLiteral("Serial"), LogicalType::AutoInc, 0},
                        {QStringLiteral("Bytes"), LogicalType::Raw, 3},
                        {QStringLiteral("Var"), LogicalType::VarBinary, 8},
                        {QStringLiteral("Data"), LogicalType::Blob, 0}},
                       {}};
    return {workcode, firm, kinds};
}

// Splits only at CR LF, so a lone LF stays inside its line. The ending is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
QStringList fileLines(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "the last line ends in CR LF too";
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // The closing CR LF yields one empty piece after it: "a", CR LF, "b", CR LF splits into "a",
    // "b" and "". Dropping that piece leaves the real lines.
    lines.removeLast();
    return lines;
}

// Hidden and system entries are listed too, so a leftover temporary file is seen even if its name
// starts with a dot. A directory that does not exist gives an empty list, which the failure test
// relies on.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// A derived fixture changes the database by overriding backend(), and the helpers below work
// unchanged on it. Column lists and SELECT statements both come from m_tables, which keeps them in
// step.
class XmlExportTest : public test::IsolatedTest {
protected:
    // The order matters: the paths are built on root(), so the base class is set up first, then
    // the directories are made, then the dictionary is created in one of them, and only then can
    // the connection be opened. The virtual backend() is called here and not in a constructor,
    // where an override would not yet take effect.
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        ASSERT_TRUE(QDir().mkpath(outDir()));
        if (backend() == lw::Backend::Postgres)
            ORVA_REQUIRE_PG_CLUSTER();
        QString error;
        ASSERT_TRUE(test::createDictionaryOn(backend(), dataDir(), exportTables(),
                                             lw::defaultUserProperty(), &error))
            << error.toStdString();
        test::connectAsDictionaryUser(m_connection, dataDir());
    }

    // The backend the tables live on; SQLite unless the test runs on each.
    virtual lw::Backend backend() const { return lw::Backend::Sqlite; }
    // Both directory names end in a slash, so the tests append a file name directly.
    QString dataDir() const { return root() + QStringLiteral("data/"); }
    QString outDir() const { return root() + QStringLiteral("out/"); }

    // Columns left out of the map are expected to hold null; several tests use this to get NULL
    // into the file.
    void insert(const QString& table, const QVariantMap& values) {
        test::insertRow(m_connection, table, values);
    }

    // Every column of the table, in order; `elements` renames some of them as an alias would.
    QList<ExportColumn> columnsOf(const QString& table,
                                  const QMap<QString, QString>& elements = {}) const {
        QList<ExportColumn> columns;
        // The keys of `elements` must have the spelling of the definition. With Seq mapped to
        // Position that column becomes "Position", while an unmapped WorkCode becomes "workcode".
        for (const lw::ColumnDef& c : definition(table).columns)
            columns.append({elements.value(c.name, c.name.toLower()), c});
        return columns;
    }

    // Opens "SELECT <every column> FROM table <tail>" with `params` and then `filter`.
    void open(lw::TmdnQuery& query, const QString& table, const QString& tail = QString(),
              const QVariantList& params = {}, const QString& filter = QString(),
              const QVariantList& filterParams = {}) {
        // The names are listed one by one, in definition order, because columnsOf() yields the
        // same order and the two lists have to match.
        QStringList names;
        for (const lw::ColumnDef& c : definition(table).columns)
            names << lw::quoteIdentifier(c.name);
        query.setConnection(&m_connection);
        query.setSql(QStringLiteral("SELECT %1 FROM %2 %3")
                         .arg(names.join(QStringLiteral(", ")), lw::quoteIdentifier(table), tail));
        // `params` fills the placeholders in `tail`, and the filter brings its own list. Both are
        // set before open(), so the statement is complete when it runs.
        query.setParams(params);
        if (!filter.isEmpty())
            query.setFilter(filter, filterParams);
        query.open();
    }

    // Queries are given the address of this connection, so they must not outlive the fixture. The
    // tests keep them as local variables.
    lw::TmdnConnection m_connection;

private:
    // Names are compared exactly, including case. ADD_FAILURE only records the error and does not
    // leave the function, so the first table is returned to give the caller a valid reference.
    const lw::TableDef& definition(const QString& table) const {
        for (const lw::TableDef& t : m_tables)
            if (t.name == table)
                return t;
        ADD_FAILURE() << "no table " << table.toStdString();
        return m_tables.first();
    }

    // definition() returns references into this list, and the loops in columnsOf() and open() run
    // over them, so it has to live as long as the fixture.
    const QList<lw::TableDef> m_tables = exportTables();
};

class XmlExportOnEveryBackend : public XmlExportTest,
                                public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
    // Rows in the order they were added.
    QString inOrderAdded() const {
        // WORKCODE has no column that records the order of insertion, and a SELECT without ORDER
        // BY promises none, so the dialect supplies the expression to sort by.
        return QStringLiteral("ORDER BY ") + m_connection.dialect().rowId();
    }
};

ORVA_ON_EVERY_BACKEND(XmlExportOnEveryBackend);

TEST_P(XmlExportOnEveryBackend, WritesTheWorkedExampleLineForLineAndReplacesAnOlderFile) {
    insert(QStringLiteral("WORKCODE"), {{QStringLiteral("WorkCode"), QStringLiteral("R&D")},
                                        {QStringLiteral("CPE"), true},
                                        {QStringLiteral("RateLevel"), 2}});
    // CPE and RateLevel are left out and must appear as NULL without apostrophes, while the
    // apostrophe in the text is doubled.
    insert(QStringLiteral("WORKCODE"), {{QStringLiteral("WorkCode"), QStringLiteral("O'Neil")}});
    const QString path = outDir() + QStringLiteral("workcode.xml");
    // A writer that overwrote the old file in place without cutting it off would leave a tail of x
    // after the closing root tag, and the comparison of lines would fail.
    test::writeFile(path, QByteArray(20000, 'x'));  // longer than the new file

    lw::TmdnQuery query;
    open(query, QStringLiteral("WORKCODE"), inOrderAdded());
    EXPECT_EQ(WriteTableXml(QStringLiteral("WORKCODE"), query,
                            columnsOf(QStringLiteral("WORKCODE")), outDir(), kFirmIdentity),
              2);

    // These lines fix the format itself: table and column names in lower case, the identity before
    // the columns and deleteflag after them. deleteflag is named in the list of the root element
    // but has no declaration line of its own.
    const QStringList expected{
        R"(<?xml version="1.0"?>)",
        "<!DOCTYPE PAR_workcode [",
        "<!ELEMENT workcode (firmid, workcode, cpe, ratelevel, deleteflag)>",
        "<!ELEMENT firmid (#PCDATA)>",
        "<!ELEMENT workcode (#PCDATA)>",
        "<!ELEMENT cpe (#PCDATA)>",
        "<!ELEMENT ratelevel (#PCDATA)>",
        "]>",
        "<workcode>",
        "<ROW>",
        "<firmid>'{11111111-2222-3333-4444-555555555555}'</firmid>",
        "<workcode>'R&amp;D'</workcode>",
        "<cpe>1</cpe>",
        "<ratelevel>2</ratelevel>",
        "<deleteflag>0</deleteflag>",
        "</ROW>",
        "<ROW>",
        "<firmid>'{11111111-2222-3333-4444-555555555555}'</firmid>",
        "<workcode>'O''Neil'</workcode>",
        "<cpe>NULL</cpe>",
        "<ratelevel>NULL</ratelevel>",
        "<deleteflag>0</deleteflag>",
        "</ROW>",
        "</workcode>",
    };
    EXPECT_EQ(fileLines(path), expected);
    EXPECT_EQ(entries(outDir()), QStringList{QStringLiteral("workcode.xml")})
        << "no temporary file stays behind";
}

// The rows are written by a reader of their own over the query's statement: its filter and
// every parameter (text, number, null) must select the same rows the query holds. The null
// one is cast: a server cannot tell the type of a parameter that is only tested for null.
TEST_P(XmlExportOnEveryBackend, AFilteredQueryWithParametersWritesExactlyItsRows) {
    // The digit of the code becomes the level, so "C3" gets RateLevel 3. CPE stays null in all
    // four rows, which the filter below depends on.
    for (const char* code : {"A1", "B2", "C3", "D4"})
        insert(QStringLiteral("WORKCODE"), {{QStringLiteral("WorkCode"), QString::fromLatin1(code)},
                                            {QStringLiteral("RateLevel"), code[1] - '0'}});
    lw::TmdnQuery query;
    // RateLevel >= 2 keeps B2, C3 and D4, and the filter then removes C3. The last parameter is
    // null, so its IS NULL test holds for each row. If that null were lost or bound as a number,
    // CPE = 1 would decide, and with CPE null no row would be left.
    open(query, QStringLiteral("WORKCODE"), QStringLiteral("WHERE RateLevel >= ?"), {2},
         QStringLiteral("WorkCode <> ? AND (CAST(? AS INTEGER) IS NULL OR CPE = 1)"),
         {QStringLiteral("C3"), QVariant()});
    EXPECT_EQ(WriteTableXml(QStringLiteral("WORKCODE"), query,
                            columnsOf(QStringLiteral("WORKCODE")), outDir(), kFirmIdentity),
              2);
    const QStringList lines = fileLines(outDir() + QStringLiteral("workcode.xml"));
    QStringList codes;
    // The root element is also called workcode, so the apostrophe is part of the prefix: it skips
    // the bare root tag and keeps the values.
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("<workcode>'")))
            codes << line;
    EXPECT_EQ(codes, (QStringList{QStringLiteral("<workcode>'B2'</workcode>"),
                                  QStringLiteral("<workcode>'D4'</workcode>")}));
}

// Text another program stored that is not well-formed UTF-8 is written as Qt's driver reads
// it, exactly as before the rows were read as bytes.
TEST_F(XmlExportTest, MalformedStoredTextIsWrittenAsTheDriverReadsIt) {
    // The last entry is well-formed, the same four bytes that plantedRows() uses for U+1F600, so
    // valid text is checked beside the malformed kinds. The fifth breaks off inside a character,
    // right after an ampersand that still has to be escaped.
    const QStringList hex{QStringLiteral("61FF62"),     QStringLiteral("C080"),
                          QStringLiteral("EDA080"),     QStringLiteral("F4908080"),
                          QStringLiteral("6F6B26E282"), QStringLiteral("F09F9880")};
    for (const QString& h : hex) {
        lw::TmdnQuery insertRow(&m_connection);
        // The cast makes SQLite store the bytes as text unchanged. Passing them through a QString
        // would already replace the malformed parts before they reached the table.
        insertRow.setSql(
            QStringLiteral("INSERT INTO WORKCODE (WorkCode) VALUES (CAST(x'%1' AS TEXT))").arg(h));
        insertRow.execute();
    }
    lw::TmdnQuery query;
    open(query, QStringLiteral("WORKCODE"), QStringLiteral("ORDER BY rowid"));
    EXPECT_EQ(WriteTableXml(QStringLiteral("WORKCODE"), query,
                            columnsOf(QStringLiteral("WORKCODE")), outDir(), kFirmIdentity),
              hex.size());

    // The expected lines are not literals but come from a second query over the same rows, whose
    // values go through appendStoredValue(). Both queries sort by rowid, so the lines pair up one
    // to one.
    QStringList expected;
    const lw::ColumnDef def{QStringLiteral("WorkCode"), LogicalType::Character, 10};
    lw::TmdnQuery read(&m_connection);
    read.setSql(QStringLiteral("SELECT WorkCode FROM WORKCODE ORDER BY rowid"));
    for (read.open(); !read.eof(); read.next()) {
        QByteArray text = "<workcode>";
        appendStoredValue(text, def, read.value(0));
        expected << QString::fromUtf8(text + "</workcode>");
    }
    QStringList written;
    for (const QString& line : fileLines(outDir() + QStringLiteral("workcode.xml")))
        if (line.startsWith(QLatin1String("<workcode>'")))
            written << line;
    EXPECT_EQ(written, expected);
    // Comparing the lists alone would also succeed if both came out short or empty; the count
    // rules that out.
    EXPECT_EQ(written.size(), hex.size());
}

TEST_P(XmlExportOnEveryBackend,
       AnEmptyFirmQueryGivesTheDeclarationsWithTheAccountNumberAndAnEmptyRoot) {
    lw::TmdnQuery query;
    open(query, QStringLiteral("FIRM"));
    // For FIRM the identity is the account number, so firmid comes from the table's own FirmID
    // column. In the WORKCODE file, which has no such column, firmid is the identity itself.
    const XmlIdentity identity =
        identityFor(QStringLiteral("FIRM"), kFirmId, QStringLiteral("1234567"));
    EXPECT_EQ(WriteTableXml(QStringLiteral("FIRM"), query, columnsOf(QStringLiteral("FIRM")),
                            outDir(), identity),
              0);
    // With no rows the result is 0, yet a complete document is written: declarations, then the
    // opening and closing root tags with nothing between them.
    const QStringList expected{
        R"(<?xml version="1.0"?>)",
        "<!DOCTYPE PAR_firm [",
        "<!ELEMENT firm (accountnumber, firmid, firmname, deleteflag)>",
        "<!ELEMENT accountnumber (#PCDATA)>",
        "<!ELEMENT firmid (#PCDATA)>",
        "<!ELEMENT firmname (#PCDATA)>",
        "]>",
        "<firm>",
        "</firm>",
    };
    EXPECT_EQ(fileLines(outDir() + QStringLiteral("firm.xml")), expected);
}

TEST(XmlIdentityTest, OnlyTheFirmTableNamesTheAccount) {
    // "FIRM" shows that case does not matter, and "firmrec" that the whole name must match and not
    // just its beginning. For the other tables the firm id passed in comes back unchanged.
    const struct {
        const char* table;
        const char* element;
        QString value;
    } cases[] = {
        {"firm", "accountnumber", QStringLiteral("1234567")},
        {"FIRM", "accountnumber", QStringLiteral("1234567")},
        {"client", "firmid", kFirmId},
        {"firmrec", "firmid", kFirmId},
        {"group", "firmid", kFirmId},
    };
    for (const auto& c : cases) {
        const XmlIdentity id =
            identityFor(QString::fromLatin1(c.table), kFirmId, QStringLiteral("1234567"));
        EXPECT_EQ(id.element, QString::fromLatin1(c.element)) << c.table;
        EXPECT_EQ(id.value, c.value) << c.table;
    }
}

// One planted row of KINDS: the values stored, the text expected between each column's tags
// in the file, and for the text columns what an XML reader must get back.
struct PlantedRow {
    // Columns missing here are stored as null, so the third row, which has only Seq, shows the
    // null form of the other types.
    QVariantMap values;
    // Needs one entry for each column of KINDS; a missing entry would be compared as empty text.
    QStringList written;  // in column order
    // Kept apart from `written` because a parser resolves the character references and normalizes
    // line ends, so the text read differs from the text in the file.
    QString nameRead, labelRead;
};

// Used twice: the round-trip test compares each row with its expected text, and the failure test
// repeats the rows to fill a larger file, replacing only Seq.
QList<PlantedRow> plantedRows() {
    // Outside the 16-bit range, so a QString holds it as two surrogate units. The file must still
    // contain one reference, &#128512;, and not one for each half.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
    const QString label1 = QStringLiteral("Caf\u00E9 \u20AC") + emoji;
    // A stored memo is written as 'NULL' with apostrophes, whatever its text, and a null memo as
    // plain NULL. Bytes is padded with zeros to its length of 3, so "ab" gives 0x616200. Var
    // starts with its length in two bytes, low byte first: two bytes DE AD give 0x0200DEAD, and a
    // single zero byte gives 0x010000. Blob contents are left out, so Data is 0x in each row.
    return {
        {{{"Seq", 1},
          {"Name", QStringLiteral("O'Neil & <Sons> > x")},
          {"Label", label1},
          {"Notes", QStringLiteral("private memo")},
          {"Day", QDate(2024, 2, 29)},
          {"Stamp", QDateTime(QDate(2024, 6, 15), QTime(15, 4, 5))},
          {"At", QTime(9, 30)},
          {"Flag", true},
          {"Small", -7},
          {"Ratio", 12.5},
          {"Price", 100.0},
          {"Serial", 42},
          {"Bytes", QByteArray("\x01\xAB\x00", 3)},
          {"Var", QByteArray("\xDE\xAD", 2)},
          {"Data", QByteArray("never sent")}},
         {"1", "'O''Neil &amp; &lt;Sons&gt; &gt; x'", "'Caf&#233; &#8364;&#128512;'", "'NULL'",
          "'02/29/2024'", "'06/15/2024 3:04:05 PM'", "9:30:00 AM", "1", "-7", "12.5", "100", "42",
          "0x01AB00", "0x0200DEAD", "0x"},
         QStringLiteral("'O''Neil & <Sons> > x'"),
         u'\'' + label1 + u'\''},
        {{{"Seq", 2},
          {"Name", QStringLiteral("NULL")},
          {"Label", QStringLiteral("a\vb")},
          {"Day", QDate(1899, 12, 30)},
          {"Stamp", QDateTime(QDate(2099, 12, 31), QTime(0, 0))},
          {"At", QTime(0, 0)},
          {"Flag", false},
          {"Small", 0},
          {"Ratio", 0.0001},
          {"Price", 0.5}},
         {"2", "NULL", "'a b'", "NULL", "NULL", "'06/06/2079'", "12:00:00 AM", "0", "0", "0.0001",
          "0.5", "NULL", "0x", "0x", "0x"},
         QStringLiteral("NULL"),
         QStringLiteral("'a b'")},
        {{{"Seq", 3}},
         {"3", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
          "NULL", "0x", "0x", "0x"},
         QStringLiteral("NULL"),
         QStringLiteral("NULL")},
        {{{"Seq", 4},
          {"Name", QStringLiteral("tab\there\r\nnext")},
          {"Label", QStringLiteral("it's")},
          {"Day", QDate(1900, 1, 1)},
          {"Stamp", QDateTime(QDate(2079, 6, 6), QTime(0, 0))},
          {"At", QTime(23, 59, 59)},
          {"Flag", true},
          {"Small", 32767},
          {"Ratio", -0.000001},
          {"Price", 1234.5678},
          {"Serial", 0},
          {"Bytes", QByteArray("ab")},
          {"Var", QByteArray(1, '\0')},
          {"Data", QByteArray("")}},
         {"4", "'tab\there\r\nnext'", "'it''s'", "NULL", "'01/01/1900'", "'06/06/2079'",
          "11:59:59 PM", "1", "32767", "-1E-6", "1234.5678", "0", "0x616200", "0x010000", "0x"},
         QStringLiteral("'tab\there\nnext'"),  // the reader turns CR LF into LF
         QStringLiteral("'it''s'")},
    };
}

TEST_P(XmlExportOnEveryBackend, EveryLogicalTypeIsWrittenAsItsTextAndReadsBackFromTheFile) {
    const QList<PlantedRow> rows = plantedRows();
    for (const PlantedRow& r : rows) insert(QStringLiteral("KINDS"), r.values);
    // Renaming Seq shows that the tag comes from the element name in the column list and not from
    // the name in the table. The file has it in lower case, so the names are lowered before
    // comparing.
    const QList<ExportColumn> columns =
        columnsOf(QStringLiteral("KINDS"), {{QStringLiteral("Seq"), QStringLiteral("Position")}});
    QStringList elements;
    for (const ExportColumn& c : columns) elements << c.element.toLower();

    lw::TmdnQuery query;
    open(query, QStringLiteral("KINDS"), QStringLiteral("ORDER BY Seq"));
    EXPECT_EQ(WriteTableXml(QStringLiteral("KINDS"), query, columns, outDir(), kFirmIdentity),
              rows.size());
    const QString path = outDir() + QStringLiteral("kinds.xml");

    QStringList expected{
        R"(<?xml version="1.0"?>)",
        "<!DOCTYPE PAR_kinds [",
        "<!ELEMENT kinds (firmid, position, name, label, notes, day, stamp, at, flag, small, "
        "ratio, price, serial, bytes, var, data, deleteflag)>",
        "<!ELEMENT firmid (#PCDATA)>",
    };
    for (const QString& e : elements) expected << QStringLiteral("<!ELEMENT %1 (#PCDATA)>").arg(e);
    expected << "]>"
             << "<kinds>";
    for (const PlantedRow& r : rows) {
        expected << "<ROW>"
                 << "<firmid>" + kFirmId + "</firmid>";
        for (qsizetype i = 0; i < elements.size(); ++i)
            expected << QStringLiteral("<%1>%2</%1>").arg(elements[i], r.written.value(i));
        expected << "<deleteflag>0</deleteflag>"
                 << "</ROW>";
    }
    expected << "</kinds>";
    // Joined and split again, so that a CR LF inside a value counts the same on both sides.
    EXPECT_EQ(fileLines(path), expected.join("\r\n").split("\r\n"));
    const QByteArray bytes = test::readFile(path);
    // Characters beyond ASCII are written as numeric references. The XML header names no encoding,
    // and with plain ASCII a reader cannot choose a wrong one.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; }))
        << "the file is plain ASCII";

    // A parser that shares no code with the writer confirms that the document is well-formed and
    // that the escaping can be undone.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(QFile::encodeName(path).constData());
    ASSERT_TRUE(parsed) << parsed.description() << " at offset " << parsed.offset;
    const pugi::xml_node root = doc.child("kinds");
    ASSERT_TRUE(root);
    qsizetype n = 0;
    for (const pugi::xml_node row : root.children()) {
        ASSERT_LT(n, rows.size()) << "more rows than written";
        EXPECT_STREQ(row.name(), "ROW");
        // The check above keeps this index in range. The increment also makes n count from 1 in
        // the failure message below.
        const PlantedRow& planted = rows[n++];
        QStringList names, read;
        for (const pugi::xml_node value : row.children()) {
            names << QString::fromUtf8(value.name());
            read << QString::fromUtf8(value.child_value());
        }
        // firmid comes first and shifts the columns by one, so index 1 is Seq, 2 is Name and 3 is
        // Label. Only those two need a separate expected text; the other values read back just as
        // they were written.
        QStringList expectedRead = QStringList{kFirmId} + planted.written + QStringList{"0"};
        expectedRead[2] = planted.nameRead;
        expectedRead[3] = planted.labelRead;
        EXPECT_EQ(names, QStringList{"firmid"} + elements + QStringList{"deleteflag"});
        EXPECT_EQ(read, expectedRead) << "row " << n;
    }
    // Too many rows stop the loop earlier; this catches too few.
    EXPECT_EQ(n, rows.size());
}

// A failure on the way leaves neither a part of the new file nor the file of an earlier
// run under the final name, and no temporary file beside it.
TEST_F(XmlExportTest, AFailedWriteLeavesNoFileUnderTheFinalName) {
    // Enough rows that the file goes to disk in several pieces, not only when it is closed.
    const QList<PlantedRow> planted = plantedRows();
    // The four planted rows are repeated 15 times each, with Seq renumbered from 0 to 59.
    for (int i = 0; i < 60; ++i) {
        QVariantMap values = planted[i % planted.size()].values;
        values[QStringLiteral("Seq")] = i;
        insert(QStringLiteral("KINDS"), values);
    }
    const QList<ExportColumn> columns = columnsOf(QStringLiteral("KINDS"));
    const QString fullDir = root() + QStringLiteral("full/");
    ASSERT_TRUE(QDir().mkpath(fullDir));
    {
        // A complete export into another directory comes first, because its size is needed to
        // place a limit close to the end of the file. The block ends the query before the failing
        // runs begin.
        lw::TmdnQuery query;
        open(query, QStringLiteral("KINDS"));
        WriteTableXml(QStringLiteral("KINDS"), query, columns, fullDir, kFirmIdentity);
    }
    const qint64 fullSize = QFileInfo(fullDir + QStringLiteral("kinds.xml")).size();
    // Makes sure that the limit of 1000 bytes used below really cuts the file short.
    ASSERT_GT(fullSize, 1000);

    const QString path = outDir() + QStringLiteral("kinds.xml");
    const QString missing = root() + QStringLiteral("missing/");
    // Saved before any change, since the limit applies to the whole process and has to be put back
    // for the tests that follow.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto limitFileSize = [&](qint64 bytes) {
        // The older file is written before the limit is lowered, so that this preparation cannot
        // fail because of it.
        test::writeFile(path, "older run");
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        // Only the soft limit is lowered. The hard limit keeps its value, which is what lets an
        // unprivileged process raise the soft one again afterwards.
        rlimit limit = original;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    // The limit is lifted before the signal gets its default action back; in the other order, a
    // write in between could end the process.
    const auto unlimit = [&] {
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, SIG_DFL);
    };

    // `before` sets up the obstacle and `after` removes it, so the cases can share one output
    // directory. A directory with content under the final name cannot be replaced by a file. One
    // column fewer than the query selects gives the mismatch. The closing tag </kinds> with its CR
    // LF takes 8 + 2 = 10 bytes, so at fullSize - 10 the rows still fit and only the end of the
    // document is refused.
    const struct {
        const char* name;
        QString directory;
        std::function<void()> before, after;
        qsizetype columnCount;
    } cases[] = {
        {"directory missing", missing, [] {}, [] {}, columns.size()},
        {"final name taken by a directory", outDir(),
         [&] { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); },
         [&] { QDir(path).removeRecursively(); }, columns.size()},
        {"columns do not match the query", outDir(), [&] { test::writeFile(path, "older run"); },
         [] {}, columns.size() - 1},
        {"file size limit reached in the first rows", outDir(), [&] { limitFileSize(1000); },
         unlimit, columns.size()},
        {"file size limit reached in the last row", outDir(), [&] { limitFileSize(fullSize - 10); },
         unlimit, columns.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lw::TmdnQuery query;
        // Opened before the obstacle is set up, so a failure seen below comes from the export and
        // not from preparing the query.
        open(query, QStringLiteral("KINDS"));
        c.before();
        bool thrown = false;
        try {
            WriteTableXml(QStringLiteral("KINDS"), query, columns.mid(0, c.columnCount),
                          c.directory, kFirmIdentity);
        } catch (const std::runtime_error& e) {
            thrown = true;
            // The message has to name the file, so that whoever sees the error knows which table's
            // export failed.
            EXPECT_NE(std::string(e.what()).find("kinds.xml"), std::string::npos) << e.what();
        }
        // The state of the directory is recorded before after() runs, because after() deletes the
        // directory that stands under the final name in one case. The results are checked once the
        // limit is lifted.
        const bool isFile = QFileInfo(QDir(c.directory).filePath("kinds.xml")).isFile();
        const QStringList left = entries(c.directory);
        c.after();
        EXPECT_TRUE(thrown);
        EXPECT_FALSE(isFile);
        // The name may remain only where it belongs to that directory; isFile has already ruled
        // out a regular file. Any other entry would be a temporary file left behind.
        EXPECT_TRUE(left.isEmpty() || left == QStringList{"kinds.xml"})
            << left.join(' ').toStdString();
    }
}

TEST(XmlEncodingTest, StringsDoubleApostrophesAndReferToMarkupAndNonAsciiCharacters) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Inner apostrophes are doubled and an outer pair is added, so '&' with its own apostrophes
    // becomes '''&amp;'''. References start at 128, so U+007F stays as it is. Half a surrogate
    // pair becomes 65533, the replacement character. A vertical tab, which XML 1.0 does not allow,
    // becomes a space, while tab, CR and LF stay. Only the exact text NULL goes without
    // apostrophes; "Null" and "NULL " with a blank are ordinary strings.
    const struct {
        QString text;
        QString written;
    } cases[] = {
        {QStringLiteral("A<B>&C"), QStringLiteral("'A&lt;B&gt;&amp;C'")},
        {QStringLiteral("O'Neil"), QStringLiteral("'O''Neil'")},
        {QStringLiteral("'&'"), QStringLiteral("'''&amp;'''")},
        {QStringLiteral("\u00E9&"), QStringLiteral("'&#233;&amp;'")},
        {QStringLiteral("\u007F\u0080\u00FF\u0100"), QStringLiteral("'\u007F&#128;&#255;&#256;'")},
        {QStringLiteral("\u20AC 5"), QStringLiteral("'&#8364; 5'")},
        {emoji + QStringLiteral("!"), QStringLiteral("'&#128512;!'")},
        {QString(QChar(0xD83D)) + QStringLiteral("x"), QStringLiteral("'&#65533;x'")},
        {QStringLiteral("a\vb"), QStringLiteral("'a b'")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("'a\r\nb\tc'")},
        {QStringLiteral("NULL"), QStringLiteral("NULL")},
        {QStringLiteral("Null"), QStringLiteral("'Null'")},
        {QStringLiteral("NULL "), QStringLiteral("'NULL '")},
        {QString(), QStringLiteral("''")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeXmlString(c.text), c.written) << c.text.toStdString();
}

TEST(XmlEncodingTest, BytesAreUpperCaseHexWithPrefix) {
    EXPECT_EQ(BytesToHex(QByteArray()), QStringLiteral("0x"));
    // The length is passed explicitly because the data ends in a zero byte, at which a constructor
    // without a length would stop.
    EXPECT_EQ(BytesToHex(QByteArray("\x01\xAB\x00", 3)), QStringLiteral("0x01AB00"));
    EXPECT_EQ(BytesToHex(QByteArray("\xFF\x0F\xa0\x09", 4)), QStringLiteral("0xFF0FA009"));
}

TEST(XmlEncodingTest, ValuesAreWrittenByTheirColumnType) {
    const auto t = [](LogicalType type, int length = 0) {
        return lw::ColumnDef{QStringLiteral("C"), type, length};
    };
    // An invalid QVariant plays the part of a database null. It gives NULL, or a bare 0x for the
    // binary types, whereas an empty string gives '' and an empty VarBinary gives its zero length,
    // 0x0000.
    const QVariant null;
    // 258 is 0x0102, so the length needs both of its bytes and shows their order: 0x0201 and then
    // 2 * 258 = 516 digits.
    const QByteArray long258(258, '\x11');
    // Dates before 1900-01-01 become NULL and those after 2079-06-06 become that day. The upper
    // bound is its midnight, so one second later loses its time. A timestamp at midnight is
    // written as a date alone, and 0:30 as 12:30:00 AM. Time values carry no apostrophes, unlike
    // dates and timestamps.
    const struct {
        lw::ColumnDef column;
        QVariant value;
        // Doubles keep at most 15 significant digits, so 2/3 ends in 667. Fifteen digits before
        // the point are still written plainly, but 1e15 becomes 1E15. On the small side 0.00001
        // stays plain while 0.0000015 becomes 1.5E-6.
        QString written;
    } cases[] = {
        {t(LogicalType::Character, 10), QStringLiteral("R&D"), "'R&amp;D'"},
        {t(LogicalType::CICharacter, 10), QStringLiteral("NULL"), "NULL"},
        {t(LogicalType::Character, 10), QString(""), "''"},
        {t(LogicalType::Character, 10), null, "NULL"},
        {t(LogicalType::Memo), QStringLiteral("x < y"), "'NULL'"},
        {t(LogicalType::Memo), null, "NULL"},
        {t(LogicalType::Logical), true, "1"},
        {t(LogicalType::Logical), false, "0"},
        {t(LogicalType::Logical), null, "NULL"},
        {t(LogicalType::Date), QDate(2024, 7, 4), "'07/04/2024'"},
        {t(LogicalType::Date), QDate(1900, 1, 1), "'01/01/1900'"},
        {t(LogicalType::Date), QDate(1899, 12, 30), "NULL"},
        {t(LogicalType::Date), QDate(2079, 6, 6), "'06/06/2079'"},
        {t(LogicalType::Date), QDate(2079, 6, 7), "'06/06/2079'"},
        {t(LogicalType::Date), QDate(2099, 12, 31), "'06/06/2079'"},
        {t(LogicalType::Date), null, "NULL"},
        {t(LogicalType::Timestamp), QDateTime(QDate(2024, 6, 15), QTime(15, 4, 5)),
         "'06/15/2024 3:04:05 PM'"},
        {t(LogicalType::Timestamp), QDateTime(QDate(2024, 6, 15), QTime(0, 0)), "'06/15/2024'"},
        {t(LogicalType::Timestamp), QDateTime(QDate(2024, 6, 15), QTime(0, 30)),
         "'06/15/2024 12:30:00 AM'"},
        {t(LogicalType::Timestamp), QDateTime(QDate(2024, 6, 15), QTime(12, 0)),
         "'06/15/2024 12:00:00 PM'"},
        {t(LogicalType::Timestamp), QDateTime(QDate(2079, 6, 6), QTime(0, 0, 1)), "'06/06/2079'"},
        {t(LogicalType::Timestamp), QDateTime(QDate(1899, 12, 31), QTime(23, 59, 59)), "NULL"},
        {t(LogicalType::Timestamp), QDateTime(QDate(1900, 1, 1), QTime(0, 0, 1)),
         "'01/01/1900 12:00:01 AM'"},
        {t(LogicalType::Timestamp), null, "NULL"},
        {t(LogicalType::Time), QTime(9, 5, 7), "9:05:07 AM"},
        {t(LogicalType::Time), QTime(23, 59, 59), "11:59:59 PM"},
        {t(LogicalType::Time), null, "NULL"},
        {t(LogicalType::ShortInt), -7, "-7"},
        {t(LogicalType::Integer), 2147483647, "2147483647"},
        {t(LogicalType::AutoInc), 42, "42"},
        {t(LogicalType::Integer), null, "NULL"},
        {t(LogicalType::Double), 12.5, "12.5"},
        {t(LogicalType::Double), 100.0, "100"},
        {t(LogicalType::Double), 0.0, "0"},
        {t(LogicalType::Double), -3.25, "-3.25"},
        {t(LogicalType::Double), 0.1, "0.1"},
        {t(LogicalType::Double), 0.0001, "0.0001"},
        {t(LogicalType::Double), 0.00001, "0.00001"},
        {t(LogicalType::Double), 0.0000015, "1.5E-6"},
        {t(LogicalType::Double), 1.0 / 3.0, "0.333333333333333"},
        {t(LogicalType::Double), 2.0 / 3.0, "0.666666666666667"},
        {t(LogicalType::Double), 123456789012345.0, "123456789012345"},
        {t(LogicalType::Double), 1e15, "1E15"},
        {t(LogicalType::Double), -1234567890123456.0, "-1.23456789012346E15"},
        {t(LogicalType::Money), 1234.5678, "1234.5678"},
        {t(LogicalType::Money), null, "NULL"},
        {t(LogicalType::Raw, 3), QByteArray("\x01\xAB\x00", 3), "0x01AB00"},
        {t(LogicalType::Raw, 3), null, "0x"},
        {t(LogicalType::VarBinary, 8), QByteArray("\xDE\xAD", 2), "0x0200DEAD"},
        {t(LogicalType::VarBinary, 8), QByteArray(""), "0x0000"},
        {t(LogicalType::VarBinary, 300), long258, "0x0201" + QString(516, u'1')},
        {t(LogicalType::VarBinary, 8), null, "0x"},
        {t(LogicalType::Blob), QByteArray("abc"), "0x"},
        {t(LogicalType::Blob), null, "0x"},
    };
    // The table has no case names, so a failure prints the column type and the value to identify
    // the entry.
    for (const auto& c : cases)
        EXPECT_EQ(encodeXmlValue(c.column, c.value), c.written)
            << lw::logicalTypeName(c.column.type).toStdString() << " "
            << c.value.toString().toStdString();
}

}  // namespace
