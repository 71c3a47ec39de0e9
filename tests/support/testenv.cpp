/*
 * Gives each test its own directories and points the process environment at them, and offers small
 * whole-file read and write helpers that create parent directories on writing.
 */
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orva::test {

void IsolatedTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    for (const QString& d : {home(), configHome(), configDirs(), runtimeDir()})
        ASSERT_TRUE(QDir().mkpath(d));
    // The XDG rules ask for a runtime directory with mode 0700, which mkpath alone does not
    // ensure.
    QFile::setPermissions(runtimeDir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("ORVAADMIN_HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so a caller cannot tell it from an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace orva::test
