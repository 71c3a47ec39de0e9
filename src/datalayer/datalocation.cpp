/*
 * Tells an embedded SQLite dictionary from a short text file that names a PostgreSQL database, and
 * reads and writes that text. locateDatabase judges the file by its size and first bytes, and
 * passes a server file's text to parseServerFile, which picks out the one server line. Reading and
 * writing both go through checkedConninfo, so the same rules on URIs, ";" and passwords hold in
 * both directions. Inside these helpers an empty string means failure, with the reason in `error`.
 */
#include "datalayer/datalocation.h"

#include "datalayer/datadir.h"
#include "datalayer/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace orva::lw {

namespace {
// The explicit length keeps the terminating zero byte, which is part of the 16-byte header.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);
// Must stay in lower case: locateDatabase compares it with text it has lower-cased.
const QString kServerKey = QStringLiteral("postgresql:");
// A server file is a few lines; anything longer is not one.
constexpr qint64 kServerFileLimit = 4096;

struct Keyword {
    QString key;
    QString value;
};

// libpq's key=value syntax: blanks around "=", values bare (a backslash escapes the next
// character) or in single quotes.
bool parseConninfo(const QString& text, QList<Keyword>* out, QString* error) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace()) ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= n)
            return true;
        const qsizetype keyStart = i;
        while (i < n && !text[i].isSpace() && text[i] != u'=') ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipBlanks();
        // Rejects both a word without "=" ("host") and a "=" without a key ("=db1").
        if (key.isEmpty() || i >= n || text[i] != u'=') {
            *error = QStringLiteral("\"%1\" is not a key=value pair.").arg(key);
            return false;
        }
        ++i;
        // Blanks after "=" are skipped before the value is read, so in "host= dbname=x" the value
        // of host is "dbname=x".
        skipBlanks();
        QString value;
        if (i < n && text[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                // Takes the character after a backslash literally, so \' does not end the value. A
                // lone backslash at the very end of the text is kept as it is, and the value then
                // counts as unclosed.
                if (text[i] == u'\\' && i + 1 < n) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == u'\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed) {
                *error = QStringLiteral("The value of %1 lacks its closing quote.").arg(key);
                return false;
            }
        } else {
            while (i < n && !text[i].isSpace()) {
                if (text[i] == u'\\' && i + 1 < n)
                    ++i;
                value += text[i++];
            }
        }
        // Keys are lower-cased so that checkedConninfo also finds "Password". Repeated keys stay
        // separate entries, so each one is checked.
        out->append({key.toLower(), value});
    }
}

QString checkedConninfo(const QString& value, QString* error) {
    QString conninfo = value.trimmed();
    if (conninfo.isEmpty()) {
        *error = QStringLiteral("No server database is named.");
        return {};
    }
    if (conninfo.startsWith(QStringLiteral("postgres://")) ||
        conninfo.startsWith(QStringLiteral("postgresql://"))) {
        *error = QStringLiteral("Write the connection as key=value pairs, not as a URI.");
        return {};
    }
    // Without any "=" the text can only be a service name: ledger becomes service='ledger'.
    // Quoting it keeps a quote or backslash in the name from being read as syntax by the parse
    // below.
    if (!conninfo.contains(u'=')) {
        if (conninfo.contains(u' ')) {
            *error = QStringLiteral("\"%1\" is neither a service name nor key=value pairs.")
                         .arg(conninfo);
            return {};
        }
        conninfo = QStringLiteral("service=") + conninfoQuote(conninfo);
    }
    // The Qt driver reads ";" as a separator of its options.
    if (conninfo.contains(u';')) {
        *error = QStringLiteral("The connection string may not contain \";\".");
        return {};
    }
    // The parsed pairs serve only for checking; the caller gets the connection string as text, not
    // rebuilt from them.
    QList<Keyword> keywords;
    if (!parseConninfo(conninfo, &keywords, error))
        return {};
    for (const Keyword& k : keywords) {
        if (k.key == QStringLiteral("password")) {
            *error = QStringLiteral(
                "The connection string holds a password. LEDGERWELL.add lies open in the data "
                "directory: remove the password from it and store it with 'orvaadmin-cli "
                "database password DATADIR', or keep it in ~/.pgpass (or the file PGPASSFILE "
                "names), on each workstation.");
            return {};
        }
    }
    return conninfo;
}
}  // namespace

