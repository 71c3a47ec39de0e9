#include "cli/serviceloop.h"
#include "stubfixture.h"
#include "ui/schedule.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <csignal>
#include <cstdio>

using namespace orva;
using namespace orva::test;

namespace {

// The service's clock for the loop in-process. Once it has reached `due` (the run has begun)
// it asks the service to stop at its `stopAtRead`th reading: in the middle of the run, which
// reads the time at least once for each record it imports.
class StopMidRunClock : public ManualClock {
public:
    StopMidRunClock(QDateTime start, QDateTime due, int stopAtRead)
        : ManualClock(std::move(start)), m_due(std::move(due)), m_stopAtRead(stopAtRead) {}
    QDateTime now() const override {
        const QDateTime t = ManualClock::now();
        if (t >= m_due && ++m_reads == m_stopAtRead)
            m_stop = true;
        return t;
    }
    bool stopRequested() const { return m_stop; }
    int readsAfterStop() const { return m_stop ? m_reads - m_stopAtRead : 0; }

private:
    QDateTime m_due;
    int m_stopAtRead;
    mutable int m_reads = 0;
    mutable bool m_stop = false;
};

}  // namespace

TEST_F(StubTest, TheServiceFinishesARunInProgressWhenStopped) {
    const int kRecords = 300;
    QJsonArray records;
    for (int i = 0; i < kRecords; ++i)
        records.append(record(i % 2 ? "AP003" : "CF004", "ONEIL001", "CONS-26", "CONS", 25 + i % 7,
                              20000 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const QDateTime due(QDate(2026, 6, 15), QTime(9, 0));
    m_store->SetFirmEntry(kFirmId, QStringLiteral("Daily ") + ui::formatScheduleTime(due.time()),
                          FirmSection::IDSchedule);
    ASSERT_TRUE(m_store->SaveFirmSettings());

    // Two ticks before the firm is due; the sleeper moves the clock on by each wait.
    StopMidRunClock clock(due.addSecs(-10), due, 100);
    InstantSleeper sleeper(&clock);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    cli::CliContext ctx{outStream, errStream, home(), m_config, {}, 1, {}, {}, 1};
    ctx.values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
    EXPECT_EQ(
        cli::runServiceLoop(ctx, *m_store, clock, sleeper, [&] { return clock.stopRequested(); }),
        cli::kOk);
    errStream.flush();

    ASSERT_TRUE(clock.stopRequested()) << err.toStdString();
    EXPECT_GT(clock.readsAfterStop(), kRecords / 2) << "the run went on after the stop request";
    EXPECT_EQ(err.count(QStringLiteral(": synchronised")), 1) << err.toStdString();
    EXPECT_TRUE(err.endsWith(QStringLiteral("Service stopped.\n"))) << err.toStdString();

    // The run went to its end: every row, the upload, the recorded run, no marker.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 20000")).toInt(),
        kRecords);
    EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_TRUE(serialFromText(reread.GetFirmEntry(kFirmId, FirmSection::IDLastSynch)).has_value());
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
}

// The real process: SIGTERM while the service waits for the next tick ends it at once, as
// asked, with a normal exit.
TEST_F(StubTest, SigtermStopsTheServiceProcessBetweenTicks) {
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\n[Service]\nAccountNumber=10042\n");
    QProcess service;
    ASSERT_TRUE(startCliProcess(service, {QStringLiteral("service")}));
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains("Service started"); ++i) {
        service.waitForReadyRead(50);
        err += service.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("Service started for 1 firm(s)")) << err.toStdString();
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(10000));
    err += service.readAllStandardError();
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(err.endsWith("Service stopped.\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("synchronised")) << "no firm is due";
}

// Started by systemd (standard error is the stream JOURNAL_STREAM names), the service marks
// each line with its priority and leaves the time to the journal; it says first when each
// firm is due.
TEST_F(StubTest, UnderSystemdTheServiceLinesCarryPrioritiesAndNoTime) {
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 25, 30000)}}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    const QDateTime due(QDate(2026, 6, 15), QTime(9, 0));
    m_store->SetFirmEntry(kFirmId, QStringLiteral("Daily ") + ui::formatScheduleTime(due.time()),
                          FirmSection::IDSchedule);
    ASSERT_TRUE(m_store->SaveFirmSettings());

    struct stat st {};
    ASSERT_EQ(::fstat(fileno(stderr), &st), 0);
    qputenv("JOURNAL_STREAM", QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
                                  QByteArray::number(static_cast<qulonglong>(st.st_ino)));
    ManualClock clock(due.addSecs(-10));
    InstantSleeper sleeper(&clock);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    cli::CliContext ctx{outStream, errStream, home(), m_config, {}, 1, {}, {}, 1};
    ctx.values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(m_port));
    const int code = cli::runServiceLoop(ctx, *m_store, clock, sleeper, [&] {
        return err.contains(QStringLiteral(": synchronised")) || clock.now() > due.addSecs(60);
    });
    qunsetenv("JOURNAL_STREAM");
    errStream.flush();
    EXPECT_EQ(code, cli::kOk);

    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << err.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("<6>Service started for 1 firm(s)")))
        << err.toStdString();
    const QString firm = QStringLiteral("firm 1 %1 (%2): ").arg(kFirmId, firmDir());
    EXPECT_EQ(lines[1], QStringLiteral("<6>") + firm + QStringLiteral("next due 2026-06-15 09:00"));
    EXPECT_TRUE(lines.contains(QStringLiteral("<6>") + firm + QStringLiteral("synchronised")))
        << err.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("<6>Service stopped."));
    for (const QString& line : lines) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-7]>")).match(line).hasMatch())
            << line.toStdString();
        EXPECT_FALSE(
            QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")).match(line).hasMatch())
            << "a time of its own: " << line.toStdString();
    }
}
