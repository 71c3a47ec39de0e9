// Passwords for server databases kept in this user's settings: which database a password
// belongs to, that it is never on disk in the clear, and that opening a firm's database on
// a real server uses it before ~/.pgpass and PGPASSFILE.

#include "datalayer/serverpasswords.h"

#include "datalayer/connection.h"
#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "lwfixture.h"
#include "platform/secretbox.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::lw;
using namespace orva::test;

namespace {

// Sets an environment variable for the life of the object, then restores it.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::optional<QString>& value) : m_name(name) {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        set(value ? std::optional<QByteArray>(QFile::encodeName(*value)) : std::nullopt);
    }
    ~EnvironmentValue() { set(m_old); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Blanks, quotes, a backslash and the driver's option separator: each must reach the server
// as it is.
const QString kPassword = QStringLiteral("Tr0ub4dor &'3 \\;x");

ServerKey key(const char* host, const char* port, const char* dbname, const char* user) {
    return {QString::fromUtf8(host), QString::fromUtf8(port), QString::fromUtf8(dbname),
            QString::fromUtf8(user)};
}

}  // namespace

namespace orva::lw {
// Readable keys in failure messages.
void PrintTo(const ServerKey& k, std::ostream* os) {
    *os << k.describe().toStdString();
}
}  // namespace orva::lw

class ServerKeyTest : public IsolatedTest {};

// The key is what libpq makes of the connection string: defaults, environment and services
// filled in, options that do not choose the database left out.
TEST_F(ServerKeyTest, TheKeyIsWhatLibpqResolves) {
    const QString services = root() + QStringLiteral("pg_service.conf");
    writeFile(services,
              "[firm]\nhost=db9.example\nport=6543\ndbname=ledger\nuser=svc\n"
              "[partial]\nhost=db9.example\n");
    const EnvironmentValue serviceFile("PGSERVICEFILE", services);
    const EnvironmentValue pgUser("PGUSER", QStringLiteral("envuser"));
    const EnvironmentValue pgPort("PGPORT", std::nullopt);
    const EnvironmentValue pgHost("PGHOST", std::nullopt);
    const EnvironmentValue pgDatabase("PGDATABASE", std::nullopt);
    const EnvironmentValue pgService("PGSERVICE", std::nullopt);
    const struct {
        const char* conninfo;
        ServerKey expected;
    } cases[] = {
        {"host=db1 dbname=lw user=orva", key("db1", "5432", "lw", "orva")},
        {"host=db1 port=5433 dbname=lw user=orva sslmode=require application_name=x",
         key("db1", "5433", "lw", "orva")},
        // No user given: the environment's; no database: named like the user.
        {"host=db1", key("db1", "5432", "envuser", "envuser")},
        // An address alone stands for the host; a host name wins over it.
        {"hostaddr=10.0.0.5 dbname=lw", key("10.0.0.5", "5432", "lw", "envuser")},
        {"host=db1 hostaddr=10.0.0.5 dbname=lw", key("db1", "5432", "lw", "envuser")},
        {"dbname=lw", key("", "5432", "lw", "envuser")},
        {"host=/run/pg port=7 dbname=lw", key("/run/pg", "7", "lw", "envuser")},
        // A service stands for what it lists; the string's own values win over it.
        {"service=firm", key("db9.example", "6543", "ledger", "svc")},
        {"service=firm user=other", key("db9.example", "6543", "ledger", "other")},
        {"service=partial dbname=lw", key("db9.example", "5432", "lw", "envuser")},
        // A channel_binding of the file's own does not stop the resolution either.
        {"host=db1 dbname=lw channel_binding=require", key("db1", "5432", "lw", "envuser")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conninfo);
        ServerKey resolved;
        QString error;
        ASSERT_TRUE(resolveServerKey(QString::fromUtf8(c.conninfo), &resolved, &error))
            << error.toStdString();
        EXPECT_EQ(resolved, c.expected);
    }
    for (const char* bad : {"service=nosuch", "host=db1 bogus=1"}) {
        SCOPED_TRACE(bad);
        ServerKey resolved;
        QString error;
        EXPECT_FALSE(resolveServerKey(QString::fromUtf8(bad), &resolved, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("channel_binding"))) << error.toStdString();
    }
}

