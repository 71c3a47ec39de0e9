/*
 * Stores or removes the password for the server database that a data directory names. serverOf
 * turns the directory into a ServerKey, and that key, not the directory, is what
 * ServerPasswordStore saves and removes under. For storing, readNewPassword must succeed first;
 * --clear goes straight to the store. The two helpers print their own error messages, so
 * databasePasswordCommand just returns the exit code.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "datalayer/datalocation.h"
#include "datalayer/dberror.h"
#include "datalayer/serverpasswords.h"
#include "platform/terminal.h"

#include <QDir>

#include <limits>

namespace orva::cli {

namespace {
const QCommandLineOption kClear(QStringLiteral("clear"),
                                QStringLiteral("remove the stored password instead"));

// The server database the data directory's LEDGERWELL.add names; false after saying why not.
bool serverOf(const QString& dataDir, lw::ServerKey* server, CliContext& ctx) {
    // A DatabaseError from reading the location ends here as a message and false, so the caller
    // has one failure path for a missing server, an unusable connection string and an unreadable
    // directory.
    try {
        const lw::DatabaseLocation location = lw::locateDatabase(dataDir);
        // A database kept in a file has no server to log in to, so there is no key under which a
        // password could be stored.
        if (location.backend != lw::Backend::Postgres) {
            ctx.err << "The firm's database in " << QDir::toNativeSeparators(dataDir)
                    << " is the file " << QDir::toNativeSeparators(location.file)
                    << " itself, not one on a server: it takes no server password.\n";
            return false;
        }
        QString why;
        if (!lw::resolveServerKey(location.conninfo, server, &why)) {
            ctx.err << "The server database that " << QDir::toNativeSeparators(location.file)
                    << " names cannot be made out: " << why << "\n";
            return false;
        }
        return true;
    } catch (const lw::DatabaseError& e) {
        ctx.err << e.message() << "\n";
        return false;
    }
}

// 0 when read; otherwise the exit code, everything said already. On a terminal the password
// is asked twice, so that a typing error is not stored unseen.
int readNewPassword(const lw::ServerKey& server, CliContext& ctx, QString* password) {
    // Decides whether a second entry is asked for. Input from a pipe is one line, and a second
    // read would find nothing to compare.
    const bool terminal = stdinIsTerminal();
    // Flushed so that messages still in the buffer appear before the prompt.
    ctx.err.flush();
    const SecretLine first = ctx.readPassword(
        QStringLiteral("Password for the server database %1: ").arg(server.describe()));
    // stoppedBy is the number of the signal that ended the input, and the code follows the shell
    // convention: SIGINT is 2, so 128 + 2 = 130. This is tested before the empty text, or an
    // interrupted entry could be reported as a missing password.
    if (first.stoppedBy != 0) {
        ctx.err << "Stopped; no password was stored.\n";
        return 128 + first.stoppedBy;
    }
    // Empty input does not count as a wish to remove the password; the message points to --clear
    // for that.
    if (first.text.isEmpty()) {
        ctx.err << "No password was given, so none was stored. To remove a stored one, use "
                   "'orvaadmin-cli database password --clear DATADIR'.\n";
        return kUsage;
    }
    if (terminal) {
        const SecretLine again = ctx.readPassword(QStringLiteral("The same again: "));
        if (again.stoppedBy != 0) {
            ctx.err << "Stopped; no password was stored.\n";
            return 128 + again.stoppedBy;
        }
        // The comparison is exact, including case and blanks. The caller's string is set after
        // this test, so a failed entry leaves it untouched.
        if (again.text != first.text) {
            ctx.err << "The two passwords differ; none was stored.\n";
            return kUsage;
        }
    }
    *password = first.text;
    return kOk;
}
}  // namespace

int databasePasswordCommand(const QStringList& args, CliContext& ctx) {
    const CommandUsage usage{
        QStringLiteral("database password"),
        QStringLiteral("database password [--clear] DATADIR"),
        QStringLiteral(
            "Stores this user's password for the PostgreSQL database that DATADIR's "
            "LEDGERWELL.add names, sealed with this user's key in the settings directory. It "
            "is read on the terminal without echo (twice), or as one line from standard input "
            "when that is no terminal; never from the command line. Opening the firm's database "
            "then gives it to the server before ~/.pgpass and PGPASSFILE, which apply as before "
            "where none is stored. Data directories that name the same database as the same "
            "role share one password."),
        {kClear},
        1,
        // More words are refused below without repeating them: one may be the password.
        std::numeric_limits<qsizetype>::max()};
    QCommandLineParser parser;
    // A value here means the command is already finished, for example after --help, and is the
    // exit code to return.
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    // The reply explains the rule but does not quote the extra words, as that would put a password
    // on the screen or in a log.
    if (parser.positionalArguments().size() > 1)
        return usageError(usage,
                          QStringLiteral("it takes just the data directory: the password is "
                                         "never taken from the command line (it would show in "
                                         "the process list and the shell history)."),
                          ctx);
    const QString dataDir = parser.positionalArguments().first();
    lw::ServerKey server;
    // The server is settled before the password is asked for, so nobody types one for a directory
    // that cannot use it.
    if (!serverOf(dataDir, &server, ctx))
        return kFailed;
    // No settings lock: a password is read each time a database is opened, so the running
    // desktop program or service takes a change at its next opening, and setting one for a
    // running service is just what a server without a desktop needs.
    lw::ServerPasswordStore store(ctx.settingsDir);
    if (parser.isSet(kClear)) {
        bool removed = false;
        // Finding nothing to remove is no error: removed stays false, the message says so and the
        // exit code is kOk. Repeating --clear is therefore harmless to scripts.
        if (!store.remove(server, &removed)) {
            ctx.err << store.errorString() << "; nothing was changed.\n";
            return kConfiguration;
        }
        if (removed)
            ctx.out << "Removed the password stored for the server database " << server.describe()
                    << ".\n";
        else
            ctx.out << "No password was stored for the server database " << server.describe()
                    << ".\n";
        return kOk;
    }
    QString password;
    // Zero means the password was read, so any other value is returned unchanged as the exit code.
    if (const int failed = readNewPassword(server, ctx, &password))
        return failed;
    if (!store.save(server, password)) {
        ctx.err << "The password could not be stored: " << store.errorString() << ".\n";
        return kConfiguration;
    }
    // Names the server and the settings file, but not the password.
    ctx.out << "Stored the password for the server database " << server.describe() << " in "
            << QDir::toNativeSeparators(store.filePath()) << ".\n";
    return kOk;
}

}  // namespace orva::cli
