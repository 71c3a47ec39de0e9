/*
 * Checks how a downloaded times document becomes lw::TimeImportRecord values: the pass that strips
 * line breaks, the loading of the XML, and the conversion of single records. Most cases build XML
 * text with record() and document(), wrap it in an in-memory device and compare the outcome with a
 * hand-written expectation. The parsing tests follow one order: load the document, call
 * InitTimeNodeLists, then call ParseTimeRecord with a record index, since parsing looks its values
 * up by position in the node lists. Cases that must fail expect either a false load with a reason
 * or a SyncError from parsing.
 */
#include "sync/timeparse.h"

#include "support/testenv.h"
#include "sync/xmlsplit.h"
#include "sync/zelktabs.h"

#include <QBuffer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using namespace orva;
using namespace orva::sync;

namespace {

// Only times is declared here, so loading also has to accept rec and its children without any
// declaration.
const QString kDtd = QStringLiteral("<!DOCTYPE times [<!ELEMENT times ANY>]>");

// A record with every element in the usual order; an override of std::nullopt leaves the
// element out.
using Overrides = std::map<QString, std::optional<QString>>;

// Values go into the XML unescaped, so an override can bring its own markup, a reference or a
// CDATA section. Only names from the table below are looked up; an override under any other name
// has no effect and raises no error.
QString record(const Overrides& overrides = {}) {
    // Texts carry the single quotes that parsing takes off, while amounts and flags stand bare.
    // The date is month first: 03/02/2026 is 2 March. A change here must be matched in
    // defaultRecord().
    static const std::pair<const char*, const char*> defaults[] = {{"trandate", "'03/02/2026'"},
                                                                   {"empid", "'E2'"},
                                                                   {"clientid", "'ACME'"},
                                                                   {"engagement", "'01'"},
                                                                   {"workcode", "'TAX'"},
                                                                   {"project", "'AUDIT'"},
                                                                   {"taskid", "'T1'"},
                                                                   {"hours", "150"},
                                                                   {"stdrate", "110"},
                                                                   {"stdamount", "165"},
                                                                   {"useroverride", "FALSE"},
                                                                   {"useflatamount", "FALSE"},
                                                                   {"trantype", "'T'"},
                                                                   {"referencenumber", "'501'"},
                                                                   {"notes", "'n'"},
                                                                   {"description", "'d'"},
                                                                   {"adjamount", "0"},
                                                                   {"adjrate", "0"},
                                                                   {"whoentered", "'E2'"}};
    QString xml = QStringLiteral("<rec>");
    for (const auto& [name, value] : defaults) {
        const QString element = QLatin1String(name);
        std::optional<QString> v = QLatin1String(value);
        // The override replaces the whole optional, so std::nullopt empties v and the element is
        // skipped below, while an empty string still writes an empty element.
        if (const auto it = overrides.find(element); it != overrides.end())
            v = it->second;
        if (v)
            xml += u'<' + element + u'>' + *v + QStringLiteral("</") + element + u'>';
    }
    return xml + QStringLiteral("</rec>");
}

// The records are joined with nothing between them, and the list may hold any XML, such as an
// <other/> element or a broken record.
QString document(const QStringList& records) {
    return kDtd + QStringLiteral("<times>") + records.join(QString()) + QStringLiteral("</times>");
}

// The record the default element values give.
lw::TimeImportRecord defaultRecord(const QDateTime& syncTime) {
    // Fields not set here, such as the adjusted values and both flags, keep what a new
    // TimeImportRecord holds. The cases start from this record and change only what their
    // overrides affect.
    lw::TimeImportRecord r;
    r.TranDate = QDate(2026, 3, 2);
    r.EmpID = QStringLiteral("E2");
    r.ClientID = QStringLiteral("ACME");
    r.Engagement = QStringLiteral("01");
    r.WorkCode = QStringLiteral("TAX");
    r.Project = QStringLiteral("AUDIT");
    r.TaskID = QStringLiteral("T1");
    r.Hours = 150;
    r.StdRate = 110;
    r.StdAmount = 165;
    r.ExtReference = 501;
    r.Notes = QStringLiteral("n");
    r.Description = QStringLiteral("d");
    r.WhoEntered = QStringLiteral("E2");
    // No element supplies these last three fields; the same values are expected whatever the XML
    // says.
    r.Status = QStringLiteral("U");
    r.Origin = QStringLiteral("O");
    r.SyncTime = syncTime;
    return r;
}

// The first argument is the parsed record, the second the expected one. The checks are non-fatal,
// so one run reports all differing fields, and the trace adds the case label to their messages.
void expectSameRecord(const lw::TimeImportRecord& a, const lw::TimeImportRecord& e,
                      const char* label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(a.EmpID, e.EmpID);
    EXPECT_EQ(a.Status, e.Status);
    EXPECT_EQ(a.Reviewer, e.Reviewer);
    EXPECT_EQ(a.ClientID, e.ClientID);
    EXPECT_EQ(a.Engagement, e.Engagement);
    EXPECT_EQ(a.Project, e.Project);
    EXPECT_EQ(a.TaskID, e.TaskID);
    EXPECT_EQ(a.WorkCode, e.WorkCode);
    EXPECT_EQ(a.TranDate, e.TranDate);
    // Compared with a fixed state instead of e, because no element in these documents carries a
    // start or stop time. A case cannot ask for anything else here.
    EXPECT_FALSE(a.StartTime.isValid());
    EXPECT_FALSE(a.StopTime.isValid());
    EXPECT_DOUBLE_EQ(a.Hours, e.Hours);
    EXPECT_DOUBLE_EQ(a.StdRate, e.StdRate);
    EXPECT_DOUBLE_EQ(a.StdAmount, e.StdAmount);
    EXPECT_DOUBLE_EQ(a.AdjRate, e.AdjRate);
    EXPECT_DOUBLE_EQ(a.AdjAmount, e.AdjAmount);
    EXPECT_EQ(a.UserOverride, e.UserOverride);
    EXPECT_EQ(a.UseFlatAmount, e.UseFlatAmount);
    EXPECT_EQ(a.WhoEntered, e.WhoEntered);
    EXPECT_EQ(a.Description, e.Description);
    EXPECT_EQ(a.Notes, e.Notes);
    EXPECT_EQ(a.Origin, e.Origin);
    EXPECT_EQ(a.ExtReference, e.ExtReference);
    EXPECT_EQ(a.SyncTime, e.SyncTime);
    // Like the times above, these are checked against empty, not against e, so setting them in an
    // expected record would change nothing.
    EXPECT_TRUE(a.WhoEdited.isEmpty());
    EXPECT_TRUE(a.SourceApp.isEmpty());
    // The import module derives both flags from the adjusted values.
    EXPECT_FALSE(a.UserOverrideGiven);
    EXPECT_FALSE(a.UseFlatAmountGiven);
}

// A fixed moment instead of the current time, so that the SyncTime passed to ParseTimeRecord can
// be compared exactly.
const QDateTime kSyncTime(QDate(2026, 6, 15), QTime(9, 30, 5));

// A document read from memory, as the import reads it from its file.
struct Source {
    // The buffer works on this object's own bytes, so it is set before opening, as QBuffer ignores
    // a new buffer while open. Since bytes is declared before device, it is built first and
    // destroyed last.
    explicit Source(const QByteArray& text) : bytes(text) {
        device.setBuffer(&bytes);
        device.open(QIODevice::ReadOnly);
    }
    // Text from a QString is always encoded as UTF-8; a case that needs malformed bytes must use
    // the QByteArray constructor.
    explicit Source(const QString& text) : Source(text.toUtf8()) {}
    QByteArray bytes;
    QBuffer device;
};

// A loaded document with its source.
struct Loaded {
    // Because source is declared before doc, it is destroyed after it, and the device stays open
    // for as long as the document exists. Loading is a separate call so that a test can assert its
    // result and print the reason.
    explicit Loaded(const QString& text) : source(text) {}
    bool load(QString* reason = nullptr) { return doc.load(source.device, reason); }
    Source source;
    TimeDocument doc;
};

// The caller sees the flag exactly as the function left it. The success check is EXPECT_TRUE
// because a fatal assertion cannot be used in a function that returns a value; after a failure the
// text written so far is returned.
QString stripped(const QString& text, bool* dtdEnd) {
    Source in(text.toUtf8());
    QByteArray cleaned;
    QBuffer out(&cleaned);
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(StripRecordLineBreaks(in.device, out, dtdEnd, &error)) << error.toStdString();
    return QString::fromUtf8(cleaned);
}

}  // namespace