class ServerPasswordStoreTest : public IsolatedTest {
protected:
    QString file() const { return home() + ServerPasswordStore::fileName(); }
};

TEST_F(ServerPasswordStoreTest, PasswordsAreSealedAndKeptPerDatabase) {
    const ServerKey first = key("db1", "5432", "lw", "orva");
    const ServerKey otherUser = key("db1", "5432", "lw", "clerk");
    ServerPasswordStore store(home());
    QString found;
    EXPECT_EQ(store.find(first, &found), ServerPasswordStore::Lookup::None);

    ASSERT_TRUE(store.save(first, kPassword)) << store.errorString().toStdString();
    ASSERT_TRUE(store.save(otherUser, QStringLiteral("clerk-secret")));
    const QFileDevice::Permissions mode = QFileInfo(file()).permissions();
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther))
        << "others can read the file";
    const QByteArray bytes = readFile(file());
    for (const QString& secret : {kPassword, QStringLiteral("clerk-secret")}) {
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << "a password in the clear";
        EXPECT_FALSE(bytes.contains(secret.toUtf8().toBase64())) << "a password merely encoded";
    }
    EXPECT_TRUE(bytes.contains(SecretProtector::prefix().toUtf8()));

    EXPECT_EQ(store.find(first, &found), ServerPasswordStore::Lookup::Found);
    EXPECT_EQ(found, kPassword);
    EXPECT_EQ(store.find(key("db1", "5432", "lw", "nobody"), &found),
              ServerPasswordStore::Lookup::None);

    // A new password replaces the old one; the other entry stays.
    ASSERT_TRUE(store.save(first, QStringLiteral("second")));
    EXPECT_EQ(store.find(first, &found), ServerPasswordStore::Lookup::Found);
    EXPECT_EQ(found, QStringLiteral("second"));
    EXPECT_EQ(store.find(otherUser, &found), ServerPasswordStore::Lookup::Found);
    EXPECT_EQ(found, QStringLiteral("clerk-secret"));

    bool removed = false;
    ASSERT_TRUE(store.remove(first, &removed));
    EXPECT_TRUE(removed);
    EXPECT_EQ(store.find(first, &found), ServerPasswordStore::Lookup::None);
    ASSERT_TRUE(store.remove(first, &removed));
    EXPECT_FALSE(removed);
    ASSERT_TRUE(store.remove(otherUser, &removed));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(QFileInfo::exists(file())) << "an empty store leaves no file";
    EXPECT_FALSE(store.save(first, QString())) << "an empty password is no password";
}

