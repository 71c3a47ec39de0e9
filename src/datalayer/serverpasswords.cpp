/*
 * Keeps sealed database passwords in one JSON file, where each entry belongs to a host, port,
 * database and user. resolveServerKey() has libpq work out the effective target of a connection
 * string without connecting, and the resulting ServerKey selects the entry. find() reads the file
 * without taking the lock; save() and remove() take it first, read the entries under it and write
 * the whole list back before letting it go. The store's methods leave the reason for a failure in
 * m_error.
 */
#include "datalayer/serverpasswords.h"

#include "platform/atomicfile.h"
#include "platform/secretbox.h"

#include <libpq-fe.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <memory>

namespace orva::lw {

namespace {
// The names of the JSON members, used for both reading and writing; after a change here, entries
// already stored would no longer match.
const QString kPasswords = QStringLiteral("passwords");
const QString kHost = QStringLiteral("host");
const QString kPort = QStringLiteral("port");
const QString kDbname = QStringLiteral("dbname");
const QString kUser = QStringLiteral("user");
const QString kPassword = QStringLiteral("password");

// Two writers at once would each drop the other's change.
constexpr int kLockWaitMs = 5000;

// libpq resolves the options (service file, environment, defaults) when it sets up a
// connection, and offers no other way to ask for the result. This value is refused after
// that and before anything is sent or even looked up on the network, so the connection
// that is set up never leaves this process.
const char* const kStopBeforeNetwork = " channel_binding=orva-resolve-only";
const char* const kStopMessage = "invalid channel_binding value";

QString optionValue(PQconninfoOption* options, const char* keyword) {
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    }
    return {};
}

// A member that is absent or not text reads as empty: a port written as the number 5432 instead of
// "5432" would not match its key.
ServerKey keyOf(const QJsonObject& entry) {
    return {entry.value(kHost).toString(), entry.value(kPort).toString(),
            entry.value(kDbname).toString(), entry.value(kUser).toString()};
}

// A missing file is an empty list, but an unreadable one must fail: save() writes back what it
// gets here, and an empty list would wipe out the other passwords.
bool readEntries(const QString& path, QJsonArray* entries, QString* error) {
    *entries = QJsonArray();
    if (!QFileInfo::exists(path))
        return true;
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, error))
        return false;
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(kPasswords).isArray()) {
        *error = QStringLiteral("The file %1 is damaged; remove it and set the passwords again")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    *entries = doc.object().value(kPasswords).toArray();
    return true;
}

// Call it with the lock held. The last entry takes the file with it, so no empty list is left
// behind.
bool writeEntries(const QString& path, const QJsonArray& entries, QString* error) {
    if (entries.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            *error = QStringLiteral("The file %1 cannot be erased: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
        return true;
    }
    removeAbandonedNewFiles(path);
    return writeFileAtomically(
        path, QJsonDocument(QJsonObject{{kPasswords, entries}}).toJson(QJsonDocument::Indented),
        error, 0600);
}

qsizetype indexOf(const QJsonArray& entries, const ServerKey& key) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (keyOf(entries[i].toObject()) == key)
            return i;
    }
    return -1;
}
}  // namespace

QString ServerKey::describe() const {
    // With an empty host the result reads like: "firm" on the local socket:5432 as anna.
    const QString where = host.isEmpty() ? QStringLiteral("the local socket") : host;
    return QStringLiteral("\"%1\" on %2:%3 as %4").arg(dbname, where, port, user);
}

bool resolveServerKey(const QString& conninfo, ServerKey* key, QString* error) {
    const QByteArray text = conninfo.toUtf8() + kStopBeforeNetwork;
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectStart(text.constData()),
                                                            &PQfinish);
    if (!conn) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    const QString message = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
    // Success looks like a failure here: the refusal of the added value shows that libpq got past
    // the rest of the string. Any other message is handed on as the error.
    if (PQstatus(conn.get()) != CONNECTION_BAD ||
        !message.startsWith(QLatin1String(kStopMessage))) {
        *error =
            message.isEmpty() ? QStringLiteral("libpq cannot read the connection string") : message;
        return false;
    }
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfo(conn.get()), &PQconninfoFree);
    // Equal targets must give equal keys, so gaps are filled with the usual defaults: with only
    // the user "anna" known, the key gets port 5432 and dbname "anna". host may stay empty, which
    // stands for the local socket.
    key->host = optionValue(options.get(), "host");
    if (key->host.isEmpty())
        key->host = optionValue(options.get(), "hostaddr");
    key->port = optionValue(options.get(), "port");
    if (key->port.isEmpty())
        key->port = QStringLiteral("5432");
    key->user = optionValue(options.get(), "user");
    key->dbname = optionValue(options.get(), "dbname");
    if (key->dbname.isEmpty())
        key->dbname = key->user;
    return true;
}

