#pragma once
// Reads an XML document from a device a piece at a time, so that a document of any size is
// checked and read with the memory of one piece. The document is cut into its frame and
// batches:
//
//   frame    everything outside the document element's content: what comes before it,
//            its start tag, its end tag and what follows it (a document whose element is
//            empty);
//   batches  the content of the document element in document order, each ending where a
//            child node of the document element starts (before a "<" at that level).
//
// Each piece is whole XML on its own, and the document is well-formed exactly when the
// frame is and every batch is as a sequence of nodes: the cutter only finds the places to
// cut, the XML parser judges each piece. What the cutter cannot make sense of is markup no
// parser accepts, and ends the reading with an error.
//
// The text must be UTF-8 made of characters XML allows; anything else (invalid UTF-8,
// NUL and other control characters, U+FFFE, U+FFFF, U+FFFD, the mark a lossy decoding
// leaves) ends the reading with an error. A byte order mark at the very start is skipped.

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <string>

namespace orva::sync {

class XmlSplitter {
public:
    // Reads `device` from its current position; it must stay open while the splitter is used.
    explicit XmlSplitter(QIODevice& device);

    // The next batch; false when there is none left: the document element has ended (the
    // frame is then complete), or the document cannot be read (failed() tells).
    bool nextBatch(std::string* batch);
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    const std::string& frame() const { return m_frame; }
    // The name the document element's start tag gives; empty until it has been read.
    const std::string& rootName() const { return m_rootName; }

    // A batch ends at the first place it may after growing this large.
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    // No piece may grow beyond this: one record, or all that stands outside the records,
    // larger than this is refused rather than held in memory.
    static constexpr std::size_t kMaxPieceBytes = 16 * 1024 * 1024;

private:
    enum class Phase { Prolog, Content, Done };
    void readProlog();
    // True when the batch is full and cut before the next node.
    bool readContent(std::string* batch);
    void readEpilog();

    bool ensure(std::size_t count);
    void fill();
    void checkText(std::size_t from);
    char peek(std::size_t at) const { return m_buf[m_pos + at]; }
    bool startsWith(const char* text);
    void take(std::size_t count);
    void takeText();
    void takeUntil(const char* terminator, const char* what);
    // A comment, CDATA section or processing instruction at the current position, taken
    // whole; false when there is none.
    bool takeCommentCdataOrInstruction();
    void takeTag(bool* empty, std::string* name);
    void takeDoctype();
    void takeQuoted();
    [[noreturn]] void fail(const QString& reason) const;

    QIODevice& m_in;
    std::string m_buf;
    std::size_t m_pos = 0;
    qint64 m_bufOffset = 0;  // the document offset of m_buf[0]
    bool m_eof = false;
    bool m_started = false;
    // UTF-8 check state across reads.
    int m_pending = 0;
    char32_t m_char = 0;
    char32_t m_least = 0;

    Phase m_phase = Phase::Prolog;
    int m_depth = 0;
    std::string m_frame;
    std::string* m_sink = &m_frame;
    std::string m_rootName;
    QString m_error;
};

}  // namespace orva::sync