// A password that cannot be read is reported, never taken for none, and never shown.
TEST_F(ServerPasswordStoreTest, AnUnreadablePasswordFailsWithoutShowingIt) {
    const ServerKey server = key("db1", "5432", "lw", "orva");
    const struct {
        const char* what;
        std::function<void(const QString& dir, const QString& path)> damage;
        const char* why;
    } cases[] = {
        {"another user's key",
         [](const QString& dir, const QString&) {
             QFile::remove(SecretProtector(dir).keyFilePath());
             QString sealed;
             ASSERT_TRUE(SecretProtector(dir).protect(QStringLiteral("x"), &sealed));
         },
         "cannot be opened"},
        {"a damaged file",
         [](const QString&, const QString& path) {
             const QByteArray bytes = readFile(path);
             writeFile(path, bytes.left(bytes.size() / 2));
         },
         "damaged"},
        {"a password written in the clear",
         [](const QString&, const QString& path) {
             const QByteArray bytes = readFile(path);
             const qsizetype at = bytes.indexOf("sbx1:");
             writeFile(path, bytes.left(at) + "plain-text" + bytes.mid(bytes.indexOf('"', at)));
         },
         "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = root() + QString::fromLatin1(c.what) + u'/';
        ASSERT_TRUE(QDir().mkpath(dir));
        ServerPasswordStore store(dir);
        ASSERT_TRUE(store.save(server, kPassword)) << store.errorString().toStdString();
        c.damage(dir, store.filePath());
        QString found = QStringLiteral("before");
        EXPECT_EQ(store.find(server, &found), ServerPasswordStore::Lookup::Failed);
        EXPECT_TRUE(store.errorString().contains(QLatin1String(c.why)))
            << store.errorString().toStdString();
        EXPECT_FALSE(store.errorString().contains(kPassword));
        EXPECT_NE(found, kPassword);
    }
}

// Opening a firm's database on a real server that asks its role for a password.
class ServerPasswordLoginTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ORVA_REQUIRE_PG_CLUSTER();
        m_conninfo = PgCluster::instance()->createPasswordDatabase(kPassword);
        ASSERT_FALSE(m_conninfo.isEmpty());
        // The dictionary is made with the password from a password file, as an
        // administrator's workstation might have it.
        writePasswordFile(kPassword);
        const EnvironmentValue passFile("PGPASSFILE", passwordFile());
        QString error;
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        ASSERT_TRUE(createServerDataDictionary(
            dataDir(), m_conninfo, componentTables(), QStringLiteral("*v*281*e*F"),
            {{QStringLiteral("adssys"), QStringLiteral("Pxw_Kon")},
             {QStringLiteral("LedgerwellUtils"), QStringLiteral("zq")}},
            &error))
            << error.toStdString();
        QFile::remove(passwordFile());
        ASSERT_TRUE(resolveServerKey(m_conninfo, &m_server, &error)) << error.toStdString();
    }

    QString passwordFile() const { return root() + QStringLiteral("pgpass"); }
    // A libpq password file for any host, port and database of the test role.
    void writePasswordFile(const QString& password) const {
        QString field = password;
        field.replace(u'\\', QStringLiteral("\\\\")).replace(u':', QStringLiteral("\\:"));
        writeFile(passwordFile(), QStringLiteral("*:*:*:*:%1\n").arg(field).toUtf8());
        QFile::setPermissions(passwordFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ServerPasswordStore store() const { return ServerPasswordStore(home()); }
    QString dataDir() const { return root() + QStringLiteral("data/"); }

    QString m_conninfo;
    ServerKey m_server;
};

namespace {
enum class Stored { None, Right, Wrong };
struct LoginCase {
    const char* name;
    Stored stored;
    bool passwordFile;    // PGPASSFILE names a file with the right password
    const char* failure;  // empty: the database opens
};
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}
}  // namespace

