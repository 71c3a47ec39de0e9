/*
 * Works out where the program's autostart entry lives for a scope, and reads, writes or deletes
 * the file there. Reader, writer and remover all take the path from the same two functions, so
 * they agree as long as the environment stays the same between calls. Nothing is cached: each call
 * looks at the environment and the disk again. Writing replaces the whole file instead of editing
 * it, so keys added by others are lost.
 */
#include "platform/autostart.h"

#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orva {

namespace {
QString envText(const char* name) {
    return QFile::decodeName(qgetenv(name));
}
QString cleanDir(const QString& dir) {
    return QDir::cleanPath(dir);
}

QString autostartDir(AutostartScope scope) {
    if (scope == AutostartScope::Machine) {
        // Only the first directory of the list counts: "/a/xdg:/b/xdg" gives "/a/xdg/autostart".
        // An unset variable gives an empty first part and so the default.
        QString first = envText("XDG_CONFIG_DIRS").section(u':', 0, 0);
        if (first.isEmpty())
            first = QStringLiteral("/etc/xdg");
        return cleanDir(first) + QStringLiteral("/autostart");
    }
    QString home = envText("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    return cleanDir(home) + QStringLiteral("/autostart");
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
}  // namespace

QString autostartEntryPath(AutostartScope scope) {
    return autostartDir(scope) + QStringLiteral("/OrvaAdmin.desktop");
}

AutostartEntry readAutostartEntry(AutostartScope scope) {
    AutostartEntry entry;
    QFile f(autostartEntryPath(scope));
    if (!f.open(QIODevice::ReadOnly))
        return entry;
    // Set as soon as the file opens, so an entry without Exec= has exists true and an empty
    // command.
    entry.exists = true;
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header ends the entry, so an Exec= under a "[Desktop Action ...]"
            // group is not taken for the command.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A repeated Exec= overwrites the earlier one, while hidden is only ever set: a later
        // Hidden=false does not clear it.
        if (key == QStringLiteral("Exec"))
            entry.command = value;
        else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            entry.hidden = true;
        else if (key == QStringLiteral("X-GNOME-Autostart-enabled") &&
                 value == QStringLiteral("false"))
            entry.hidden = true;
    }
    return entry;
}

QString readAutostartCommand(AutostartScope scope) {
    return readAutostartEntry(scope).command;
}

bool writeAutostartEntry(AutostartScope scope, const QString& command, QString* error,
                         bool hidden) {
    const QString dir = autostartDir(scope);
    if (!QDir().mkpath(dir)) {
        setError(error, QStringLiteral("The autostart folder %1 cannot be created.")
                            .arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    // A hidden entry still carries its Exec= line, so reading it back gives the command together
    // with hidden.
    const QByteArray text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Roundtime Administration\n"
        "Exec=" +
        command.toUtf8() +
        "\n"
        "Terminal=false\n" +
        (hidden ? QByteArray("Hidden=true\n") : QByteArray("X-GNOME-Autostart-enabled=true\n"));
    return writeFileAtomically(autostartEntryPath(scope), text, error, 0644);
}

bool removeAutostartEntry(AutostartScope scope, QString* error) {
    const QString path = autostartEntryPath(scope);
    // exists() follows links and is false for a dangling one; without the second test such a link
    // would stay and be reported as gone.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QFile f(path);
    if (f.remove())
        return true;
    setError(error, QStringLiteral("The autostart entry %1 cannot be deleted: %2")
                        .arg(QDir::toNativeSeparators(path), f.errorString()));
    return false;
}

}  // namespace orva
