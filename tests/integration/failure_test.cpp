// Runs that go wrong part-way: each must end as a failed run, lose nothing and leave the
// firm ready for the next run, which then brings everything exactly once.

#include "stubfixture.h"

#include "platform/dirs.h"
#include "settings/paths.h"
#include "support/damage.h"

#include <cctype>
#include <tuple>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {
// One bad answer to an upload. The answer is what the stub sends back, logged is text the run's
// log must then contain, and name ends up in the test's name.
struct UploadFailure {
    const char* name;
    QJsonObject answer;
    const char* logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const UploadFailure& c, std::ostream* os) {
    *os << c.name;
}

// Pairs each failure with each backend. It builds on StubTest because its parameter is a tuple, so
// backend() has to pick the second element out itself.
class UploadFailureTest
    : public StubTest,
      public ::testing::WithParamInterface<std::tuple<UploadFailure, lw::Backend>> {
protected:
    lw::Backend backend() const override { return std::get<1>(GetParam()); }
};

// Runs that fail part-way on either backend.
class FailedRunTest : public StubBackendTest {};

// The same on the server only, where another session holds records rather than the file.
class ServerRunTest : public StubTest {
protected:
    // The backend is fixed here rather than taken from a parameter, so the tests of this class are
    // plain TEST_F cases.
    lw::Backend backend() const override { return lw::Backend::Postgres; }
};
}  // namespace

TEST_P(UploadFailureTest, IsAFailedRunAndTheNextRunSendsEverythingAgain) {
    const UploadFailure& c = std::get<0>(GetParam());
    // Read before either run, so that the stub's download answer carries the very flag the FIRM
    // row holds and brings no different value.
    const QString flag = scalar(QStringLiteral("SELECT ClientRefreshFlag FROM FIRM")).toString();
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"clientrefreshflag", flag},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 100, 701)}}}}},
        {"upload", QJsonArray{c.answer, QJsonObject{{"status", "ok"}}}}});
    // Taken before the failing run, as the value the saved settings must still hold after it.
    const QString lastBefore = m_store->GetFirmEntry(kFirmId, FirmSection::IDLastSynch);

    EXPECT_FALSE(run());
    // A second store loads the settings from disk, so the check covers what was saved and not
    // merely what m_store holds in memory.
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_EQ(reread.GetFirmEntry(kFirmId, FirmSection::IDLastSynch), lastBefore)
        << "the last-sync time stays";
    EXPECT_TRUE(logText().contains(QLatin1String(c.logged))) << logText().toStdString();
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));

    // The time imported stays once; the clients go out in full again, not as an empty
    // incremental list.
    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference = 701")).toInt(),
              1);
    const QStringList uploads = recorded(QStringLiteral("upload.json"));
    // One upload from each run: the refused one is recorded too, which is why the second run's
    // request is the last in the list.
    ASSERT_EQ(uploads.size(), 2);
    const QJsonObject second =
        QJsonDocument::fromJson(readFile(recordDir() + uploads.last())).object();
    // The sixth field of the second upload has to read NEW, the sign that the clients go out in
    // full although the first run had already sent them once.
    EXPECT_EQ(second[QStringLiteral("fields")].toArray()[5][QStringLiteral("value")].toString(),
              QStringLiteral("NEW"));
}

// Four failures on two backends make eight tests. In the first two the transfer itself breaks; in
// the other two an answer arrives but does not acknowledge the upload, so the logged text differs.
INSTANTIATE_TEST_SUITE_P(
    Runs, UploadFailureTest,
    ::testing::Combine(
        ::testing::Values(UploadFailure{"http500", QJsonObject{{"failure", "http500"}},
                                        "The upload failed: "},
                          UploadFailure{"connection dropped", QJsonObject{{"failure", "drop"}},
                                        "The upload failed: "},
                          UploadFailure{"status error", QJsonObject{{"status", "error"}},
                                        "Upload status = ERROR - The upload was not acknowledged."},
                          UploadFailure{"no status", QJsonObject{{"body", "<html>busy</html>"}},
                                        "Upload status = The upload was not acknowledged."}),
        ::testing::Values(lw::Backend::Sqlite, lw::Backend::Postgres)),
    [](const auto& testInfo) {
        std::string name = std::get<0>(testInfo.param).name;
        // Test names may hold only letters, digits and underscores, so "connection dropped"
        // becomes "connection_dropped". The cast matters because isalnum is undefined for negative
        // char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        // stubBackendName expects the parameter info of a suite that varies by backend alone, so
        // one is built from the tuple's second element and the same index.
        return name + '_' +
               stubBackendName(::testing::TestParamInfo<lw::Backend>(std::get<1>(testInfo.param),
                                                                     testInfo.index));
    });

