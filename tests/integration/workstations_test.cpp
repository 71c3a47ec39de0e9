// Two workstations on one firm: each its own process with its own settings directory, both
// recording the same data directory. The first one stops itself in the middle of its import
// (the pause hook), so that the second one starts while the first is still at work whatever
// the machine's speed. Afterwards every downloaded record is in TIME exactly once, every
// reference number is unique, the project totals moved by exactly what the new TIME rows add
// up to, and whoever lost was told why.

#include "cli/serviceloop.h"
#include "datalayer/datalocation.h"
#include "stubfixture.h"
#include "ui/schedule.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <algorithm>
#include <csignal>
#include <tuple>

using namespace orva;
using namespace orva::test;

namespace {

const char* const kSettingsKey = "Amber otter paddles 9";
const QString kInUse = QStringLiteral("The Ledgerwell database is currently in use.");

QStringList scheduledRun() {
    return {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")};
}
QStringList manualRun() {
    return {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--yes")};
}

// `count` records from `firstExt` on, spread over two projects and two employees.
QJsonArray webTime(int count, int firstExt) {
    const char* const projects[][3] = {{"ONEIL001", "CONS-26", "CONS"},
                                       {"CAFE005", "BOOK-26", "TAX"}};
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const auto& p = projects[i % 2];
        records.append(
            record(i % 3 ? "AP003" : "CF004", p[0], p[1], p[2], 25 + i % 7, firstExt + i));
    }
    return records;
}

struct Totals {
    qint64 hours = 0;
    double amount = 0;
};
using TotalsByProject = QMap<QString, Totals>;  // keyed "client/project"

struct Snapshot {
    TotalsByProject projects;  // PROJECT's running totals
    TotalsByProject time;      // what TIME's rows add up to
};

void resume(const QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
}

class WorkstationTest : public StubTest {
protected:
    void SetUp() override {
        StubTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The second workstation knows the firm by the same data directory.
        ASSERT_TRUE(QDir().mkpath(secondHome()));
        FirmSettingsStore second(secondHome(), kSettingsKey);
        second.RecordFirmLogin({kFirmId, QStringLiteral("Firm"), firmDir(), QStringLiteral("admin"),
                                QStringLiteral("x")});
        ASSERT_TRUE(second.SaveFirmSettings());
        for (const QString& dir : {home(), secondHome()})
            writeFile(dir + QStringLiteral("orvaadmin.conf"),
                      "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                          "\n[Service]\nAccountNumber=10042\n");
    }

    // The settings of the second workstation; the first one's are home().
    QString secondHome() const { return root() + QStringLiteral("ws2/"); }

    // orvaadmin-cli on the workstation whose settings are in `settingsDir`, pausing as
    // startCliProcess does (which hands the child this process's environment, so the
    // settings directory goes in through it for the moment of the start).
    bool startOn(QProcess& cli, const QString& settingsDir, const QStringList& args,
                 int pauseAfterRows = 0, bool uncommitted = false) {
        const QString saved = qEnvironmentVariable("ORVAADMIN_HOME");
        qputenv("ORVAADMIN_HOME", QFile::encodeName(settingsDir));
        const bool started = startCliProcess(cli, args, pauseAfterRows, uncommitted);
        qputenv("ORVAADMIN_HOME", QFile::encodeName(saved));
        return started;
    }

    // One scheduled attempt of the second workstation as its service makes it: the auto-sync
    // tick at the firm's due time. The service's lines.
    QString scheduledTickOnSecond() {
        FirmSettingsStore store(secondHome(), kSettingsKey);
        EXPECT_EQ(store.LoadFirmSettings(), LoadStatus::Ok);
        const QDateTime due(QDate(2026, 6, 15), QTime(9, 0));
        store.SetFirmEntry(kFirmId, QStringLiteral("Daily ") + ui::formatScheduleTime(due.time()),
                           FirmSection::IDSchedule);
        // Ticks 5 s apart from 7 s before: the first due one falls after the due time, as a
        // real clock's would, not on it.
        ManualClock clock(due.addSecs(-7));
        InstantSleeper sleeper(&clock);
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        cli::CliContext ctx{outStream, errStream, secondHome(), m_config, {}, 1, {}, {}, 1};
        ctx.values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
        // Due once in this stretch: the next time is tomorrow.
        EXPECT_EQ(cli::runServiceLoop(ctx, store, clock, sleeper,
                                      [&] { return clock.now() > due.addSecs(30); }),
                  cli::kOk);
        errStream.flush();
        return err;
    }

    TotalsByProject totalsOf(const QString& sql) {
        TotalsByProject totals;
        const auto c = connectTo();
        lw::TmdnQuery q(c.get());
        q.setSql(sql);
        for (q.open(); !q.eof(); q.next())
            totals[q.value(0).toString()] = {q.value(1).toLongLong(), q.value(2).toDouble()};
        return totals;
    }
    Snapshot snapshot() {
        return {totalsOf(QStringLiteral(
                    "SELECT ClientID || '/' || Project, ActualHours, ActualAmount FROM PROJECT")),
                totalsOf(QStringLiteral(
                    "SELECT ClientID || '/' || Project, sum(CASE WHEN TranType = 'T' THEN Hours "
                    "ELSE 0 END), sum(coalesce(AdjAmount, 0)) FROM TIME GROUP BY 1"))};
    }
    int imported(int firstExt) {
        return scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= %1")
                          .arg(firstExt))
            .toInt();
    }
    int keyCounter() {
        return scalar(QStringLiteral("SELECT TIME_ReferenceNumber FROM RefNum")).toInt();
    }
    QList<int> referenceNumbers() {
        QList<int> numbers;
        const auto c = connectTo();
        lw::TmdnQuery q(c.get());
        q.setSql(QStringLiteral("SELECT ReferenceNumber FROM TIME"));
        for (q.open(); !q.eof(); q.next()) numbers << q.value(0).toInt();
        return numbers;
    }

    // Every one of the `count` records from `firstExt` on is in TIME once, no reference number
    // is used twice, each project moved by what its new TIME rows add up to, and no mark is
    // left behind.
    void expectOneFirmState(int count, int firstExt, const Snapshot& before) {
        EXPECT_EQ(imported(firstExt), count);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT ExtReference) FROM TIME WHERE "
                                        "ExtReference >= %1")
                             .arg(firstExt))
                      .toInt(),
                  count);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT count(*) - count(DISTINCT ReferenceNumber) FROM TIME"))
                .toInt(),
            0)
            << "a reference number was handed out twice";
        const Snapshot after = snapshot();
        for (auto it = after.projects.cbegin(); it != after.projects.cend(); ++it) {
            const Totals was = before.projects.value(it.key());
            const Totals added{
                after.time.value(it.key()).hours - before.time.value(it.key()).hours,
                after.time.value(it.key()).amount - before.time.value(it.key()).amount};
            EXPECT_EQ(it.value().hours - was.hours, added.hours) << it.key().toStdString();
            EXPECT_NEAR(it.value().amount - was.amount, added.amount, 0.005)
                << it.key().toStdString();
        }
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT count(*) FROM STAFF WHERE (LoggedIn & 4) != 0")).toInt(),
            0)
            << "the firm is left marked in use";
    }

    // The synchronisation logs of the firm that contain `text`.
    QStringList logsContaining(const QString& text) {
        QStringList found;
        const QDir logs(firmDir() + QStringLiteral("DataLogs"));
        for (const QString& name : logs.entryList(QDir::Files))
            if (QString::fromUtf8(readFile(logs.filePath(name))).contains(text))
                found << name;
        return found;
    }
};

