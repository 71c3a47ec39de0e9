// Moving a firm's database between its file and a PostgreSQL server: everything arrives
// exactly, LEDGERWELL.add is switched only after the copy, the old one is kept, and every
// refusal or failure leaves the firm where it was.

#include "clirun.h"

#include "datalayer/connection.h"
#include "datalayer/databasemove.h"
#include "datalayer/dberror.h"
#include "datalayer/query.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

// Every table of a database, each row as one line of its values in their stored types
// (the row identifier first), rows in row-identifier order; the dictionary's own tables
// sorted, as they have no row identifiers on a server.
using Snapshot = QMap<QString, QStringList>;

QString render(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return QStringLiteral("i:") + QString::number(v.toLongLong());
        case QMetaType::Double:
            return QStringLiteral("r:") + QString::number(v.toDouble(), 'g', 17);
        case QMetaType::QByteArray:
            return QStringLiteral("b:") + QString::fromLatin1(v.toByteArray().toHex());
        case QMetaType::QString:
            return QStringLiteral("t:") + v.toString();
        default:
            return QStringLiteral("?%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString());
    }
}

class Db {
public:
    // A SQLite file, or a server database by its connection string.
    explicit Db(const QString& fileOrConninfo)
        : m_name(QStringLiteral("movetest-") + QUuid::createUuid().toString(QUuid::Id128)),
          m_server(fileOrConninfo.contains(u'=')) {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            m_server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (m_server)
            db.setConnectOptions(fileOrConninfo);
        else
            db.setDatabaseName(fileOrConninfo);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~Db() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    void exec(const QString& sql, const QVariantList& params = {}) {
        QSqlQuery q(db());
        // A server prepares no definitions (CREATE, DROP): those run as they are.
        if (params.isEmpty()) {
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << sql.toStdString();
            return;
        }
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << sql.toStdString();
        for (const QVariant& p : params) q.addBindValue(p);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << sql.toStdString();
    }
    QVariant scalar(const QString& sql) {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    QStringList tablesInSchema() {
        QStringList names;
        QSqlQuery q(db());
        q.exec(m_server ? QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                         "current_schema() ORDER BY 1")
                        : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "ORDER BY 1"));
        while (q.next()) names << q.value(0).toString();
        return names;
    }
    Snapshot snapshot() {
        Snapshot s;
        QSqlQuery q(db());
        for (const char* dd :
             {"dd_tables", "dd_columns", "dd_indexes", "dd_properties", "dd_users"}) {
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(dd))))
                << q.lastError().text().toStdString();
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i) values << render(q.value(i));
                rows << values.join(u'|');
            }
            rows.sort();
            s.insert(QLatin1String(dd), rows);
        }
        QStringList tables;
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT name FROM dd_tables")));
        while (q.next()) tables << q.value(0).toString();
        for (const QString& t : tables) {
            QStringList columns;
            QSqlQuery c(db());
            c.prepare(
                QStringLiteral("SELECT name FROM dd_columns WHERE table_name = ? ORDER BY "
                               "position"));
            c.addBindValue(t);
            EXPECT_TRUE(c.exec());
            while (c.next()) columns << u'"' + c.value(0).toString().toLower() + u'"';
            const QString rowId = m_server ? QStringLiteral("lw_rowid") : QStringLiteral("rowid");
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT %1, %2 FROM \"%3\" ORDER BY %1")
                                   .arg(rowId, columns.join(QStringLiteral(", ")), t.toLower())))
                << t.toStdString() << q.lastError().text().toStdString();
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i <= columns.size(); ++i) values << render(q.value(i));
                rows << values.join(u'|');
            }
            s.insert(t.toUpper(), rows);
        }
        return s;
    }

private:
    QString m_name;
    bool m_server;
};

void expectSame(const Snapshot& actual, const Snapshot& expected) {
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QStringList got = actual.value(it.key());
        EXPECT_EQ(got.size(), it.value().size()) << it.key().toStdString();
        for (qsizetype i = 0; i < std::min(got.size(), it.value().size()); ++i)
            if (got[i] != it.value()[i]) {
                ADD_FAILURE() << it.key().toStdString() << " row " << i << "\n  got      "
                              << got[i].toStdString() << "\n  expected "
                              << it.value()[i].toStdString();
                break;
            }
    }
}

