/*
 * Covers storing a secret under a key that lives in a file belonging to a settings directory. A
 * value protected by one SecretProtector must open through another one on the same directory, and
 * must fail for a different directory or after a change to a single character. Text that was never
 * protected, and empty text, pass through without a key file being created.
 */
#include "platform/secretbox.h"

#include "support/testenv.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;

class SecretBoxTest : public orva::test::IsolatedTest {};

TEST_F(SecretBoxTest, ProtectedValuesOpenOnlyWithTheUsersKey) {
    SecretProtector p(home());
    QString stored;
    ASSERT_TRUE(p.protect(QStringLiteral("pässword"), &stored));
    EXPECT_TRUE(stored.startsWith(SecretProtector::prefix()));
    EXPECT_FALSE(stored.contains(QStringLiteral("pässword")));
    QString again;
    p.protect(QStringLiteral("pässword"), &again);
    EXPECT_NE(stored, again);  // a fresh nonce each time

    QString plain;
    ASSERT_TRUE(SecretProtector(home()).unprotect(stored, &plain));  // key read from its file
    EXPECT_EQ(plain, QStringLiteral("pässword"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(p.keyFilePath()).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another user's settings directory has another key.
    QString error;
    EXPECT_FALSE(
        SecretProtector(root() + QStringLiteral("other/")).unprotect(stored, &plain, &error));
    EXPECT_FALSE(error.isEmpty());
    // A tampered value is refused, not returned garbled.
    QString tampered = stored;
    const qsizetype mid = tampered.size() / 2;
    // An 'A' becomes 'B' and anything else becomes 'A', so the value is sure to differ.
    tampered[mid] = tampered[mid] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(p.unprotect(tampered, &plain));
}

TEST_F(SecretBoxTest, PlainValuesAndEmptyTextPassThrough) {
    SecretProtector p(home());
    QString out;
    ASSERT_TRUE(p.unprotect(QStringLiteral("typed by hand"), &out));
    EXPECT_EQ(out, QStringLiteral("typed by hand"));
    ASSERT_TRUE(p.protect(QString(), &out));
    EXPECT_EQ(out, QString());
    EXPECT_FALSE(QFileInfo::exists(p.keyFilePath()));  // no key made for nothing
}
