// One value changed in INI text: the entry changed is the one the profile reader reads, and
// every other byte stays.

#include "sslsetup/confedit.h"
#include "platform/inifile.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sslsetup;

namespace {

struct EditCase {
    // The name also becomes part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    QByteArray before;
    QByteArray after;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

// The first row finds the key despite its lower case and keeps the blanks before the value and the
// "\r\n", but the blanks after the old value go. In the last row the text ends without a line end,
// so one is added after "X=1" before the new section.
const EditCase kEdits[] = {
    {"ValueReplacedInPlaceKeepingBlanksAndLineEnds",
     "[transfer]\r\n  cabundle =  /old.pem  \r\nX=1\r\n",
     "[transfer]\r\n  cabundle =  /new.pem\r\nX=1\r\n"},
    {"CommentsAndEntriesOutsideTheSectionAreNotTheKey",
     "CABundle=/top.pem\n[Other]\nCABundle=/other.pem\n[Transfer]\n;CABundle=/comment.pem\n"
     "CABundle=/old.pem\n",
     "CABundle=/top.pem\n[Other]\nCABundle=/other.pem\n[Transfer]\n;CABundle=/comment.pem\n"
     "CABundle=/new.pem\n"},
    {"TheFirstEntryOfARepeatedSectionIsTheOneRead",
     "[Transfer]\nA=1\n[Other]\n[Transfer]\nCABundle=/old.pem\nCABundle=/second.pem\n",
     "[Transfer]\nA=1\n[Other]\n[Transfer]\nCABundle=/new.pem\nCABundle=/second.pem\n"},
    {"MissingKeyGoesAfterTheSectionsLastEntry", "[Transfer]\r\nA=1\r\n\r\n; end\r\n[B]\r\n",
     "[Transfer]\r\nA=1\r\nCABundle=/new.pem\r\n\r\n; end\r\n[B]\r\n"},
    {"MissingSectionIsAppendedInTheFilesLineEnds", "[A]\nX=1",
     "[A]\nX=1\n[Transfer]\nCABundle=/new.pem\n"},
};

class ConfEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ConfEditTest, ChangesOnlyTheValueTheReaderReads) {
    const EditCase& c = GetParam();
    const auto edited = withIniValue(c.before, QStringLiteral("Transfer"),
                                     QStringLiteral("CABundle"), QStringLiteral("/new.pem"));
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(*edited, c.after);
    // Reading the result back ties the edit to the entry in force: with two CABundle lines,
    // changing the second would leave /old.pem as the value read.
    EXPECT_EQ(IniFile::parse(*edited).value(QStringLiteral("Transfer"), QStringLiteral("CABundle")),
              QStringLiteral("/new.pem"));
}

INSTANTIATE_TEST_SUITE_P(Edits, ConfEditTest, ::testing::ValuesIn(kEdits),
                         [](const auto& p) { return std::string(p.param.name); });

// Written as it stands, this value would end after "/b" and open a [Servers] section, which would
// take over the entries that follow. The refusal is an empty optional, so there is no half-edited
// text to use.
TEST(ConfEdit, AValueWithALineBreakIsRefusedRatherThanSplitIntoTwoEntries) {
    EXPECT_FALSE(withIniValue("[Transfer]\nCABundle=/a\n", QStringLiteral("Transfer"),
                              QStringLiteral("CABundle"), QStringLiteral("/b\n[Servers]"))
                     .has_value());
}

}  // namespace
