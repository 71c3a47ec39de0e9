#include "stubfixture.h"
#include "ui/schedule.h"

#include <csignal>

using namespace orva;
using namespace orva::test;

// The service runs on the real clock, so the firm is scheduled for the next whole minute and
// the test waits for it (about a minute).
TEST_F(StubTest, TheServiceFinishesARunInProgressWhenStopped) {
    QJsonArray records;
    for (int i = 0; i < 300; ++i)
        records.append(record(i % 2 ? "AP003" : "CF004", "ONEIL001", "CONS-26", "CONS", 25 + i % 7, 20000 + i));
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() + "\n[Service]\nAccountNumber=10042\n");
    QDateTime at = QDateTime::currentDateTime().addSecs(60);
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    m_store->SetFirmEntry(kFirmId, QStringLiteral("Daily ") + ui::formatScheduleTime(at.time()),
                          FirmSection::IDSchedule);
    ASSERT_TRUE(m_store->SaveFirmSettings());

    QProcess service;
    service.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    service.start(QStringLiteral(ORVAADMIN_CLI),
                  {QStringLiteral("-custom"), QStringLiteral("https://127.0.0.1:%1").arg(m_port),
                   QStringLiteral("service")});
    ASSERT_TRUE(service.waitForStarted());
    QByteArray err;
    int imported = 0;
    for (int i = 0; i < 1500 && imported < 10; ++i) {
        service.waitForReadyRead(50);
        err += service.readAllStandardError();
        imported = scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 20000")).toInt();
    }
    ASSERT_GE(imported, 10) << err.toStdString();
    ASSERT_LT(imported, 300) << "the import ended before the stop request";
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);  // in the middle of the import
    ASSERT_TRUE(service.waitForFinished(120000));
    err += service.readAllStandardError();
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(err.contains("synchronised")) << err.toStdString();
    EXPECT_TRUE(err.contains("Service stopped."));

    // The run went to its end: every row, the upload, the recorded run, no marker.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 20000")).toInt(), 300);
    EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_TRUE(serialFromText(reread.GetFirmEntry(kFirmId, FirmSection::IDLastSynch)).has_value());
    EXPECT_FALSE(BadSyncMarkerExists(home(), kFirmId));
}
