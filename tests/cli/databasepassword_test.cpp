// orvaadmin-cli database password: this user's password for a firm database on a server,
// set and cleared without a desktop, against a real server that asks for it.

#include "clirun.h"

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/datalocation.h"
#include "datalayer/dberror.h"
#include "datalayer/serverpasswords.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

// The space, the quotes and the backslash are there on purpose: each needs care in some format, so
// a step that forgets to escape or unescape changes the password and the login fails.
const QString kPassword = QStringLiteral("s3cret 'pass' \\ word");

// Each test starts with a password source that fails the test and with PGPASSFILE naming a file
// that does not exist, so a login cannot quietly take its password from the user's own password
// file. makeServerFirm writes that file just long enough to create the database; after that the
// tests hand passwords to the command through givePassword and see the effect through openFailure.
class DatabasePasswordTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Nothing may read a password unless the test hands one over.
        cli::setPasswordSourceForTesting([] {
            // ADD_FAILURE records the failure without stopping, so the empty string is still
            // returned and the command runs on to its own end.
            ADD_FAILURE() << "a password was read";
            return QString();
        });
        // Both are read before the variable is overwritten below. qgetenv gives an empty array for
        // an unset variable as well as for an empty one, hence the separate flag.
        m_oldPassFile = qgetenv("PGPASSFILE");
        m_hadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
        // No password file unless a test writes one.
        qputenv("PGPASSFILE", QFile::encodeName(passwordFile()));
    }
    void TearDown() override {
        if (m_hadPassFile)
            qputenv("PGPASSFILE", m_oldPassFile);
        else
            qunsetenv("PGPASSFILE");
    }

    static CliResult database(const QStringList& args) {
        return runCliCaptured(QStringList{QStringLiteral("database")} + args);
    }
    // The lambda holds its own copy, so the source stays usable after this call returns and until
    // another one is set.
    void givePassword(const QString& password) {
        cli::setPasswordSourceForTesting([password] { return password; });
    }
    QString passwordFile() const { return root() + QStringLiteral("pgpass"); }
    QString storeFile() const { return home() + lw::ServerPasswordStore::fileName(); }

    // A firm whose database is on the test server, for a role that logs in with kPassword.
    QString makeServerFirm() {
        // An empty result is passed on as an empty directory name, which callers must check before
        // they go on.
        const QString conninfo = PgCluster::instance()->createPasswordDatabase(kPassword);
        if (conninfo.isEmpty())
            return {};
        QString field = kPassword;
        // Backslashes are doubled first; the other way round, the backslash put before a colon
        // would be doubled too. For example a:b\c becomes a\:b\\c.
        field.replace(u'\\', QStringLiteral("\\\\")).replace(u':', QStringLiteral("\\:"));
        // The four stars match any host, port, database and user.
        writeFile(passwordFile(), QStringLiteral("*:*:*:*:%1\n").arg(field).toUtf8());
        // On Unix, libpq ignores a password file that group or others can access.
        QFile::setPermissions(passwordFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString dir = root() + QStringLiteral("firm/");
        QDir().mkpath(dir);
        QString error;
        const bool made = lw::createServerDataDictionary(
            dir, conninfo,
            {{QStringLiteral("ITEMS"),
              {{QStringLiteral("Code"), lw::LogicalType::Character, 10}},
              {}}},
            QStringLiteral("*v*281*e*F"), {{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")}},
            &error);
        // Removed whether or not the creation worked, and before any test opens the firm: left in
        // place, it would let every login through and hide what the stored password does.
        QFile::remove(passwordFile());
        EXPECT_TRUE(made) << error.toStdString();
        return made ? dir : QString();
    }
    // Opens the firm's database as the program would; empty when it opened, else why not.
    static QString openFailure(const QString& dir) {
        // The connection is local, so each call logs in afresh and sees the password store as it
        // is at that moment.
        lw::TmdnConnection connection;
        connection.setConnectPath(dir);
        connection.setUsername(QStringLiteral("adssys"));
        try {
            connection.connect();
            // A connect that returns without throwing and yet without a connection counts as a
            // failure too.
            return connection.isConnected() ? QString() : QStringLiteral("not connected");
        } catch (const lw::DatabaseError& e) {
            return e.message();
        }
    }

private:
    QByteArray m_oldPassFile;
    bool m_hadPassFile = false;
};

}  // namespace

TEST_F(DatabasePasswordTest, SetOpensTheServerDatabaseAndClearForgetsIt) {
    ORVA_REQUIRE_PG_CLUSTER();
    const QString dir = makeServerFirm();
    ASSERT_FALSE(dir.isEmpty());
    // The starting point: the server really does ask, so the successful open further down can be
    // put down to the stored password.
    EXPECT_TRUE(openFailure(dir).contains(QStringLiteral("asks for a password")))
        << openFailure(dir).toStdString();

    givePassword(kPassword);
    CliResult r = database({"password", dir});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Stored the password for the server database")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(storeFile())) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(kPassword) || r.err.contains(kPassword));
    const QByteArray bytes = readFile(storeFile());
    ASSERT_FALSE(bytes.isEmpty());
    // Three forms are looked for: the whole password, its first word, which would still match if
    // the rest had been escaped, and its Base64 encoding.
    for (const QByteArray& clear :
         {kPassword.toUtf8(), QByteArray("s3cret"), kPassword.toUtf8().toBase64()})
        EXPECT_FALSE(bytes.contains(clear)) << "the password is on disk in the clear";
    EXPECT_EQ(openFailure(dir), QString());

    // Clearing must not ask for a password, so the failing source goes back in place.
    cli::setPasswordSourceForTesting([] {
        ADD_FAILURE() << "a password was read";
        return QString();
    });
    r = database({"password", "--clear", dir});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Removed the password"))) << r.out.toStdString();
    const QString failure = openFailure(dir);
    EXPECT_TRUE(failure.contains(QStringLiteral("asks for a password"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("orvaadmin-cli database password")))
        << failure.toStdString();

    // The option now follows the directory, as either order is accepted. With the password already
    // gone, clearing again still succeeds and only the message differs.
    r = database({"password", dir, "--clear"});
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("No password was stored"))) << r.out.toStdString();
}

