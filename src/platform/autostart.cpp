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
}  // namespace

QString autostartEntryPath(AutostartScope scope) {
    return autostartDir(scope) + QStringLiteral("/OrvaAdmin.desktop");
}

QString readAutostartCommand(AutostartScope scope) {
    QFile f(autostartEntryPath(scope));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5).trimmed();
    }
    return {};
}

bool writeAutostartEntry(AutostartScope scope, const QString& command) {
    const QString dir = autostartDir(scope);
    if (!QDir().mkpath(dir))
        return false;
    const QByteArray text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Roundtime Administration\n"
        "Exec=" +
        command.toUtf8() +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return writeFileAtomically(autostartEntryPath(scope), text, nullptr, 0644);
}

bool removeAutostartEntry(AutostartScope scope) {
    const QString path = autostartEntryPath(scope);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

}  // namespace orva
