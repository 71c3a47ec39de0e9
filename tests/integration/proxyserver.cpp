/*
 * Starts a real proxy daemon on a free loopback port and reads back from its log which connections
 * it carried. start() picks the port, writes the configuration into a private temporary directory,
 * launches the daemon and polls the port until it accepts; a failed attempt is repeated with a new
 * port. The logs go into the same directory, where countInLog() searches them with the pattern
 * that connectionPattern() gives for the daemon. Daemon::Nothing plays a proxy that is down: it
 * gets a port but no process.
 */
#include "proxyserver.h"

#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::test {

namespace {

// One attempt can spend this twice, on the launch and then on the wait for the port, so three
// attempts may take about 90 seconds.
constexpr int kStartTimeoutMs = 15000;
constexpr int kLogWaitMs = 5000;

// The account a server started by root runs as.
struct Account {
    // An empty user means that there is no such account. The ids cannot tell this, since their
    // default of 0 is root's own.
    QString user, group;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The strings are copied at once because getpwnam() and getpwuid() may return the same static
// storage, which the next lookup overwrites. A group without a name is given by its number, such
// as "65534".
Account accountOf(const passwd* pw) {
    if (!pw)
        return {};
    const group* gr = getgrgid(pw->pw_gid);
    return {QString::fromLocal8Bit(pw->pw_name),
            gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(pw->pw_gid), pw->pw_uid,
            pw->pw_gid};
}

bool asRoot() {
    return geteuid() == 0;
}

Account nobody() {
    return accountOf(getpwnam("nobody"));
}

// Port and address are stored in network byte order. Port 0 lets the kernel choose one at bind().
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A loopback port on which nothing listens at the moment.
int freeLoopbackPort() {
    // Binds to port 0, asks the kernel which port it chose and gives it back by closing the
    // socket. The port is not reserved after that, which is why start() makes more than one
    // attempt. The result is 0 on failure.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Connects and hangs up without sending anything. Such a probe names no target, so the patterns of
// connectionPattern(), which ask for a target port, do not count it.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Dante checks SOCKS 5 user names and passwords against the system's accounts. The tests
// must not add an account to the machine, so dante reads a private account database
// through nss_wrapper instead: its own password check runs unchanged.
QString nssWrapperLibrary() {
    QStringList dirs{QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"),
                     QStringLiteral("/usr/local/lib")};
    // Adds the per-architecture directories, such as /usr/lib/x86_64-linux-gnu.
    for (const QString& arch :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-*")}, QDir::Dirs))
        dirs << QStringLiteral("/usr/lib/") + arch;
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/libnss_wrapper.so");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// A SHA-512 crypt hash of `password`, as the system's shadow file holds them.
QString shadowHash(const QString& password) {
    // The password goes through standard input, which keeps it out of the argument list. Closing
    // the channel tells openssl that the input has ended. The result is trimmed because a line
    // break would split the shadow entry; it is empty if openssl fails or takes longer than ten
    // seconds.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    openssl.write(password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return {};
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
}

// The name is used for the installation check and in messages. It is not always the program
// launched: microsocks is started through stdbuf.
QString programOf(Daemon daemon) {
    switch (daemon) {
        case Daemon::Tinyproxy:
            return QStringLiteral("tinyproxy");
        case Daemon::Squid:
            return QStringLiteral("squid");
        case Daemon::Dante:
            return QStringLiteral("danted");
        case Daemon::Microsocks:
            return QStringLiteral("microsocks");
        case Daemon::Nothing:
            break;
    }
    return {};
}

}  // namespace

ProxyServer::ProxyServer(ProxySetup setup)
    : m_setup(std::move(setup)), m_dir(QDir::tempPath() + QStringLiteral("/orva-proxy-XXXXXX")) {}

// The daemon has to end here, while its directory still exists: the members are destroyed after
// this body.
ProxyServer::~ProxyServer() {
    stop();
}

// Does nothing without a running process, so it also fits Daemon::Nothing and an attempt that
// failed before the launch.
void ProxyServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Squid spends seconds on an orderly shutdown, and keeps nothing here worth one.
    if (m_setup.daemon == Daemon::Squid)
        m_process.kill();
    else
        m_process.terminate();
    // A daemon that does not end within five seconds is killed. The second wait collects it, so
    // that start() can use m_process again.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Returns an empty string on success and the reason otherwise. Conditions that another attempt
// would not change are checked ahead of the loop.
QString ProxyServer::start() {
    if (!m_dir.isValid())
        return QStringLiteral("no private directory: ") + m_dir.errorString();
    // The port is found free and left unbound, so connections to it are refused. This comes before
    // the installation check because programOf() has no name for this case.
    if (m_setup.daemon == Daemon::Nothing) {
        m_port = freeLoopbackPort();
        return m_port > 0 ? QString() : QStringLiteral("no free loopback port");
    }
    if (QStandardPaths::findExecutable(programOf(m_setup.daemon),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        return programOf(m_setup.daemon) +
               QStringLiteral(" is not installed (scripts/install-deps)");
    if (asRoot()) {
        // The server gives up root for "nobody", who must still write its log and state.
        const Account account = nobody();
        if (account.user.isEmpty())
            return QStringLiteral("there is no account \"nobody\" to run the server as");
        if (chown(QFile::encodeName(m_dir.path()).constData(), account.uid, account.gid) != 0)
            return QStringLiteral("cannot hand the server's directory to nobody");
    }
    // Mode 0755 instead of the 0700 of a new temporary directory: other accounts may enter and
    // read, but writing stays with the owner.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    // Another test may take the free port before the server binds it; a new port then.
    QString error;
    // A failed attempt is stopped before the next one because they share m_process. The caller
    // gets the reason of the last attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        error = startOnce();
        if (error.isEmpty())
            return {};
        stop();
    }
    return error;
}

QString ProxyServer::startOnce() {
    // The port comes first, since writeConfig() puts it into the configuration.
    m_port = freeLoopbackPort();
    if (m_port <= 0)
        return QStringLiteral("no free loopback port");
    writeConfig();
    const QString dir = m_dir.path() + u'/';
    const QString config = dir + QStringLiteral("server.conf");
    const QString port = QString::number(m_port);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString program = programOf(m_setup.daemon);
    QStringList args;
    switch (m_setup.daemon) {
        case Daemon::Tinyproxy:
            // The daemons stay in the foreground, with -d here and -N for squid, so that m_process
            // is the server itself. One that went into the background would be out of reach for
            // stop().
            args = {QStringLiteral("-d"), QStringLiteral("-c"), config};
            break;
        case Daemon::Squid:
            args = {QStringLiteral("-N"), QStringLiteral("-f"), config};
            break;
        case Daemon::Dante: {
            const QString users = writeDanteUsers();
            if (!users.isEmpty())
                return users;
            // The library is known to exist here, since writeDanteUsers() returns an error without
            // it. The variables go into the child's environment alone, so the test process keeps
            // seeing the system's accounts.
            env.insert(QStringLiteral("LD_PRELOAD"), nssWrapperLibrary());
            env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), dir + QStringLiteral("passwd"));
            env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), dir + QStringLiteral("group"));
            env.insert(QStringLiteral("NSS_WRAPPER_SHADOW"), dir + QStringLiteral("shadow"));
            // The pid file goes into the private directory too, so that it needs no rights
            // elsewhere and does not meet that of another dante.
            args = {QStringLiteral("-f"), config, QStringLiteral("-p"),
                    dir + QStringLiteral("pid")};
            break;
        }
        case Daemon::Microsocks:
            // Its only log is a line per connection on standard output: line-buffered, so
            // that the lines are there while it runs.
            program = QStringLiteral("stdbuf");
            args = {QStringLiteral("-oL"),       QStringLiteral("microsocks"), QStringLiteral("-i"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("-p"),         port};
            if (!m_setup.user.isEmpty())
                args << QStringLiteral("-u") << m_setup.user << QStringLiteral("-P")
                     << m_setup.password;
            break;
        case Daemon::Nothing:
            return QStringLiteral("nothing to start");
    }
    m_process.setProcessEnvironment(env);
    // The names end in .txt because log() collects that suffix. Appending keeps the output of an
    // earlier attempt.
    m_process.setStandardOutputFile(dir + QStringLiteral("stdout.txt"), QIODevice::Append);
    m_process.setStandardErrorFile(dir + QStringLiteral("stderr.txt"), QIODevice::Append);
    m_process.start(program, args);
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return program + QStringLiteral(" did not start: ") + m_process.errorString();
    // waitForStarted() tells that the program runs, not that it listens yet. A connection that
    // succeeds is the sign that it is ready.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeoutMs) {
        if (m_process.state() == QProcess::NotRunning)
            return programOf(m_setup.daemon) + QStringLiteral(" ended at start:\n") + log();
        if (accepts(m_port))
            return {};
        QThread::msleep(20);
    }
    return programOf(m_setup.daemon) + QStringLiteral(" does not accept on its port:\n") + log();
}

void ProxyServer::writeConfig() {
    const QString dir = m_dir.path() + u'/';
    const QString port = QString::number(m_port);
    // Empty unless the tests run as root. The account lines are then left out below, since an
    // ordinary user cannot switch accounts.
    const Account drop = asRoot() ? nobody() : Account{};
    QStringList lines;
    switch (m_setup.daemon) {
        case Daemon::Tinyproxy:
            lines << QStringLiteral("Port ") + port << QStringLiteral("Listen 127.0.0.1")
                  << QStringLiteral("Allow 127.0.0.1") << QStringLiteral("Timeout 60")
                  << QStringLiteral("MaxClients 20")
                  << QStringLiteral("LogFile \"%1tinyproxy.log\"").arg(dir)
                  << QStringLiteral("LogLevel Info");
            if (!drop.user.isEmpty())
                lines << QStringLiteral("User ") + drop.user
                      << QStringLiteral("Group ") + drop.group;
            if (!m_setup.user.isEmpty())
                lines << QStringLiteral("BasicAuth %1 %2").arg(m_setup.user, m_setup.password);
            break;
        case Daemon::Squid: {
            // Logs, pid file and core dumps are all directed into the private directory, and
            // caching, the pinger and the netdb file are turned off.
            lines << QStringLiteral("http_port 127.0.0.1:") + port
                  << QStringLiteral("visible_hostname localhost")
                  << QStringLiteral("access_log stdio:%1access.log").arg(dir)
                  << QStringLiteral("cache_log %1cache.log").arg(dir)
                  << QStringLiteral("pid_filename %1squid.pid").arg(dir)
                  << QStringLiteral("coredump_dir ") + dir << QStringLiteral("netdb_filename none")
                  << QStringLiteral("pinger_enable off") << QStringLiteral("cache deny all")
                  << QStringLiteral("cache_mem 4 MB")
                  << QStringLiteral("shutdown_lifetime 0 seconds");
            if (!drop.user.isEmpty())
                lines << QStringLiteral("cache_effective_user ") + drop.user;
            // These denials must stand before the allow line, because squid acts on the first
            // http_access line that matches. The pattern "." matches a header with any non-empty
            // value. The list grows by two lines per pass, which keeps the names distinct:
            // refused11, then refused13 when there is no account line.
            for (const QString& name : m_setup.refusedHeaders) {
                const QString acl = QStringLiteral("refused%1").arg(lines.size());
                lines << QStringLiteral("acl %1 req_header %2 .").arg(acl, name)
                      << QStringLiteral("http_access deny ") + acl;
            }
            QStringList rules;
            // A header line is cut at its colon and its value must match in full. "X-Orva-Client:
            // OrvaAdmin" becomes "acl header0 req_header X-Orva-Client ^OrvaAdmin$". Escaping
            // keeps characters such as a dot literal.
            for (const QString& header : m_setup.headers) {
                const qsizetype colon = header.indexOf(u':');
                const QString acl = QStringLiteral("header%1").arg(rules.size());
                lines << QStringLiteral("acl %1 req_header %2 ^%3$")
                             .arg(acl, header.left(colon).trimmed(),
                                  QRegularExpression::escape(header.mid(colon + 1).trimmed()));
                rules << acl;
            }
            // Names on one http_access line must all match, so "allow header0 header1" demands
            // both headers. A request that lacks one falls through to the final denial.
            lines << (rules.isEmpty() ? QStringLiteral("http_access allow all")
                                      : QStringLiteral("http_access allow ") + rules.join(u' '))
                  << QStringLiteral("http_access deny all");
            break;
        }
        case Daemon::Dante:
            lines << QStringLiteral("logoutput: %1danted.log").arg(dir)
                  << QStringLiteral("internal: 127.0.0.1 port = ") + port
                  << QStringLiteral("external: 127.0.0.1") << QStringLiteral("clientmethod: none")
                  << (m_setup.user.isEmpty() ? QStringLiteral("socksmethod: none")
                                             : QStringLiteral("socksmethod: username"));
            if (!drop.user.isEmpty())
                lines << QStringLiteral("user.privileged: root")
                      << QStringLiteral("user.unprivileged: ") + drop.user;
            // Dante decides twice: the client rule admits the TCP connection, the socks rule the
            // request made over it. "log: connect" in the second produces the lines that
            // connectionPattern() looks for.
            lines << QStringLiteral("client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: error }")
                  << QStringLiteral(
                         "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect disconnect "
                         "error }");
            break;
        case Daemon::Microsocks:
        case Daemon::Nothing:
            return;  // no configuration file
    }
    writeFile(dir + QStringLiteral("server.conf"), lines.join(u'\n').toUtf8() + '\n');
}

QString ProxyServer::writeDanteUsers() {
    if (nssWrapperLibrary().isEmpty())
        return QStringLiteral("nss_wrapper is not installed (scripts/install-deps)");
    const QString dir = m_dir.path() + u'/';
    // The private database replaces the system's for dante, so the accounts it runs under must be
    // listed as well: root, nobody and, without root, the current user.
    QList<Account> accounts{accountOf(getpwuid(0)), nobody()};
    if (!asRoot())
        accounts << accountOf(getpwuid(geteuid()));
    QByteArray passwd, group, shadow;
    for (const Account& a : accounts) {
        if (a.user.isEmpty())
            continue;
        // The "x" in the password field refers the check to the shadow file.
        passwd += QStringLiteral("%1:x:%2:%3::/nonexistent:/usr/sbin/nologin\n")
                      .arg(a.user)
                      .arg(a.uid)
                      .arg(a.gid)
                      .toUtf8();
        group += QStringLiteral("%1:x:%2:\n").arg(a.group).arg(a.gid).toUtf8();
    }
    // Only the SOCKS user gets a shadow line, being the account whose password dante has to check.
    // Without a user the shadow file stays empty and the configuration asks for no method.
    if (!m_setup.user.isEmpty()) {
        const QString hash = shadowHash(m_setup.password);
        if (hash.isEmpty())
            return QStringLiteral("openssl cannot hash the SOCKS password");
        passwd += QStringLiteral("%1:x:60001:%2::/nonexistent:/usr/sbin/nologin\n")
                      .arg(m_setup.user)
                      .arg(nobody().gid)
                      .toUtf8();
        // The hash fills the second field. The ageing fields after it allow 99999 days, so that
        // the password does not count as expired.
        shadow += QStringLiteral("%1:%2:19000:0:99999:7:::\n").arg(m_setup.user, hash).toUtf8();
    }
    writeFile(dir + QStringLiteral("passwd"), passwd);
    writeFile(dir + QStringLiteral("group"), group);
    writeFile(dir + QStringLiteral("shadow"), shadow);
    return {};
}

// Reads the files anew on each call, which the waiting in countInLog() depends on. The text is
// joined file by file in name order, not by time. server.conf and the account files do not match
// the suffixes, so their contents cannot be taken for log lines.
QString ProxyServer::log() const {
    QString text;
    const QDir dir(m_dir.path());
    for (const QString& name :
         dir.entryList({QStringLiteral("*.log"), QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        text += QString::fromUtf8(readFile(dir.filePath(name)));
    return text;
}

// The "%1" stays in the result for countInLog() to fill with the port of the next hop. Each
// pattern ends in a space or "$" after it, so that port 808 does not match a line about 8080.
QString ProxyServer::connectionPattern() const {
    switch (m_setup.daemon) {
        case Daemon::Tinyproxy:
            return QStringLiteral(R"(Request \(file descriptor \d+\): CONNECT 127\.0\.0\.1:%1 )");
        case Daemon::Squid:
            return QStringLiteral(R"(TCP_TUNNEL/200 .* CONNECT 127\.0\.0\.1:%1 )");
        case Daemon::Dante: {
            // With a user name the line names the user the server authenticated.
            const QString user =
                m_setup.user.isEmpty()
                    ? QString()
                    : QStringLiteral("username%") + QRegularExpression::escape(m_setup.user) + u'@';
            // Dante writes address and port joined by a dot, as in 127.0.0.1.8443.
            return QStringLiteral(R"(tcp/connect \[: )") + user +
                   QStringLiteral(R"(.* 127\.0\.0\.1\.%1$)");
        }
        case Daemon::Microsocks:
            return QStringLiteral(R"(: connected to 127\.0\.0\.1:%1$)");
        case Daemon::Nothing:
            break;
    }
    return {};
}

// Waits for the lines because a daemon may write them after the client is done; squid, for one,
// logs a tunnel when it closes. The result is the number found, which can be below expected when
// time runs out, or above it.
int ProxyServer::countInLog(const QString& pattern, int port, int expected) const {
    // MultilineOption makes "$" match at the end of each line; without it the patterns that end so
    // could match only at the end of the whole text.
    const QRegularExpression re(
        QString(pattern).replace(QStringLiteral("%1"), QString::number(port)),
        QRegularExpression::MultilineOption);
    int count = 0;
    QElapsedTimer clock;
    clock.start();
    do {
        // Counted from zero on each pass, since log() returns the whole text again and not just
        // what is new.
        count = 0;
        for (auto it = re.globalMatch(log()); it.hasNext(); it.next()) ++count;
        if (count >= expected)
            break;
        QThread::msleep(50);
    } while (clock.elapsed() < kLogWaitMs);
    return count;
}

}  // namespace orva::test