QByteArray allBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
    return b;
}

class MoveCommandTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ORVA_REQUIRE_PG_CLUSTER();
        m_server = PgCluster::instance()->createDatabase();
        ASSERT_FALSE(m_server.isEmpty());
    }
    void makeSample(const QStringList& extra = {}) {
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                QStringList{dataDir(), QStringLiteral("--size"), QStringLiteral("tiny")} + extra);
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QString dataDir() const { return root() + QStringLiteral("firm/"); }
    QString live() const { return dataDir() + QStringLiteral("LEDGERWELL.add"); }
    bool liveIsFile() const { return readFile(live()).startsWith("SQLite format 3"); }
    // The data directory's files, the lock file and the journal's left aside.
    QStringList files() const {
        QStringList names = QDir(dataDir()).entryList(QDir::Files, QDir::Name);
        names.removeIf([](const QString& n) {
            return n.endsWith(QStringLiteral(".lck")) || n.endsWith(QStringLiteral("-wal")) ||
                   n.endsWith(QStringLiteral("-shm"));
        });
        return names;
    }
    QStringList backups() const {
        return QDir(dataDir()).entryList({QStringLiteral("LEDGERWELL-before-move-*.add")},
                                         QDir::Files);
    }
    CliResult move(const QStringList& how) {
        return runCliCaptured(
            QStringList{QStringLiteral("database"), QStringLiteral("move"), dataDir()} + how);
    }
    CliResult toServer(const QString& conninfo) {
        return move({QStringLiteral("--to-server"), conninfo});
    }
    // The program's own way in: the dictionary user's login, then the firm record.
    void expectProgramReadsFirm(const QString& firmName) {
        {
            lw::TmdnConnection c;
            c.setConnectPath(dataDir());
            c.setUsername(QStringLiteral("LedgerwellUtils"));
            c.setPassword(QStringLiteral("zq"));
            ASSERT_NO_THROW(c.connect());
            EXPECT_EQ(
                lw::TmdnQuery::scalar(&c, QStringLiteral("SELECT FirmName FROM FIRM")).toString(),
                firmName);
        }
        {
            lw::TmdnConnection wrong;
            wrong.setConnectPath(dataDir());
            wrong.setUsername(QStringLiteral("LedgerwellUtils"));
            wrong.setPassword(QStringLiteral("not the password"));
            try {
                wrong.connect();
                ADD_FAILURE() << "a wrong password was taken";
            } catch (const lw::DatabaseError& e) {
                EXPECT_EQ(e.errorNumber(), lw::err::kInvalidLogin);
            }
        }
        // The whole program: its one-time index on first open, then every table read.
        const CliResult r = runCliCaptured({QStringLiteral("export"), dataDir(),
                                            QStringLiteral("--out"), root() + QStringLiteral("x")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("staff.xml"))) << r.out.toStdString();
    }

    QString m_server;
};

}  // namespace

