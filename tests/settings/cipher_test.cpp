#include "settings/cipher.h"

#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orva;

namespace {
const QByteArray kKey = "Amber otter paddles 9";

QByteArray referenceEncipher(const QByteArray& text, const QByteArray& key) {
    return orva::test::classicCipher(text, false, key);
}
}  // namespace

TEST(CipherTest, WorkedExamples) {
    // A byte 200 with key byte 100 wraps by 255, not 256.
    EXPECT_EQ(EncipherLine(QByteArray(1, char(200)), "d"), QByteArray(1, char(45)));
    EXPECT_EQ(DecipherLine(QByteArray(1, char(45)), "d"), QByteArray(1, char(200)));
    // A blank neither changes nor moves the key: "b" takes the second key byte.
    EXPECT_EQ(EncipherLine("a b", "\x01\x02"), QByteArray("b d"));
    // Every line starts again at the first key byte.
    EXPECT_EQ(encipherText("ab\r\nab\r\n", "\x01\x02"), QByteArray("bd\r\nbd\r\n"));
    // Empty lines stay empty lines.
    EXPECT_EQ(encipherText("[A]\r\n\r\nx=1\r\n", "\x01"), QByteArray("\\B^\r\n\r\ny>2\r\n"));
}

TEST(CipherTest, PrintableAsciiMatchesTheClassicCipherAndNeverWraps) {
    QByteArray all;
    for (int c = 32; c <= 126; ++c) all += char(c);
    const QByteArray enc = EncipherLine(all, kKey);
    EXPECT_EQ(enc, referenceEncipher(all, kKey));
    EXPECT_EQ(enc.size(), all.size());
    for (int i = 1; i < enc.size(); ++i) {  // all[0] is the blank
        const auto b = static_cast<unsigned char>(enc[i]);
        EXPECT_GE(b, 65);
        EXPECT_LE(b, 252);
    }
    EXPECT_EQ(DecipherLine(enc, kKey), all);
}

TEST(CipherTest, EveryByteOfUtf8TextSurvivesALineRoundTrip) {
    // Bytes that encipher onto a blank, CR, LF, zero or 0xFF are escaped; all others are
    // written as the classic cipher writes them. Each byte value that UTF-8 text can hold
    // is tried at two key positions, inside a character that holds it.
    const auto utf8Holding = [](int p) -> QByteArray {
        const char b = static_cast<char>(p);
        if (p < 0x80)
            return QByteArray(1, b);
        if (p <= 0xBF)
            return QByteArray("\xC2") + b;  // a continuation byte
        if (p >= 0xC2 && p <= 0xDF)
            return QByteArray(1, b) + "\x80";
        if (p >= 0xE0 && p <= 0xEF)
            return QByteArray(1, b) + (p == 0xE0 ? "\xA0\x80" : "\x80\x80");
        if (p >= 0xF0 && p <= 0xF4)
            return QByteArray(1, b) + (p == 0xF0 ? "\x90\x80\x80" : "\x80\x80\x80");
        return {};  // never part of UTF-8
    };
    for (const QByteArray& key : {kKey, QByteArray("\x7f\x80\xfe z")}) {
        for (int p = 0; p < 255; ++p) {
            const QByteArray ch = utf8Holding(p);
            if (ch.isEmpty())
                continue;
            for (const QByteArray& line : {QByteArray("x") + ch + "y", QByteArray("xy") + ch}) {
                const QByteArray enc = EncipherLine(line, key);
                EXPECT_FALSE(enc.contains('\n') || enc.contains('\r') || enc.contains('\0'));
                QByteArray back;
                ASSERT_TRUE(DecipherLine(enc, key, &back));
                EXPECT_EQ(back, line) << "byte " << p;
            }
        }
    }
}

TEST(CipherTest, Utf8TextRoundTripsThroughWholeTexts) {
    const QByteArray text = QStringLiteral(
                                "[IDFirm]\r\n{A}=Müller & Söhne GmbH\r\n[IDDirectory]\r\n"
                                "{A}=/srv/firmen/größe/\r\nx=日本語 ñ €\r\n")
                                .toUtf8();
    QByteArray back;
    ASSERT_TRUE(decipherText(encipherText(text, kKey), kKey, &back));
    EXPECT_EQ(back, text);
}

TEST(CipherTest, ARawFFOfASingleByteCodePageIsReadTheClassicWay) {
    // Files written with a single-byte code page hold the byte that p + key == 255 gives as
    // it is; read as an escape it would fail or give text that is not UTF-8.
    struct Case {
        QByteArray plain;
    };
    const QByteArray key = "\x41\x39";  // 'A' then '9': 255 - 'A' = 0xBE, 255 - '9' = 0xC6
    for (const Case& c : {Case{"\xBE"}, Case{"x\xC6"}, Case{"\xBE\xF6"} /* 0xFF then '0' */,
                          Case{"M\xFCller \xBE"}}) {
        const QByteArray classic = orva::test::classicCipher(c.plain, false, key);
        ASSERT_TRUE(classic.contains('\xFF')) << c.plain.toHex().constData();
        QByteArray back;
        ASSERT_TRUE(DecipherLine(classic, key, &back));
        EXPECT_EQ(back, c.plain) << c.plain.toHex().constData();
    }
}

class CipherFileTest : public orva::test::IsolatedTest {};

TEST_F(CipherFileTest, FilesRoundTripAndAMissingSourceLeavesTheTarget) {
    const QString src = root() + QStringLiteral("plain.txt");
    const QString enc = root() + QStringLiteral("enc.txt");
    const QString dec = root() + QStringLiteral("dec.txt");
    orva::test::writeFile(src, "[S]\nk=v w\n");  // LF alone is read too
    QString error;
    ASSERT_TRUE(EncipherFile(src, enc, kKey, &error)) << error.toStdString();
    ASSERT_TRUE(DecipherFile(enc, dec, kKey, &error)) << error.toStdString();
    EXPECT_EQ(orva::test::readFile(dec), QByteArray("[S]\r\nk=v w\r\n"));
    EXPECT_EQ(QFileInfo(enc).permissions().toInt() & 0x0077, 0);  // nothing for group or others

    EXPECT_FALSE(EncipherFile(root() + QStringLiteral("missing"), dec, kKey, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(orva::test::readFile(dec), QByteArray("[S]\r\nk=v w\r\n"));
}
