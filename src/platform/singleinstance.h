#pragma once
// One running instance per user and settings directory. The first instance holds a lock
// file in the settings directory and listens on a local socket private to the user; a
// second start finds the lock held, sends the message "OrvaAdmin" over the socket and
// ends without reading any settings. The first instance's front end reacts to
// activationRequested() (the desktop program brings its login window to the front).

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace orva {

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

    // The socket path used for a settings directory (exposed for tests).
    static QString socketPathFor(const QString& settingsDir);
    static QString lockPathFor(const QString& settingsDir);

Q_SIGNALS:
    void activationRequested();

private:
    void onNewConnection();

    QString m_settingsDir;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace orva
