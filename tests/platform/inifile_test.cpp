/*
 * Covers reading and writing of INI text in memory, without touching a disk. Sections and keys are
 * found without regard to case, while their first spelling and their order are kept. Parsing is
 * given untidy input on purpose, with mixed line ends, stray lines and a repeated section, and the
 * writing test compares the exact bytes after a series of edits.
 */
#include "platform/inifile.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace orva;

TEST(IniFileTest, ReadsLikeTheProfileFunctions) {
    // Lines end here in CR LF, in LF alone after Data and in CR alone after [second]. The last
    // header repeats the first section in capitals, so Port joins Proxy Settings instead of
    // opening a third section.
    const IniFile ini = IniFile::parse(
        "stray=before any section\r\n"
        "[Proxy Settings]\r\n"
        "  Host = proxy.local \r\n"
        "Data=a=b=c\n"
        "; a comment\r\n"
        "no equals sign\r\n"
        "[second]\r"
        "k=1\r\n"
        "[PROXY SETTINGS]\r\n"
        "Port=8080\r\n");
    EXPECT_EQ(ini.sectionNames(),
              (QStringList{QStringLiteral("Proxy Settings"), QStringLiteral("second")}));
    EXPECT_EQ(ini.value(QStringLiteral("proxy settings"), QStringLiteral("HOST")),
              QStringLiteral("proxy.local"));
    // Only the first equals sign separates key from value, so the rest of the line is kept as
    // a=b=c.
    EXPECT_EQ(ini.value(QStringLiteral("Proxy Settings"), QStringLiteral("Data")),
              QStringLiteral("a=b=c"));
    EXPECT_EQ(ini.value(QStringLiteral("Proxy Settings"), QStringLiteral("Port")),
              QStringLiteral("8080"));
    EXPECT_EQ(ini.value(QStringLiteral("second"), QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("second"), QStringLiteral("none"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    EXPECT_FALSE(ini.contains(QStringLiteral("Proxy Settings"), QStringLiteral("stray")));
}

TEST(IniFileTest, ExactValuesKeepTheirBlanks) {
    // The second argument turns trimming off: the blank before CR LF stays in the value, where the
    // default parse above drops the one after proxy.local.
    const IniFile ini = IniFile::parse("[S]\r\n{K}=Daily  03:00 AM \r\n", true);
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("{K}")),
              QStringLiteral("Daily  03:00 AM "));
}

TEST(IniFileTest, WritesSectionsInOrderWithCrLf) {
    IniFile ini;
    ini.setValue(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("1"));
    ini.setValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
    // Both names match without regard to case, so B/x gets the value 3 and is still written as x
    // under [B].
    ini.setValue(QStringLiteral("b"), QStringLiteral("X"),
                 QStringLiteral("3"));  // replaces in place
    // Unlike setValue, this adds a second y next to the first, so y=2 and y=4 are both written.
    ini.appendEntry(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("4"));
    EXPECT_EQ(ini.toText(), QByteArray("[B]\r\nx=3\r\n[A]\r\ny=2\r\ny=4\r\n"));
    ini.eraseSection(QStringLiteral("b"));
    // Erasing Y takes out both y lines at once, and the emptied section keeps its header.
    ini.eraseKey(QStringLiteral("A"), QStringLiteral("Y"));
    EXPECT_EQ(ini.toText(), QByteArray("[A]\r\n"));
}

TEST(IniFileTest, Latin1LinesAreReadByteForByte) {
    // The encoding is chosen line by line. The byte FC followed by a plain letter is not valid
    // UTF-8, so that line is read as Latin-1, while C3 BC is valid and gives the same ü.
    const IniFile ini = IniFile::parse("[S]\r\nname=M\xfcller\r\nutf=M\xc3\xbcller\r\n");
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("name")), QStringLiteral("Müller"));
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("utf")), QStringLiteral("Müller"));
}
