#include "stubfixture.h"

#include <zip.h>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

TEST_F(StubTest, AFullRunImportsUploadsAndRecords) {
    // The service's refresh flag matches the firm's own: later runs may send clients incrementally.
    const QString flag = scalar(QStringLiteral("SELECT ClientRefreshFlag FROM FIRM")).toString();
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"clientrefreshflag", flag},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 150, 501),
                                    record("CF004", "CAFE005", "BOOK-26", "TAX", 225, 502)}}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // A forced full client refresh is asked for once and used up by the run.
    m_store->SetFirmEntry(kFirmId, QStringLiteral("TRUE"), FirmSection::IDCltActionOverride);
    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference IN (501, 502)"))
                  .toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Hours FROM TIME WHERE ExtReference = 502")).toInt(),
              225);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT EmpID || '/' || Project FROM TIME WHERE ExtReference = 501"))
            .toString(),
        QStringLiteral("AP003/CONS-26"));

    ASSERT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    const QJsonObject upload =
        QJsonDocument::fromJson(
            readFile(recordDir() + recorded(QStringLiteral("upload.json")).first()))
            .object();
    QStringList names, values;
    for (const QJsonValue& f : upload[QStringLiteral("fields")].toArray()) {
        names << f[QStringLiteral("name")].toString();
        values << f[QStringLiteral("value")].toString();
    }
    EXPECT_EQ(names.mid(0, 6),
              (QStringList{QStringLiteral("GUIDKey"), QStringLiteral("AccNumber"),
                           QStringLiteral("UserInfo"), QStringLiteral("FirmID"),
                           QStringLiteral("dbVersion"), QStringLiteral("ClientAction")}));
    EXPECT_EQ(values.value(3), u'\'' + kFirmId + u'\'');
    EXPECT_EQ(values.value(4), QStringLiteral("8.1"));
    EXPECT_EQ(values.value(5), QStringLiteral("NEW"));
    // The archive holds the nine export files under their bare names.
    int zipError = 0;
    zip_t* zip =
        zip_open(QFile::encodeName(recordDir() + recorded(QStringLiteral("upload.zip")).value(0))
                     .constData(),
                 ZIP_RDONLY, &zipError);
    ASSERT_NE(zip, nullptr);
    QStringList entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        entries << QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    zip_close(zip);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("client.xml"), QStringLiteral("contact.xml"),
                                    QStringLiteral("firm.xml"), QStringLiteral("group.xml"),
                                    QStringLiteral("periods.xml"), QStringLiteral("project.xml"),
                                    QStringLiteral("staff.xml"), QStringLiteral("task.xml"),
                                    QStringLiteral("workcode.xml")}));

    // The run is recorded: its start time, the log, no marker left behind.
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_DOUBLE_EQ(*serialFromText(reread.GetFirmEntry(kFirmId, FirmSection::IDLastSynch)),
                     toSerial(QDateTime(QDate(2026, 6, 15), QTime(9, 0))));
    EXPECT_TRUE(logText().contains(QStringLiteral("Upload status = OK")));
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
    EXPECT_EQ(reread.GetFirmEntry(kFirmId, FirmSection::IDCltActionOverride),
              QStringLiteral("FALSE"));

    // The next run sends clients incrementally and gets nothing new.
    m_clock.set(QDateTime(QDate(2026, 6, 16), QTime(9, 0)));
    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference IN (501, 502)"))
                  .toInt(),
              2);
    EXPECT_EQ(m_downloadStatus, QStringLiteral("No transactions were downloaded."));
    const QJsonObject second =
        QJsonDocument::fromJson(
            readFile(recordDir() + recorded(QStringLiteral("upload.json")).last()))
            .object();
    EXPECT_EQ(second[QStringLiteral("fields")].toArray()[5][QStringLiteral("value")].toString(),
              QStringLiteral("add"));
}