// File to server and back: every value of every table (the dictionary's users and their
// hashes included) arrives as stored, row identifiers too, and the program works on each.
TEST_F(MoveCommandTest, MovesToTheServerAndBackKeepingEveryValue) {
    makeSample();
    QString firmName;
    {
        Db file(live());
        // Values that travel badly: every byte value, NULLs, money's four decimals, a
        // fraction no binary double holds exactly, quotes and backslashes, a timestamp with
        // milliseconds, a row identifier far above the others.
        file.exec(QStringLiteral("UPDATE FIRM SET ClientCusDefs = ?, StaffCusDefs = NULL, "
                                 "FinanceChargeRate = 0.1, FinChgMinCharge = 1234.5678"),
                  {allBytes()});
        file.exec(QStringLiteral(
                      "INSERT INTO TIME (rowid, ReferenceNumber, Hours, AdjAmount, StdRate, "
                      "Notes, Description, TranDate, StartTime, ClientID) VALUES (100000, 99999, "
                      "-125, -0.0001, 98765.4321, ?, NULL, '2026-02-28', '2026-02-28 "
                      "08:15:00.250', 'ACME')"),
                  {QStringLiteral("it's a \"test\" \\ back\\slash, ünïcödé, 'quoted'\nline two")});
        firmName = file.scalar(QStringLiteral("SELECT FirmName FROM FIRM")).toString();
    }
    const Snapshot before = Db(live()).snapshot();
    ASSERT_GT(before.value(QStringLiteral("TIME")).size(), 1);
    QStringList tableNames{QStringLiteral("dd_tables"), QStringLiteral("dd_users")};
    {
        Db file(live());
        QSqlQuery q(file.db());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT name FROM dd_tables")));
        while (q.next()) tableNames << q.value(0).toString();
    }
    ASSERT_GT(tableNames.size(), 10);

    CliResult r = toServer(m_server);
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    for (const QString& table : tableNames)
        EXPECT_TRUE(r.out.contains(QStringLiteral("  ") + table + u' '))
            << table.toStdString() << " not reported\n"
            << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("every table's row count matches")));
    EXPECT_FALSE(liveIsFile());
    EXPECT_TRUE(readFile(live()).contains("postgresql: " + m_server.toUtf8()));
    ASSERT_EQ(backups().size(), 1) << files().join(u' ').toStdString();
    const QString fileBackup = dataDir() + backups().first();
    EXPECT_TRUE(fileBackup.contains(QStringLiteral("before-move-to-server")));
    EXPECT_TRUE(r.out.contains(fileBackup)) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".moving")));
    expectSame(Db(fileBackup).snapshot(), before);  // whole without its journal
    expectSame(Db(m_server).snapshot(), before);
    expectProgramReadsFirm(firmName);

    // New rows on the server are numbered on from the highest identifier that came over.
    Snapshot onServer;
    {
        Db server(m_server);
        QSqlQuery q(server.db());
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO \"time\" (\"referencenumber\") VALUES (100001) RETURNING lw_rowid")));
        ASSERT_TRUE(q.next());
        EXPECT_GT(q.value(0).toLongLong(), 100000);
        onServer = server.snapshot();
    }

    r = move({QStringLiteral("--to-file")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(liveIsFile());
    ASSERT_EQ(backups().size(), 2);
    const QString serverBackup =
        dataDir() + backups().filter(QStringLiteral("before-move-to-file")).value(0);
    EXPECT_TRUE(readFile(serverBackup).contains("postgresql: " + m_server.toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".moving")));
    const Snapshot after = Db(live()).snapshot();
    expectSame(after, onServer);
    // Back in a file, every value has its old storage class again (the snapshot shows it).
    // Rows were added meanwhile: the new one above, the log lines and the index that the
    // program's first open writes.
    for (auto it = before.begin(); it != before.end(); ++it)
        for (const QString& row : it.value())
            EXPECT_TRUE(after.value(it.key()).contains(row))
                << it.key().toStdString() << " lost " << row.toStdString();
    EXPECT_EQ(Db(live()).scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
              QStringLiteral("wal"));
    expectProgramReadsFirm(firmName);
    // The server database is left alone: it is dropped only when someone decides to.
    EXPECT_FALSE(Db(m_server).tablesInSchema().isEmpty());
}

namespace {
enum class Refusal { OpenElsewhere, MarkedInUse, TargetNotEmpty, PasswordInConnection };
struct RefusalCase {
    Refusal refusal;
    int code;
    const char* message;
};
class MoveRefusalTest : public MoveCommandTest,
                        public ::testing::WithParamInterface<RefusalCase> {};
}  // namespace

