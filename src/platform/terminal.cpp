#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace orva {

namespace {

volatile std::sig_atomic_t g_secretStop = 0;

extern "C" void onSignalWhileSecret(int signal) {
    g_secretStop = signal;
}

// While a password is typed, SIGINT and SIGTERM end the reading instead of the process, so
// the terminal's echo is always given back. Without SA_RESTART, and with the signals let
// through only inside ppoll(), none can slip in between a check and a blocking read.
class SecretSignals {
public:
    SecretSignals() {
        g_secretStop = 0;
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &stops, &m_savedMask);
        struct sigaction action {};
        action.sa_handler = onSignalWhileSecret;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGINT, &action, &m_savedInt);
        ::sigaction(SIGTERM, &action, &m_savedTerm);
        m_waitMask = m_savedMask;
        sigdelset(&m_waitMask, SIGINT);
        sigdelset(&m_waitMask, SIGTERM);
    }
    ~SecretSignals() {
        ::sigaction(SIGINT, &m_savedInt, nullptr);
        ::sigaction(SIGTERM, &m_savedTerm, nullptr);
        ::sigprocmask(SIG_SETMASK, &m_savedMask, nullptr);
    }
    SecretSignals(const SecretSignals&) = delete;
    SecretSignals& operator=(const SecretSignals&) = delete;

    // Waits until `fd` can be read or a stop signal comes; false on the signal.
    bool waitReadable(int fd) const {
        pollfd p{fd, POLLIN, 0};
        while (g_secretStop == 0) {
            if (::ppoll(&p, 1, nullptr, &m_waitMask) >= 0)
                return g_secretStop == 0;
            if (errno != EINTR)
                return true;  // let read() report it
        }
        return false;
    }

private:
    sigset_t m_savedMask{};
    sigset_t m_waitMask{};
    struct sigaction m_savedInt {};
    struct sigaction m_savedTerm {};
};

// One line from `fd`, a byte at a time: nothing after the line end is taken, so what follows
// on standard input is still there for the next reader.
std::string readLine(int fd, const SecretSignals& stops) {
    std::string line;
    for (;;) {
        if (!stops.waitReadable(fd))
            break;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

}  // namespace

bool interactiveTerminal() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool stdinIsTerminal() {
    return ::isatty(STDIN_FILENO);
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO);
}

QString readTerminalLine() {
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())).trimmed();
}

SecretLine readSecretLine(const QString& prompt) {
    // What was printed before belongs above the prompt.
    std::fflush(stderr);
    int tty = -1;
    if (::isatty(STDIN_FILENO)) {
        tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        // A terminal that is not this process's controlling one still takes its echo off.
        if (tty < 0)
            tty = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    }
    const SecretSignals stops;
    SecretLine result;
    std::string line;
    if (tty >= 0) {
        termios saved{};
        const bool quiet = ::tcgetattr(tty, &saved) == 0;
        // Echo off before the prompt shows: nothing typed after it can appear.
        if (quiet) {
            termios noEcho = saved;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(tty, TCSAFLUSH, &noEcho);
        }
        writeAll(tty, prompt.toLocal8Bit());
        line = readLine(tty, stops);
        if (quiet)
            ::tcsetattr(tty, TCSAFLUSH, &saved);
        writeAll(tty, "\n");  // the Enter the terminal did not echo
        ::close(tty);
    } else {
        line = readLine(STDIN_FILENO, stops);
    }
    result.stoppedBy = g_secretStop;
    if (result.stoppedBy == 0)
        result.text = QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
    return result;
}

}  // namespace orva