ServerPasswordStore::ServerPasswordStore(QString settingsDir) : m_dir(std::move(settingsDir)) {
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

QString ServerPasswordStore::filePath() const {
    return m_dir + fileName();
}

// None means that no entry matches, Failed that the file or the entry cannot be used, so a caller
// can tell the two apart. Use password only after Found.
ServerPasswordStore::Lookup ServerPasswordStore::find(const ServerKey& key, QString* password) {
    m_error.clear();
    QJsonArray entries;
    if (!readEntries(filePath(), &entries, &m_error))
        return Lookup::Failed;
    const qsizetype at = indexOf(entries, key);
    if (at < 0)
        return Lookup::None;
    const QString sealed = entries[at].toObject().value(kPassword).toString();
    // Only this program writes the file, and always sealed: anything else is damage, and
    // is not read as a password.
    if (!sealed.startsWith(SecretProtector::prefix())) {
        m_error = QStringLiteral("the stored password in %1 is damaged")
                      .arg(QDir::toNativeSeparators(filePath()));
        return Lookup::Failed;
    }
    SecretProtector protector(m_dir);
    QString why;
    if (!protector.unprotect(sealed, password, &why)) {
        password->clear();
        m_error = QStringLiteral("the stored password cannot be opened (%1)").arg(why);
        return Lookup::Failed;
    }
    return Lookup::Found;
}

namespace {
// Takes the store's lock, held until `lock` goes, and reads the entries under it.
bool lockAndRead(QLockFile& lock, const QString& path, QJsonArray* entries, QString* error) {
    // The lock has to come before the read: entries read earlier could lack a change that another
    // writer makes in between.
    if (!lock.tryLock(kLockWaitMs)) {
        *error = QStringLiteral("Another program is changing %1; try again")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return readEntries(path, entries, error);
}
}  // namespace

bool ServerPasswordStore::save(const ServerKey& key, const QString& password) {
    m_error.clear();
    if (password.isEmpty()) {
        m_error = QStringLiteral("An empty password is not stored");
        return false;
    }
    // The lock is a local of the whole function, so it is held until writeEntries() has returned.
    QLockFile lock(filePath() + QStringLiteral(".lock"));
    QJsonArray entries;
    if (!lockAndRead(lock, filePath(), &entries, &m_error))
        return false;
    QString sealed;
    SecretProtector protector(m_dir);
    if (!protector.protect(password, &sealed, &m_error)) {
        m_error = QStringLiteral("The password cannot be protected: ") + m_error;
        return false;
    }
    const QJsonObject entry{{kHost, key.host},
                            {kPort, key.port},
                            {kDbname, key.dbname},
                            {kUser, key.user},
                            {kPassword, sealed}};
    // Replacing a match keeps one entry per key; a second one would never be found, since
    // indexOf() stops at the first.
    const qsizetype at = indexOf(entries, key);
    if (at < 0)
        entries.append(entry);
    else
        entries[at] = entry;
    return writeEntries(filePath(), entries, &m_error);
}

bool ServerPasswordStore::remove(const ServerKey& key, bool* removed) {
    m_error.clear();
    if (removed)
        *removed = false;
    // Nothing stored means nothing to do, and no lock file is created in that case.
    if (!QFileInfo::exists(filePath()))
        return true;
    QLockFile lock(filePath() + QStringLiteral(".lock"));
    QJsonArray entries;
    if (!lockAndRead(lock, filePath(), &entries, &m_error))
        return false;
    const qsizetype at = indexOf(entries, key);
    if (at < 0)
        return true;
    entries.removeAt(at);
    if (!writeEntries(filePath(), entries, &m_error))
        return false;
    // Set only after the write has succeeded. A true result with removed still false means that
    // there was no entry for the key.
    if (removed)
        *removed = true;
    return true;
}

}  // namespace orva::lw
