#pragma once
// A throwaway PostgreSQL server for the tests that run against the server backend: one
// cluster per test process, started at first use in a temporary directory, listening only
// on a socket in a private directory, and stopped when the tests end (or, should the test
// process die, by the kernel's parent-death signal). When the tests run as root the server
// runs as "nobody", since PostgreSQL refuses to run as root.

#include <QString>

#include <gtest/gtest.h>

namespace orva::test {

class PgCluster {
public:
    // The process's cluster; null when it cannot be had, with the reason in
    // unavailableReason(). Only missing server programs are a reason to skip: a cluster
    // that fails to start is a test failure.
    static PgCluster* instance();
    static QString unavailableReason();
    static bool serverProgramsInstalled();
    // Stops the cluster of this process, if one was started.
    static void shutdown();

    // A new, empty database; its libpq connection string (no password: the cluster trusts
    // its socket).
    QString createDatabase();
    // A new database owned by a new role that must log in with `password` (the cluster asks
    // the members of the role "lwpassword" for theirs, scram-sha-256, where it trusts all
    // others); its libpq connection string, without the password.
    QString createPasswordDatabase(const QString& password);

private:
    PgCluster() = default;
    bool start(QString* error);
    void stop();
    QString adminConnection();

    QString m_binDir;
    QString m_baseDir;
    QString m_socketDir;
    qint64 m_pid = 0;
    int m_databases = 0;
};

// Stops the cluster when the test program's tests are done.
class PgClusterEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PgCluster::shutdown(); }
};

}  // namespace orva::test

// Skips the current test unless a cluster can be had; fails it when one should start but
// does not.
#define ORVA_REQUIRE_PG_CLUSTER()                                                       \
    do {                                                                                \
        if (!::orva::test::PgCluster::serverProgramsInstalled())                        \
            GTEST_SKIP() << ::orva::test::PgCluster::unavailableReason().toStdString(); \
        ASSERT_NE(::orva::test::PgCluster::instance(), nullptr)                         \
            << ::orva::test::PgCluster::unavailableReason().toStdString();              \
    } while (0)