// A refused move changes nothing: not the firm, not its directory, not the server.
TEST_P(MoveRefusalTest, LeavesTheFirmAndTheServerAsTheyWere) {
    const RefusalCase c = GetParam();
    makeSample();
    QString conninfo = m_server;
    std::unique_ptr<lw::TmdnConnection> holder;
    switch (c.refusal) {
        case Refusal::OpenElsewhere:
            holder = std::make_unique<lw::TmdnConnection>();
            holder->setConnectPath(dataDir());
            holder->setUsername(QStringLiteral("LedgerwellUtils"));
            holder->setPassword(QStringLiteral("zq"));
            holder->connect();
            break;
        case Refusal::MarkedInUse: {
            Db file(live());
            file.exec(
                QStringLiteral("UPDATE STAFF SET LoggedIn = LoggedIn | 4 WHERE EmpID = "
                               "(SELECT SystemAdministrator FROM FIRM)"));
            break;
        }
        case Refusal::TargetNotEmpty:
            Db(m_server).exec(QStringLiteral("CREATE TABLE payroll (id INTEGER)"));
            break;
        case Refusal::PasswordInConnection:
            conninfo += QStringLiteral(" password=Secret1");
            break;
    }
    const QStringList filesBefore = files();
    const Snapshot before = Db(live()).snapshot();
    const QStringList serverBefore = Db(m_server).tablesInSchema();

    const CliResult r = toServer(conninfo);
    EXPECT_EQ(r.code, c.code) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Secret1"))) << "a password was repeated";
    holder.reset();
    EXPECT_TRUE(liveIsFile());
    EXPECT_EQ(files(), filesBefore);
    expectSame(Db(live()).snapshot(), before);
    EXPECT_EQ(Db(m_server).tablesInSchema(), serverBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MoveRefusalTest,
    ::testing::Values(RefusalCase{Refusal::OpenElsewhere, cli::kBusy, "open in another program"},
                      RefusalCase{Refusal::MarkedInUse, cli::kBusy, "The firm is marked in use"},
                      RefusalCase{Refusal::TargetNotEmpty, cli::kUsage,
                                  "is not empty: it holds 1 table (payroll)"},
                      RefusalCase{Refusal::PasswordInConnection, cli::kUsage, "holds a password"}),
    [](const ::testing::TestParamInfo<RefusalCase>& testInfo) {
        switch (testInfo.param.refusal) {
            case Refusal::OpenElsewhere:
                return "OpenElsewhere";
            case Refusal::MarkedInUse:
                return "MarkedInUse";
            case Refusal::TargetNotEmpty:
                return "TargetNotEmpty";
            case Refusal::PasswordInConnection:
                return "PasswordInConnection";
        }
        return "Unknown";
    });

// A row the server will not take, midway through the tables: the firm stays on its file, the
// server database stays empty, and the message names the table.
TEST_F(MoveCommandTest, ARowTheServerRefusesLeavesTheFirmOnItsFile) {
    makeSample();
    {
        Db file(live());
        // The file keeps any value in any column; a server column of integers does not.
        file.exec(QStringLiteral("UPDATE PERIODS SET PeriodNum = 'twelve' WHERE PeriodNum = 12"));
    }
    const QStringList filesBefore = files();
    const Snapshot before = Db(live()).snapshot();
    const CliResult r = toServer(m_server);
    EXPECT_EQ(r.code, cli::kFailed) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("refused row 12 of PERIODS (row id 12): invalid input "
                                      "syntax for type integer: \"twelve\" (22P02)")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("EXECUTE"))) << "the row's values were shown";
    EXPECT_TRUE(r.err.contains(QStringLiteral("the firm stays on its file")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  CLIENT ")))
        << "not midway: " << r.out.toStdString();
    EXPECT_TRUE(liveIsFile());
    EXPECT_EQ(files(), filesBefore);
    expectSame(Db(live()).snapshot(), before);
    EXPECT_TRUE(Db(m_server).tablesInSchema().isEmpty());
}

// A server database that fails midway through the copy back: the firm stays on the server.
TEST_F(MoveCommandTest, AFailureOnTheWayBackLeavesTheFirmOnTheServer) {
    makeSample({QStringLiteral("--postgres"), m_server});
    const QByteArray serverFile = readFile(live());
    ASSERT_TRUE(serverFile.contains("postgresql:"));
    // Listed in the dictionary, gone from the server: read after the tables before it.
    Db(m_server).exec(QStringLiteral("DROP TABLE task"));
    const QStringList filesBefore = files();
    const CliResult r = move({QStringLiteral("--to-file")});
    EXPECT_EQ(r.code, cli::kFailed) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Reading TASK failed"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the firm stays on the server")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  PROJECT ")))
        << "not midway: " << r.out.toStdString();
    EXPECT_EQ(readFile(live()), serverFile);
    EXPECT_EQ(files(), filesBefore);
}

