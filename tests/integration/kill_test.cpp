// Runs killed at random points of their import: afterwards every record is in TIME exactly
// once, every project's totals agree with its TIME rows to the cent, and the firm is not
// left blocked for the next run.

#include "stubfixture.h"

#include <QRandomGenerator>

using namespace orva;
using namespace orva::test;

namespace {
struct Totals {
    qint64 hours = 0;
    double amount = 0;
};
}  // namespace

TEST_F(StubTest, RandomKillsDuringImportsLoseNothingAndDoubleNothing) {
    // Hours and amount per project, keyed "client/project".
    const auto totalsOf = [this](const QString& sql) {
        QMap<QString, Totals> totals;
        const auto c = connectTo();
        lw::TmdnQuery q(c.get());
        q.setSql(sql);
        for (q.open(); !q.eof(); q.next())
            totals[q.value(0).toString()] = {q.value(1).toLongLong(), q.value(2).toDouble()};
        return totals;
    };
    const auto projectTotals = [&] {
        return totalsOf(QStringLiteral("SELECT ClientID || '/' || Project, ActualHours, ActualAmount FROM PROJECT"));
    };
    const auto timeTotals = [&] {
        return totalsOf(QStringLiteral("SELECT ClientID || '/' || Project, sum(CASE WHEN TranType = 'T' THEN Hours "
                                       "ELSE 0 END), sum(coalesce(AdjAmount, 0)) FROM TIME GROUP BY 1"));
    };

    const int kRecords = 240;
    QJsonArray records;
    const char* const projects[][3] = {{"ONEIL001", "CONS-26", "CONS"}, {"CAFE005", "BOOK-26", "TAX"}};
    for (int i = 0; i < kRecords; ++i) {
        const auto& p = projects[i % 2];
        records.append(record(i % 3 ? "AP003" : "CF004", p[0], p[1], p[2], 25 + i % 7, 30000 + i));
    }
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
                          {"upload", QJsonObject{{"status", "ok"}}}});
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() + "\n[Service]\nAccountNumber=10042\n");
    const QMap<QString, Totals> before = projectTotals();
    const QMap<QString, Totals> timeBefore = timeTotals();

    const auto startSync = [this](QProcess& cli) {
        cli.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        cli.start(QStringLiteral(ORVAADMIN_CLI),
                  {QStringLiteral("-custom"), QStringLiteral("https://127.0.0.1:%1").arg(m_port), QStringLiteral("sync"),
                   QStringLiteral("1"), QStringLiteral("--silent")});
        return cli.waitForStarted();
    };
    const auto imported = [this] {
        return scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 30000")).toInt();
    };

    QRandomGenerator random(20261216);
    int kills = 0;
    for (int attempt = 0; attempt < 8 && imported() < kRecords - 40; ++attempt) {
        QProcess cli;
        ASSERT_TRUE(startSync(cli));
        const int target = imported() + 1 + static_cast<int>(random.bounded(30));
        for (int i = 0; i < 1000 && imported() < target && cli.state() == QProcess::Running; ++i)
            QThread::usleep(2000 + random.bounded(3000));
        if (cli.state() == QProcess::Running) {
            cli.kill();
            ++kills;
        }
        cli.waitForFinished(5000);
    }
    ASSERT_GE(kills, 2) << "the runs finished before they could be killed";

    // The next run is not refused by a mark its killed predecessors left, and completes.
    QProcess last;
    ASSERT_TRUE(startSync(last));
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();

    EXPECT_EQ(imported(), kRecords);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT ExtReference) FROM TIME WHERE ExtReference >= 30000")).toInt(),
              kRecords);
    // Every project moved by exactly what its new TIME rows (surcharges included) add up to.
    const QMap<QString, Totals> after = projectTotals();
    const QMap<QString, Totals> timeAfter = timeTotals();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const Totals added{timeAfter.value(it.key()).hours - timeBefore.value(it.key()).hours,
                           timeAfter.value(it.key()).amount - timeBefore.value(it.key()).amount};
        EXPECT_EQ(it.value().hours - before.value(it.key()).hours, added.hours) << it.key().toStdString();
        EXPECT_NEAR(it.value().amount - before.value(it.key()).amount, added.amount, 0.005) << it.key().toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM STAFF WHERE (LoggedIn & 4) != 0")).toInt(), 0)
        << "the firm is left marked in use";
}
