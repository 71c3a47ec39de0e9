#pragma once
// Protection of stored secrets (the proxy and firewall passwords) for the current user:
// libsodium secretbox under a random key kept in a file of mode 0600 in the settings
// directory. A protected value is the prefix "sbx1:" followed by base64 of nonce + box;
// a value without the prefix is taken as plain text, so files written by hand still work.

#include <QString>

namespace orva {

class SecretProtector {
public:
    explicit SecretProtector(QString settingsDir);

    static QString prefix() { return QStringLiteral("sbx1:"); }

    // The protected form of `plain`; empty text stays empty. False when no key could be made.
    bool protect(const QString& plain, QString* protectedText, QString* error = nullptr);

    // The plain text of `stored`. A value without the prefix is returned as it is. False
    // when a protected value cannot be opened (another user's key, damaged text).
    bool unprotect(const QString& stored, QString* plain, QString* error = nullptr);

    QString keyFilePath() const;

private:
    bool loadKey(bool create, QString* error);

    QString m_dir;
    QByteArray m_key;
};

}  // namespace orva
