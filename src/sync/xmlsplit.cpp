/*
 * Cuts an XML document read from a device into batches that end between children of the document
 * element. nextBatch drives it and is called until it returns false: readProlog runs first,
 * readContent fills one batch per call, and readEpilog copies what follows the document element.
 * Bytes travel from the device through fill and checkText into m_buf, then through take into the
 * string m_sink points to: the caller's batch for content, m_frame for the text around it.
 * Failures are thrown by fail and end up in m_error.
 */
#include "sync/xmlsplit.h"

#include "platform/error.h"

#include <cstring>

namespace orva::sync {

namespace {

constexpr qint64 kReadBytes = 256 * 1024;

// The characters XML allows (XML 1.0, production Char).
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

XmlSplitter::XmlSplitter(QIODevice& device) : m_in(device) {}

void XmlSplitter::fail(const QString& reason) const {
    throw Error(reason);
}

// False means the end or a failure, and only a failure sets m_error here. The batch may then hold
// a partial piece; even an error behind the last record withholds the final batch, because
// readEpilog runs first.
bool XmlSplitter::nextBatch(std::string* batch) {
    if (m_phase == Phase::Done)
        return false;
    try {
        if (m_phase == Phase::Prolog)
            readProlog();
        if (m_phase != Phase::Content)
            return false;
        batch->clear();
        m_sink = batch;
        if (readContent(batch))
            return true;
        m_phase = Phase::Done;
        // Empty when the document element has no content, or when its end tag comes right after a
        // full batch.
        return !batch->empty();
    } catch (const Error& e) {
        m_error = e.message();
        m_phase = Phase::Done;
        // The batch is the caller's and may be gone later, so m_sink must not keep pointing at it.
        m_sink = &m_frame;
        return false;
    }
}

// ---- reading ----------------------------------------------------------------------------

bool XmlSplitter::ensure(std::size_t count) {
    // Nothing is handed on before the start is known to be, or not to be, a byte order mark.
    while ((m_buf.size() - m_pos < count || !m_started) && !m_eof) fill();
    return m_buf.size() - m_pos >= count;
}

// Drops the consumed bytes and reads more behind the rest, so pointers into m_buf do not survive a
// call. m_bufOffset grows with each drop, so that error texts can give positions in the input
// instead of the buffer.
void XmlSplitter::fill() {
    if (m_pos > 0) {
        m_buf.erase(0, m_pos);
        m_bufOffset += qint64(m_pos);
        m_pos = 0;
    }
    const std::size_t from = m_buf.size();
    m_buf.resize(from + std::size_t(kReadBytes));
    const qint64 got = m_in.read(m_buf.data() + from, kReadBytes);
    if (got < 0)
        fail(QStringLiteral("cannot be read: ") + m_in.errorString());
    m_buf.resize(from + std::size_t(got));
    m_eof = got == 0;
    if (m_started) {
        checkText(from);
    } else if (m_buf.size() >= 3 || m_eof) {
        // Fewer than three bytes could still begin a byte order mark, so checking waits for more
        // or for the end of input. The dropped mark still counts in m_bufOffset.
        m_started = true;
        if (m_buf.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            m_buf.erase(0, 3);
            m_bufOffset += 3;
        }
        checkText(0);
    }
    if (m_eof && m_pending > 0)
        fail(QStringLiteral("ends inside a UTF-8 sequence"));
}

// Decoding the whole text once is what makes every later reading safe: no piece can hold a
// byte sequence the parser would pass through half-decoded.
void XmlSplitter::checkText(std::size_t from) {
    for (std::size_t i = from; i < m_buf.size(); ++i) {
        const auto b = static_cast<unsigned char>(m_buf[i]);
        const qint64 at = m_bufOffset + qint64(i);
        if (m_pending == 0) {
            if (b < 0x80) {
                if (!isXmlChar(b))
                    fail(QStringLiteral("character U+%1 at byte %2 is not allowed")
                             .arg(uint(b), 4, 16, QLatin1Char('0'))
                             .arg(at));
                continue;
            }
            // The lead byte gives the upper bits, each continuation byte six more: C3 A9 starts as
            // 3 and becomes (3 << 6) | 0x29, U+00E9. m_least is the smallest code point needing
            // that length, so E0 80 80, which decodes to 0, is refused. This state lives in
            // members because a sequence may continue in the next read.
            if (b >= 0xC2 && b <= 0xDF) {
                m_pending = 1;
                m_char = b & 0x1F;
                m_least = 0x80;
            } else if (b >= 0xE0 && b <= 0xEF) {
                m_pending = 2;
                m_char = b & 0x0F;
                m_least = 0x800;
            } else if (b >= 0xF0 && b <= 0xF4) {
                m_pending = 3;
                m_char = b & 0x07;
                m_least = 0x10000;
            } else {
                fail(QStringLiteral("byte %1 is not UTF-8").arg(at));
            }
            continue;
        }
        if ((b & 0xC0) != 0x80)
            fail(QStringLiteral("byte %1 is not UTF-8").arg(at));
        m_char = (m_char << 6) | (b & 0x3F);
        if (--m_pending > 0)
            continue;
        // Overlong forms and surrogates are not UTF-8; U+FFFD is what a lossy decoding
        // leaves of bytes that were not.
        if (m_char < m_least || (m_char >= 0xD800 && m_char <= 0xDFFF) || m_char == 0xFFFD ||
            !isXmlChar(m_char))
            fail(QStringLiteral("character U+%1 ending at byte %2 is not allowed")
                     .arg(uint(m_char), 4, 16, QLatin1Char('0'))
                     .arg(at));
    }
}

bool XmlSplitter::startsWith(const char* text) {
    const std::size_t n = std::strlen(text);
    return ensure(n) && m_buf.compare(m_pos, n, text) == 0;
}

// The caller must have buffered count bytes, since m_pos advances by count regardless. Checking
// the limit before appending keeps the sink within kMaxPieceBytes.
void XmlSplitter::take(std::size_t count) {
    if (m_sink->size() + count > kMaxPieceBytes)
        fail(m_sink == &m_frame
                 ? QStringLiteral("more than %1 bytes outside the records").arg(kMaxPieceBytes)
                 : QStringLiteral("a record of more than %1 bytes").arg(kMaxPieceBytes));
    m_sink->append(m_buf, m_pos, count);
    m_pos += count;
}

// Takes only what is buffered, up to the next "<" if there is one; the callers loop, so longer
// text continues after another read.
void XmlSplitter::takeText() {
    const char* start = m_buf.data() + m_pos;
    const std::size_t available = m_buf.size() - m_pos;
    const void* next = std::memchr(start, '<', available);
    take(next ? std::size_t(static_cast<const char*>(next) - start) : available);
}

void XmlSplitter::takeUntil(const char* terminator, const char* what) {
    const std::size_t n = std::strlen(terminator);
    for (;;) {
        const std::size_t found = m_buf.find(terminator, m_pos, n);
        if (found != std::string::npos) {
            take(found - m_pos + n);
            return;
        }
        // The terminator may straddle two reads: its first bytes wait for the next one.
        const std::size_t available = m_buf.size() - m_pos;
        // For "-->" the last two bytes stay: from "ab--" only "ab" is taken, and a ">" arriving
        // next completes the terminator.
        if (available >= n)
            take(available - (n - 1));
        if (m_eof)
            fail(QStringLiteral("unfinished %1").arg(QLatin1String(what)));
        fill();
    }
}

void XmlSplitter::takeQuoted() {
    const char quote = peek(0);
    take(1);
    const char terminator[] = {quote, '\0'};
    takeUntil(terminator, "quoted text");
}

// A start or end tag, from its "<" to its ">"; quoted attribute values may hold ">".
void XmlSplitter::takeTag(bool* empty, std::string* name) {
    take(1);
    if (ensure(1) && peek(0) == '/')
        take(1);
    bool inName = true;
    char previous = 0;
    for (;;) {
        if (!ensure(1))
            fail(QStringLiteral("unfinished tag"));
        const char c = peek(0);
        if (inName && !isSpace(c) && c != '/' && c != '>') {
            if (name)
                name->push_back(c);
            take(1);
            continue;
        }
        inName = false;
        if (c == '"' || c == '\'') {
            takeQuoted();
            // With b="x/" right before the ">", previous is the quote and not the slash, so the
            // tag does not count as empty.
            previous = c;
            continue;
        }
        take(1);
        if (c == '>') {
            if (empty)
                *empty = previous == '/';
            return;
        }
        previous = c;
    }
}

// The document type declaration as the parser reads it: nested "<!...>" groups, quoted
// text, comments and processing instructions (which may hold ">"), ignored sections.
void XmlSplitter::takeDoctype() {
    // Counts the open inner declarations; the caller has already taken the outer opening. In "r
    // [<!ELEMENT r (a)>]>" the "<!" raises it to 1, the first ">" lowers it to 0, and the last ">"
    // finds 0 and ends the declaration.
    int depth = 0;
    for (;;) {
        if (!ensure(1))
            fail(QStringLiteral("unfinished document type declaration"));
        const char c = peek(0);
        // Comments are left to the branch below, which takes them whole; read as a group, a ">" or
        // an apostrophe in their text would count as markup.
        if (c == '<' && startsWith("<!") && !startsWith("<!-")) {
            if (startsWith("<![")) {
                take(3);
                int nested = 0;
                for (;;) {
                    if (startsWith("<![")) {
                        take(3);
                        ++nested;
                    } else if (startsWith("]]>")) {
                        take(3);
                        if (nested-- == 0)
                            break;
                    } else if (ensure(1)) {
                        take(1);
                    } else {
                        fail(QStringLiteral("unfinished ignored section"));
                    }
                }
            } else {
                take(2);
                ++depth;
            }
        } else if (c == '<') {
            if (startsWith("<?")) {
                take(2);
                takeUntil("?>", "processing instruction");
            } else if (startsWith("<!--")) {
                take(4);
                takeUntil("-->", "comment");
            } else {
                fail(QStringLiteral("markup inside the document type declaration"));
            }
        } else if (c == '"' || c == '\'') {
            takeQuoted();
        } else {
            take(1);
            if (c == '>' && depth-- == 0)
                return;
        }
    }
}

// ---- the parts of the document ----------------------------------------------------------

bool XmlSplitter::takeCommentCdataOrInstruction() {
    if (startsWith("<?")) {
        take(2);
        takeUntil("?>", "processing instruction");
    } else if (startsWith("<!--")) {
        take(4);
        takeUntil("-->", "comment");
    } else if (startsWith("<![CDATA[")) {
        take(9);
        takeUntil("]]>", "CDATA section");
    } else {
        return false;
    }
    return true;
}

// An empty document element has nothing to batch, so it goes straight to readEpilog and Done, and
// nextBatch returns false without touching the batch.
void XmlSplitter::readProlog() {
    m_sink = &m_frame;
    for (;;) {
        if (!ensure(1)) {
            m_phase = Phase::Done;  // no document element: the frame says so
            return;
        }
        if (peek(0) != '<') {
            takeText();
            continue;
        }
        // Must come before the "<!" test below, which would also match a comment.
        if (takeCommentCdataOrInstruction()) {
            continue;
        } else if (startsWith("<!DOCTYPE")) {
            take(9);
            takeDoctype();
        } else if (startsWith("<!") || startsWith("</")) {
            fail(QStringLiteral("markup before the document element"));
        } else {
            bool empty = false;
            takeTag(&empty, &m_rootName);
            if (empty) {
                readEpilog();
                m_phase = Phase::Done;
            } else {
                m_phase = Phase::Content;
                m_depth = 1;
            }
            return;
        }
    }
}

bool XmlSplitter::readContent(std::string* batch) {
    for (;;) {
        if (!ensure(1))
            fail(QStringLiteral("the document element is not closed"));
        if (peek(0) != '<') {
            takeText();
            continue;
        }
        // The only place a batch is cut: at markup directly below the document element, so no
        // record is split. A batch can therefore exceed kBatchBytes by its last record, and the
        // next call resumes at depth 1.
        if (m_depth == 1 && batch->size() >= kBatchBytes)
            return true;
        if (startsWith("</")) {
            if (m_depth == 1) {
                // The end tag joins its start tag in m_frame and stays out of the batch.
                m_sink = &m_frame;
                takeTag(nullptr, nullptr);
                readEpilog();
                return false;
            }
            takeTag(nullptr, nullptr);
            --m_depth;
        } else if (takeCommentCdataOrInstruction()) {
            continue;
        } else if (startsWith("<!")) {
            fail(QStringLiteral("markup declaration inside the document element"));
        } else {
            bool empty = false;
            takeTag(&empty, nullptr);
            if (!empty)
                ++m_depth;
        }
    }
}

// Copies the rest without looking at its markup, but the bytes still pass checkText on the way in,
// so a bad one here fails the document.
void XmlSplitter::readEpilog() {
    m_sink = &m_frame;
    while (ensure(1)) take(m_buf.size() - m_pos);
}

}  // namespace orva::sync
