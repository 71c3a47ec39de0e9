// The last run of each firm as its logs and settings tell it, and `status`: what a person
// or a script checking on the schedule needs to see.

#include "clirun.h"

#include "cli/lastrun.h"
#include "platform/singleinstance.h"
#include "support/classicsettings.h"
#include "support/fakeclock.h"
#include "support/testenv.h"
#include "sync/synclog.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;
using orva::cli::LastRun;

namespace {

// One run to be logged: when it took place and the status texts of its two halves.
struct Logged {
    QDateTime time;
    QString download;
    QString upload;
};

class StatusTest : public IsolatedTest {
protected:
    // Written by the run's own log writer, so the reader is held to what runs really leave.
    static void writeLogs(const QString& dataDir, const QList<Logged>& logs) {
        ManualClock clock;
        sync::SyncLog log(clock);
        for (const Logged& l : logs) {
            // The time must be set before the log is written: it is the time the reader is later
            // expected to return, and the file name carries its date.
            log.setLogTime(l.time);
            log.WriteSyncLog(dataDir, l.download, l.upload);
        }
    }
    QString iniPath() const { return home() + QStringLiteral("OrvaAdmin.ini"); }
    // The three sample firms, the first two in data directories of this test.
    void writeThreeFirms() {
        // The third firm keeps its /srv/data path and gets no logs from these tests, so it stands
        // for a firm that has never run. The paths are encoded as file names because the settings
        // text is handled as bytes.
        QByteArray ini = threeFirmIni();
        ini.replace("/srv/data/f0/", QFile::encodeName(root() + QStringLiteral("f0/")));
        ini.replace("/srv/data/f1/", QFile::encodeName(root() + QStringLiteral("f1/")));
        writeFile(iniPath(), classicCipher(ini, false));
    }
    // Invalid JSON is reported together with the output, and an empty object is returned, so the
    // caller's checks fail in the ordinary way.
    static QJsonObject parse(const CliResult& r) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.object();
    }
};

const QDateTime kJun15(QDate(2026, 6, 15), QTime(3, 0, 5));
// The lone carriage return in the middle is deliberate test data: the reader must turn it into a
// newline, and the text form of status must show the message on a single line.
const QString kInUse = QStringLiteral(
    "The synchronization did not complete. The Ledgerwell database is currently in use. "
    "\rPlease try later or login to Ledgerwell as a Supervisor and reset the user if the "
    "message is in error.");
const QString kNoAction = QStringLiteral("No action taken.");

// newest says which of the logs the reader must pick; the expected time and texts are then taken
// from that entry, not repeated in the table.
struct LastRunCase {
    const char* name;
    QList<Logged> logs;
    int newest;  // index into logs; -1: no last run
    LastRun::Result result;
};

}  // namespace