TEST_F(StubTest, AnUnacknowledgedUploadBringsTheSameTimeAgainAndItIsImportedOnce) {
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 100, 601)}}}}},
        {"upload",
         QJsonArray{QJsonObject{{"failure", "http500"}}, QJsonObject{{"status", "ok"}}}}});
    EXPECT_FALSE(run());  // the upload fails: so does the run, and the marker stays
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));
    EXPECT_FALSE(logText().contains(QStringLiteral("Upload status = OK")));
    ASSERT_TRUE(run());  // the same record comes again
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference = 601")).toInt(),
              1);
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
}

TEST_F(StubTest, AnswerKeywordsThatStopARun) {
    const struct {
        const char* name;
        QJsonObject entry;
        const char* logged;
    } cases[] = {
        {"blank", QJsonObject{{"failure", "blank"}}, "Time records are blank."},
        {"over", QJsonObject{{"response", "over"}}, "There is a limit of 10 firms for an account."},
        {"credit", QJsonObject{{"response", "error"}, {"message", "credit"}}, "Account on hold"},
        {"dup", QJsonObject{{"response", "dup"}},
         "Initial upload of this firm's data must be done using the Synch Now button in Roundtime "
         "Administration tool."},
        {"server error", QJsonObject{{"failure", "http500"}},
         "An Internet connection could not be established."},
    };
    for (const auto& c : cases) {
        startStub(QJsonObject{{"downloads", QJsonArray{c.entry}},
                              {"upload", QJsonObject{{"status", "ok"}}}});
        EXPECT_FALSE(run()) << c.name;
        EXPECT_TRUE(logText().contains(QLatin1String(c.logged))) << c.name << "\n"
                                                                 << logText().toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("No action taken."))) << c.name;
        EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty()) << c.name;
        m_stub.terminate();
        m_stub.waitForFinished(5000);
        QDir(recordDir()).removeRecursively();
    }
}

TEST_F(StubTest, AServerTheCANeverVouchedForIsRefused) {
    const QString other = root() + QStringLiteral("otherca/");
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA), other});
    ASSERT_TRUE(p.waitForFinished(120000));
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}}},
              other + QStringLiteral("server.pem"), other + QStringLiteral("server.key"));
    EXPECT_FALSE(run());
    EXPECT_TRUE(
        logText().contains(QStringLiteral("An Internet connection could not be established.")));
    EXPECT_TRUE(QDir(recordDir()).entryList(QDir::Files).isEmpty());  // nothing reached the service
}

TEST_F(StubTest, AServerThatStopsAnsweringEndsTheRun) {
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{
                          {"response", "time"}, {"failure", "trickle"}, {"trickle_ms", 5000}}}}});
    EXPECT_FALSE(run());  // the low-speed limit ends it instead of waiting for ever
    EXPECT_TRUE(
        logText().contains(QStringLiteral("An Internet connection could not be established.")));
}

TEST_F(StubTest, ARunKilledDuringItsImportAndRunAgainImportsEveryEntryOnce) {
    QJsonArray records;
    for (int i = 0; i < 400; ++i)
        records.append(record(i % 2 ? "AP003" : "CF004", "ONEIL001", "CONS-26", "CONS", 25 + i % 7,
                              10000 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\n[Service]\nAccountNumber=10042\n");

    // Kill the unattended run part-way through its import: it stops itself after record 50.
    QProcess cli;
    ASSERT_TRUE(startCliProcess(
        cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")}, 50));
    ASSERT_TRUE(waitUntilStopped(cli)) << cli.readAllStandardError().toStdString();
    cli.kill();
    ASSERT_TRUE(cli.waitForFinished(10000));
    ASSERT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 10000")).toInt(),
        50);
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));

    // The service hands the same time out again; nothing is imported twice.
    ASSERT_TRUE(run());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 10000")).toInt(),
        400);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT count(DISTINCT ExtReference) FROM TIME WHERE ExtReference >= 10000"))
            .toInt(),
        400);
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
}
