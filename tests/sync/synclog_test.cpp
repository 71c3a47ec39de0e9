/*
 * Checks the summary, file names and text of the log written for each sync run, and the marker and
 * error-row helpers that go with it. Entries recorded in a SyncLog are grouped by employee and
 * date, and WriteSyncLog picks a free file name from the log time, writes the lines and remembers
 * the path, which ShowRunLog later hands to a prompter. The tests replace the clock and the
 * prompter, so names, times and the order of calls can be predicted. Each test works in its own
 * directories and reads the written files back byte for byte.
 */
#include "sync/synclog.h"

#include "platform/clock.h"
#include "platform/prompter.h"
#include "support/testenv.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::sync;

namespace {

// Time stands still until set() is called, so a run's file name and its transmission line can be
// spelled out in full.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : m_now(std::move(t)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
};

// All output calls go into one list in the order they arrive, so a test can check their sequence
// and not just that they happened. Questions are answered no and leave no trace in the list.
class RecordingPrompter : public Prompter {
public:
    QStringList events;
    void showMessage(const QString& text, const QString&) override { events << "message " + text; }
    bool askYesNo(const QString&, const QString&) override { return false; }
    bool askOkCancel(const QString&, const QString&) override { return false; }
    void setStatus(const QString& text, bool animate) override {
        events << "status " + text + (animate ? " (animated)" : "");
    }
    void setAnimating(bool on) override { events << (on ? "animation on" : "animation off"); }
    void setProgress(int position, int maximum) override {
        events << QStringLiteral("progress %1/%2").arg(position).arg(maximum);
    }
    void showLog(const QString& path) override { events << "log " + path; }
};

// The afternoon hour and the one-digit second bring out the twelve-hour form and the zero padding:
// this time prints as 02:03:09 PM, and its day gives 150624 in file names.
const QDateTime kJune15(QDate(2024, 6, 15), QTime(14, 3, 9));

// Splitting "a\r\nb\r\n" gives "a", "b" and an empty piece after the last line end. That piece is
// dropped, so the result holds exactly the lines of the file.
QStringList fileLines(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "the last line ends in CR LF too";
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

class SyncLogTest : public test::IsolatedTest {
protected:
    QString dataDir() const { return root() + QStringLiteral("firm/"); }
    QString logDir() const { return dataDir() + QStringLiteral("DataLogs/"); }
    void touch(const QString& name) { test::writeFile(logDir() + name, "x"); }
    // Lists the day's names in the order the log hands them out: 26 with a letter alone, then a
    // digit before the letter. Index 0 gives A, 25 gives Z, 26 gives 1A, and 259 gives 9Z, as 259
    // / 26 is 9 with remainder 25.
    QStringList takenDayNames(const QString& day, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString digit = i < 26 ? QString() : QString::number(i / 26);
            names << QStringLiteral("O%1%2%3.txt").arg(day, digit, QChar(u'A' + i % 26));
        }
        return names;
    }

    // Must be declared before the log, because members are built in order of declaration and the
    // log is constructed with this clock. Later calls to clock.set() change what the log takes as
    // now.
    FixedClock clock{kJune15};
    SyncLog log{clock};
};

// The arguments of one RecordLogEntry call. Hours are in hundredths, so 750 stands for 7.50 in the
// written log.
struct Entry {
    const char* employee;
    QDate date;
    double hours;
    const char* type;
};
// One expected group. The date is text because the summary keeps it already formatted as
// month/day/year.
struct Summary {
    const char* employee;
    const char* date;
    double hours;
    int transactions;
};