// A wrong password set here is the one used: the refusal names the server and the way out.
TEST_F(DatabasePasswordTest, AWrongPasswordIsReportedWithTheServerNotThePassword) {
    ORVA_REQUIRE_PG_CLUSTER();
    const QString dir = makeServerFirm();
    ASSERT_FALSE(dir.isEmpty());
    givePassword(QStringLiteral("not-the-one"));
    const CliResult r = database({"password", dir});
    // Storing succeeds even with a wrong password; the error shows only when the firm is opened.
    ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
    const QString failure = openFailure(dir);
    EXPECT_TRUE(failure.contains(QStringLiteral("did not accept the password stored for it")))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("--clear"))) << failure.toStdString();
    lw::ServerKey server;
    QString error;
    // The expected name is worked out from the firm's own connection string, as the test server's
    // address is not fixed here.
    ASSERT_TRUE(lw::resolveServerKey(lw::locateDatabase(dir).conninfo, &server, &error));
    EXPECT_TRUE(failure.contains(server.describe())) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("not-the-one")));
}

// What the command refuses, before any password is asked for.
TEST_F(DatabasePasswordTest, RefusalsSayWhyAndStoreNothing) {
    const QString sqlite = root() + QStringLiteral("sqlite/");
    // The length is given because the header's sixteenth byte is a NUL, where a plain string
    // conversion would stop at 15.
    writeFile(sqlite + lw::dictionaryFileName(), QByteArray("SQLite format 3\0", 16));
    const QString unknown = root() + QStringLiteral("unknown-service/");
    writeFile(unknown + lw::dictionaryFileName(), "postgresql: service=no-such-service\n");
    const QString server = root() + QStringLiteral("server/");
    writeFile(server + lw::dictionaryFileName(), "postgresql: host=db1 dbname=lw user=orva\n");
    const QString missing = root() + QStringLiteral("missing/");
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{}, cli::kUsage, "which action? They are: move, password."},
        {{"passwd", server}, cli::kUsage, "unknown action \"passwd\""},
        {{"password"}, cli::kUsage, "too few arguments"},
        {{"password", "--bogus", server}, cli::kUsage, "Unknown option 'bogus'"},
        // A password on the command line would show in the process list; it is not repeated.
        {{"password", server, "hunter2"}, cli::kUsage, "never taken from the command line"},
        {{"password", missing}, cli::kFailed, "does not exist"},
        {{"password", sqlite}, cli::kFailed, "not one on a server"},
        {{"password", unknown}, cli::kFailed, "no-such-service"},
        {{"password", "--clear", sqlite}, cli::kFailed, "not one on a server"},
    };
    // The failing source from SetUp is still active here, so a case that asked for a password
    // before refusing would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = database(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("hunter2"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(QFile::exists(storeFile()));
    }

    // An empty line is no password: nothing is stored, and --clear is named.
    givePassword(QString());
    // This directory passes the checks that stopped the cases above, so the refusal comes from the
    // empty password itself.
    const CliResult r = database({"password", server});
    EXPECT_EQ(r.code, cli::kUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--clear"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(storeFile()));
}