TEST_F(StatusTest, TheLastRunIsTheNewestLogAndItsResultTheUploadStatus) {
    // The logs are one minute apart and only the last, at 03:26:05, has the upload status OK.
    // Picking any of the 26 others would give Failure, so a reader that sorts 1A before Z or stops
    // at Z is caught.
    QList<Logged> aDayFull;  // A..Z, then 1A: the 27th of the day is the newest
    for (int i = 0; i < 27; ++i)
        aDayFull << Logged{kJun15.addSecs(60 * i), QStringLiteral("time"),
                           i == 26 ? QStringLiteral("OK") : kNoAction};
    // The result rests on the upload status alone, which must be exactly OK: text after it, as in
    // the unacknowledged upload, makes it a failure. In the row about the later day, the newer log
    // is also written first, so the order of writing misleads as much as the file name does.
    const LastRunCase cases[] = {
        {"no log", {}, -1, LastRun::Result::Unknown},
        {"one success",
         {{kJun15, QStringLiteral("time"), QStringLiteral("OK")}},
         0,
         LastRun::Result::Success},
        {"a success, then a refused attempt the same day",
         {{kJun15, QStringLiteral("time"), QStringLiteral("OK")},
          {kJun15.addSecs(3600), kInUse, kNoAction}},
         1,
         LastRun::Result::Failure},
        {"an upload the server did not acknowledge",
         {{kJun15, QStringLiteral("time"),
           QStringLiteral("OK - The upload was not acknowledged.")}},
         0,
         LastRun::Result::Failure},
        {"the later day wins over the later file name",  // O010127A sorts before O311226A
         {{QDateTime(QDate(2027, 1, 1), QTime(9, 0)), QStringLiteral("time"), kNoAction},
          {QDateTime(QDate(2026, 12, 31), QTime(23, 0)), QStringLiteral("time"),
           QStringLiteral("OK")}},
         0,
         LastRun::Result::Failure},
        {"a day's 27th log", aDayFull, 26, LastRun::Result::Success},
        {"an afternoon run",
         {{QDateTime(QDate(2026, 6, 15), QTime(15, 30)), kInUse, kNoAction}},
         0,
         LastRun::Result::Failure},
    };
    int n = 0;
    for (const LastRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory of its own, firm1/, firm2/ and so on, so that logs from one
        // case cannot become the newest of another.
        const QString dir = root() + QStringLiteral("firm%1/").arg(++n);
        QDir().mkpath(dir);
        writeLogs(dir, c.logs);
        const std::optional<LastRun> run = cli::lastRunOf(dir);
        // No log at all is an empty optional, not a run with an unknown result; the fields below
        // may be read only when there is one.
        if (c.newest < 0) {
            EXPECT_FALSE(run.has_value());
            continue;
        }
        ASSERT_TRUE(run.has_value());
        const Logged& want = c.logs[c.newest];
        // The time must survive in full, down to the seconds, and an afternoon run must come back
        // as 15:30, not 03:30.
        EXPECT_EQ(run->time, want.time);
        EXPECT_EQ(run->result, c.result);
        EXPECT_EQ(run->uploadStatus, want.upload);
        // Its own line break as a newline: no carriage return reaches a terminal.
        EXPECT_EQ(run->downloadStatus, QString(want.download).replace(u'\r', u'\n').trimmed());
        EXPECT_TRUE(run->logPath.startsWith(dir + QStringLiteral("DataLogs/O")))
            << run->logPath.toStdString();
    }
}

