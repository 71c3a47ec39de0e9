// Runs killed at random points of their import: afterwards every record is in TIME exactly
// once, every project's totals agree with its TIME rows to the cent, and the firm is not
// left blocked for the next run.

#include "stubfixture.h"

#include <QRandomGenerator>

#include <tuple>

using namespace orva;
using namespace orva::test;

namespace {
struct Totals {
    qint64 hours = 0;
    double amount = 0;
};

struct KillPoint {
    const char* label;
    // Killed after its record's batch is stored, or while the batch is still open.
    bool uncommitted;
};

void PrintTo(const KillPoint& k, std::ostream* os) {
    *os << k.label;
}

class KillTest : public StubTest,
                 public ::testing::WithParamInterface<std::tuple<KillPoint, lw::Backend>> {
protected:
    lw::Backend backend() const override { return std::get<1>(GetParam()); }
};
}  // namespace

TEST_P(KillTest, RandomKillsDuringImportsLoseNothingAndDoubleNothing) {
    const KillPoint& point = std::get<0>(GetParam());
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
        return totalsOf(QStringLiteral(
            "SELECT ClientID || '/' || Project, ActualHours, ActualAmount FROM PROJECT"));
    };
    const auto timeTotals = [&] {
        return totalsOf(QStringLiteral(
            "SELECT ClientID || '/' || Project, sum(CASE WHEN TranType = 'T' THEN Hours "
            "ELSE 0 END), sum(coalesce(AdjAmount, 0)) FROM TIME GROUP BY 1"));
    };

    const int kRecords = 240;
    QJsonArray records;
    const char* const projects[][3] = {{"ONEIL001", "CONS-26", "CONS"},
                                       {"CAFE005", "BOOK-26", "TAX"}};
    for (int i = 0; i < kRecords; ++i) {
        const auto& p = projects[i % 2];
        records.append(record(i % 3 ? "AP003" : "CF004", p[0], p[1], p[2], 25 + i % 7, 30000 + i));
    }
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\n[Service]\nAccountNumber=10042\n");
    const QMap<QString, Totals> before = projectTotals();
    const QMap<QString, Totals> timeBefore = timeTotals();

    const QStringList syncArgs{QStringLiteral("sync"), QStringLiteral("1"),
                               QStringLiteral("--silent")};
    const auto imported = [this] {
        return scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 30000"))
            .toInt();
    };

    // Each run stops itself a random number of records past what is in already and is killed
    // there, so every kill lands inside an import.
    QRandomGenerator random(20261216);
    for (int attempt = 0, in = 0; attempt < 6; ++attempt) {
        const int at = in + 1 + static_cast<int>(random.bounded(30));
        QProcess cli;
        ASSERT_TRUE(startCliProcess(cli, syncArgs, at, point.uncommitted));
        ASSERT_TRUE(waitUntilStopped(cli)) << cli.readAllStandardError().toStdString();
        cli.kill();
        ASSERT_TRUE(cli.waitForFinished(10000));
        // A server rolls the killed run's open batch back, and lets go of its locks, only
        // once it has seen the connection close; the next run must not meet them.
        ASSERT_TRUE(waitForEndedCliSessions()) << "attempt " << attempt;
        const int stored = in;
        in = imported();
        if (point.uncommitted) {
            // The open batch is gone with the process, the record it stopped at included;
            // what earlier batches stored stays.
            ASSERT_LT(in, at) << "attempt " << attempt;
            ASSERT_GE(in, stored) << "attempt " << attempt;
        } else {
            ASSERT_EQ(in, at) << "attempt " << attempt;
        }
    }

    // The next run is not refused by a mark its killed predecessors left, and completes.
    QProcess last;
    ASSERT_TRUE(startCliProcess(last, syncArgs));
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();

    EXPECT_EQ(imported(), kRecords);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT count(DISTINCT ExtReference) FROM TIME WHERE ExtReference >= 30000"))
            .toInt(),
        kRecords);
    // Every project moved by exactly what its new TIME rows (surcharges included) add up to.
    const QMap<QString, Totals> after = projectTotals();
    const QMap<QString, Totals> timeAfter = timeTotals();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const Totals added{timeAfter.value(it.key()).hours - timeBefore.value(it.key()).hours,
                           timeAfter.value(it.key()).amount - timeBefore.value(it.key()).amount};
        EXPECT_EQ(it.value().hours - before.value(it.key()).hours, added.hours)
            << it.key().toStdString();
        EXPECT_NEAR(it.value().amount - before.value(it.key()).amount, added.amount, 0.005)
            << it.key().toStdString();
    }
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM STAFF WHERE (LoggedIn & 4) != 0")).toInt(), 0)
        << "the firm is left marked in use";
}

INSTANTIATE_TEST_SUITE_P(
    Imports, KillTest,
    ::testing::Combine(::testing::Values(KillPoint{"after a batch is stored", false},
                                         KillPoint{"inside an open batch", true}),
                       ::testing::Values(lw::Backend::Sqlite, lw::Backend::Postgres)),
    [](const auto& testInfo) {
        return std::string(std::get<0>(testInfo.param).uncommitted ? "InsideABatch"
                                                                   : "AfterABatch") +
               '_' +
               stubBackendName(::testing::TestParamInfo<lw::Backend>(std::get<1>(testInfo.param),
                                                                     testInfo.index));
    });