TEST_P(FailedRunTest, ARenewedFirmIdentifierIsKeptWhenTheRunThenFails) {
    // The first download answer reports the duplicate and the second is an ordinary one without
    // records. The run therefore gets past the renewal and fails only at the upload.
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "dup"}},
                                                   QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"failure", "http500"}}}});
    m_prompter.answers = {true};  // yes to the duplicate-identifier question
    EXPECT_FALSE(run(false));
    const QString newId = scalar(QStringLiteral("SELECT FirmID FROM FIRM")).toString();
    // The checks below tell the old identifier from the new one, so they mean nothing unless it
    // really changed.
    ASSERT_NE(newId, kFirmId);

    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    // New identifier in first place, no entry under the old one and still one firm: together these
    // show a renamed entry, not an added one.
    EXPECT_EQ(reread.keyAt(FirmSection::IDDirectory, 0), newId);
    EXPECT_EQ(reread.GetFirmEntry(kFirmId, FirmSection::IDDirectory), QString());
    EXPECT_EQ(reread.firmCount(), 1);
}

TEST_F(StubTest, ASynchronisationLogThatCannotBeWrittenFailsTheRun) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    // A plain file under the folder's name keeps the log from being written there. Unlike
    // withdrawn permissions, this also works when the tests run as root.
    writeFile(firmDir() + QStringLiteral("DataLogs"), "a file where the log folder belongs");
    EXPECT_FALSE(run());
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message"))
                    .join(u'\n')
                    .contains(QStringLiteral("The synchronization log could not be written")));
}

TEST_P(FailedRunTest, OneFirmsCleanRunLeavesAnotherFirmsUnfinishedImportGuarded) {
    // Firm A's upload fails, so its records stay queued at its service and its marker
    // stays; firm B (another service) then runs cleanly; A's records come again.
    QJsonArray records;
    for (int i = 0; i < 20; ++i)
        records.append(record("AP003", "ONEIL001", "CONS-26", "CONS", 25, 800 + i));
    // The two upload answers are meant for firm A's two runs, the failure first. Firm B has a stub
    // of its own, so its run in between does not use up the second one.
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload",
         QJsonArray{QJsonObject{{"failure", "http500"}}, QJsonObject{{"status", "ok"}}}}});
    const QString second = root() + QStringLiteral("second/");
    const QString secondId = QStringLiteral("{00000000-0000-0000-0000-00000000B2B2}");
    addFirm(second, secondId);

    EXPECT_FALSE(run());
    QProcess otherService;
    // The second stub records into its own folder, which keeps firm B's requests apart from those
    // of firm A.
    const int otherPort =
        startStubProcess(otherService,
                         QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                                     {"upload", QJsonObject{{"status", "ok"}}}},
                         root() + QStringLiteral("record-b/"));
    ASSERT_GT(otherPort, 0);
    EXPECT_TRUE(
        run(RunOptions{true, second, 1, QStringLiteral("https://127.0.0.1:%1").arg(otherPort)}));
    otherService.terminate();
    otherService.waitForFinished(5000);
    // The marker is looked up by firm, and firm B's success must not have removed the one firm A's
    // failed run left.
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));

    ASSERT_TRUE(run());
    // All 20 records, 800 to 819, are there after two imports of the same list; a second copy of
    // each would make 40.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference BETWEEN 800 AND 819"))
            .toInt(),
        20);
}

TEST_F(StubTest, AReadErrorDuringTheExportSendsNothing) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    // A firm with enough clients to fill several pages; the last of them is damaged.
    const QString firm = root() + QStringLiteral("small/");
    addFirm(firm, QStringLiteral("{00000000-0000-0000-0000-00000000C3C3}"),
            QStringLiteral("small"));
    QString why;
    // Only the last page of the table is damaged, so the export can read clients before it meets
    // the error. That is the case where a shortened list could be taken for a complete one.
    ASSERT_TRUE(
        damageLastPageOf(firm + QStringLiteral("LEDGERWELL.add"), QStringLiteral("CLIENT"), &why))
        << why.toStdString();
    EXPECT_FALSE(run(RunOptions{true, firm, 1, {}}));
    EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty())
        << "a cut-short client list went out";
    EXPECT_TRUE(logText().contains(QStringLiteral("Not sent: the export failed.")))
        << logText().toStdString();
}

