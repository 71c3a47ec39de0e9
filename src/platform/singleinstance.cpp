#include "platform/singleinstance.h"

#include "platform/dirs.h"
#include "platform/filelock.h"
#include "platform/logging.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

#include <unistd.h>

namespace orva {

namespace {

constexpr char kMessage[] = "OrvaAdmin";
constexpr qsizetype kMessageSize = sizeof(kMessage) - 1;

// The holder may have just taken the lock and not be listening yet.
constexpr int kReachHolderMs = 3000;
constexpr int kRetryPauseMs = 50;
// A client that connects and then sends nothing must not hold a socket forever.
constexpr int kClientIdleMs = 5000;

QString withSlash(QString dir) {
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

using LockResult = ExclusiveFileLock::Result;

// The holder's process id, program and host, one a line, for the messages of later starts.
QByteArray holderInfo() {
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' +
           QCoreApplication::applicationName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

QString holderText(const QString& lockPath) {
    const QByteArray firstLine = ExclusiveFileLock::readHolderInfo(lockPath).split('\n').value(0);
    bool ok = false;
    const qint64 pid = firstLine.trimmed().toLongLong(&ok);
    if (ok && pid > 0)
        return QStringLiteral("Another instance (process %1)").arg(pid);
    return QStringLiteral("Another instance");
}

int remainingMs(const QDeadlineTimer& deadline, int atLeast) {
    return qMax(atLeast, static_cast<int>(deadline.remainingTime()));
}

// Delivers the activation message. False when nobody accepted it, so the caller can retry.
bool sendActivation(const QString& socketPath, const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remainingMs(deadline, 100)))
        return false;
    if (socket.write(kMessage, kMessageSize) != kMessageSize)
        return false;
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline, 1000)))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QString settingsDir, QObject* parent)
    : QObject(parent),
      m_settingsDir(withSlash(std::move(settingsDir))),
      m_lock(std::make_unique<ExclusiveFileLock>()) {}

SingleInstance::~SingleInstance() {
    // Stop listening before letting go of the lock, so we never remove the socket of an
    // instance that has taken over in between.
    if (m_server)
        m_server->close();
    m_lock->unlock();
}

QString SingleInstance::lockPathFor(const QString& settingsDir) {
    return withSlash(settingsDir) + QStringLiteral("OrvaAdmin.lock");
}

QString SingleInstance::socketPathFor(const QString& settingsDir) {
    const QString base = privateTempBase();
    if (base.isEmpty())
        return {};
    // Unix socket paths are limited to about 107 bytes, so name it by a short tag.
    return base + QStringLiteral("orvaadmin-") + shortHash(withSlash(settingsDir)) +
           QStringLiteral(".sock");
}

bool SingleInstance::isPrimary() const {
    return m_lock->isLocked();
}

bool SingleInstance::tryLockOnly() {
    m_error.clear();
    if (m_lock->isLocked())
        return true;
    const LockResult result = m_lock->tryLock(lockPathFor(m_settingsDir), holderInfo(), &m_error);
    m_heldByAnother = result == LockResult::Held;
    if (m_heldByAnother) {
        m_error = QStringLiteral("%1 is using the settings in %2")
                      .arg(holderText(lockPathFor(m_settingsDir)), m_settingsDir);
    }
    return result == LockResult::Taken;
}

SingleInstance::Outcome SingleInstance::start() {
    m_error.clear();
    const QString socketPath = socketPathFor(m_settingsDir);

    auto becomePrimary = [this, &socketPath] {
        if (m_server && m_server->isListening())
            return Outcome::Primary;
        // Without a socket the program still works; later starts just cannot reach it.
        if (socketPath.isEmpty()) {
            m_error = QStringLiteral("No private directory for the activation socket");
            qCWarning(lcPlatform) << m_error;
            return Outcome::Primary;
        }
        if (!m_server) {
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        }
        // We hold the lock, so a socket file left at this path belongs to a dead instance.
        QLocalServer::removeServer(socketPath);
        if (!m_server->listen(socketPath)) {
            m_error =
                QStringLiteral("Cannot listen on %1: %2").arg(socketPath, m_server->errorString());
            qCWarning(lcPlatform) << m_error;
        }
        return Outcome::Primary;
    };

    if (m_lock->isLocked())
        return becomePrimary();

    const QDeadlineTimer deadline(kReachHolderMs);
    for (;;) {
        const LockResult result =
            m_lock->tryLock(lockPathFor(m_settingsDir), holderInfo(), &m_error);
        m_heldByAnother = result == LockResult::Held;
        switch (result) {
            case LockResult::Taken:
                return becomePrimary();
            case LockResult::Error:
                return Outcome::Failed;
            case LockResult::Held:
                break;
        }
        if (!socketPath.isEmpty() && sendActivation(socketPath, deadline))
            return Outcome::Signalled;
        if (deadline.hasExpired())
            break;
        // Try the lock again too: the holder may have ended since we looked.
        QThread::msleep(kRetryPauseMs);
    }
    m_error = QStringLiteral("%1 holds %2 but cannot be reached")
                  .arg(holderText(lockPathFor(m_settingsDir)), lockPathFor(m_settingsDir));
    return Outcome::Failed;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        struct State {
            QByteArray received;
            bool done = false;
        };
        auto state = std::make_shared<State>();

        // Judged only once the client has gone, so that a longer text that merely begins
        // with the message does not count.
        auto finish = [this, socket, state] {
            if (state->done)
                return;
            state->done = true;
            if (state->received.size() <= kMessageSize)
                state->received += socket->readAll();
            socket->deleteLater();
            if (QByteArrayView(state->received) == QByteArrayView(kMessage, kMessageSize))
                Q_EMIT activationRequested();
        };
        auto drop = [socket, state, finish] {
            state->received.clear();
            finish();
            socket->abort();
        };
        auto read = [socket, state, drop] {
            if (state->done)
                return;
            state->received += socket->readAll();
            // Anything longer is not ours; don't let a stray client make us buffer at will.
            if (state->received.size() > kMessageSize)
                drop();
        };

        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, finish);
        connect(socket, &QLocalSocket::errorOccurred, this, finish);
        QTimer::singleShot(kClientIdleMs, socket, drop);

        // The client may have written and gone before we got to it.
        if (socket->bytesAvailable() > 0)
            read();
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
    }
}

}  // namespace orva
