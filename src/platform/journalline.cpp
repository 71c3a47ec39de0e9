/*
 * Marks output lines with a "<digit>" priority when the stream leads to the systemd journal, and
 * leaves the text alone otherwise. The test compares JOURNAL_STREAM with the open descriptor. Text
 * takes one of three ways: journalText() marks a finished string, the message handler does this
 * for Qt's log messages, and JournalLineDevice collects written bytes into lines and marks each as
 * it completes.
 */
#include "platform/journalline.h"

#include <sys/stat.h>

namespace orva {

namespace {
QByteArray prefixOf(LinePriority priority) {
    return "<" + QByteArray::number(static_cast<int>(priority)) + ">";
}

bool hasPrefix(const QByteArray& line) {
    return line.size() >= 3 && line[0] == '<' && line[1] >= '0' && line[1] <= '7' && line[2] == '>';
}

void journalMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    // The formatted message has no line end of its own, so one is added here.
    const QString line =
        journalText(priorityOfMessage(type), qFormatLogMessage(type, context, message) + u'\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    // Flushed at once, since Qt ends the program after a fatal message's handler returns.
    std::fflush(stderr);
}
}  // namespace

// The variable has the form "device:inode", for example "8:1234". Comparing both numbers with
// fstat() matters because the variable is inherited: it may still be set after the descriptor was
// redirected to a file, and then the numbers differ.
bool isJournalStream(const QByteArray& journalStream, int fd) {
    const qsizetype colon = journalStream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = journalStream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = journalStream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat st {};
    if (!deviceOk || !inodeOk || ::fstat(fd, &st) != 0)
        return false;
    return static_cast<qulonglong>(st.st_dev) == device &&
           static_cast<qulonglong>(st.st_ino) == inode;
}

bool writesToJournal(int fd) {
    return isJournalStream(qgetenv("JOURNAL_STREAM"), fd);
}

QString journalText(LinePriority priority, const QString& text, bool toJournal) {
    if (!toJournal || text.isEmpty())
        return text;
    const QString prefix = QString::fromLatin1(prefixOf(priority));
    QString marked = prefix;
    marked.reserve(text.size() + prefix.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        marked += text[i];
        // Each line gets its own prefix, but none follows the final line end: "a\nb\n" is marked
        // before "a" and before "b" only.
        if (text[i] == u'\n' && i + 1 < text.size())
            marked += prefix;
    }
    return marked;
}

QString journalText(LinePriority priority, const QString& text) {
    return journalText(priority, text, writesToJournal(fileno(stderr)));
}

LinePriority priorityOfCaption(const QString& caption) {
    if (caption.compare(QStringLiteral("Error"), Qt::CaseInsensitive) == 0)
        return LinePriority::Error;
    if (caption.compare(QStringLiteral("Warning"), Qt::CaseInsensitive) == 0)
        return LinePriority::Warning;
    return LinePriority::Info;
}

LinePriority priorityOfMessage(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return LinePriority::Debug;
        case QtInfoMsg:
            return LinePriority::Info;
        case QtWarningMsg:
            return LinePriority::Warning;
        case QtCriticalMsg:
        case QtFatalMsg:
            return LinePriority::Error;
    }
    // Reached only for a value outside the cases above.
    return LinePriority::Error;
}

void routeQtMessagesToJournal() {
    // Off the journal, the message handler already in place stays.
    if (writesToJournal(fileno(stderr)))
        qInstallMessageHandler(journalMessageHandler);
}

JournalLineDevice::JournalLineDevice(FILE* stream, LinePriority fallback)
    : m_stream(stream), m_fallback(fallback), m_journal(writesToJournal(fileno(stream))) {
    // Unbuffered, so that each write reaches writeData() at once instead of waiting in QIODevice.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

JournalLineDevice::~JournalLineDevice() {
    // A last line without a line end is still held here and would be lost; it is written with one
    // added.
    if (!m_partial.isEmpty())
        writeLine(m_partial + '\n');
    std::fflush(m_stream);
}

qint64 JournalLineDevice::readData(char* /*data*/, qint64 /*maxSize*/) {
    return -1;
}

qint64 JournalLineDevice::writeData(const char* data, qint64 size) {
    if (!m_journal) {
        const size_t written = std::fwrite(data, 1, static_cast<size_t>(size), m_stream);
        std::fflush(m_stream);
        return static_cast<qint64>(written);
    }
    // A line reaches the journal whole, its prefix looked at once it is complete.
    m_partial.append(data, size);
    qsizetype end = 0;
    // Writing "ab" and then "c\nd" sends out "abc\n" and keeps "d" for the next write or the
    // destructor.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        writeLine(m_partial.left(end + 1));
        m_partial.remove(0, end + 1);
    }
    std::fflush(m_stream);
    // Bytes still held in m_partial count as written; a smaller number would tell the caller that
    // they were not accepted.
    return size;
}

void JournalLineDevice::writeLine(const QByteArray& line) {
    // A line that already carries a priority keeps it; otherwise the text "Warning!" at its start
    // outranks the fallback.
    if (m_journal && !hasPrefix(line)) {
        const LinePriority priority =
            line.startsWith("Warning!") ? LinePriority::Warning : m_fallback;
        std::fputs(prefixOf(priority).constData(), m_stream);
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_stream);
}

}  // namespace orva