TEST_F(SyncLogTest, SummaryKeysOrderHoursAndCounts) {
    const QDate d1(2024, 6, 14), d2(2024, 6, 15);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<Summary> expected;
    };
    // In the first case 400 and 350 add up to 750, while the E, t and "T " entries raise only the
    // count, to 5. The type is thus compared with case and trailing blank, unlike the employee,
    // for whom ab1 and AB1 fall into one group.
    const Case cases[] = {
        {"only exactly T adds hours; every type counts",
         {{"E001", d1, 400, "T"},
          {"E001", d1, 50, "E"},
          {"E001", d1, 70, "t"},
          {"E001", d1, 90, "T "},
          {"E001", d1, 350, "T"}},
         {{"E001", "06/14/2024", 750, 5}}},
        {"EmpID matched without regard to case; the latest spelling stays",
         {{"ab1", d1, 100, "T"}, {"AB1", d1, 25, "T"}},
         {{"AB1", "06/14/2024", 125, 2}}},
        {"one employee on two dates, two employees on one date, first appearance order",
         {{"E002", d2, 100, "T"},
          {"E001", d2, 200, "T"},
          {"E002", d1, 300, "T"},
          {"E001", d2, 1, "T"},
          {"E002", d2, 2, "T"}},
         {{"E002", "06/15/2024", 102, 2},
          {"E001", "06/15/2024", 201, 2},
          {"E002", "06/14/2024", 300, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's log, so groups left by the case before would be counted
        // into this one.
        log.ClearSyncLogEntries();
        for (const Entry& e : c.entries)
            log.RecordLogEntry(QString::fromLatin1(e.employee), e.date, e.hours,
                               QString::fromLatin1(e.type));
        const auto& records = log.entries().records();
        // Fatal on purpose: the loop below indexes both lists with the same i and would run past
        // the end of the shorter expected list.
        ASSERT_EQ(records.size(), c.expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].employee, QString::fromLatin1(c.expected[i].employee)) << i;
            EXPECT_EQ(records[i].transactionDate, QString::fromLatin1(c.expected[i].date)) << i;
            EXPECT_DOUBLE_EQ(records[i].totalHours, c.expected[i].hours) << i;
            EXPECT_EQ(records[i].transactions, c.expected[i].transactions) << i;
        }
    }
}

// Recording the same employee and date again after clearing must give a count of 1 and 20 hours. A
// count of 2 or a total of 120 would mean that the old group had survived.
TEST_F(SyncLogTest, ClearingStartsTheSummaryAfresh) {
    log.RecordLogEntry(QStringLiteral("E001"), QDate(2024, 6, 14), 100, QStringLiteral("T"));
    log.ClearSyncLogEntries();
    EXPECT_EQ(log.entries().size(), 0);
    // The lookup key is the employee followed directly by the date, with no separator.
    EXPECT_EQ(log.entries().find(QStringLiteral("e00106/14/2024")), nullptr);
    log.RecordLogEntry(QStringLiteral("E001"), QDate(2024, 6, 14), 20, QStringLiteral("T"));
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries().records()[0].transactions, 1);
    EXPECT_DOUBLE_EQ(log.entries().records()[0].totalHours, 20);
}

