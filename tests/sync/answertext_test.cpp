/*
 * Pins down how form values are encoded for sending and how the server's answer is stored and
 * searched. The first tests feed single values and lines to formEncode and FindTagValue; the next
 * ones search lists of lines. The TransferAnswerFile tests then write an answer in chunks through
 * create, add and finish, and read it back as lines or as raw file bytes. Cutting one answer at
 * different places must not change the text that the keyword search later sees.
 */
#include "sync/answertext.h"

#include "support/testenv.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orva::sync;

namespace {

TEST(formEncode, KeepsOnlyTheSafeBytesAndEscapesTheRestInLowerCaseHex) {
    struct Case {
        QByteArray value, encoded;
    };
    // A blank becomes a plus sign, so a real plus has to go out as %2b. The last row passes its
    // length of 6, because the zero byte at its start would otherwise end the literal.
    const Case cases[] = {
        {"", ""},
        {"{6F1C2A5E-3B7D-4E2A-9C41-7D8E0B5A2F13}", "%7b6F1C2A5E-3B7D-4E2A-9C41-7D8E0B5A2F13%7d"},
        {"AZaz09*@._-$!'()", "AZaz09*@._-$!'()"},
        {"AC 12", "AC+12"},
        {"a&b=c+d%e/f~g\"h:i", "a%26b%3dc%2bd%25e%2ff%7eg%22h%3ai"},
        {QByteArray("\x00\x1f\x7f\x80\xe9\xff", 6), "%00%1f%7f%80%e9%ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formEncode(c.value), c.encoded) << c.value.toHex().constData();
}

TEST(formEncode, TextGoesOutAsOneBytePerCharacter) {
    // The letter U+00E9 gives the single byte %e9; UTF-8 would give the two bytes %c3%a9.
    EXPECT_EQ(formEncode(QStringLiteral("Caf\u00e9 \u00c4")), QByteArray("Caf%e9+%c4"));
}

TEST(TagValue, FindsTheValueInEachFormTheServerWrites) {
    struct Case {
        const char* key;
        const char* line;
        const char* value;
    };
    // Values come back trimmed and in lower case. In "xx Response=OK and more" the text after the
    // equals sign is cut at its last blank, before "more", which leaves "ok and".
    const Case cases[] = {
        {"response", "<response>ok</response>", "ok"},
        {"response", "<RESPONSE>TIME</RESPONSE>", "time"},
        {"message", "<message>  On Credit </message>", "on credit"},
        {"response", "response=ok ", "ok"},
        {"response", "xx Response=OK and more", "ok and"},  // ends at the last blank
        {"response", "response=ok", ""},                    // no end seen: nothing
        {"status", "status ok <br>", "status ok"},          // bare key: value starts at it
        {"status", "status", ""},
        {"response", "<response=ok<", "ok"},  // "<" alone is no tag
        {"clientrefreshflag", "<!-- clientrefreshflag=5 -->", "5"},
        {"x", "x=ab->", "ab-"},  // only "-->" is cut off
        {"x", "x=a>b", "a"},
        {"status", "nostatus=x <status>ok</status>", "x"},  // the first occurrence counts
        {"status", "<status></status>", "</status"},        // the first character never ends it
        {"response", "nothing here", ""},
        {"response", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTagValue(QLatin1String(c.key), QLatin1String(c.line)), QLatin1String(c.value))
            << c.key << " in " << c.line;
}

TEST(TagValueLines, SearchesOnlyTheFirstSixLinesForANonEmptyValue) {
    // "response=ok" has no end mark and so yields an empty value, which must not stop the search
    // before the third line.
    const QStringList blankFirst = {"<html>", "response=ok", "<response>time</response>"};
    EXPECT_EQ(FindValueInLines(QStringLiteral("response"), blankFirst), QStringLiteral("time"));

    // Six filler lines push the tag to the seventh line, out of reach. Taking one away makes it
    // the sixth, the last line that is searched.
    QStringList late(6, QStringLiteral("filler"));
    late << QStringLiteral("<status>ok</status>");
    EXPECT_EQ(FindValueInLines(QStringLiteral("status"), late), QString());
    late.removeAt(0);
    EXPECT_EQ(FindValueInLines(QStringLiteral("status"), late), QStringLiteral("ok"));

    EXPECT_EQ(FindValueInLines(QStringLiteral("status"), {}), QString());
}

TEST(TagValueRefreshFlag, ComesFromACommentLineAmongTheFirstSix) {
    struct Case {
        QStringList lines;
        QString flag;
    };
    const QStringList filler(6, QStringLiteral("<x/>"));
    const Case cases[] = {
        {{"<?xml version=\"1.0\"?>", "<!-- ClientRefreshFlag=5 -->"}, "5"},
        {{"clientrefreshflag=7 <b>", "<!-- clientrefreshflag=3 -->"}, "3"},  // needs the comment
        {{"<!--clientrefreshflag=7 -->"}, ""},                               // "<!-- " with blank
        {filler + QStringList{"<!-- clientrefreshflag=2 -->"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadServerRefreshFlag(c.lines), c.flag) << c.lines.join(u'|').toStdString();
}

// The answer as the download writes it, and its lines as the keyword search reads them.
QStringList collect(const QList<QByteArray>& chunks) {
    QTemporaryDir dir;
    AnswerFile answer;
    EXPECT_TRUE(answer.create(dir.path()));
    for (const QByteArray& chunk : chunks) EXPECT_TRUE(answer.add(chunk));
    EXPECT_TRUE(answer.finish());
    // The limit is far above the number of lines in the cases, so nothing is cut off here.
    return answer.firstLines(1000);
}

TEST(TransferAnswerFile, CutsAtCrLfAcrossChunkBordersAndBlanksUnprintableBytes) {
    struct Case {
        QList<QByteArray> chunks;
        QStringList lines;
    };
    // A CR is held back until the next byte shows whether it belongs to a line break: in "a\r"
    // followed by "\r\nb" the first CR stays text and the second one ends the line. A CR still
    // open at finish is kept as text. A final CR LF adds no empty line after it.
    const Case cases[] = {
        {{"a\r\nb"}, {"a", "b"}},
        {{"ab", "c\r\nd", "e"}, {"abc", "de"}},
        {{"a\r\n", "b\r\n"}, {"a", "b"}},  // a chunk ending at CR LF: the next starts a line
        {{"a\r", "\nb"}, {"a", "b"}},      // CR and LF in different chunks
        {{"a\r", "\r\nb"}, {"a\r", "b"}},
        {{"x", "", "y"}, {"xy"}},
        {{"\r\n\r\n"}, {"", ""}},
        {{"a\nb\rc\r\n"}, {"a\nb\rc"}},  // a lone LF or CR is not a line break
        {{QByteArray("t\tu\x01v\x7fw\xe9~ \x00z\r\n", 14)}, {"t u v w ~  z"}},
        {{"end\r"}, {"end\r"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect(c.chunks), c.lines) << c.chunks.join('|').toHex(' ').constData();
}

TEST(TransferAnswerFile, GivesTheSameTextWhereverTheAnswerIsCut) {
    const QByteArray answer("<html>\r\n<response>ok</response>\r\n\r\nlast\x02line");
    const QStringList whole = collect({answer});
    ASSERT_EQ(whole, QStringList({"<html>", "<response>ok</response>", "", "last line"}));
    // The first and last cuts give an empty chunk before or after the whole answer; one cut falls
    // inside each CR LF.
    for (qsizetype cut = 0; cut <= answer.size(); ++cut)
        EXPECT_EQ(collect({answer.left(cut), answer.mid(cut)}), whole) << "cut at " << cut;
    QList<QByteArray> bytes;
    for (const char c : answer) bytes.append(QByteArray(1, c));
    EXPECT_EQ(collect(bytes), whole);

    // The unfinished "part" must vanish with clear(), or it would run into the first line of the
    // new answer.
    QTemporaryDir dir;
    AnswerFile reused;
    ASSERT_TRUE(reused.create(dir.path()));
    reused.add("old\r\npart");
    ASSERT_TRUE(reused.clear());
    reused.add(answer);
    ASSERT_TRUE(reused.finish());
    EXPECT_EQ(reused.firstLines(10), whole);
    EXPECT_EQ(reused.firstLines(2), whole.mid(0, 2));
    EXPECT_EQ(orva::test::readFile(reused.path()),
              "<html>\r\n<response>ok</response>\r\n\r\nlast line");
}

TEST(TransferAnswerFile, IsAPrivateFileThatGoesWithTheRun) {
    // The permission bits of user, group and others, as the file mode has them.
    const QFileDevice::Permissions kNotOwner(0x0777);
    // Qt reports owner bits beside the user bits, so the mask drops them. Equality then also
    // proves that group and others have no access.
    const QFileDevice::Permissions kReadWrite = QFileDevice::ReadUser | QFileDevice::WriteUser;
    QTemporaryDir dir;
    QString path;
    {
        // The block ends the life of this object, so that the check after it can see the file
        // removed.
        AnswerFile answer;
        ASSERT_TRUE(answer.create(dir.path()));
        path = answer.path();
        EXPECT_FALSE(path.endsWith(QLatin1String(".xml"))) << "the run zips every XML file";
        EXPECT_EQ(QFileInfo(path).permissions() & kNotOwner, kReadWrite);
        answer.add("<response>time</response>\r\n");
        ASSERT_TRUE(answer.finish());

        // A repeated download joins the first answer after a line break.
        AnswerFile repeated;
        ASSERT_TRUE(repeated.create(dir.path()));
        repeated.add("<response>ok</response>\r\n<x/>");
        ASSERT_TRUE(repeated.finish());
        // The first answer already ends in CR LF, and the joined text has just that one break
        // between the two.
        ASSERT_TRUE(answer.append(repeated));
        EXPECT_EQ(orva::test::readFile(path),
                  "<response>time</response>\r\n<response>ok</response>\r\n<x/>");

        const QString copy = dir.path() + QStringLiteral("/copy.xml");
        ASSERT_TRUE(answer.copyTo(copy, nullptr));
        EXPECT_EQ(orva::test::readFile(copy), orva::test::readFile(path));
        EXPECT_EQ(QFileInfo(copy).permissions() & kNotOwner, kReadWrite);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(TransferAnswerFile, KeepsOnlyTheStartOfAnEndlessLine) {
    QTemporaryDir dir;
    AnswerFile answer;
    ASSERT_TRUE(answer.create(dir.path()));
    // The tag stands at the start, so it survives the cut. The rest of the long line must be
    // dropped, not carried over into a line of its own.
    answer.add("<!-- response=time -->" + QByteArray(3 * AnswerFile::kMaxLineBytes, 'x') +
               "\r\nsecond");
    ASSERT_TRUE(answer.finish());
    const QStringList lines = answer.firstLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), AnswerFile::kMaxLineBytes);
    EXPECT_EQ(lines[1], QStringLiteral("second"));
    EXPECT_EQ(FindValueInLines(QStringLiteral("response"), lines), QStringLiteral("time"));
}

}  // namespace
