#pragma once
// Lines for the systemd journal. Started by systemd with its output connected to the journal,
// the program marks each line with its priority ("<3>" error, "<4>" warning, "<6>" info), the
// way journald reads it, and leaves the time to the journal; anywhere else its lines stay as
// they are.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace orva {

enum class LinePriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// True when `fd` is the stream systemd connected to the journal, as named by `journalStream`
// (JOURNAL_STREAM, "DEVICE:INODE"). A process whose output was sent elsewhere by whoever
// started it inherits the variable but not the stream, so the variable alone says nothing.
bool isJournalStream(const QByteArray& journalStream, int fd);
// The same for the process's own JOURNAL_STREAM, looked up at each call.
bool writesToJournal(int fd);

// `text` with `priority`'s prefix at the start of each of its lines when `toJournal`;
// unchanged otherwise. A final line end starts no new line.
QString journalText(LinePriority priority, const QString& text, bool toJournal);
// The same for a line on standard error.
QString journalText(LinePriority priority, const QString& text);

// The priority of a message by its caption, as message boxes choose their icon.
LinePriority priorityOfCaption(const QString& caption);
// The priority of a Qt log message.
LinePriority priorityOfMessage(QtMsgType type);

// Sends Qt's log messages ("orva.sync: ...") to standard error with their priority when that
// is the journal; elsewhere Qt's own handler stays.
void routeQtMessagesToJournal();

// A write-only device in front of a C stream that, when the stream is the journal, gives each
// line still without a priority prefix one: "Warning! ..." lines a warning, every other line
// `fallback`. Lines written through journalText() keep their own.
class JournalLineDevice : public QIODevice {
public:
    JournalLineDevice(FILE* stream, LinePriority fallback);
    ~JournalLineDevice() override;
    JournalLineDevice(const JournalLineDevice&) = delete;
    JournalLineDevice& operator=(const JournalLineDevice&) = delete;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void writeLine(const QByteArray& line);

    FILE* m_stream;
    LinePriority m_fallback;
    bool m_journal;
    QByteArray m_partial;
};

}  // namespace orva