TEST_F(SyncLogTest, FileNameOfTheDayIsTheFirstFreeOfTheSeries) {
    // The whole series for one day: 26 plain letters plus 9 digits times 26 letters make 260
    // names.
    const QStringList day = takenDayNames(QStringLiteral("150624"), 260);
    struct Case {
        const char* name;
        QStringList taken;
        const char* expected;  // nullptr: no name left
    };
    // Every case names the files already present and the first name still free. With 259 taken
    // only 9Z is left; with all 260 taken there is no name at all, which is reported as an empty
    // optional and not by reusing a file.
    const Case cases[] = {
        {"first of the day", {}, "O150624A.txt"},
        {"a gap is reused", {"O150624A.txt", "O150624C.txt"}, "O150624B.txt"},
        {"other days do not count", {"O140624A.txt", "O150623A.txt"}, "O150624A.txt"},
        {"letters used up", day.mid(0, 26), "O1506241A.txt"},
        {"last name", day.mid(0, 259), "O1506249Z.txt"},
        {"all 260 taken", day, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the names of the case before. In the first case nothing is taken, so a name
        // must be found even though the folder does not exist.
        QDir(logDir()).removeRecursively();
        for (const QString& n : c.taken) touch(n);
        const std::optional<QString> name = log.NextLogFileName(dataDir());
        // Comparing the optional with a string also fails when no name came back. In the other
        // branch the name is dereferenced only if the expectation fails, which is when it has a
        // value.
        if (c.expected)
            EXPECT_EQ(name, logDir() + QString::fromLatin1(c.expected));
        else
            EXPECT_FALSE(name.has_value()) << name->toStdString();
    }
}

// The six digits are day, month and year, two each: 5 March 2007 gives 050307.
TEST_F(SyncLogTest, NameTakesDayMonthYearOfTheLogTimeOrOfNow) {
    clock.set(QDateTime(QDate(2007, 3, 5), QTime(9, 0)));
    EXPECT_EQ(log.NextLogFileName(dataDir()), logDir() + QStringLiteral("O050307A.txt"));
    // Asking for a name has a side effect: a log time not yet set is filled from the clock, so
    // name and contents of the log agree on the time.
    EXPECT_EQ(log.logTime(), clock.now()) << "a null log time is set to now";

    clock.set(kJune15);
    // The clock says June 2024 here, so a name from December 2031 can only come from the log time
    // that was set.
    log.setLogTime(QDateTime(QDate(2031, 12, 24), QTime(23, 0)));
    EXPECT_EQ(log.NextLogFileName(dataDir()), logDir() + QStringLiteral("O241231A.txt"));
}

TEST_F(SyncLogTest, TwoRunsOnADayWriteTwoFilesAndNoFreeNameWritesNothing) {
    log.setLogTimeNow();
    log.WriteSyncLog(dataDir(), QStringLiteral("one"), QStringLiteral("up"));
    EXPECT_EQ(log.logFilePath(), logDir() + QStringLiteral("O150624A.txt"));
    log.setLogTimeNow();
    log.WriteSyncLog(dataDir(), QStringLiteral("two"), QStringLiteral("up"));
    EXPECT_EQ(log.logFilePath(), logDir() + QStringLiteral("O150624B.txt"));
    EXPECT_EQ(fileLines(logDir() + QStringLiteral("O150624A.txt")).value(8),
              QStringLiteral("Download status = one"));

    const QStringList day = takenDayNames(QStringLiteral("150624"), 260);
    // A and B exist already, so 258 more files from C to 9Z fill the series.
    for (const QString& n : day.mid(2)) touch(n);
    log.WriteSyncLog(dataDir(), QStringLiteral("three"), QStringLiteral("up"));
    EXPECT_EQ(QDir(logDir()).entryList(QDir::Files).size(), 260);
    // When no name is free the call returns without an error and the path still points to the last
    // log really written, whose contents are untouched.
    EXPECT_EQ(log.logFilePath(), logDir() + QStringLiteral("O150624B.txt"));
    EXPECT_EQ(fileLines(logDir() + QStringLiteral("O150624B.txt")).value(8),
              QStringLiteral("Download status = two"));
}

TEST_F(SyncLogTest, WrittenLogLayout) {
    // Numbers and dates must not follow the machine's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Month and day both have one digit, which shows that they are padded differently: the head
    // has 6/05/24, the file name 050624.
    log.setLogTime(QDateTime(QDate(2024, 6, 5), QTime(14, 3, 9)));
    log.RecordLogEntry(QStringLiteral("E001"), QDate(2024, 6, 14), 750, QStringLiteral("T"));
    log.RecordLogEntry(QStringLiteral("E001"), QDate(2024, 6, 14), 0, QStringLiteral("X"));
    log.RecordLogEntry(QStringLiteral("E001"), QDate(2024, 6, 14), 0, QStringLiteral("X"));
    log.RecordLogEntry(QStringLiteral("E2"), QDate(2024, 12, 1), 5, QStringLiteral("T"));
    // 5 and -30 make -25 hundredths, printed as -0.25. A negative total below one hour must keep
    // both its sign and its leading zero.
    log.RecordLogEntry(QStringLiteral("E2"), QDate(2024, 12, 1), -30, QStringLiteral("T"));
    // Employee and total are both wider than their columns of 6 and 13 characters. They push the
    // rest of the line to the right and are not cut off.
    log.RecordLogEntry(QStringLiteral("TOOLONG"), QDate(2024, 1, 2), 12345678901234.0,
                       QStringLiteral("T"));
    // Twelve times 102.5 is 1230, printed as 12.30. Rounding each entry before adding would give a
    // different total, so fractions must be kept until the line is written.
    for (int i = 0; i < 12; ++i)
        log.RecordLogEntry(QStringLiteral("MANY"), QDate(2024, 1, 3), 102.5, QStringLiteral("T"));
    log.WriteSyncLog(dataDir(), QStringLiteral("12 transactions were downloaded."),
                     QStringLiteral("OK"));
    // The default locale belongs to the whole process and would carry over into later tests. The
    // log is on disk by now, so resetting it does not affect the comparison.
    QLocale::setDefault(QLocale::c());

    // Adjacent literals join into one line; each data row is broken at its columns to show their
    // widths. Rows come in order of first appearance, not sorted by employee or date.
    const QStringList expected{
        "Internet Synchronization Log",
        "Transmission : 6/05/24  02:03:09 PM",
        "",
        "                                     ----  Number of Transactions ---",
        "Employee    Trans.Date    TotalHours       Total",
        "-------------------------------------------------",
        "E001  "
        "      06/14/2024"
        "         7.50"
        "           3",
        "E2    "
        "      12/01/2024"
        "        -0.25"
        "           2",
        "TOOLONG"
        "      01/02/2024"
        "123456789012.34"
        "           1",
        "MANY  "
        "      01/03/2024"
        "        12.30"
        "          12",
        "",
        "",
        "Download status = 12 transactions were downloaded.",
        "Upload status = OK",
    };
    EXPECT_EQ(fileLines(log.logFilePath()), expected);
    EXPECT_EQ(log.logFilePath(), logDir() + QStringLiteral("O050624A.txt"));
}

TEST_F(SyncLogTest, LogWithoutTimeHasHeadBlankAndStatusLinesOnly) {
    log.WriteSyncLog(dataDir(), QStringLiteral("No transactions were downloaded."),
                     QStringLiteral("No action taken."));
    // No log time was set, so the head shows the fixture's clock. Without entries the two blank
    // lines follow the rule directly.
    const QStringList expected{
        "Internet Synchronization Log",
        "Transmission : 6/15/24  02:03:09 PM",
        "",
        "                                     ----  Number of Transactions ---",
        "Employee    Trans.Date    TotalHours       Total",
        "-------------------------------------------------",
        "",
        "",
        "Download status = No transactions were downloaded.",
        "Upload status = No action taken.",
    };
    EXPECT_EQ(fileLines(log.logFilePath()), expected);
}

// The edges of the twelve-hour clock: the hour after midnight is 12 AM and noon is 12 PM. Month is
// unpadded, while day, year and hour have two digits, so the year 2000 prints as 00.
TEST_F(SyncLogTest, TransmissionTimeOnATwelveHourClock) {
    const struct {
        QDateTime when;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 12, 31), QTime(0, 5, 9)), "12/31/24  12:05:09 AM"},
        {QDateTime(QDate(2000, 1, 1), QTime(11, 59, 59)), "1/01/00  11:59:59 AM"},
        {QDateTime(QDate(2009, 10, 9), QTime(12, 0, 0)), "10/09/09  12:00:00 PM"},
        {QDateTime(QDate(2024, 6, 15), QTime(23, 1, 0)), "6/15/24  11:01:00 PM"},
    };
    for (const auto& c : cases) {
        log.setLogTime(c.when);
        // logLines builds the text without writing a file, so no file names are used up. Index 1
        // is the line below the title.
        EXPECT_EQ(log.logLines(QString(), QString()).value(1),
                  QStringLiteral("Transmission : ") + QString::fromLatin1(c.text));
    }
}

