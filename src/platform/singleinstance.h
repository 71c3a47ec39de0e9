#pragma once
// One running instance per user and settings directory. The first instance holds a lock
// on a file in the settings directory and listens on a local socket private to the user; a
// second start finds the lock held, sends the message "OrvaAdmin" over the socket and
// ends without reading any settings. The first instance's front end reacts to
// activationRequested() (the desktop program brings its login window to the front).
//
// The lock is the kernel's (flock), so it ends with its holder however that ends: a lock
// file left behind, empty or not, never keeps a later start out.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace orva {

class ExclusiveFileLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Primary,    // we hold the lock; activationRequested() fires when another start signals
        Signalled,  // another instance holds it and has been told; end this process
        Failed      // the lock could not be taken nor the holder reached (see errorString())
    };

    // `settingsDir` is the directory whose lock is taken (normally settingsDirectory()).
    explicit SingleInstance(QString settingsDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or signals the instance that holds it.
    Outcome start();

    // Takes the lock without listening and without signalling anyone: for commands that
    // change the settings and must not run beside the desktop program or the service.
    bool tryLockOnly();

    bool isPrimary() const;
    QString errorString() const { return m_error; }
    // After a refusal: true when another instance holds the lock, false when the lock file
    // itself could not be used (errorString() says why).
    bool heldByAnother() const { return m_heldByAnother; }

    // The socket path used for a settings directory (exposed for tests).
    static QString socketPathFor(const QString& settingsDir);
    static QString lockPathFor(const QString& settingsDir);

Q_SIGNALS:
    void activationRequested();

private:
    void onNewConnection();

    QString m_settingsDir;
    QString m_error;
    bool m_heldByAnother = false;
    std::unique_ptr<ExclusiveFileLock> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace orva