// ---------------------------------------------------------------------------------------
// A scheduled and a manual run of the same firm started from the two workstations at once.

struct Race {
    const char* label;
    bool scheduledFirst;  // the schedule's run is the one already importing
};

void PrintTo(const Race& race, std::ostream* os) {
    *os << race.label;
}

class WorkstationRaceTest : public WorkstationTest,
                            public ::testing::WithParamInterface<std::tuple<lw::Backend, Race>> {
protected:
    lw::Backend backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(WorkstationRaceTest, TheLaterRunIsToldTheFirmIsInUseAndNothingIsImportedTwice) {
    const Race race = std::get<1>(GetParam());
    const int kFirst = 60, kLater = 20;
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{{"response", "time"}, {"records", webTime(kFirst, 50000)}},
                    QJsonObject{{"response", "time"}, {"records", webTime(kLater, 50100)}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const Snapshot before = snapshot();

    QProcess first;
    ASSERT_TRUE(startOn(first, home(), race.scheduledFirst ? scheduledRun() : manualRun(), 25));
    ASSERT_TRUE(waitUntilStopped(first)) << first.readAllStandardError().toStdString();
    ASSERT_EQ(imported(50000), 25);

    // The second workstation starts while the first is halfway through its import.
    if (race.scheduledFirst) {
        QProcess manual;
        ASSERT_TRUE(startOn(manual, secondHome(), manualRun()));
        ASSERT_TRUE(manual.waitForFinished(120000));
        const QString err = QString::fromUtf8(manual.readAllStandardError());
        EXPECT_EQ(manual.exitCode(), cli::kBusy) << err.toStdString();
        EXPECT_TRUE(err.contains(kInUse)) << err.toStdString();
        // Who holds it: the first workstation's run.
        EXPECT_TRUE(err.contains(
            QStringLiteral("The mark is held by orvaadmin-cli, process %1").arg(first.processId())))
            << err.toStdString();
    } else {
        const QString lines = scheduledTickOnSecond();
        EXPECT_TRUE(lines.contains(QStringLiteral("the in-use mark is held elsewhere")))
            << lines.toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral(": synchronised"))) << lines.toStdString();
        // An unattended run tells through the firm's log.
        EXPECT_EQ(logsContaining(kInUse).size(), 1);
    }
    EXPECT_EQ(recorded(QStringLiteral("download.json")).size(), 1)
        << "the refused run reached the service";

    resume(first);
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(imported(50000), kFirst);

    // The refused workstation tries again (the next due time, or the person once more) and
    // gets what was entered on the web since.
    if (race.scheduledFirst) {
        QProcess manual;
        ASSERT_TRUE(startOn(manual, secondHome(), manualRun()));
        ASSERT_TRUE(manual.waitForFinished(120000));
        EXPECT_EQ(manual.exitCode(), 0) << manual.readAllStandardError().toStdString();
    } else {
        const QString lines = scheduledTickOnSecond();
        EXPECT_EQ(lines.count(QStringLiteral(": synchronised")), 1) << lines.toStdString();
    }
    EXPECT_EQ(recorded(QStringLiteral("download.json")).size(), 2);
    EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 2);
    expectOneFirmState(kFirst + kLater, 50000, before);
}