// Scripts read the state as JSON; held or not, each firm's last run with its result.
TEST_F(StatusTest, StatusShowsTheHolderAndEachFirmsLastRunAsJsonAndText) {
    writeThreeFirms();
    const QString f0 = root() + QStringLiteral("f0/");
    const QString f1 = root() + QStringLiteral("f1/");
    QDir().mkpath(f0);
    QDir().mkpath(f1);
    // The first firm succeeds on 15 June and fails 86400 seconds later, at the same time on 16
    // June, so its last run is the failure. The second firm has one success.
    writeLogs(f0, {{kJun15, QStringLiteral("time"), QStringLiteral("OK")},
                   {kJun15.addSecs(86400), kInUse, kNoAction}});
    writeLogs(f1,
              {{kJun15, QStringLiteral("No transactions were downloaded."), QStringLiteral("OK")}});

    // Everything below is checked in both states, as status must work while another instance holds
    // the settings directory and not be refused like a command that changes them.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "free");
        std::unique_ptr<SingleInstance> holder;
        if (held) {
            // The lock is taken by the test process itself, which is why the holder's pid and
            // program name are compared with this application's own. It is released when the loop
            // body ends.
            holder = std::make_unique<SingleInstance>(home());
            ASSERT_TRUE(holder->tryLockOnly());
        }
        const CliResult r = runCliCaptured({QStringLiteral("status"), QStringLiteral("--json")});
        ASSERT_EQ(r.code, cli::kOk) << r.err.toStdString();
        const QJsonObject state = parse(r);
        EXPECT_EQ(state[QStringLiteral("settingsDirectory")].toString(), QDir::cleanPath(home()));
        EXPECT_EQ(state[QStringLiteral("settingsFile")].toString(), iniPath());
        EXPECT_EQ(state[QStringLiteral("inUse")].toBool(), held);
        const QJsonValue who = state[QStringLiteral("holder")];
        if (held) {
            EXPECT_EQ(who[QStringLiteral("pid")].toInteger(), QCoreApplication::applicationPid());
            EXPECT_EQ(who[QStringLiteral("program")].toString(),
                      QCoreApplication::applicationName());
        } else {
            // In Qt a missing key is undefined, not null, so this requires the key to be present
            // with the value null. The same holds for the null checks on the third firm.
            EXPECT_TRUE(who.isNull());
        }
        const QJsonArray firms = state[QStringLiteral("firms")].toArray();
        // The entries below are read by position, so the number of firms is settled first.
        ASSERT_EQ(firms.size(), 3);
        const QJsonObject a = firms[0].toObject()[QStringLiteral("lastRun")].toObject();
        EXPECT_EQ(a[QStringLiteral("result")].toString(), QStringLiteral("failure"));
        EXPECT_EQ(a[QStringLiteral("time")].toString(), QStringLiteral("2026-06-16T03:00:05"));
        EXPECT_EQ(a[QStringLiteral("uploadStatus")].toString(), kNoAction);
        EXPECT_EQ(a[QStringLiteral("downloadStatus")].toString(),
                  QString(kInUse).replace(u'\r', u'\n'));
        // The name is O followed by day, month and two-digit year, then A for the first log of
        // that day: 16 June 2026 gives O160626A.
        EXPECT_EQ(a[QStringLiteral("log")].toString(),
                  f0 + QStringLiteral("DataLogs/O160626A.txt"));
        // The settings' own record of the last success stays beside it.
        EXPECT_EQ(firms[0].toObject()[QStringLiteral("lastSuccess")].toString(),
                  QStringLiteral("2025-12-14T12:00:00"));
        // Only the presence of a due time is checked, not its value. The third firm, further down,
        // must have none.
        EXPECT_FALSE(firms[0].toObject()[QStringLiteral("nextDue")].isNull());
        const QJsonObject b = firms[1].toObject()[QStringLiteral("lastRun")].toObject();
        EXPECT_EQ(b[QStringLiteral("result")].toString(), QStringLiteral("success"));
        EXPECT_TRUE(firms[2].toObject()[QStringLiteral("lastRun")].isNull());
        EXPECT_TRUE(firms[2].toObject()[QStringLiteral("nextDue")].isNull());

        // The same state is read again as text while the holder, if there is one, is still alive.
        const CliResult text = runCliCaptured({QStringLiteral("status")});
        ASSERT_EQ(text.code, cli::kOk) << text.err.toStdString();
        EXPECT_TRUE(text.out.contains(QStringLiteral("Held:               ") +
                                      (held ? QStringLiteral("yes, by ") : QStringLiteral("no "))))
            << text.out.toStdString();
        // A failed run is printed on one line with both statuses, the message's line break reduced
        // to a single space. The time is cut to the minute here, whereas the JSON keeps the
        // seconds.
        EXPECT_TRUE(text.out.contains(QStringLiteral(
            "  Last run:     2026-06-16 03:00, failed: The synchronization did not complete. The "
            "Ledgerwell database is currently in use. Please try later or login to Ledgerwell as a "
            "Supervisor and reset the user if the message is in error. Upload: No action "
            "taken.\n")))
            << text.out.toStdString();
        // A successful run ends the line right after the word succeeded, so the second firm's
        // download message must not follow it.
        EXPECT_TRUE(
            text.out.contains(QStringLiteral("  Last run:     2026-06-15 03:00, succeeded\n")));
        EXPECT_FALSE(text.out.contains(u'\r'));
    }
}