QString conninfoQuote(const QString& value) {
    QString q = value;
    // Backslashes must be doubled before quotes are escaped, or the backslash added for a quote
    // would itself be doubled and the quote would end the value. a'b becomes 'a\'b', which
    // parseConninfo turns back into a'b.
    q.replace(u'\\', QStringLiteral("\\\\"));
    q.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + q + u'\'';
}

QString parseServerFile(const QByteArray& text, QString* error) {
    QString found;
    // Counted separately from `found` because a line with nothing after the key is still a server
    // line; checkedConninfo then rejects its empty value.
    int lines = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Trimming also removes the carriage return of a file saved with Windows line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (!line.startsWith(kServerKey, Qt::CaseInsensitive)) {
            *error = QStringLiteral("Unknown line \"%1\".").arg(line.left(60));
            return {};
        }
        if (++lines > 1) {
            *error = QStringLiteral("More than one server database is named.");
            return {};
        }
        found = line.mid(kServerKey.size());
    }
    if (lines == 0) {
        *error = QStringLiteral("No server database is named.");
        return {};
    }
    return checkedConninfo(found, error);
}

// The text opens with "#", one of the two beginnings by which locateDatabase recognises a server
// file. The connection string is inserted unchecked, so writeServerFile checks it first.
QByteArray serverFileText(const QString& conninfo) {
    return QByteArrayLiteral(
               "# The firm's Ledgerwell database is on a PostgreSQL server. Passwords belong in\n"
               "# each workstation user's settings ('orvaadmin-cli database password') or\n"
               "# ~/.pgpass (or PGPASSFILE), never here.\n") +
           kServerKey.toUtf8() + ' ' + conninfo.toUtf8() + '\n';
}

bool writeServerFile(const QString& directory, const QString& conninfo, QString* error) {
    // checkedConninfo writes its reason unconditionally, while `error` may be null here, hence the
    // local string.
    QString why;
    const QString checked = checkedConninfo(conninfo, &why);
    if (checked.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    const QString file = QDir(directory).filePath(dictionaryFileName());
    // The existing file may be the SQLite database itself, and committing the QSaveFile would
    // replace it.
    if (QFileInfo::exists(file)) {
        if (error)
            *error = QStringLiteral("%1 already exists").arg(file);
        return false;
    }
    // QSaveFile puts the file in place only on commit, so a failed write leaves no partial
    // LEDGERWELL.add.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(serverFileText(checked)) < 0 ||
        !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

DatabaseLocation locateDatabase(const QString& directory) {
    DatabaseLocation location;
    location.file = QDir(directory).filePath(dictionaryFileName());
    const QFileInfo info(location.file);
    if (directory.isEmpty() || !info.isFile())
        throw DatabaseError(
            err::kNoDictionary,
            QStringLiteral("The data dictionary %1 does not exist.").arg(location.file));
    // The early returns leave `backend` at its default, Sqlite, with `conninfo` empty. A file
    // above the limit is classified without being read.
    if (info.size() > kServerFileLimit)
        return location;
    QFile f(location.file);
    if (!f.open(QIODevice::ReadOnly))
        return location;  // opening it as the database reports why
    const QByteArray text = f.readAll();
    // Trimmed and lower-cased so that leading blank lines or "PostgreSQL:" still mark a server
    // file. An empty file matches neither beginning and is taken for the embedded database.
    const QByteArray start = text.trimmed().toLower();
    if (text.startsWith(kSqliteHeader) ||
        (!start.startsWith('#') && !start.startsWith(kServerKey.toUtf8())))
        return location;
    QString error;
    location.conninfo = parseServerFile(text, &error);
    if (location.conninfo.isEmpty())
        throw DatabaseError(
            err::kGeneral,
            QStringLiteral("%1 names no usable server database: %2").arg(location.file, error));
    location.backend = Backend::Postgres;
    return location;
}

}  // namespace orva::lw
