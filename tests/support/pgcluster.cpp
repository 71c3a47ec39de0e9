/*
 * Runs a private PostgreSQL server as a child process and hands out connection strings to new
 * databases in it. instance() makes one attempt per process: initdb creates the data directory,
 * the access rules are extended, the server is forked, and a probe connection is retried until it
 * succeeds. Tests then call createDatabase() or createPasswordDatabase(), which work through a
 * short-lived administrator connection. shutdown() ends the server and removes its directory. The
 * cluster pointer, the tried flag and the reason for failure are plain globals without locking, so
 * calls belong on one thread.
 */
#include "support/pgcluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::test {

namespace {
// The server listens only on its socket, so the port just names the socket file.
constexpr int kPort = 5432;
// initdb makes this role the superuser, which is why it may create roles and databases.
const QString kUser = QStringLiteral("lwtest");
// The roles made by createPasswordDatabase; every other role is trusted on the socket.
const QString kPasswordGroup = QStringLiteral("lwpassword");

PgCluster* g_cluster = nullptr;
// Set before the first attempt and never reset, so a failed start is not repeated for every test,
// and instance() returns null after shutdown().
bool g_tried = false;
QString g_reason;

// The newest installed server's programs; $ORVA_PG_BINDIR first.
QString findBinDir() {
    // A set variable is final: if initdb is not in that directory the result is empty, with no
    // fall-back to the installed versions.
    const QString chosen = qEnvironmentVariable("ORVA_PG_BINDIR");
    if (!chosen.isEmpty())
        return QFileInfo::exists(chosen + QStringLiteral("/initdb")) ? chosen : QString();
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, 16 comes before 9; as text, 9 would come first. A directory name that
    // is not a whole number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) &&
            QFileInfo::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

// The programs run as "nobody" when the tests run as root, and end with the test process.
QStringList asServerUser(bool endWithParent) {
    // These are arguments for setpriv, which changes identity and then executes the program in its
    // own place. The closing "--" keeps the program's own options from being read as setpriv's.
    QStringList args;
    if (::geteuid() == 0)
        args << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
             << QStringLiteral("--clear-groups");
    if (endWithParent)
        args << QStringLiteral("--pdeathsig=QUIT");
    args << QStringLiteral("--");
    return args;
}

// Waits up to five minutes (300000 ms). Both output channels are merged so that the program's own
// complaint ends up in the error text.
bool run(const QString& program, const QStringList& args, QString* error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"), asServerUser(false) + QStringList{program} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2%3")
                     .arg(program, p.errorString(), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}
}  // namespace

bool PgCluster::serverProgramsInstalled() {
    if (findBinDir().isEmpty()) {
        // Sets the reason as a side effect, so ask this before reading unavailableReason() for a
        // skip message.
        g_reason = QStringLiteral(
            "PostgreSQL's server programs (initdb, postgres) are not installed; "
            "scripts/install-deps installs them");
        return false;
    }
    return true;
}

QString PgCluster::unavailableReason() {
    return g_reason;
}

PgCluster* PgCluster::instance() {
    if (g_tried)
        return g_cluster;
    g_tried = true;
    if (!serverProgramsInstalled())
        return nullptr;
    auto* cluster = new PgCluster;
    QString error;
    if (!cluster->start(&error)) {
        g_reason = QStringLiteral("The test PostgreSQL cluster did not start: ") + error;
        // PgCluster has no destructor that cleans up, so stop() must come before delete, or a
        // running server and its directory would be left behind. It copes with a start that failed
        // at any step.
        cluster->stop();
        delete cluster;
        return nullptr;
    }
    g_cluster = cluster;
    return g_cluster;
}

void PgCluster::shutdown() {
    if (g_cluster) {
        g_cluster->stop();
        delete g_cluster;
        g_cluster = nullptr;
    }
}

// Each step relies on the one before. On failure it returns at once with the error set and leaves
// the cleaning up to the caller's stop().
bool PgCluster::start(QString* error) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("Qt's PostgreSQL driver (libqt6sql6-psql) is not installed");
        return false;
    }
    m_binDir = findBinDir();
    QByteArray base = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orva-pg-XXXXXX"));
    // mkdtemp() replaces the X characters in place, so `base` holds the real name from here on.
    // The directory is open to its owner only.
    if (!::mkdtemp(base.data())) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    m_baseDir = QFile::decodeName(base);
    m_socketDir = m_baseDir + QStringLiteral("/sock");
    QDir().mkpath(m_socketDir);
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (!nobody || !nogroup) {
            *error = QStringLiteral("no user nobody or group nogroup to run the server as");
            return false;
        }
        // Root has just created both directories; without a new owner, initdb and the server,
        // running as nobody, could not write in them.
        for (const QString& dir : {m_baseDir, m_socketDir})
            if (::chown(QFile::encodeName(dir).constData(), nobody->pw_uid, nogroup->gr_gid) != 0) {
                *error = QStringLiteral("cannot hand %1 to nobody").arg(dir);
                return false;
            }
    }
    const QString data = m_baseDir + QStringLiteral("/data");
    if (!run(m_binDir + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), kUser, QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             error))
        return false;

    // The first matching line counts: the password roles' line goes before initdb's trust.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("pg_hba.conf cannot be read: ") + hba.errorString();
        return false;
    }
    // The rules are read whole before the file is truncated, then written back behind the new
    // line. Rewriting in place keeps the file's owner, and doing it before the server starts saves
    // a reload. The "+" stands for members of the role, which need not exist yet:
    // createPasswordDatabase() makes it on first use.
    const QByteArray rules = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        hba.write("local all +" + kPasswordGroup.toUtf8() + " scram-sha-256\n" + rules) < 0) {
        *error = QStringLiteral("pg_hba.conf cannot be written: ") + hba.errorString();
        return false;
    }
    hba.close();

    // Durability does not matter for a throwaway cluster; speed does.
    const QStringList server{m_binDir + QStringLiteral("/postgres"),
                             QStringLiteral("-D"),
                             data,
                             QStringLiteral("-k"),
                             m_socketDir,
                             QStringLiteral("-p"),
                             QString::number(kPort),
                             QStringLiteral("-c"),
                             QStringLiteral("listen_addresses="),
                             QStringLiteral("-c"),
                             QStringLiteral("fsync=off"),
                             QStringLiteral("-c"),
                             QStringLiteral("synchronous_commit=off"),
                             QStringLiteral("-c"),
                             QStringLiteral("full_page_writes=off"),
                             QStringLiteral("-c"),
                             QStringLiteral("max_connections=100")};
    // A child of this very process (not detached), so that its parent-death signal
    // stops it with the tests.
    QList<QByteArray> argv{QByteArrayLiteral("setpriv")};
    // All strings are built before the fork, so the child has only system calls left to make and
    // needs no memory allocation.
    for (const QString& a : asServerUser(true) + server) argv << QFile::encodeName(a);
    std::vector<char*> raw;
    // These pointers reach into the byte arrays of `argv`, which must stay alive and unchanged
    // until execvp(); the null marks the end of the list.
    for (QByteArray& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const QByteArray log = QFile::encodeName(m_baseDir + QStringLiteral("/server.log"));
    const pid_t child = ::fork();
    if (child < 0) {
        *error = QStringLiteral("the server did not start");
        return false;
    }
    // Only the child runs this block. It sends its output to the log and becomes setpriv, then the
    // server. If that fails, _exit() leaves without running the test program's exit handlers or
    // flushing its buffers a second time, and the parent notices the ended child in the loop
    // below.
    if (child == 0) {
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    // Stored before the wait, so that stop() can end a server that never becomes ready. The number
    // stays valid as setpriv turns into the server without forking.
    m_pid = child;
    // Ready when it takes a connection; a server that ended says why in its log.
    const QString name = QStringLiteral("pgcluster-probe");
    bool ready = false;
    QElapsedTimer waited;
    waited.start();
    // Tries for up to two minutes, with a pause of 50 ms after each refused connection.
    while (!ready && waited.elapsed() < 120000) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(adminConnection());
            ready = db.open();
            db.close();
        }
        // The handle's block has closed, so the name is free for the next round.
        QSqlDatabase::removeDatabase(name);
        if (!ready) {
            // With WNOHANG, 0 means the child is still running; other results mean it has ended or
            // cannot be waited for.
            if (::waitpid(static_cast<pid_t>(m_pid), nullptr, WNOHANG) != 0) {
                QFile serverLog(m_baseDir + QStringLiteral("/server.log"));
                serverLog.open(QIODevice::ReadOnly);
                *error = QStringLiteral("the server ended: ") +
                         QString::fromLocal8Bit(serverLog.readAll());
                // The child has been reaped, so its number may be given to another process;
                // clearing it keeps stop() from signalling that one.
                m_pid = 0;
                return false;
            }
            QThread::msleep(50);
        }
    }
    if (!ready)
        *error = QStringLiteral("the server took no connection");
    return ready;
}