TEST_P(FailedRunTest, APlainHttpAddressIsNamedOnEveryRun) {
    QProcess plain;
    // The closing false starts the stub without TLS, to match the http address used below.
    const int port =
        startStubProcess(plain,
                         QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                                     {"upload", QJsonObject{{"status", "ok"}}}},
                         recordDir(), false);
    ASSERT_GT(port, 0);
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // An interactive run first, where the warning must also reach the user as a message, then a
    // silent one.
    EXPECT_TRUE(run(RunOptions{false, {}, 0, address}));
    EXPECT_TRUE(m_prompter.texts(QStringLiteral("message"))
                    .join(u'\n')
                    .contains(QStringLiteral("not secured (http)")));
    EXPECT_TRUE(run(RunOptions{true, {}, 0, address}));
    // One warning row from each of the two runs; a warning given only the first time would leave
    // the count at 1.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT count(*) FROM firmrec WHERE MessageType = 'W' AND Description LIKE "
                   "'%not secured (http)%'"))
            .toInt(),
        2);
    plain.terminate();
    plain.waitForFinished(5000);
}

TEST_P(FailedRunTest, AnInteractiveRunShowsTheExportStepByStepAndClearsHalfWrittenArchives) {
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    // A run killed while zipping left the zip library's temporary archive behind.
    const TempDirResult temp =
        PersonalTempDir(QString());  // an interactive run without a login name
    ASSERT_TRUE(temp.exists);
    const QString leftover = temp.path + kFirmId + QStringLiteral(".zip.Xy12Zq");
    writeFile(leftover, "PK half an archive");
    {
        // QFile can set a file's time only while the file is open. The leftover is dated an hour
        // back so that it looks abandoned and not like an archive still being written.
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
    }
    ASSERT_TRUE(run(RunOptions{false, {}, 0, {}}));
    EXPECT_FALSE(QFileInfo::exists(leftover));

    // The export's progress: 33 and then three more for every table handled before.
    QList<int> exportSteps;
    // Keeps the positions 33, 36 and so on up to 57 out of a maximum of 100, each only when it is
    // higher than the one kept before. Repeated reports and other positions are passed over. Nine
    // values remain, as 33 + 8 * 3 = 57.
    for (const auto& [position, maximum] : m_prompter.progress)
        if (maximum == 100 && position >= 33 && position <= 57 && (position - 33) % 3 == 0 &&
            (exportSteps.isEmpty() || position > exportSteps.last()))
            exportSteps << position;
    EXPECT_EQ(exportSteps, (QList<int>{33, 36, 39, 42, 45, 48, 51, 54, 57}));
}

TEST_F(StubTest, ADatabaseLockedDuringTheImportFailsTheRunAndTheRecordsComeAgain) {
    QJsonArray records;
    for (int i = 0; i < 30; ++i)
        records.append(record("AP003", "ONEIL001", "CONS-26", "CONS", 50, 900 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // Another program takes the database's write lock once the run holds its mark (the
    // download asks the stop request as it goes) and keeps it for longer than any row waits.
    QProcess holder;
    m_module->setStopRequest([&] {
        // The stop request is asked many times in a run; the state check starts sqlite3 on the
        // first call and leaves it alone while it is running.
        if (holder.state() == QProcess::NotRunning) {
            holder.start(QStringLiteral("sqlite3"), {firmDir() + QStringLiteral("LEDGERWELL.add")});
            holder.waitForStarted();
            // The SELECT prints its line after BEGIN IMMEDIATE, so waiting for output, for at most
            // five seconds, holds the run back until the lock is in place. Without the wait the
            // import could get ahead of it.
            holder.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
            holder.waitForReadyRead(5000);
        }
        // The hook serves only to take the lock at the right moment; it never asks the run to
        // stop.
        return false;
    });

    EXPECT_FALSE(run(RunOptions{true, {}, 0, {}, false}));
    EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty()) << "nothing is acknowledged";
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));
    // Must go before the next run: once sqlite3 has quit, the hook would find it not running and
    // take the lock again.
    m_module->setStopRequest({});
    ASSERT_NE(holder.state(), QProcess::NotRunning) << "the lock was never taken";
    // Gives the lock back with nothing changed, then ends sqlite3 so that no process keeps the
    // database open.
    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    // The lock also kept the run from clearing its mark; this process clears it now.
    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(firmDir(), &error));
    EXPECT_TRUE(m_module->SetAdministratorInUse(false));
    m_module->CloseFirmDatabase();

    ASSERT_TRUE(run());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference BETWEEN 900 AND 929"))
            .toInt(),
        30);
    // The row count alone would not do: 29 different records with one of them doubled also make 30
    // rows. Both counts at 30 mean each record is there once.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT ExtReference) FROM TIME WHERE "
                                    "ExtReference BETWEEN 900 AND 929"))
                  .toInt(),
              30);
}

