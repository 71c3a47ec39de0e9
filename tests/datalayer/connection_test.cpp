/*
 * Checks how a connection to a data dictionary is opened and what it then offers: logins, the
 * error numbers of failed connects, table definitions, custom property entries, the summary from
 * ReadDictionaryInfo and exclusive use. The tests read the dictionary the fixture provides in
 * dataDir() and put broken or differing ones in folders of their own under root(), so the shared
 * one is not damaged. Tests that build or alter a LEDGERWELL.add as an SQLite file run once; those
 * for behaviour common to the backends are repeated on each.
 */
#include "datalayer/connection.h"

#include "datalayer/dberror.h"
#include "datalayer/dictinfo.h"
#include "datalayer/table.h"
#include "lwfixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace orva::lw;
using namespace orva::test;

namespace {
// Reduces a connect to one number for the case tables: 0 when it succeeds, otherwise the number of
// the DatabaseError. A failed connect must also leave the object unconnected. An exception of
// another type is not caught here and fails the calling test.
int connectError(const QString& dir, const QString& user, const QString& password) {
    TmdnConnection c;
    c.setConnectPath(dir);
    c.setUsername(user);
    c.setPassword(password);
    try {
        c.connect();
    } catch (const DatabaseError& e) {
        EXPECT_FALSE(c.isConnected());
        return e.errorNumber();
    }
    return 0;
}
}  // namespace

class ConnectionTest : public LwTest {};
class BackendConnectionTest : public LwBackendTest {};
ORVA_ON_EVERY_BACKEND(BackendConnectionTest);

TEST_P(BackendConnectionTest, LoginsAreCheckedAgainstTheDictionaryUsers) {
    const struct {
        const char* what;
        QString user, password;
        int expected;
    } cases[] = {
        {"wrong password", QStringLiteral("LedgerwellUtils"), QStringLiteral("zz"),
         err::kInvalidLogin},
        {"unknown user", QStringLiteral("mallory"), QStringLiteral("zq"), err::kInvalidLogin},
        {"system account", QStringLiteral("adssys"), QStringLiteral("ignored"), 0},
        {"dictionary user", QStringLiteral("LedgerwellUtils"), QStringLiteral("zq"), 0},
    };
    // A wrong password and an unknown user expect the same number, so the caller can't tell from
    // it which of the two was wrong.
    for (const auto& c : cases)
        EXPECT_EQ(connectError(dataDir(), c.user, c.password), c.expected) << c.what;
}