void PgCluster::stop() {
    // The guard matters: kill() with 0 would signal the tests' whole process group.
    if (m_pid > 0) {
        // Immediate shutdown: nothing in the cluster is kept.
        ::kill(static_cast<pid_t>(m_pid), SIGQUIT);
        ::waitpid(static_cast<pid_t>(m_pid), nullptr, 0);
        m_pid = 0;
    }
    // Comes after the wait, so the server is no longer writing files while they are removed. Both
    // fields are cleared, which makes a second stop() do nothing.
    if (!m_baseDir.isEmpty())
        QDir(m_baseDir).removeRecursively();
    m_baseDir.clear();
}

QString PgCluster::adminConnection() {
    // libpq takes a host that starts with a slash as a socket directory, and the port completes
    // the socket's file name. The database "postgres" exists from initdb on, which gives a place
    // to connect to before any test database is made.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=postgres")
        .arg(m_socketDir)
        .arg(kPort)
        .arg(kUser);
}

QString PgCluster::createDatabase() {
    // The counter goes up even if creation fails, so no name is tried twice: process 4711 gets
    // lw4711_1, then lw4711_2. Lower-case letters, digits and an underscore need no quoting in the
    // statement below.
    const QString database = QStringLiteral("lw%1_%2").arg(::getpid()).arg(++m_databases);
    const QString name = QStringLiteral("pgcluster-admin");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(adminConnection());
        if (!db.open())
            error = db.lastError().text();
        else if (QSqlQuery q(db); !q.exec(QStringLiteral("CREATE DATABASE %1").arg(database)))
            error = q.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        // The current test is marked as failed but runs on, so the caller receives a null string.
        ADD_FAILURE() << "creating a test database failed: " << error.toStdString();
        return {};
    }
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(m_socketDir)
        .arg(kPort)
        .arg(kUser, database);
}

