/*
 * Checks how output lines get the <N> priority prefix that the systemd journal understands, and
 * that they get it only when the stream really is the journal. The tests go from the inside out:
 * first the pure text function, then the recognition of a stream by its device and inode numbers,
 * then the device that joins both behind a QTextStream. Temporary files stand in for the journal,
 * with JOURNAL_STREAM set to their own numbers.
 */
#include "platform/journalline.h"

#include "support/testenv.h"

#include <QTextStream>

#include <sys/stat.h>
#include <cstdio>

#include <gtest/gtest.h>

using namespace orva;

namespace {
// "DEVICE:INODE" of an open descriptor, as systemd puts it into JOURNAL_STREAM.
QByteArray streamId(int fd) {
    struct stat st {};
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(::fstat(fd, &st), 0);
    return QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
           QByteArray::number(static_cast<qulonglong>(st.st_ino));
}

// Reads back all that was written to f. The flush and the rewind are needed before the first read,
// since a stdio stream may not switch from writing to reading without them. The file must be open
// for both, as one from tmpfile is.
QByteArray contents(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, qsizetype(n));
    return all;
}

class JournalLineTest : public orva::test::IsolatedTest {
protected:
    // Runs also when a failed ASSERT ends a test early, so the variable cannot leak into the next
    // one.
    void TearDown() override { qunsetenv("JOURNAL_STREAM"); }
};
}  // namespace

TEST_F(JournalLineTest, EachLineCarriesItsPriorityOnlyForTheJournal) {
    // With journal true, every line of a text is marked and not just the first: "Error:
    // one\ntwo\n" gets <3> twice. A missing line end is not added, and empty text stays empty
    // instead of becoming a lone prefix. With journal false the text comes back unchanged.
    const struct {
        LinePriority priority;
        const char* text;
        bool journal;
        const char* expected;
    } cases[] = {
        {LinePriority::Error, "run failed\n", true, "<3>run failed\n"},
        {LinePriority::Warning, "Warning! slow\n", true, "<4>Warning! slow\n"},
        {LinePriority::Info, "Service started\n", true, "<6>Service started\n"},
        {LinePriority::Debug, "orva.sync: tick\n", true, "<7>orva.sync: tick\n"},
        {LinePriority::Error, "Error: one\ntwo\n", true, "<3>Error: one\n<3>two\n"},
        {LinePriority::Info, "no line end", true, "<6>no line end"},
        {LinePriority::Info, "", true, ""},
        {LinePriority::Error, "Error: one\ntwo\n", false, "Error: one\ntwo\n"},
        {LinePriority::Warning, "Warning! slow\n", false, "Warning! slow\n"},
        {LinePriority::Info, "Service started\n", false, "Service started\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(journalText(c.priority, QString::fromUtf8(c.text), c.journal),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(priorityOfCaption(QStringLiteral("Error")), LinePriority::Error);
    EXPECT_EQ(priorityOfCaption(QStringLiteral("warning")), LinePriority::Warning);
    EXPECT_EQ(priorityOfCaption(QStringLiteral("Information")), LinePriority::Info);
    // An empty caption counts as plain information.
    EXPECT_EQ(priorityOfCaption(QString()), LinePriority::Info);
}

TEST_F(JournalLineTest, OnlyTheStreamJournalStreamNamesIsTheJournal) {
    FILE* file = std::tmpfile();
    FILE* other = std::tmpfile();
    ASSERT_TRUE(file && other);
    const QByteArray id = streamId(fileno(file));
    EXPECT_TRUE(isJournalStream(id, fileno(file)));
    // Inherited by a process whose output went elsewhere.
    EXPECT_FALSE(isJournalStream(id, fileno(other)));
    EXPECT_FALSE(isJournalStream(QByteArray(), fileno(file)));
    // The device number alone, without colon and inode, is no match.
    EXPECT_FALSE(isJournalStream(id.left(id.indexOf(':')), fileno(file)));
    // Here the inode is right but the device is not a number, so a comparison of the inode alone
    // would wrongly accept it.
    EXPECT_FALSE(isJournalStream("x:" + id.mid(id.indexOf(':') + 1), fileno(file)));

    qputenv("JOURNAL_STREAM", id);
    // Same decision as above, with the identifier now taken from the environment. Once the
    // variable is gone, even the matching file is no journal.
    EXPECT_TRUE(writesToJournal(fileno(file)));
    EXPECT_FALSE(writesToJournal(fileno(other)));
    qunsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(writesToJournal(fileno(file)));
    std::fclose(file);
    std::fclose(other);
}

// What the program writes without a priority of its own gets one by the stream's fallback,
// lines already marked keep theirs, and a line written in pieces is marked once.
TEST_F(JournalLineTest, TheDeviceMarksUnmarkedLinesOfTheJournalStreamOnly) {
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "elsewhere");
        FILE* file = std::tmpfile();
        ASSERT_TRUE(file);
        if (journal)
            qputenv("JOURNAL_STREAM", streamId(fileno(file)));
        {
            // The variable is set before the device is built. The inner block ends the stream and
            // then the device before the file is read, so text still held by either has been
            // written by then.
            JournalLineDevice device(file, LinePriority::Error);
            QTextStream stream(&device);
            stream << "Unknown command: x\n"
                   << "Warning! conf";
            // This flush hands the device half a line, "Warning! conf". The next piece completes
            // it, and no second prefix may appear before " unreadable".
            stream.flush();
            stream << " unreadable\n<6>Service started\nTry it";
            stream.flush();
        }
        qunsetenv("JOURNAL_STREAM");
        // The first line has no mark and gets <3> from the fallback, the second gets <4> from its
        // opening word Warning, and the third keeps its own <6>. The unfinished "Try it" is marked
        // and closed with a line end for the journal. Elsewhere the bytes pass through as written,
        // including the <6> and the missing line end.
        EXPECT_EQ(contents(file),
                  journal ? QByteArray("<3>Unknown command: x\n<4>Warning! conf unreadable\n"
                                       "<6>Service started\n<3>Try it\n")
                          : QByteArray("Unknown command: x\nWarning! conf unreadable\n"
                                       "<6>Service started\nTry it"));
        std::fclose(file);
    }
}