TEST_F(ConnectionTest, ConnectFailuresCarryTheFamilyNumbers) {
    const QString notDb = root() + QStringLiteral("notdb/");
    // The file exists but has no SQLite header, so the connect has to fail on its content and not
    // on its absence.
    writeFile(notDb + QStringLiteral("LEDGERWELL.add"), QByteArray(4096, 'x'));
    const QString plainSqlite = root() + QStringLiteral("plain/");
    QDir().mkpath(plainSqlite);
    {
        // The handle lives in its own block because Qt wants no QSqlDatabase copy left when
        // removeDatabase is called for that name.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(plainSqlite + QStringLiteral("LEDGERWELL.add"));
        ASSERT_TRUE(db.open());
        // Makes this a valid SQLite file that merely lacks the dictionary tables, so it fails
        // later than the file of x bytes but with the same number.
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    // Taken before the connects, to show afterwards that a failed one neither rewrites nor
    // replaces the file.
    const QByteArray notDbBytes = readFile(notDb + QStringLiteral("LEDGERWELL.add"));

    const struct {
        const char* what;
        QString dir, user, password;
        int expected;
    } cases[] = {
        {"no dictionary", root() + QStringLiteral("empty/"), QStringLiteral("LedgerwellUtils"),
         QStringLiteral("zq"), err::kNoDictionary},
        {"not a database", notDb, QStringLiteral("LedgerwellUtils"), QStringLiteral("zq"),
         err::kCorruptDictionary},
        {"database without dictionary", plainSqlite, QStringLiteral("LedgerwellUtils"),
         QStringLiteral("zq"), err::kCorruptDictionary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectError(c.dir, c.user, c.password), c.expected) << c.what;
    EXPECT_EQ(readFile(notDb + QStringLiteral("LEDGERWELL.add")), notDbBytes);  // left alone
}

TEST_P(BackendConnectionTest, TableNamesAndDictionaryEntries) {
    auto c = connect();
    // Names are listed in upper case and in alphabetical order, while the lookup below also finds
    // a table by its lower-case name.
    EXPECT_EQ(c->tableNames(), (QStringList{QStringLiteral("GROUP"), QStringLiteral("ITEMS"),
                                            QStringLiteral("LOOSE"), QStringLiteral("REFNUM"),
                                            QStringLiteral("TIME")}));
    ASSERT_NE(c->tableDef(QStringLiteral("items")), nullptr);
    EXPECT_EQ(c->tableDef(QStringLiteral("items"))->columns.size(), 8);
    EXPECT_EQ(c->tableDef(QStringLiteral("nothing")), nullptr);

    TmdnDictionary d;
    d.setConnectPath(dataDir());
    d.connect();
    // Entries count from 1. A number outside the list, such as 0 or 7, gives an empty string and
    // no error.
    EXPECT_EQ(d.CustomPropertyEntry(1), QStringLiteral("281"));
    EXPECT_EQ(d.CustomPropertyEntry(2), QStringLiteral("F"));
    EXPECT_EQ(d.CustomPropertyEntry(0), QString());
    EXPECT_EQ(d.CustomPropertyEntry(7), QString());
}

// An entry is the text after its marker up to the next marker or the end, with outer blanks
// removed: in "*v* 281 *e*F" the marker *v* gives "281". A marker that does not occur gives an
// empty string.
TEST(CustomPropertyTest, Entries) {
    const struct {
        const char* property;
        const char* marker;
        const char* entry;
    } cases[] = {
        {"*v*281*e*T", "*v*", "281"},   {"*v*281*e*T", "*e*", "T"}, {"*e*T", "*v*", ""},
        {"*v* 281 *e*F", "*v*", "281"}, {"*p*abc", "*p*", "abc"},   {"", "*t*", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(customPropertyEntry(QLatin1String(c.property), QLatin1String(c.marker)),
                  QLatin1String(c.entry))
            << c.property << " " << c.marker;
}

TEST_P(BackendConnectionTest, ReadDictionaryInfo) {
    // Takes the path of the dictionary file itself, whereas setConnectPath is given the folder.
    DictionaryInfo info =
        ReadDictionaryInfo(dataDir() + QStringLiteral("LEDGERWELL.add"), QStringLiteral("Pxw_Kon"));
    EXPECT_TRUE(info.success);
    EXPECT_EQ(info.dataVersion, 281);
    EXPECT_FALSE(info.encrypted);

    // A dictionary of another data version, marked encrypted.
    const QString other = root() + QStringLiteral("v280/");
    QDir().mkpath(other);
    QString error;
    // Another entry stands before the version and blanks surround the number, so 280 is found only
    // by looking for the marker and trimming. Neither the other version nor the encryption mark
    // makes the read fail; both are just reported.
    ASSERT_TRUE(createDictionaryOn(backend(), other, componentTables(),
                                   QStringLiteral("*p*x*v* 280 *e*T"), &error))
        << error.toStdString();
    info = ReadDictionaryInfo(other + QStringLiteral("LEDGERWELL.add"), QStringLiteral("Pxw_Kon"));
    EXPECT_TRUE(info.success);
    EXPECT_EQ(info.dataVersion, 280);
    EXPECT_TRUE(info.encrypted);

    // A missing dictionary has a message of its own; the wrong password below gets the general
    // one, of which only the fixed beginning is compared.
    info = ReadDictionaryInfo(root() + QStringLiteral("none/LEDGERWELL.add"),
                              QStringLiteral("Pxw_Kon"));
    EXPECT_FALSE(info.success);
    EXPECT_EQ(info.errorMessage,
              QStringLiteral("This folder does not contain Meridane Ledgerwell data."));

    info =
        ReadDictionaryInfo(dataDir() + QStringLiteral("LEDGERWELL.add"), QStringLiteral("wrong"));
    EXPECT_FALSE(info.success);
    EXPECT_TRUE(info.errorMessage.startsWith(
        QStringLiteral("An unexpected error occurred while connecting to ")));
}

TEST_F(ConnectionTest, FilterAdsError) {
    const QString add = dataDir() + QStringLiteral("LEDGERWELL.add");
    // The result is true for kNoCurrentRecord, even with no path given. The other errors tried
    // here return false, whether their message is changed or not.
    DatabaseError harmless(err::kNoCurrentRecord, QStringLiteral("x"));
    EXPECT_TRUE(FilterAdsError(harmless, QString()));
    DatabaseError other(err::kRecordLocked, QStringLiteral("locked"));
    EXPECT_FALSE(FilterAdsError(other, add));
    EXPECT_EQ(other.message(), QStringLiteral("locked"));
    std::runtime_error notDb("plain");
    EXPECT_FALSE(FilterAdsError(notDb, add));

    // Compared character for character, including the line breaks written as \n\r.
    const QString prefix = QStringLiteral(
        "The database you are logging into has a corrupt or missing definition file. You will "
        "have to restore from backup.\n\r\n\rFile : ");
    // The message is replaced inside the exception passed in, so a caller that goes on to show or
    // rethrow it has the new text.
    DatabaseError corrupt(err::kCorruptDictionary, QStringLiteral("x"));
    EXPECT_FALSE(FilterAdsError(corrupt, add));
    EXPECT_EQ(corrupt.message(), prefix + add);
    // For this number the message names the .am file next to the dictionary, although the path
    // passed in ends in .add.
    DatabaseError damaged(err::kDictionaryDamaged, QStringLiteral("x"));
    EXPECT_FALSE(FilterAdsError(damaged, add));
    EXPECT_EQ(damaged.message(), prefix + dataDir() + QStringLiteral("LEDGERWELL.am"));

    QString shown;
    DatabaseError collation(err::kCollationMismatch, QStringLiteral("x"));
    // The callback receives the collation text, and the result is still false.
    EXPECT_FALSE(FilterAdsError(collation, add, [&](const QString& m) { shown = m; }));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A collation mismatch was detected")));
}

TEST_P(BackendConnectionTest, ExclusiveUseAndAddingAnIndex) {
    auto first = connect();
    auto second = connect();
    TmdnTable t(first.get());
    t.setTableName(QStringLiteral("TIME"));
    t.setExclusive(true);
    try {
        t.open();
        FAIL() << "opened exclusively while another connection was open";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.errorNumber(), err::kExclusiveUnavailable);
    }
    // The second connection alone stood in the way: once it is gone, the same table object opens
    // without being set up again.
    second->disconnect();
    t.open();
    // Opening one table exclusively makes the whole connection exclusive.
    EXPECT_TRUE(first->isExclusive());
    t.close();
    first->addIndex(QStringLiteral("TIME"), QStringLiteral("ByExtReference"),
                    QStringLiteral("ExtReference"));
    // Exclusive use is given up before reopening, since a third connection is made below while
    // this table is still open.
    t.setExclusive(false);
    t.setIndexName(QStringLiteral("ByExtReference"));
    t.open();
    EXPECT_EQ(t.indexFieldNames(), QStringLiteral("ExtReference"));
    auto third = connect();  // the new index is in the dictionary for everyone
    ASSERT_NE(third->tableDef(QStringLiteral("TIME"))->index(QStringLiteral("BYEXTREFERENCE")),
              nullptr);
}

// A dictionary that is not one, or is damaged, asks for the backup instead of showing the
// backend's text.
TEST_F(ConnectionTest, DamagedDictionaryAsksForTheBackup) {
    const QString notDb = root() + QStringLiteral("notdb/");
    writeFile(notDb + QStringLiteral("LEDGERWELL.add"), QByteArray(4096, 'x'));
    const QString damaged = root() + QStringLiteral("damaged/");
    QDir().mkpath(damaged);
    ASSERT_TRUE(QFile::copy(dataDir() + QStringLiteral("LEDGERWELL.add"),
                            damaged + QStringLiteral("LEDGERWELL.add")));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(damaged + QStringLiteral("LEDGERWELL.add"));
        ASSERT_TRUE(db.open());
        // The copy stays a readable SQLite database; only this row, with a column type that does
        // not exist, makes the dictionary unusable. That is why it expects a different number from
        // the file of x bytes.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
            "INSERT INTO dd_columns VALUES ('TIME', 99, 'Odd', 'no such type', 0)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));

    // The test does not call FilterAdsError: the exception that comes out of connecting must
    // already carry this text.
    const QString restore = QStringLiteral(
        "The database you are logging into has a corrupt or missing definition file. You will "
        "have to restore from backup.\n\r\n\rFile : ");
    const struct {
        const char* what;
        QString dir;
        int number;
        QString file;  // named in the message
    } cases[] = {
        {"not a database", notDb, err::kCorruptDictionary,
         notDb + QStringLiteral("LEDGERWELL.add")},
        {"damaged dictionary", damaged, err::kDictionaryDamaged,
         damaged + QStringLiteral("LEDGERWELL.am")},
    };
    for (const auto& c : cases) {
        TmdnConnection connection;
        try {
            connectAsDictionaryUser(connection, c.dir);
            // Unlike FAIL, this does not leave the test, so the remaining case is still tried.
            ADD_FAILURE() << c.what << ": connected";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.errorNumber(), c.number) << c.what;
            EXPECT_EQ(e.message(), restore + c.file) << c.what;
        }
    }
}