TEST(StripRecordLineBreaks, RemovesBreaksBetweenTagsOnly) {
    // A walk removes breaks from the end of one tag up to the next "<", and the tag it stops at
    // starts no walk itself. In the download layout the break after <times> goes, the one after
    // the comment stays, those after <rec>, </empid> and </notes> go, and the one after </rec>
    // stays. The break inside the notes text survives because <notes> is where the previous walk
    // stopped.
    const struct {
        const char* label;
        const char* in;
        const char* out;
        bool dtdEnd;
    } cases[] = {
        // The downloaded layout: the walks pair a closing tag with the next opening tag.
        {"download layout",
         "<!DOCTYPE times [\r\n<!ELEMENT times ANY>\r\n]>\r\n"
         "<times>\r\n<!-- clientrefreshflag=5 -->\r\n"
         "<rec>\r\n<empid>'E2'</empid>\r\n<notes>'one\r\ntwo'</notes>\r\n</rec>\r\n<rec>\r\n"
         "<empid>'E3'</empid>\r\n</rec>\r\n</times>\r\n",
         "<!DOCTYPE times [\r\n<!ELEMENT times ANY>\r\n]>\r\n"
         "<times><!-- clientrefreshflag=5 -->\r\n"
         "<rec><empid>'E2'</empid><notes>'one\r\ntwo'</notes></rec>\r\n<rec><empid>'E3'</empid>"
         "</rec>\r\n</times>",
         true},
        // A walk runs over text too: a break inside it goes, whatever it separated.
        {"walk over text", "]><x>1\r\n</x>\r\n<y>", "]><x>1</x>\r\n<y>", true},
        {"LF CR and lone breaks", "]><a>\n\r\n<b>\r\r</a>\n<c>", "]><a><b>\r\r</a><c>", true},
        {"only the first ]> counts", "]><a>\r\n<b>]>\r\n<c>", "]><a><b>]>\r\n<c>", true},
        {"no DTD end: from the start", "<a>\r\n<b>x\r\ny</b>", "<a><b>x\r\ny</b>", false},
        {"unfinished walk", "]>\r\n<a>\r\n", "]>\r\n<a>", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the function never
        // sets the flag.
        bool dtdEnd = !c.dtdEnd;
        EXPECT_EQ(stripped(QString::fromUtf8(c.in), &dtdEnd), QString::fromUtf8(c.out)) << c.label;
        EXPECT_EQ(dtdEnd, c.dtdEnd) << c.label;
    }
}

TEST(StripRecordLineBreaks, FindsTheDtdEndWhereverTheReadsAreCut) {
    // The text is read in blocks of 256 KiB; the "]>" may stand across two of them.
    for (const qsizetype filler : {262142, 262143, 262144}) {
        // The break after <a> must stay although a tag precedes it, because stripping begins only
        // after the first "]>". The one after <b> goes, and the one after x stays, since the walk
        // from <b> has already ended at <c>.
        const QString text = QString(filler, u'x') + QStringLiteral("<a>\r\n]>\r\n<b>\r\n<c>x\r\n");
        bool dtdEnd = false;
        EXPECT_EQ(stripped(text, &dtdEnd),
                  QString(filler, u'x') + QStringLiteral("<a>\r\n]>\r\n<b><c>x\r\n"))
            << filler;
        EXPECT_TRUE(dtdEnd);
    }
}

TEST(ParseTimeRecord, ConversionsConventions) {
    // At most one quote comes off at each end, and the two ends are treated independently, so a
    // missing quote on one side does not keep the other.
    EXPECT_EQ(StripQuotes(QStringLiteral("'abc'")), QStringLiteral("abc"));
    EXPECT_EQ(StripQuotes(QStringLiteral("abc'")), QStringLiteral("abc"));
    EXPECT_EQ(StripQuotes(QStringLiteral("'abc")), QStringLiteral("abc"));
    EXPECT_EQ(StripQuotes(QStringLiteral("''x''")), QStringLiteral("'x'"));
    // A lone quote is both the first and the last character; the result must be empty.
    EXPECT_EQ(StripQuotes(QStringLiteral("'")), QString());
    // The comparison ignores case but needs the whole text to match, so NULLS stays as it is.
    EXPECT_EQ(NullToEmpty(QStringLiteral("nUlL")), QString());
    EXPECT_EQ(NullToEmpty(QStringLiteral("NULLS")), QStringLiteral("NULLS"));

    // Text that is not a plain number gives 0 and no error. There is no partial reading: "1,5"
    // becomes 0, neither 1 nor 1.5, and a thousands separator also gives 0. The words inf and nan
    // give 0 too, although Qt's own conversion would accept them.
    const struct {
        const char* text;
        double value;
    } amounts[] = {
        {"150.7", 150.7}, {"-2.5", -2.5}, {"1e2", 100}, {"NULL", 0}, {"", 0},    {"null", 0},
        {"1,5", 0},       {"1,234.5", 0}, {"abc", 0},   {"inf", 0},  {"nan", 0},
    };
    for (const auto& a : amounts)
        EXPECT_DOUBLE_EQ(ParseAmount(QString::fromUtf8(a.text)), a.value) << a.text;
}

TEST(ParseTimeRecord, ConvertsEveryField) {
    using Expect = std::function<void(lw::TimeImportRecord&, QString & tranType)>;
    // Each expect function edits the default record, so a case names only the fields that differ;
    // the transaction type is passed separately because it is returned beside the record. Hours
    // lose their fraction toward zero, so -20.9 gives -20, and 1e12 gives 0. The reference
    // 4294967297 is 2^32 + 1, which cut to 32 bits would pass for 1, so it must come out as
    // kUnknownExtReference. Quotes come off a reference, but a quoted amount is no number and
    // gives 0.
    const struct {
        const char* label;
        Overrides overrides;
        Expect expect;
    } cases[] = {
        {"defaults", {}, [](auto&, auto&) {}},
        {"date without quotes, one-digit parts", {{"trandate", "3/2/2026"}}, [](auto&, auto&) {}},
        {"hours: fraction truncated", {{"hours", "150.7"}}, [](auto& r, auto&) { r.Hours = 150; }},
        {"hours: negative truncated toward zero",
         {{"hours", "-20.9"}},
         [](auto& r, auto&) { r.Hours = -20; }},
        {"hours: NULL", {{"hours", "NULL"}}, [](auto& r, auto&) { r.Hours = 0; }},
        {"hours: beyond the field", {{"hours", "1e12"}}, [](auto& r, auto&) { r.Hours = 0; }},
        {"numbers keep their quotes",
         {{"stdrate", "'110'"}, {"stdamount", "'165'"}},
         [](auto& r, auto&) { r.StdRate = r.StdAmount = 0; }},
        {"NULL texts",
         {{"project", "NULL"},
          {"taskid", "'null'"},
          {"notes", "NULL"},
          {"description", "'Null'"},
          {"whoentered", "NULL"}},
         [](auto& r, auto&) {
             // Both NULL and 'null' empty these fields, which shows that the quotes come off
             // before the word is compared.
             r.Project.clear();
             r.TaskID.clear();
             r.Notes.clear();
             r.Description.clear();
             r.WhoEntered.clear();
         }},
        {"NULL only where it means empty",
         {{"empid", "'NULL'"}, {"clientid", "NULL"}},
         [](auto& r, auto&) {
             // For these two fields the word NULL is kept as ordinary text.
             r.EmpID = QStringLiteral("NULL");
             r.ClientID = QStringLiteral("NULL");
         }},
        {"cut to the fields",
         {{"empid", "'ABCDEFG'"},
          {"clientid", "'CLIENT12345'"},
          {"engagement", "'ENG123'"},
          {"workcode", "'WORK12'"},
          {"project", "'PROJECT1234'"},
          {"taskid", "'TASK12'"},
          {"whoentered", "'WHO123'"}},
         [](auto& r, auto&) {
             // Client and project keep 10 characters, the other five fields keep 5. The quotes are
             // removed before the cut: 'ABCDEFG' gives ABCDE, where cutting first would leave the
             // opening quote and only four letters.
             r.EmpID = QStringLiteral("ABCDE");
             r.ClientID = QStringLiteral("CLIENT1234");
             r.Engagement = QStringLiteral("ENG12");
             r.WorkCode = QStringLiteral("WORK1");
             r.Project = QStringLiteral("PROJECT123");
             r.TaskID = QStringLiteral("TASK1");
             r.WhoEntered = QStringLiteral("WHO12");
         }},
        {"reference not an integer",
         {{"referencenumber", "abc"}},
         [](auto& r, auto&) { r.ExtReference = kUnknownExtReference; }},
        {"reference with a fraction",
         {{"referencenumber", "'12.5'"}},
         [](auto& r, auto&) { r.ExtReference = kUnknownExtReference; }},
        {"reference beyond 32 bits",
         {{"referencenumber", "4294967297"}},
         [](auto& r, auto&) { r.ExtReference = kUnknownExtReference; }},
        {"reference without quotes",
         {{"referencenumber", "77"}},
         [](auto& r, auto&) { r.ExtReference = 77; }},
        {"override with a rate",
         {{"useroverride", "true"},
          {"useflatamount", "FALSE"},
          {"adjrate", "75.5"},
          {"adjamount", "300"}},
         [](auto& r, auto&) {
             // With the override on and the flat flag off, only the rate is taken; the amount of
             // 300 is dropped and AdjAmount stays 0. Flags are read without regard to case.
             r.UserOverride = true;
             r.AdjRate = 75.5;
         }},
        {"override with a flat amount",
         {{"useroverride", "TRUE"},
          {"useflatamount", "True"},
          {"adjrate", "75.5"},
          {"adjamount", "300"}},
         [](auto& r, auto&) {
             // The flat flag turns the choice round: the amount is taken and the rate of 75.5 is
             // dropped. In the next case the quoted 'TRUE' does not count as true, so neither
             // adjusted value is taken, yet UseFlatAmount itself is still set.
             r.UserOverride = r.UseFlatAmount = true;
             r.AdjAmount = 300;
         }},
        {"no override: adjusted values ignored",
         {{"useroverride", "'TRUE'"},
          {"useflatamount", "TRUE"},
          {"adjrate", "75.5"},
          {"adjamount", "300"}},
         [](auto& r, auto&) { r.UseFlatAmount = true; }},
        {"transaction type",
         {{"trantype", "'E'"}},
         [](auto&, auto& t) { t = QStringLiteral("E"); }},
        {"references and CDATA decoded",
         {{"notes", "'A &amp; B &lt;x&gt; &quot;&apos; &#233;&#x20AC;'"},
          {"description", "<![CDATA['a<b & &foo;']]>"}},
         [](auto& r, auto&) {
             // Decimal 233 is é and hex 20AC is the euro sign. Inside CDATA nothing is decoded, so
             // &foo; stays as text there, while the surrounding quotes are still taken off.
             r.Notes = QString::fromUtf8("A & B <x> \"' \u00e9\u20ac");
             r.Description = QStringLiteral("a<b & &foo;");
         }},
        {"text passes unchanged",
         {{"notes", QString::fromUtf8("'S\u00f8ren \u2013 \u65e5\u672c \U0001F600\r\nline two'")}},
         [](auto& r, auto&) {
             // XML turns CR LF into LF.
             r.Notes = QString::fromUtf8("S\u00f8ren \u2013 \u65e5\u672c \U0001F600\nline two");
         }},
    };
    for (const auto& c : cases) {
        Loaded loaded(document({record(c.overrides)}));
        TimeDocument& doc = loaded.doc;
        QString reason;
        // Fatal, because without a loaded document the parsing below would have nothing to work
        // on.
        ASSERT_TRUE(loaded.load(&reason)) << c.label << ": " << reason.toStdString();
        doc.InitTimeNodeLists();
        lw::TimeImportRecord expected = defaultRecord(kSyncTime);
        QString expectedType = QStringLiteral("T");
        c.expect(expected, expectedType);
        const ParsedTimeRecord parsed = ParseTimeRecord(doc, 0, kSyncTime);
        expectSameRecord(parsed.record, expected, c.label);
        EXPECT_EQ(parsed.tranType, expectedType) << c.label;
    }
}

TEST(ParseTimeRecord, RecordsAreMatchedByPosition) {
    // The first record lacks its empid, so it takes the second one's; the second has none.
    // A "notes" element anywhere in the document counts, in document order.
    const QString text = kDtd + QStringLiteral("<times>") +
                         record({{"empid", std::nullopt}, {"notes", "'first'"}}) +
                         record({{"empid", "'E9'"},
                                 {"referencenumber", "'502'"},
                                 {"notes", "<notes>'inner'</notes>"}}) +
                         QStringLiteral("</times>");
    Loaded loaded(text);
    TimeDocument& doc = loaded.doc;
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(doc.recordCount(), 2);
    doc.InitTimeNodeLists();
    // Only the second record has an empid, so the list is shorter than the number of records, and
    // nothing marks which record its entry came from.
    EXPECT_EQ(doc.nodeCount(TimeNode::EmpId), 1);
    // The entries are 'first', the outer notes of the second record and the notes nested in it. A
    // nested element takes a place in the list, so it would shift the notes of any record that
    // followed.
    EXPECT_EQ(doc.nodeCount(TimeNode::Notes), 3);

    // Index 0 is applied to each list on its own: the empid comes from the second record's
    // element, while the reference 501 and the notes come from the first record.
    const ParsedTimeRecord first = ParseTimeRecord(doc, 0, kSyncTime);
    EXPECT_EQ(first.record.EmpID, QStringLiteral("E9"));
    EXPECT_EQ(first.record.ExtReference, 501);
    EXPECT_EQ(first.record.Notes, QStringLiteral("first"));
    // An element's text is all text below it, so the outer notes holds the inner one's.
    EXPECT_EQ(*doc.nodeText(TimeNode::Notes, 1), QStringLiteral("'inner'"));
    EXPECT_EQ(*doc.nodeText(TimeNode::Notes, 2), QStringLiteral("'inner'"));

    try {
        // The empid list has one entry, so index 1 finds none and parsing must throw. The message
        // counts records from 1.
        ParseTimeRecord(doc, 1, kSyncTime);
        ADD_FAILURE() << "a missing entry must stop the import";
    } catch (const SyncError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Time record 2 has no empid element."));
    }

    // Releasing empties the lists, so a count that was 2 is now 0.
    doc.releaseNodeLists();
    EXPECT_EQ(doc.nodeCount(TimeNode::TranDate), 0);
}

TEST(ParseTimeRecord, RecordsFarApartAreMatchedWhileReadingOnlyAhead) {
    // Far more than one piece of the document is read at a time. The third record lacks
    // its empid, so from there on each record takes the next one's; the importer reads
    // the records in order and lets go of what lies behind.
    constexpr int kRecords = 800;
    QStringList records;
    for (int i = 0; i < kRecords; ++i) {
        // Employee numbers follow the index, so the value read back tells which record it came
        // from.
        const std::optional<QString> empId =
            i == 2 ? std::nullopt : std::optional(QStringLiteral("'E%1'").arg(i));
        // The long notes make the document large: 800 records with 200 characters each are 160,000
        // characters of notes alone. The reference numbers have no gap and show that the other
        // lists stay aligned with the index.
        records << record({{"empid", empId},
                           {"referencenumber", QStringLiteral("'%1'").arg(1000 + i)},
                           {"notes", QStringLiteral("'%1'").arg(QString(200, u'n'))}});
    }
    Loaded loaded(document(records));
    TimeDocument& doc = loaded.doc;
    ASSERT_TRUE(loaded.load());
    ASSERT_EQ(doc.recordCount(), kRecords);
    doc.InitTimeNodeLists();
    EXPECT_EQ(doc.nodeCount(TimeNode::EmpId), kRecords - 1);
    EXPECT_EQ(doc.nodeCount(TimeNode::ReferenceNumber), kRecords);
    // Stops one short of the end, because the shifted empid list has 799 entries and the last
    // record finds none.
    for (int i = 0; i < kRecords - 1; ++i) {
        const ParsedTimeRecord parsed = ParseTimeRecord(doc, i, kSyncTime);
        ASSERT_EQ(parsed.record.ExtReference, 1000 + i);
        // Records 0 and 1 have their own number; from 2 on the number is one higher, so record 2
        // gives E3 and record 798 gives E799.
        ASSERT_EQ(parsed.record.EmpID, QStringLiteral("E%1").arg(i < 2 ? i : i + 1)) << i;
        // Drops what lies before the next record. From here on index i can no longer be read,
        // which the second throw below relies on.
        doc.forgetBefore(i + 1);
    }
    // Index 799 lies past the last empid entry, whose index is 798.
    EXPECT_THROW(ParseTimeRecord(doc, kRecords - 1, kSyncTime), SyncError);
    EXPECT_THROW(ParseTimeRecord(doc, 0, kSyncTime), SyncError) << "that one is gone";

    // Reading again from the start gives the same.
    doc.InitTimeNodeLists();
    // Building the lists anew makes the forgotten entries available again. Going back from 500 to
    // 1 works because forgetBefore is not called in between.
    EXPECT_EQ(ParseTimeRecord(doc, 500, kSyncTime).record.EmpID, QStringLiteral("E501"));
    EXPECT_EQ(ParseTimeRecord(doc, 1, kSyncTime).record.EmpID, QStringLiteral("E1"));
}

TEST(ParseTimeRecord, TheDocumentElementIsAnEntryWhenItBearsAName) {
    // Its text is all the text of the document, known only at the end.
    Loaded loaded(kDtd + QStringLiteral("<notes>a") + record({{"notes", "'b'"}}) +
                  QStringLiteral("c</notes>"));
    TimeDocument& doc = loaded.doc;
    ASSERT_TRUE(loaded.load());
    doc.InitTimeNodeLists();
    // Entry 0 is the document element and entry 1 the notes of the only record.
    ASSERT_EQ(doc.nodeCount(TimeNode::Notes), 2);
    // The inner entry is asked for before the outer one, whose text is complete only after the
    // closing tag of the document.
    EXPECT_EQ(*doc.nodeText(TimeNode::Notes, 1), QStringLiteral("'b'"));
    // Record 0 pairs with the document element, so its notes are the texts of all elements run
    // together in document order. The text begins with a and ends with c, so no quote is stripped.
    EXPECT_EQ(ParseTimeRecord(doc, 0, kSyncTime).record.Notes,
              QStringLiteral("a'03/02/2026''E2''ACME''01''TAX''AUDIT''T1'150110165FALSEFALSE'T'"
                             "'501''b''d'00'E2'c"));
}

TEST(ParseTimeRecord, ADateThatDoesNotConvertStops) {
    // A month and day out of range, year-first order, an empty text and a day that February does
    // not have. None of them may yield an empty or adjusted date.
    for (const char* date : {"'13/45/2026'", "'2026-03-02'", "''", "'02/30/2026'"}) {
        Loaded loaded(document({record({{"trandate", QLatin1String(date)}})}));
        TimeDocument& doc = loaded.doc;
        ASSERT_TRUE(loaded.load());
        doc.InitTimeNodeLists();
        try {
            ParseTimeRecord(doc, 0, kSyncTime);
            ADD_FAILURE() << date;
        } catch (const SyncError& e) {
            // The message shows the text after its quotes are stripped and puts its own around it,
            // so the empty date is reported as '' too.
            EXPECT_EQ(
                e.message(),
                QStringLiteral("'%1' is not a valid date").arg(StripQuotes(QLatin1String(date))));
        }
    }
}

class ParseTimeDocument : public test::IsolatedTest {};

TEST_F(ParseTimeDocument, UntrustedDocumentsAreRejected) {
    const QString secretPath = root() + QStringLiteral("secret.txt");
    test::writeFile(secretPath, "TOP-SECRET-CONTENT");
    const QString secretUrl = QUrl::fromLocalFile(secretPath).toString();
    const QString good = record();
    // The case supplies the quotes itself, and the text is not escaped, so references and stray
    // characters reach the parser as written.
    auto withNotes = [](const QString& notes) { return document({record({{"notes", notes}})}); };
    // Builds the text from UTF-16 code units, which allows control characters and U+FFFF.
    auto chars = [](std::initializer_list<char16_t> units) {
        QString s;
        for (char16_t u : units) s += QChar(u);
        return s;
    };

    auto u8 = [](const QString& text) { return text.toUtf8(); };
    // Bytes no QString can carry: what arrives when the text is not UTF-8.
    auto bytes = [](const QString& prefix, const QByteArray& raw, const QString& suffix) {
        return prefix.toUtf8() + raw + suffix.toUtf8();
    };
    // The @ marks where the raw bytes go. It occurs nowhere else in the default document, so the
    // first match is the right place to split; a default value containing @ would break this.
    const QString notesAt = document({record({{"notes", QStringLiteral("@")}})});
    const QString beforeNotes = notesAt.left(notesAt.indexOf(u'@'));
    const QString afterNotes = notesAt.mid(notesAt.indexOf(u'@') + 1);

    // Several faults stand behind the last record, such as a second document element or trailing
    // text, so load must read to the very end before it reports success. The replacement character
    // is refused even when it is correctly encoded. The truncated case ends the whole document
    // after the first byte of a two-byte sequence. The lone surrogate literal is split in two
    // because the b would otherwise be read as another hex digit of \x80.
    const struct {
        const char* label;
        QByteArray text;
    } cases[] = {
        {"unknown entity", u8(withNotes(QStringLiteral("'a &foo; b'")))},
        {"external entity",
         u8(QStringLiteral("<!DOCTYPE times [<!ENTITY xxe SYSTEM \"%1\">]><times>").arg(secretUrl) +
            record({{"notes", "&xxe;"}}) + QStringLiteral("</times>"))},
        {"internal entity", u8(QStringLiteral("<!DOCTYPE times [<!ENTITY x \"y\">]><times>") +
                               record({{"notes", "&x;"}}) + QStringLiteral("</times>"))},
        {"entity in an attribute", u8(document({QStringLiteral("<rec a=\"&foo;\"/>")}))},
        {"&#0;", u8(withNotes(QStringLiteral("'a&#0;b'")))},
        {"&#x0;", u8(withNotes(QStringLiteral("'a&#x0;b'")))},
        {"surrogate reference", u8(withNotes(QStringLiteral("'&#xD800;'")))},
        {"beyond Unicode", u8(withNotes(QStringLiteral("'&#x110000;'")))},
        {"huge reference", u8(withNotes(QStringLiteral("'&#99999999999999999999999;'")))},
        {"control character reference", u8(withNotes(QStringLiteral("'&#1;'")))},
        {"U+FFFE reference", u8(withNotes(QStringLiteral("'&#xFFFE;'")))},
        {"empty reference", u8(withNotes(QStringLiteral("'&#;'")))},
        {"empty hex reference", u8(withNotes(QStringLiteral("'&#x;'")))},
        {"bad digits", u8(withNotes(QStringLiteral("'&#x1G;'")))},
        {"bare ampersand", u8(withNotes(QStringLiteral("'A & B'")))},
        {"unterminated reference", u8(withNotes(QStringLiteral("'&amp'")))},
        {"NUL", u8(withNotes(QStringLiteral("'a") + QChar(u'\0') + QStringLiteral("b'")))},
        {"control character", u8(withNotes(chars({u'a', 0x01, u'b'})))},
        {"invalid UTF-8", bytes(beforeNotes, "'caf\xe9 \xff'", afterNotes)},
        {"replacement character", u8(withNotes(QString::fromUtf8("'caf\xef\xbf\xbd'")))},
        {"truncated UTF-8", bytes(beforeNotes, "'caf\xc3", QString())},
        {"overlong UTF-8", bytes(beforeNotes, "'\xc0\xbc'", afterNotes)},
        {"lone surrogate", bytes(beforeNotes,
                                 "'a\xed\xa0\x80"
                                 "b'",
                                 afterNotes)},
        {"U+FFFF", u8(withNotes(chars({u'a', 0xFFFF})))},
        {"two document elements", u8(document({good}) + QStringLiteral("<times/>"))},
        {"text after the document element", u8(document({good}) + QStringLiteral("junk"))},
        {"text before the document element", u8(kDtd + QStringLiteral("junk<times/>"))},
        {"no document element", u8(kDtd)},
        {"DOCTYPE after the document element", u8(QStringLiteral("<times/>") + kDtd)},
        {"late XML declaration", u8(document({good}) + QStringLiteral("<?xml version=\"1.0\"?>"))},
        {"mismatched tags", u8(document({QStringLiteral("<rec><notes>x</rec>")}))},
        {"unclosed document", u8(kDtd + QStringLiteral("<times>") + good)},
        {"< in an attribute", u8(document({QStringLiteral("<rec a=\"<\"/>")}))},
        {"repeated attribute", u8(document({QStringLiteral("<rec a=\"1\" a=\"2\"/>")}))},
        {"]]> in text", u8(withNotes(QStringLiteral("'a]]>b'")))},
    };
    for (const auto& c : cases) {
        // A new document for each case, so loaded() cannot reflect an earlier one.
        TimeDocument doc;
        Source source(c.text);
        QString reason;
        EXPECT_FALSE(doc.load(source.device, &reason)) << c.label;
        EXPECT_FALSE(reason.isEmpty()) << c.label;
        EXPECT_FALSE(doc.loaded()) << c.label;
        // The external entity case points at the file written above; its content must not show up
        // in the error text either.
        EXPECT_FALSE(reason.contains(QStringLiteral("TOP-SECRET"))) << c.label;
    }
}

TEST_F(ParseTimeDocument, DocumentTypeDeclarationsAreInert) {
    const QString secretPath = root() + QStringLiteral("secret.dtd");
    // The file declares an entity with the name of a record element, so its text could be
    // recognised if the declaration were ever read and expanded.
    test::writeFile(secretPath, "<!ENTITY notes \"TOP-SECRET-CONTENT\">");
    const QString secretUrl = QUrl::fromLocalFile(secretPath).toString();
    const QString records = QStringLiteral("<times>") + record() +
                            record({{"referencenumber", "'502'"}}) + QStringLiteral("</times>");
    // The DOCTYPE names the file once as external subset and once through a parameter entity. The
    // third case puts an XML declaration and a comment before the DOCTYPE and a comment after the
    // document element. The last one starts with U+FEFF, which becomes a UTF-8 byte order mark in
    // the source.
    const QString cases[] = {
        QStringLiteral("<!DOCTYPE times SYSTEM \"%1\">").arg(secretUrl) + records,
        QStringLiteral("<!DOCTYPE times [<!ENTITY % p SYSTEM \"%1\"> %p;]>").arg(secretUrl) +
            records,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!-- c -->") + kDtd +
            records + QStringLiteral("<!-- after -->\r\n"),
        QChar(0xFEFF) + kDtd + records,
    };
    for (const QString& text : cases) {
        Loaded loaded(text);
        TimeDocument& doc = loaded.doc;
        QString reason;
        ASSERT_TRUE(loaded.load(&reason)) << text.toStdString() << ": " << reason.toStdString();
        ASSERT_EQ(doc.recordCount(), 2);
        doc.InitTimeNodeLists();
        // The cast relies on TimeNode values running from 0 to kTimeNodeCount - 1 without a gap.
        for (int node = 0; node < kTimeNodeCount; ++node) {
            const TimeNode n = static_cast<TimeNode>(node);
            // Exactly one entry per record for each kind of element: nothing in front of or behind
            // the document element may add to the lists.
            ASSERT_EQ(doc.nodeCount(n), 2) << timeNodeName(n).toStdString();
            for (int i = 0; i < 2; ++i)
                EXPECT_FALSE(doc.nodeText(n, i)->contains(QStringLiteral("TOP-SECRET")));
        }
        EXPECT_EQ(ParseTimeRecord(doc, 1, kSyncTime).record.ExtReference, 502);
    }
}

TEST_F(ParseTimeDocument, APieceTooLargeToHoldIsRefused) {
    // A document of any size is read a record at a time, but one record, or what stands
    // outside the records, is held whole: beyond a limit the document is refused.
    const QString huge(qsizetype(XmlSplitter::kMaxPieceBytes) + 10, u'x');
    // In the first case an ordinary record precedes the large one, so the limit has to hold for
    // later records too, not just the first.
    const struct {
        const char* label;
        QString text;
    } cases[] = {
        {"record", document({record(), record({{"notes", u'\'' + huge + u'\''}})})},
        {"comment before the records",
         QStringLiteral("<!-- ") + huge + QStringLiteral(" -->") + document({record()})},
    };
    for (const auto& c : cases) {
        TimeDocument doc;
        Source source(c.text);
        QString reason;
        EXPECT_FALSE(doc.load(source.device, &reason)) << c.label;
        // The reason must name the limit in digits, which tells this refusal from a failure for
        // some other cause.
        EXPECT_TRUE(reason.contains(QString::number(XmlSplitter::kMaxPieceBytes)))
            << c.label << ": " << reason.toStdString();
    }
    // Just below the limit a record is read like any other.
    const QString large(qsizetype(XmlSplitter::kMaxPieceBytes) - 2000, u'x');
    Loaded loaded(document({record(), record({{"notes", u'\'' + large + u'\''}})}));
    ASSERT_TRUE(loaded.load());
    loaded.doc.InitTimeNodeLists();
    EXPECT_EQ(ParseTimeRecord(loaded.doc, 1, kSyncTime).record.Notes, large);
}

TEST_F(ParseTimeDocument, CountsTheRecordElements) {
    // Any element directly below the document element counts as a record, whatever its name, so
    // <other/> makes three. Comments and white space do not count.
    const struct {
        QString text;
        int records;
    } cases[] = {
        {kDtd + QStringLiteral("<times></times>"), 0},
        {kDtd + QStringLiteral("<times/>"), 0},
        {kDtd + QStringLiteral("<times>\r\n  <!-- none -->\r\n</times>"), 0},
        {document({record(), QStringLiteral("<other/>"), record()}), 3},
    };
    for (const auto& c : cases) {
        Loaded loaded(c.text);
        ASSERT_TRUE(loaded.load()) << c.text.toStdString();
        EXPECT_EQ(loaded.doc.recordCount(), c.records) << c.text.toStdString();
    }
    // A failed load leaves nothing of an earlier document behind.
    TimeDocument doc;
    Source good(document({record()}));
    // The document element is never closed, so loading fails at the end of the input.
    Source bad(QStringLiteral("<times>"));
    ASSERT_TRUE(doc.load(good.device));
    EXPECT_FALSE(doc.load(bad.device));
    // The count was 1 after the first load; the failed one must reset it instead of keeping the
    // old document.
    EXPECT_EQ(doc.recordCount(), 0);
}