TEST_F(SyncLogTest, WriteFailureReachesTheCaller) {
    // A file standing where the folder should be makes it impossible to create the log there.
    test::writeFile(dataDir() + QStringLiteral("DataLogs"), "a file, not a folder");
    EXPECT_THROW(log.WriteSyncLog(dataDir(), QStringLiteral("d"), QStringLiteral("u")), SyncError);
    // The path is set only by a successful write; after a failure it must not name a log that does
    // not exist.
    EXPECT_TRUE(log.logFilePath().isEmpty());
}

TEST_F(SyncLogTest, ShowRunLogOnlyInAnInteractiveRun) {
    log.WriteSyncLog(dataDir(), QStringLiteral("d"), QStringLiteral("u"));
    RecordingPrompter prompter;

    // The first argument says that the run is silent. Nobody is watching then, so not even the
    // status may change.
    log.ShowRunLog(true, prompter);
    EXPECT_TRUE(prompter.events.isEmpty()) << prompter.events.join(u'|').toStdString();

    log.ShowRunLog(false, prompter);
    // The animation stops before the final status is set, and the log comes last, once the display
    // shows the run as finished.
    const QStringList expected{"animation off", "status Completed", "progress 100/100",
                               "log " + logDir() + "O150624A.txt"};
    EXPECT_EQ(prompter.events, expected);
}