TEST_F(ServerRunTest, ARecordLockedDuringTheImportFailsTheRunAndTheRecordsComeAgain) {
    QJsonArray records;
    for (int i = 0; i < 30; ++i)
        records.append(record("AP003", "ONEIL001", "CONS-26", "CONS", 50, 900 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // Another workstation's session holds the counter that gives every new TIME row its key
    // once the run holds its mark, and keeps it for longer than any row waits.
    std::unique_ptr<lw::TmdnConnection> holder;
    m_module->setStopRequest([&] {
        // The connection is made on the first call only and outlives the hook's calls, since the
        // lock has to last until the test lets it go.
        if (!holder) {
            holder = connectTo();
            // A row lock lasts as long as its transaction, so one is opened first and left open;
            // the SELECT then holds the counter without changing it.
            holder->beginWrite(false);
            lw::TmdnQuery lock(holder.get());
            lock.setSql(QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum") +
                        holder->dialect().forUpdate());
            lock.open();
        }
        return false;
    });

    EXPECT_FALSE(run());  // only the counter is held: the mark goes at the end
    EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty()) << "nothing is acknowledged";
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));
    // Cleared before the holder is released, as the hook would otherwise find it empty in the next
    // run and lock the counter anew.
    m_module->setStopRequest({});
    ASSERT_TRUE(holder) << "the counter was never held";
    // No row can get its key while the counter is held, so not even part of the import is stored.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference BETWEEN 900 AND 929"))
            .toInt(),
        0);
    holder->rollbackWrite();
    holder.reset();

    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT ExtReference) FROM TIME WHERE "
                                    "ExtReference BETWEEN 900 AND 929"))
                  .toInt(),
              30);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference BETWEEN 900 AND 929"))
            .toInt(),
        30);
}

TEST_P(FailedRunTest, AStopDuringTheImportEndsTheRunLoggedAsStoppedAndTheNextRunFinishesIt) {
    QJsonArray records;
    // Enough records that the import is still under way when the stop is noticed; the bounds below
    // rely on it.
    for (int i = 0; i < 250; ++i)
        records.append(record("AP003", "ONEIL001", "CONS-26", "CONS", 10, 1100 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // A killed run's answer file, no longer locked by anyone.
    const QString spool = privateSpoolDirectory();
    ASSERT_FALSE(spool.isEmpty());
    const QString leftover = spool + QStringLiteral("answer-Ab12Cd.txt");
    writeFile(leftover, "<!-- response=time -->");
    {
        // Dated an hour back, while the file is open as setFileTime requires, so that it counts as
        // a leftover and not as the file of a run in progress.
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
    }
    // Ctrl+C as the import reports its first progress.
    m_module->setStopRequest([this] {
        return m_prompter.texts(QStringLiteral("status"))
            .contains(QStringLiteral("Inserting Time data"));
    });
    EXPECT_FALSE(run(false));
    // A request left in place could stop the second run as well.
    m_module->setStopRequest({});
    const int imported =
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 1100")).toInt();
    EXPECT_GE(imported, 1);
    // At least one record but fewer than 250 shows that the stop fell inside the import, neither
    // before it nor after it.
    EXPECT_LT(imported, 250);
    EXPECT_TRUE(
        logText().contains(QStringLiteral("The synchronization was stopped before it completed.")))
        << logText().toStdString();
    EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty());
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(QDir(spool).entryList({QStringLiteral("answer-*")}, QDir::Files), QStringList())
        << "the run's own answer files go with it";

    ASSERT_TRUE(run());
    // The second run gets the same 250 records, part of them stored already. 250 different
    // references and, below, 250 rows in all show that it added just the rest.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT count(DISTINCT ExtReference) FROM TIME WHERE ExtReference >= 1100"))
            .toInt(),
        250);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 1100")).toInt(),
        250);
}

// Supplies the backends for the TEST_P cases of this suite, which have no parameter to run with
// until it is instantiated.
ORVA_STUB_ON_EVERY_BACKEND(FailedRunTest);
