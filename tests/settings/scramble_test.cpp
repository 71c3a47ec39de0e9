#include "settings/scramble.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orva;

// Walks a scrambled text and recovers the password: the first character of each group is
// 64 + r, the second the password character shifted by r mod 9, then r mod 3 fillers.
static QString unscramble(const QString& s, bool* wellFormed) {
    QString plain;
    *wellFormed = true;
    for (qsizetype i = 0; i < s.size();) {
        const int r = s[i].unicode() - 64;
        if (r < 0 || r > 31 || i + 1 >= s.size()) {
            *wellFormed = false;
            return plain;
        }
        plain += QChar(static_cast<char16_t>((s[i + 1].unicode() - r % 9 + 256) % 256));
        for (int f = 0; f < r % 3; ++f)
            if (i + 2 + f >= s.size() || s[i + 2 + f].unicode() < 64 || s[i + 2 + f].unicode() > 95)
                *wellFormed = false;
        i += 2 + r % 3;
    }
    return plain;
}

TEST(ScrambleTest, GroupsFollowTheLayoutAndTrimTheEnds) {
    for (const QString& pw : {QStringLiteral("ab"), QStringLiteral(" \tSecret pass99\r\n")}) {
        const QString trimmed = pw.trimmed();
        for (int i = 0; i < 200; ++i) {
            const QString s = ScramblePassword(pw);
            EXPECT_GE(s.size(), 2 * trimmed.size());
            EXPECT_LE(s.size(), 4 * trimmed.size());
            EXPECT_GE(s[0].unicode(), u'@');
            EXPECT_LE(s[0].unicode(), u'_');
            bool ok = false;
            EXPECT_EQ(unscramble(s, &ok), trimmed);
            EXPECT_TRUE(ok) << s.toStdString();
        }
    }
    EXPECT_EQ(ScramblePassword(QStringLiteral("  ")), QString());
}

TEST(ScrambleTest, DrawsFreshRandomnessEveryTime) {
    // Two calls within the same clock tick would match with a clock-seeded generator.
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) seen.insert(ScramblePassword(QStringLiteral("password")));
    EXPECT_GT(seen.size(), 45);
}
