#include "datalayer/datalocation.h"

#include "datalayer/connection.h"
#include "datalayer/dberror.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orva::lw;
using namespace orva::test;

TEST(ServerFileTest, WhatAServerFileMayHold) {
    const struct {
        const char* text;
        const char* conninfo;  // empty: refused
        const char* why;       // part of the reason when refused
    } cases[] = {
        {"postgresql: host=db1 dbname=lw user=orva\n", "host=db1 dbname=lw user=orva", ""},
        {"# firm database\n\n  PostgreSQL:  service=firm  \n", "service=firm", ""},
        {"postgresql: firm", "service='firm'", ""},
        {"postgresql: host=db1 options='-c search_path=lw' user=orva",
         "host=db1 options='-c search_path=lw' user=orva", ""},
        {"postgresql: host=db1 password=secret", "", "holds a password"},
        {"postgresql: host=db1 PassWord = 'x y'", "", "holds a password"},
        {"postgresql: host=db1 application_name='a\\' password=x'",
         "host=db1 "
         "application_name='a\\' password=x'",
         ""},  // a quoted value, not a key
        {"postgresql: postgresql://orva:secret@db1/lw", "", "not as a URI"},
        {"postgresql: host=db1; dbname=lw", "", "\";\""},
        {"postgresql: host=db1 dbname", "", "not a key=value pair"},
        {"postgresql: host='db1", "", "closing quote"},
        {"postgresql: two words", "", "neither a service name"},
        {"postgresql: a=1\npostgresql: b=2", "", "More than one"},
        {"sqlite: x.db", "", "Unknown line"},
        {"# nothing here\n", "", "No server database"},
        {"postgresql:   ", "", "No server database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const QString conninfo = parseServerFile(QByteArray(c.text), &error);
        EXPECT_EQ(conninfo, QString::fromUtf8(c.conninfo));
        if (conninfo.isEmpty()) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
        }
    }
}

class DataLocationTest : public IsolatedTest {};

// Only a file that reads as a server file is one; whatever else lies there is opened as the
// embedded database, which then says whether it is one.
TEST_F(DataLocationTest, TheFileDecidesTheBackend) {
    const QString dir = root() + QStringLiteral("data/");
    const QString file = dir + QStringLiteral("LEDGERWELL.add");
    QString error;
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(writeServerFile(dir.chopped(1), QStringLiteral("host=db1 dbname=lw"), &error))
        << error.toStdString();
    DatabaseLocation location = locateDatabase(dir);
    EXPECT_EQ(location.backend, Backend::Postgres);
    EXPECT_EQ(location.conninfo, QStringLiteral("host=db1 dbname=lw"));
    EXPECT_FALSE(writeServerFile(dir, QStringLiteral("host=db2"), &error));  // exists already

    const struct {
        const char* what;
        QByteArray bytes;
    } embedded[] = {
        {"SQLite header", QByteArray("SQLite format 3\0postgresql: host=x", 35)},
        {"binary", QByteArray(4096, 'x')},
        {"empty", QByteArray()},
    };
    for (const auto& c : embedded) {
        writeFile(file, c.bytes);
        EXPECT_EQ(locateDatabase(dir).backend, Backend::Sqlite) << c.what;
    }

    // A server file that cannot be used is reported as such, not as a damaged database.
    writeFile(file, "postgresql: host=db1 password=secret\n");
    TmdnConnection connection;
    connection.setConnectPath(dir);
    connection.setUsername(QStringLiteral("adssys"));
    try {
        connection.connect();
        FAIL() << "connected";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.errorNumber(), err::kGeneral);
        EXPECT_TRUE(e.message().contains(QStringLiteral("~/.pgpass"))) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(file), QByteArray("postgresql: host=db1 password=secret\n"));
    EXPECT_FALSE(writeServerFile(root() + QStringLiteral("other"),
                                 QStringLiteral("host=db1 password=x"), &error));
}

// A server that cannot be reached, or a database without a dictionary, fails like a
// missing or foreign LEDGERWELL.add.
TEST_F(DataLocationTest, UnusableServerDatabasesCarryTheFamilyNumbers) {
    ORVA_REQUIRE_PG_CLUSTER();
    const struct {
        const char* what;
        QString conninfo;
        int number;
    } cases[] = {
        {"no server",
         QStringLiteral("host=%1 port=1 dbname=none").arg(root() + QStringLiteral("nosocket")),
         err::kNoDictionary},
        {"no dictionary", PgCluster::instance()->createDatabase(), err::kCorruptDictionary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = root() + QString::fromLatin1(c.what);
        ASSERT_TRUE(QDir().mkpath(dir));
        QString error;
        ASSERT_TRUE(writeServerFile(dir, c.conninfo, &error)) << error.toStdString();
        TmdnConnection connection;
        connection.setConnectPath(dir);
        connection.setUsername(QStringLiteral("adssys"));
        try {
            connection.connect();
            ADD_FAILURE() << "connected";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.errorNumber(), c.number) << e.message().toStdString();
        }
        EXPECT_FALSE(connection.isConnected());
    }
}