class ServerPasswordSourceTest : public ServerPasswordLoginTest,
                                 public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ServerPasswordSourceTest, TheStoredPasswordComesFirstThenThePasswordFile) {
    const LoginCase& c = GetParam();
    if (c.stored != Stored::None) {
        ServerPasswordStore s = store();
        ASSERT_TRUE(
            s.save(m_server, c.stored == Stored::Right ? kPassword : QStringLiteral("wrong-one")))
            << s.errorString().toStdString();
    }
    if (c.passwordFile)
        writePasswordFile(kPassword);
    // No ~/.pgpass either: the file named is absent unless written.
    const EnvironmentValue passFile("PGPASSFILE", passwordFile());
    TmdnConnection connection;
    connection.setConnectPath(dataDir());
    connection.setUsername(QStringLiteral("LedgerwellUtils"));
    connection.setPassword(QStringLiteral("zq"));
    if (*c.failure == '\0') {
        ASSERT_NO_THROW(connection.connect());
        EXPECT_TRUE(connection.isConnected());
        EXPECT_TRUE(connection.tableNames().contains(QStringLiteral("ITEMS")));
        return;
    }
    try {
        connection.connect();
        FAIL() << "connected";
    } catch (const DatabaseError& e) {
        const QString message = e.message();
        EXPECT_EQ(e.errorNumber(), err::kNoDictionary);
        EXPECT_TRUE(message.contains(QLatin1String(c.failure))) << message.toStdString();
        // It names the server database, and how to put the password right.
        EXPECT_TRUE(message.contains(m_server.describe())) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("orvaadmin-cli database password")));
        EXPECT_FALSE(message.contains(kPassword));
        EXPECT_FALSE(message.contains(QStringLiteral("wrong-one")));
    }
    EXPECT_FALSE(connection.isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ServerPasswordSourceTest,
    ::testing::Values(LoginCase{"Stored", Stored::Right, false, ""},
                      LoginCase{"PasswordFile", Stored::None, true, ""},
                      LoginCase{"StoredBeforePasswordFile", Stored::Right, true, ""},
                      LoginCase{"None", Stored::None, false, "asks for a password"},
                      // The stored password is the one meant: it is not tried past.
                      LoginCase{"WrongStored", Stored::Wrong, true,
                                "did not accept the password stored for it"}),
    [](const ::testing::TestParamInfo<LoginCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

// A data directory that names the database another way (here: through a service) shares
// the stored password; clearing it takes it from both.
TEST_F(ServerPasswordLoginTest, OnePasswordForEveryWayOfNamingTheDatabase) {
    const QString services = root() + QStringLiteral("pg_service.conf");
    writeFile(
        services,
        QStringLiteral("[firm]\n%1\n").arg(QString(m_conninfo).replace(u' ', u'\n')).toUtf8());
    const EnvironmentValue serviceFile("PGSERVICEFILE", services);
    const EnvironmentValue passFile("PGPASSFILE", passwordFile());
    const QString other = root() + QStringLiteral("by-service/");
    QString error;
    ASSERT_TRUE(QDir().mkpath(other));
    writeFile(other + dictionaryFileName(), "postgresql: firm\n");
    ServerPasswordStore s = store();
    ASSERT_TRUE(s.save(m_server, kPassword));
    for (const QString& dir : {dataDir(), other}) {
        SCOPED_TRACE(dir.toStdString());
        TmdnConnection connection;
        connectAsDictionaryUser(connection, dir);
        EXPECT_TRUE(connection.isConnected());
    }
    bool removed = false;
    ASSERT_TRUE(s.remove(m_server, &removed));
    EXPECT_TRUE(removed);
    for (const QString& dir : {dataDir(), other}) {
        SCOPED_TRACE(dir.toStdString());
        TmdnConnection connection;
        EXPECT_THROW(connectAsDictionaryUser(connection, dir), DatabaseError);
        EXPECT_FALSE(connection.isConnected());
    }
}

// A stored password that cannot be opened is reported: the password file is not silently
// used in its place, which would hide that the settings are damaged.
TEST_F(ServerPasswordLoginTest, AnUnreadableStoredPasswordIsReportedNotPassedOver) {
    ServerPasswordStore s = store();
    ASSERT_TRUE(s.save(m_server, kPassword));
    // Another key, as after the key file was lost or copied from another user.
    ASSERT_TRUE(QFile::remove(SecretProtector(home()).keyFilePath()));
    QString sealed;
    ASSERT_TRUE(SecretProtector(home()).protect(QStringLiteral("x"), &sealed));
    writePasswordFile(kPassword);
    const EnvironmentValue passFile("PGPASSFILE", passwordFile());
    TmdnConnection connection;
    try {
        connectAsDictionaryUser(connection, dataDir());
        FAIL() << "connected";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot be used")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(m_server.describe())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("orvaadmin-cli database password ") +
                                         QDir::cleanPath(dataDir())))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(kPassword));
    }
    EXPECT_FALSE(connection.isConnected());
}
