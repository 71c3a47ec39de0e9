#pragma once
// Every test process runs with its own settings, config, autostart and runtime
// directories, so no test reads or changes the developer's real files.

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>

// Readable values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toPercentEncoding(" =[]{}/-_.:;,&'@").toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace orva::test {

// The process-wide sandbox that testmain.cpp sets up before any test runs.
QString sandboxRoot();

// A fixture that gives each test fresh directories: ORVAADMIN_HOME, XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS and XDG_RUNTIME_DIR all point below one temporary directory.
class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString root() const { return m_dir.path() + QStringLiteral("/"); }
    QString home() const { return root() + QStringLiteral("home/"); }
    QString configHome() const { return root() + QStringLiteral("config/"); }
    QString configDirs() const { return root() + QStringLiteral("xdg/"); }
    QString runtimeDir() const { return root() + QStringLiteral("run/"); }

private:
    QTemporaryDir m_dir;
};

// Writes bytes to a file, creating parent directories.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace orva::test
