#pragma once
// Real proxy servers from the system's packages, for whole runs through a proxy. Each runs as
// a child process in the foreground on a free loopback port, with its configuration, log and
// state in a private directory, and stops with the object. Run as root, a server that insists
// on dropping its privileges runs as "nobody", and its directory is made that user's.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orva::test {

enum class Daemon {
    Tinyproxy,   // HTTP proxy: plain requests and CONNECT tunnels, Basic authentication
    Squid,       // HTTP proxy whose rules demand request header lines
    Dante,       // SOCKS 4 and 5 server; SOCKS 5 user names checked as system passwords
    Microsocks,  // SOCKS 5 server
    Nothing,     // a free port on which nothing listens: a proxy that is down
};

struct ProxySetup {
    Daemon daemon = Daemon::Nothing;
    // Demanded when set: Basic authentication (tinyproxy), a SOCKS 5 user name and password
    // (dante, microsocks). Dante without them takes SOCKS 4 and SOCKS 5 without a method.
    QString user, password;
    // Squid: "Name: value" lines that every request must carry, or it is refused.
    QStringList headers;
    // Squid: names of headers that no request may carry.
    QStringList refusedHeaders;
};

class ProxyServer {
public:
    explicit ProxyServer(ProxySetup setup);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Starts the server and waits until its port takes connections; empty, or why it cannot.
    QString start();
    int port() const { return m_port; }
    // Everything the server has logged so far (its log file, then its output).
    QString log() const;
    // How many lines of its log match `pattern` (a regular expression; "%1" stands for
    // `port`), waiting a moment for `expected` of them: some servers log a connection only
    // when it has closed.
    int countInLog(const QString& pattern, int port, int expected) const;
    // The pattern of the log line that records one connection carried on to port %1.
    QString connectionPattern() const;

private:
    QString startOnce();
    void writeConfig();
    QString writeDanteUsers();
    void stop();

    ProxySetup m_setup;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

}  // namespace orva::test