INSTANTIATE_TEST_SUITE_P(
    Workstations, WorkstationRaceTest,
    ::testing::Combine(::testing::Values(lw::Backend::Sqlite, lw::Backend::Postgres),
                       ::testing::Values(Race{"ScheduledFirst", true}, Race{"ManualFirst", false})),
    [](const auto& testInfo) {
        return std::string(std::get<0>(testInfo.param) == lw::Backend::Postgres ? "PostgreSQL"
                                                                                : "SQLite") +
               "_" + std::get<1>(testInfo.param).label;
    });

// ---------------------------------------------------------------------------------------
// Reference numbers drawn by a run and by another workstation's program at the same time.

class WorkstationKeyTest : public WorkstationTest,
                           public ::testing::WithParamInterface<lw::Backend> {
protected:
    lw::Backend backend() const override { return GetParam(); }
};

TEST_P(WorkstationKeyTest, KeysDrawnOnTwoWorkstationsAtOnceAreNeverTheSame) {
    const int kRecords = 150, kDraws = 1500;
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{{"response", "time"}, {"records", webTime(kRecords, 60000)}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const Snapshot before = snapshot();

    QProcess run;
    ASSERT_TRUE(startOn(run, home(), scheduledRun(), 40));
    ASSERT_TRUE(waitUntilStopped(run)) << run.readAllStandardError().toStdString();
    ASSERT_EQ(imported(60000), 40);
    const int counterAtPause = keyCounter();

    // The other workstation draws keys; the run goes on once the drawing has begun, so the
    // two draw side by side for the rest of the import.
    QProcess drawer;
    drawer.start(QStringLiteral(KEYDRAW_HELPER), {firmDir(), QString::number(kDraws)});
    ASSERT_TRUE(drawer.waitForStarted());
    for (int i = 0;
         i < 6000 && keyCounter() == counterAtPause && drawer.state() == QProcess::Running; ++i)
        QThread::msleep(10);
    ASSERT_GT(keyCounter(), counterAtPause) << drawer.readAllStandardError().toStdString();
    resume(run);

    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_TRUE(drawer.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    ASSERT_EQ(drawer.exitCode(), 0) << drawer.readAllStandardError().toStdString();

    QSet<int> drawn;
    for (const QByteArray& line : drawer.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            drawn.insert(line.trimmed().toInt());
    EXPECT_EQ(drawn.size(), kDraws) << "the drawing workstation got a key twice";
    for (const int used : referenceNumbers())
        EXPECT_FALSE(drawn.contains(used)) << "reference number " << used << " handed out twice";
    // The drawing began while the run was stopped: the first key drawn lies between the run's
    // keys from before the stop and those from after it.
    ASSERT_FALSE(drawn.isEmpty());
    const int firstDrawn = *std::min_element(drawn.cbegin(), drawn.cend());
    EXPECT_GT(firstDrawn, scalar(QStringLiteral("SELECT max(ReferenceNumber) FROM TIME WHERE "
                                                "ExtReference BETWEEN 60000 AND 60039"))
                              .toInt());
    EXPECT_LT(firstDrawn, scalar(QStringLiteral("SELECT min(ReferenceNumber) FROM TIME WHERE "
                                                "ExtReference >= 60040"))
                              .toInt());
    expectOneFirmState(kRecords, 60000, before);
}

ORVA_STUB_ON_EVERY_BACKEND(WorkstationKeyTest);

// ---------------------------------------------------------------------------------------
// Record locks of one workstation met by the other. Only the server can say which session
// holds a lock, so these run on PostgreSQL.

class WorkstationLockTest : public WorkstationTest {
protected:
    lw::Backend backend() const override { return lw::Backend::Postgres; }

    // The database user the firm's connections log in as.
    QString databaseUser() { return scalar(QStringLiteral("SELECT current_user")).toString(); }
};

// A run stopped inside an open import batch holds the key counter's record: a key drawn on
// the other workstation meanwhile waits, then fails naming the run's program and machine;
// once the run goes on, both get their keys and none twice.
TEST_F(WorkstationLockTest, AKeyDrawHeldUpByARunNamesTheRunAndGetsItsKeyAfterwards) {
    const int kRecords = 30;
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{{"response", "time"}, {"records", webTime(kRecords, 70000)}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const Snapshot before = snapshot();
    const QString user = databaseUser();

    QProcess run;
    ASSERT_TRUE(startOn(run, home(), scheduledRun(), 10, true));
    ASSERT_TRUE(waitUntilStopped(run)) << run.readAllStandardError().toStdString();

    QProcess drawer;
    drawer.start(QStringLiteral(KEYDRAW_HELPER), {firmDir(), QStringLiteral("1")});
    ASSERT_TRUE(drawer.waitForFinished(120000));
    const QString err = QString::fromUtf8(drawer.readAllStandardError());
    EXPECT_EQ(drawer.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(drawer.readAllStandardOutput().isEmpty()) << "a key was drawn under the lock";
    EXPECT_TRUE(
        err.contains(QStringLiteral("Time Out Waiting for AutoInc Field "
                                    "TIME_ReferenceNumber")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("record is in use by orvaadmin-cli on %1 (user %2")
                                 .arg(QSysInfo::machineHostName(), user)))
        << err.toStdString();

    resume(run);
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    QProcess again;
    again.start(QStringLiteral(KEYDRAW_HELPER), {firmDir(), QStringLiteral("1")});
    ASSERT_TRUE(again.waitForFinished(120000));
    ASSERT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    const int key = again.readAllStandardOutput().trimmed().toInt();
    EXPECT_GT(key, 0);
    EXPECT_FALSE(referenceNumbers().contains(key)) << "reference number " << key;
    expectOneFirmState(kRecords, 70000, before);
}

// Another workstation's program (here a session of its own that calls itself "Ledgerwell on
// ws-7") holds a project's record for update: the run that needs it stops, says who holds
// it, and stores nothing twice when it runs again after the lock has gone.
TEST_F(WorkstationLockTest, ARunHeldUpByAProjectRecordNamesItsHolderAndCompletesLater) {
    const int kRecords = 20;
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{{"response", "time"}, {"records", webTime(kRecords, 80000)}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const Snapshot before = snapshot();
    const QString user = databaseUser();

    const QString holderName = QStringLiteral("orva-lock-holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holderName);
        holder.setConnectOptions(lw::locateDatabase(firmDir()).conninfo +
                                 QStringLiteral(" application_name='Ledgerwell on ws-7'"));
        ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(
            lock.exec(QStringLiteral("SELECT * FROM project WHERE clientid = 'CAFE005' "
                                     "AND project = 'BOOK-26' FOR UPDATE")))
            << lock.lastError().text().toStdString();
        ASSERT_TRUE(lock.next()) << "no such project";

        QProcess run;
        ASSERT_TRUE(startOn(run, secondHome(), scheduledRun()));
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString said = QString::fromUtf8(run.readAllStandardError()) +
                             QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_EQ(run.exitCode(), cli::kFailed) << said.toStdString();
        EXPECT_TRUE(said.contains(
            QStringLiteral("record is in use by Ledgerwell on ws-7 (user %1").arg(user)))
            << said.toStdString();
        // Nothing of the held project went in.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 80000 "
                                        "AND Project = 'BOOK-26'"))
                      .toInt(),
                  0);
        ASSERT_TRUE(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(holderName);

    QProcess run;
    ASSERT_TRUE(startOn(run, secondHome(), scheduledRun()));
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    expectOneFirmState(kRecords, 80000, before);
}

}  // namespace