// A server's text cannot hold NUL, the mark of "none" in a one-character column: it goes
// over as the program writes it there, and the move says so.
TEST_F(MoveCommandTest, NulCharactersAreLeftOutOnTheServerAndCounted) {
    makeSample();
    {
        Db file(live());
        file.exec(QStringLiteral("UPDATE TIME SET SourceApp = ? WHERE rowid = (SELECT "
                                 "min(rowid) FROM TIME)"),
                  {QString(QChar(u'\0'))});
        file.exec(QStringLiteral("UPDATE TIME SET Notes = ? WHERE rowid = (SELECT max(rowid) "
                                 "FROM TIME)"),
                  {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")});
    }
    const CliResult r = toServer(m_server);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Warning! 2 text value(s) held NUL characters")))
        << r.err.toStdString();
    Db server(m_server);
    EXPECT_TRUE(server
                    .scalar(QStringLiteral("SELECT sourceapp FROM \"time\" ORDER BY lw_rowid "
                                           "LIMIT 1"))
                    .isNull());
    EXPECT_EQ(server
                  .scalar(QStringLiteral("SELECT notes FROM \"time\" ORDER BY lw_rowid DESC "
                                         "LIMIT 1"))
                  .toString(),
              QStringLiteral("ab"));
}

// Asking for the backend the firm is on already, or naming no firm, moves nothing.
TEST_F(MoveCommandTest, AFirmAlreadyThereOrNoFirmIsRefused) {
    makeSample();
    const QStringList filesBefore = files();
    CliResult r = move({QStringLiteral("--to-file")});
    EXPECT_EQ(r.code, cli::kUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a file already"))) << r.err.toStdString();
    EXPECT_EQ(files(), filesBefore);
    QDir().mkpath(root() + QStringLiteral("empty"));
    r = runCliCaptured({QStringLiteral("database"), QStringLiteral("move"),
                        root() + QStringLiteral("empty"), QStringLiteral("--to-server"), m_server});
    EXPECT_EQ(r.code, cli::kFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("does not exist"))) << r.err.toStdString();
    EXPECT_TRUE(QDir(root() + QStringLiteral("empty")).isEmpty());
    EXPECT_TRUE(Db(m_server).tablesInSchema().isEmpty());
}

// Stopping (Ctrl+C, SIGTERM) between tables undoes the copy: the firm stays on its file and
// the server database stays empty.
TEST_F(MoveCommandTest, StoppingMidwayLeavesTheFirmAsItWas) {
    makeSample();
    const QStringList filesBefore = files();
    const Snapshot before = Db(live()).snapshot();
    lw::MoveRequest request;
    request.directory = dataDir();
    request.to = lw::Backend::Postgres;
    request.conninfo = m_server;
    request.systemPassword = QStringLiteral("Pxw_Kon");
    int copied = 0;
    request.tableCopied = [&](const QString&, qint64) { ++copied; };
    request.stopRequested = [&] { return copied >= 7; };
    const lw::MoveResult result = lw::moveDatabase(request);
    EXPECT_EQ(result.status, lw::MoveStatus::Stopped) << result.message.toStdString();
    EXPECT_EQ(copied, 7);
    EXPECT_TRUE(liveIsFile());
    EXPECT_EQ(files(), filesBefore);
    expectSame(Db(live()).snapshot(), before);
    EXPECT_TRUE(Db(m_server).tablesInSchema().isEmpty());
}

// On a server, a workstation that has the firm open and any other session on its database
// (a query tool, a backup) keep the firm where it is.
TEST_F(MoveCommandTest, TheWayBackIsRefusedWhileTheServerDatabaseIsInUse) {
    makeSample({QStringLiteral("--postgres"), m_server});
    const QByteArray serverFile = readFile(live());
    const QStringList filesBefore = files();
    {
        lw::TmdnConnection workstation;
        workstation.setConnectPath(dataDir());
        workstation.setUsername(QStringLiteral("LedgerwellUtils"));
        workstation.setPassword(QStringLiteral("zq"));
        workstation.connect();
        const CliResult r = move({QStringLiteral("--to-file")});
        EXPECT_EQ(r.code, cli::kBusy) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("open in another program")))
            << r.err.toStdString();
    }
    {
        Db other(m_server);
        const CliResult r = move({QStringLiteral("--to-file")});
        EXPECT_EQ(r.code, cli::kBusy) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("1 other session is connected")))
            << r.err.toStdString();
    }
    EXPECT_EQ(readFile(live()), serverFile);
    EXPECT_EQ(files(), filesBefore);
}
