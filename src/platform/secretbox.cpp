/*
 * Seals short texts so that they can be stored as text, and opens them again. Both directions get
 * their key from loadKey(), which reads the key file once and then keeps the bytes in m_key. Only
 * protect() may create that file. A failure returns false and leaves the caller's output text as
 * it was.
 */
#include "platform/secretbox.h"

#include "platform/atomicfile.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace orva {

SecretProtector::SecretProtector(QString settingsDir) : m_dir(std::move(settingsDir)) {
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

QString SecretProtector::keyFilePath() const {
    return m_dir + QStringLiteral(".secret.key");
}

bool SecretProtector::loadKey(bool create, QString* error) {
    // m_key is filled only after a full success, so its size alone tells whether the key is
    // loaded.
    if (m_key.size() == crypto_secretbox_KEYBYTES)
        return true;
    if (sodium_init() < 0) {
        if (error)
            *error = QStringLiteral("The cryptographic library cannot start");
        return false;
    }
    const QString path = keyFilePath();
    if (QFileInfo::exists(path)) {
        QByteArray bytes;
        if (!readWholeFile(path, &bytes, error))
            return false;
        // libsodium reads crypto_secretbox_KEYBYTES bytes through a bare pointer, so a shorter key
        // would be read past its end.
        if (bytes.size() != crypto_secretbox_KEYBYTES) {
            if (error)
                *error = QStringLiteral("The key file %1 is damaged").arg(path);
            return false;
        }
        m_key = bytes;
        return true;
    }
    // A newly made key could not open a value sealed under another one.
    if (!create) {
        if (error)
            *error = QStringLiteral("There is no key file %1").arg(path);
        return false;
    }
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // The key must be on disk before it is used, or values sealed with it could not be opened
    // after this process ends.
    if (!writeFileAtomically(path, key, error, 0600))
        return false;
    m_key = key;
    return true;
}

bool SecretProtector::protect(const QString& plain, QString* protectedText, QString* error) {
    if (plain.isEmpty()) {
        protectedText->clear();
        return true;
    }
    if (!loadKey(true, error))
        return false;
    const QByteArray message = plain.toUtf8();
    // With a nonce of 24 bytes and a MAC of 16, an 8-byte password takes 48 bytes: 64 base64
    // characters, 69 with the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A nonce must not repeat under one key, so each call draws a new one and equal passwords give
    // different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    *protectedText = prefix() + QString::fromLatin1(out.toBase64());
    return true;
}

bool SecretProtector::unprotect(const QString& stored, QString* plain, QString* error) {
    if (!stored.startsWith(prefix())) {
        *plain = stored;
        return true;
    }
    if (!loadKey(false, error))
        return false;
    const QByteArray box = QByteArray::fromBase64(stored.mid(prefix().size()).toLatin1());
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the message size below from going negative; exactly `overhead` bytes is an empty
    // message.
    if (box.size() < overhead) {
        if (error)
            *error = QStringLiteral("The protected value is damaged");
        return false;
    }
    QByteArray message(box.size() - overhead, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
            reinterpret_cast<const unsigned char*>(m_key.constData())) != 0) {
        if (error)
            *error = QStringLiteral("The protected value cannot be opened with this user's key");
        return false;
    }
    *plain = QString::fromUtf8(message);
    return true;
}

}  // namespace orva