QString PgCluster::createPasswordDatabase(const QString& password) {
    // One number serves both names, so role lwpw4711_3 owns database lw4711_3. The counter is
    // shared with createDatabase(), which keeps the database names distinct.
    const int n = ++m_databases;
    const QString role = QStringLiteral("lwpw%1_%2").arg(::getpid()).arg(n);
    const QString database = QStringLiteral("lw%1_%2").arg(::getpid()).arg(n);
    const QString name = QStringLiteral("pgcluster-admin");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(adminConnection());
        QSqlQuery q(db);
        // The password goes into the statement quoted by the server itself.
        const auto setPassword = [&] {
            q.prepare(QStringLiteral(
                "SELECT format('ALTER ROLE %I PASSWORD %L', CAST(? AS text), CAST(? AS text))"));
            q.addBindValue(role);
            q.addBindValue(password);
            if (!q.exec() || !q.next())
                return false;
            // Copied out first, because running the statement on the same query object discards
            // this result.
            const QString statement = q.value(0).toString();
            return q.exec(statement);
        };
        // The chain stops at the first failure, whose text is kept. The group role is created only
        // when the lookup finds no row, since it outlives this call and the next one would
        // otherwise fail on a duplicate. The login role comes before the database, which names it
        // as owner.
        if (!db.open())
            error = db.lastError().text();
        else if (!q.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '%1'")
                             .arg(kPasswordGroup)))
            error = q.lastError().text();
        else if (!q.next() && !q.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(kPasswordGroup)))
            error = q.lastError().text();
        else if (!q.exec(
                     QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(role, kPasswordGroup)) ||
                 !setPassword() ||
                 !q.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, role)))
            error = q.lastError().text();
        // Releases the last result before the connection is closed and its name removed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        ADD_FAILURE() << "creating a password database failed: " << error.toStdString();
        return {};
    }
    // The password is left out on purpose of the returned string; a caller has to add it to log
    // in.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(m_socketDir)
        .arg(kPort)
        .arg(role, database);
}

}  // namespace orva::test
