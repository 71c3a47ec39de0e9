#pragma once
// Passwords for firm databases on a PostgreSQL server, kept for the current user in the
// settings directory: LEDGERWELL.add lies open in the data directory and never holds one,
// and not every workstation user can or wants to keep a ~/.pgpass. The file
// (serverpasswords.json, mode 0600, replaced as a whole) lists which server database each
// password opens in plain words and the password only sealed with the user's secret key
// (SecretProtector, "sbx1:" text); a password is never written, logged or shown in the
// clear. A stored password goes to the driver when the database is opened and wins over
// ~/.pgpass and PGPASSFILE, which apply as before where none is stored.

#include <QString>

namespace orva::lw {

// The server database a password opens, as libpq itself resolves a connection string:
// the service's entries from pg_service.conf, the PG* environment variables and libpq's
// defaults filled in. Two data directories that reach the same database as the same role
// share one password however their LEDGERWELL.add spell it ("service=firm" or the
// key=value pairs the service stands for).
//   host    the host option as libpq holds it (a name, an address, a socket directory or a
//           comma-separated list); the hostaddr option when no host is given; empty for
//           libpq's default socket
//   port    the port (5432 unless set)
//   dbname  the database (by default named like the user)
//   user    the role (by default the operating-system user)
// Options that do not choose the database (sslmode, application_name, ...) are no part of
// it: a password belongs to the role, not to the way the connection is made.
struct ServerKey {
    QString host;
    QString port;
    QString dbname;
    QString user;

    bool operator==(const ServerKey&) const = default;
    // For messages: "ledgerwell" on db1.example.com:5432 as orva
    QString describe() const;
};

// Resolves `conninfo` as libpq would for a connection, without contacting the server.
// False with libpq's reason when it cannot (an unknown service or option).
bool resolveServerKey(const QString& conninfo, ServerKey* key, QString* error);

class ServerPasswordStore {
public:
    explicit ServerPasswordStore(QString settingsDir);

    static QString fileName() { return QStringLiteral("serverpasswords.json"); }
    QString filePath() const;

    enum class Lookup { None, Found, Failed };
    // The stored password for `key`: Found with `password` set, None when there is none (or
    // no file), Failed with errorString() when the file or the sealed password cannot be
    // read (a damaged file, another user's key).
    Lookup find(const ServerKey& key, QString* password);

    // Stores `password` (not empty) for `key`, replacing one stored before. False, with
    // errorString(), when nothing was changed.
    bool save(const ServerKey& key, const QString& password);

    // Forgets the password for `key`; `removed` tells whether there was one. The file goes
    // when it would be empty. False, with errorString(), when nothing was changed.
    bool remove(const ServerKey& key, bool* removed = nullptr);

    QString errorString() const { return m_error; }

private:
    QString m_dir;
    QString m_error;
};

}  // namespace orva::lw