TEST_F(SyncLogTest, BadSyncMarker) {
    const QString dir = home();
    const QString firm = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");
    EXPECT_FALSE(badSyncMarkerExists(dir, firm));
    createBadSyncMarker(dir, firm);
    // A second creation must neither fail nor append: the contents checked below hold the sentence
    // once.
    createBadSyncMarker(dir, firm);
    EXPECT_TRUE(badSyncMarkerExists(dir, firm));
    const QString name = QStringLiteral("BadSync-") + firm + QStringLiteral(".txt");
    EXPECT_EQ(test::readFile(dir + name),
              QByteArray("An incomplete sync may have occured.  Duplicate checking will be "
                         "enabled.\r\n"));
    // Hidden files are listed too, since a temporary file could have a name beginning with a dot.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{name})
        << "no temporary file left beside it";

    EXPECT_TRUE(deleteBadSyncMarker(dir, firm));
    EXPECT_FALSE(badSyncMarkerExists(dir, firm));
    EXPECT_TRUE(deleteBadSyncMarker(dir, firm)) << "already gone";
}

TEST_F(SyncLogTest, OneFirmsCleanRunLeavesAnotherFirmsMarker) {
    const QString dir = home();
    const QString a = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");
    const QString b = QStringLiteral("{00000000-0000-0000-0000-0000000000B2}");
    createBadSyncMarker(dir, a);
    EXPECT_FALSE(badSyncMarkerExists(dir, b));
    // The third argument lists the known firms. Naming A there must not clear its marker; only the
    // firm in the second argument ran cleanly.
    EXPECT_TRUE(deleteBadSyncMarker(dir, b, {a, b}));
    EXPECT_TRUE(badSyncMarkerExists(dir, a)) << "B's clean run must not end A's duplicate checking";
}

TEST_F(SyncLogTest, TheSharedMarkerCountsForEveryFirmUntilEachRanCleanly) {
    const QString dir = home();
    const QString a = QStringLiteral("{00000000-0000-0000-0000-0000000000A1}");
    const QString b = QStringLiteral("{00000000-0000-0000-0000-0000000000B2}");
    const QString c = QStringLiteral("{00000000-0000-0000-0000-0000000000C3}");
    test::writeFile(dir + QStringLiteral("BadSync.txt"), kBadSyncText);
    for (const QString& firm : {a, b, c}) EXPECT_TRUE(badSyncMarkerExists(dir, firm));

    // The shared file goes away with the first clean run, yet A and C must still count as marked.
    // Their state has to outlive the file that stood for all three.
    EXPECT_TRUE(deleteBadSyncMarker(dir, b, {a, b, c}));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("BadSync.txt")));
    EXPECT_FALSE(badSyncMarkerExists(dir, b));
    EXPECT_TRUE(badSyncMarkerExists(dir, a));
    EXPECT_TRUE(badSyncMarkerExists(dir, c));
}

TEST_F(SyncLogTest, AFirmIdentifierNeverLeavesTheDirectory) {
    // Only the last part of the identifier may reach the path. The directory is compared with that
    // of a plain name, so leading parent steps have no effect.
    const QString path = badSyncMarkerPath(home(), QStringLiteral("../../etc/x"));
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QFileInfo(home() + QStringLiteral("x")).absolutePath());
}

// Events treat the current message type in three ways: some keep it, InvalidRows uses W for its
// own row and puts E back, and the failures set E and leave it for the rows that follow.
TEST_F(SyncLogTest, ErrorLogEventsTypeTheirRows) {
    const struct {
        ErrorLogEvent event;
        QChar before;
        QChar written;  // the message type the writer sees
        QChar after;
    } cases[] = {
        {ErrorLogEvent::UnhandledError, u'E', u'E', u'E'},
        {ErrorLogEvent::UnhandledError, u'W', u'W', u'W'},
        {ErrorLogEvent::SslStatusInDebugMode, u'W', u'W', u'W'},
        {ErrorLogEvent::InvalidRows, u'E', u'W', u'E'},
        {ErrorLogEvent::DownloadRequestFailed, u'W', u'E', u'E'},
        {ErrorLogEvent::ServerAnsweredError, u'W', u'E', u'E'},
        {ErrorLogEvent::DatabaseLockedOnTimer, u'W', u'E', u'E'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        QChar messageType = c.before;
        QStringList rows;
        // The writer reads messageType through a reference at the moment it is called, so it sees
        // a type that is in force only during the call.
        logErrorEvent(c.event, QStringLiteral("why"), messageType,
                      [&](const QString& text) { rows << QString(messageType) + ' ' + text; });
        EXPECT_EQ(rows, QStringList{QString(c.written) + " why"});
        EXPECT_EQ(messageType, c.after);
    }
    EXPECT_EQ(invalidRowsText(3, QStringLiteral("Client")),
              QStringLiteral("3 record(s) with invalid data in CLIENT"));
}

}  // namespace
