/*
 * Reads the downloaded time document in bounded batches and turns its texts, position by position,
 * into import records. The document is passed twice: load checks it and counts the entries of each
 * name, then InitTimeNodeLists starts again on the same device and nodeText fetches batches
 * through readMore as positions are asked for. forgetBefore drops the texts already passed, so
 * memory does not grow with the file as long as records are taken in order. ParseTimeRecord joins
 * the texts that share a position into one record. The device must therefore stay open and
 * unchanged from load until releaseNodeLists. StripRecordLineBreaks works apart from this, on the
 * raw text.
 */
#include "sync/timeparse.h"

#include "settings/datetext.h"
#include "sync/xmlsplit.h"
#include "sync/zelktabs.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace orva::sync {

namespace {

// The size of one read in StripRecordLineBreaks, and the space reserved for the cleaned text
// waiting to be written.
constexpr qsizetype kBlockBytes = 256 * 1024;

// The order must follow the values of TimeNode, since both lookups go through the position in this
// array. The comparison with element names is exact, case included.
constexpr std::array<std::string_view, kTimeNodeCount> kNodeNames = {
    "trandate",     "empid",         "clientid", "engagement",      "workcode",
    "project",      "taskid",        "hours",    "stdrate",         "stdamount",
    "useroverride", "useflatamount", "trantype", "referencenumber", "notes",
    "description",  "adjamount",     "adjrate",  "whoentered"};

// Escapes stay undecoded so that every reference passes through decodeReferences, which
// accepts only what it can decode completely. The declaration and document type nodes are
// kept only to check where they stand; their content is never used.
constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_escapes) |
                                   pugi::parse_fragment | pugi::parse_declaration |
                                   pugi::parse_doctype;

// The characters XML allows (XML 1.0, production Char).
bool isXmlChar(char32_t c) {
    // Zero, the surrogates D800 to DFFF, FFFE and FFFF fall outside these ranges. Refusing zero
    // matters to decodeContent, which hands decoded text on as a C string that a zero would cut
    // short.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first byte carries the length mark and the top bits, each further byte six bits. U+20AC
// becomes E2 82 AC. The range is not checked here: the caller passes on what numericReference has
// accepted.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Gives the character for "65" or "x41", both "A". The hexadecimal mark must be a small "x", as
// XML demands.
std::optional<char32_t> numericReference(std::string_view body) {
    // body is what follows "&#" up to the ";"
    int base = 10;
    if (!body.empty() && body.front() == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    // "&#;" and "&#x;" carry no digits; without this test they would go on as the value 0.
    if (body.empty())
        return std::nullopt;
    char32_t value = 0;
    for (char ch : body) {
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return std::nullopt;
        // The value was at most 0x10FFFF before this step, so even times 16 plus 15 it fits in 32
        // bits and the test below sees the true result.
        value = value * base + static_cast<char32_t>(digit);
        if (value > 0x10FFFF)  // stops the overflow of long digit strings too
            return std::nullopt;
    }
    if (!isXmlChar(value))
        return std::nullopt;
    return value;
}

// Decodes the predefined entities and numeric character references; none when the text
// holds any other reference or a bare "&".
std::optional<std::string> decodeReferences(std::string_view raw) {
    // Without an ampersand there is nothing to decode, and the copy equals the input.
    if (raw.find('&') == std::string_view::npos)
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        // The name runs to the next semicolon, however far away. In "a & b; c" it is " b", which
        // matches nothing below, so the whole text is refused.
        const std::size_t end = raw.find(';', i + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = raw.substr(i + 1, end - i - 1);
        if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "amp") {
            out += '&';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (!name.empty() && name.front() == '#') {
            const std::optional<char32_t> c = numericReference(name.substr(1));
            if (!c)
                return std::nullopt;
            appendUtf8(out, *c);
        } else {
            return std::nullopt;
        }
        // Continues after the semicolon, so decoded output is not scanned again: "&amp;lt;" gives
        // the text "&lt;" and not "<".
        i = end;
    }
    return out;
}

// Visits every node below `root` in document order, without recursion: a hostile document
// may nest deeper than the stack allows.
template <typename Visit>
void forEachDescendant(pugi::xml_node root, Visit&& visit) {
    pugi::xml_node n = root.first_child();
    while (n) {
        // The node is visited before its children and used afterwards to find the next one, so a
        // visitor may change its value but must not remove it.
        visit(n);
        // Down first, then across. When neither is possible, the loop below climbs until a node
        // has a next sibling or `root` is reached, so the siblings of `root` are not visited.
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling()) n = n.parent();
        if (n == root)
            break;
        n = n.next_sibling();
    }
}

// Applies the XML rules for the top level, which parsing as a fragment leaves open: a declaration
// stands first, at most one document type comes before the element, and there is exactly one
// element.
bool checkTopLevel(const pugi::xml_document& doc, QString* reason) {
    bool first = true;
    bool element = false;
    bool doctype = false;
    for (pugi::xml_node n : doc.children()) {
        switch (n.type()) {
            case pugi::node_declaration:
                if (!first) {
                    *reason = QStringLiteral("XML declaration not at the start");
                    return false;
                }
                break;
            case pugi::node_doctype:
                if (doctype || element) {
                    *reason = QStringLiteral("misplaced document type declaration");
                    return false;
                }
                doctype = true;
                break;
            case pugi::node_element:
                if (element) {
                    *reason = QStringLiteral("more than one document element");
                    return false;
                }
                element = true;
                break;
            // Text made up of white space alone is dropped by the parser under these options, so
            // line breaks between the top-level nodes do not end up here.
            case pugi::node_pcdata:
            case pugi::node_cdata:
                *reason = QStringLiteral("text outside the document element");
                return false;
            default:
                break;
        }
        first = false;
    }
    // Reached with no element when the text is empty or holds nothing but a declaration or a
    // document type.
    if (!element)
        *reason = QStringLiteral("no document element");
    return element;
}

// Decodes every text and attribute value in place; false on the first one that cannot be
// decoded completely or breaks a rule the lenient parser lets through.
bool decodeContent(pugi::xml_node root, QString* reason) {
    // The walk cannot be broken off from inside a visit. After the first failure the remaining
    // visits return at once, which keeps the first reason.
    bool ok = true;
    forEachDescendant(root, [&](pugi::xml_node n) {
        if (!ok)
            return;
        // CDATA sections are passed over on purpose of the format: an ampersand inside one is
        // plain text, not the start of a reference.
        if (n.type() == pugi::node_pcdata) {
            const std::string_view raw = n.value();
            // XML forbids this sequence in plain text. The test runs on the raw text, so the
            // escaped form "]]&gt;" is accepted.
            if (raw.find("]]>") != std::string_view::npos) {
                *reason = QStringLiteral("\"]]>\" in text");
                ok = false;
                return;
            }
            const std::optional<std::string> text = decodeReferences(raw);
            if (!text) {
                *reason = QStringLiteral("undecodable reference in text of <%1>")
                              .arg(QString::fromUtf8(n.parent().name()));
                ok = false;
                return;
            }
            // Text without references stays where the parser left it; a new value is set just
            // where decoding changed something.
            if (*text != raw)
                n.set_value(text->c_str());
        } else if (n.type() == pugi::node_element) {
            // The parser accepts an attribute given twice, so the names seen on this element are
            // compared here. The views stay valid because values are rewritten, not names.
            std::vector<std::string_view> names;
            for (pugi::xml_attribute a : n.attributes()) {
                const std::string_view name = a.name();
                const std::string_view raw = a.value();
                for (std::string_view seen : names) {
                    if (seen == name) {
                        *reason = QStringLiteral("repeated attribute");
                        ok = false;
                        return;
                    }
                }
                names.push_back(name);
                // A raw "<" is not allowed in an attribute value; it is treated like a reference
                // that cannot be decoded.
                const std::optional<std::string> value =
                    raw.find('<') == std::string_view::npos ? decodeReferences(raw) : std::nullopt;
                if (!value) {
                    *reason = QStringLiteral("undecodable attribute value");
                    ok = false;
                    return;
                }
                if (*value != raw)
                    a.set_value(value->c_str());
            }
        }
    });
    return ok;
}

// The text of an element as the document object gives it: all text below it, in order.
std::string elementText(pugi::xml_node element) {
    // Nested elements add their text in place: "<notes>a<b>c</b>d</notes>" gives "acd".
    std::string out;
    forEachDescendant(element, [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            out += n.value();
    });
    return out;
}

// Gives -1 for an element that is none of the time fields; callers pass over those.
int nodeIndexOf(std::string_view name) {
    for (int i = 0; i < kTimeNodeCount; ++i)
        if (kNodeNames[i] == name)
            return i;
    return -1;
}

}  // namespace

QString timeNodeName(TimeNode node) {
    const std::string_view name = kNodeNames[static_cast<int>(node)];
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Works in two passes over `in`, which must therefore be seekable: the first finds the end of the
// DTD, the second copies and cleans. Both `dtdEndFound` and `error` may be null. On failure `out`
// may already hold part of the text.
bool StripRecordLineBreaks(QIODevice& in, QIODevice& out, bool* dtdEndFound, QString* error) {
    QString ignored;
    QString& why = error ? *error : ignored;
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    auto read = [&]() -> qint64 {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            why = QStringLiteral("The downloaded time cannot be read: ") + in.errorString();
        return n;
    };

    // Where the cleaning starts: after the first "]>", which may straddle two reads.
    qint64 start = -1;
    if (!in.seek(0)) {
        why = QStringLiteral("The downloaded time cannot be read: ") + in.errorString();
        return false;
    }
    qint64 offset = 0;
    char last = 0;
    for (qint64 n; start < 0 && (n = read()) != 0;) {
        if (n < 0)
            return false;
        const QByteArrayView got(block.constData(), n);
        // If a block ends in "]" at offset 99 and the next begins with ">" at offset 100, the
        // cleaning starts at 101. Reads of zero bytes have ended the loop before this, so front()
        // has a byte to give.
        if (last == ']' && got.front() == '>') {
            start = offset + 1;
        } else if (const qsizetype at = got.indexOf("]>"); at >= 0) {
            // Points just past the two characters: found at 10, the cleaning starts at 12.
            start = offset + at + 2;
        }
        offset += n;
        last = got.back();
    }
    if (dtdEndFound)
        *dtdEndFound = start >= 0;
    // Without a "]>" the whole text is cleaned from its first byte. The caller's flag has to be
    // set before this, while -1 still tells the two cases apart.
    start = std::max<qint64>(start, 0);

    // Outside a walk the text is copied as it is. A walk starts at a "<" and ends at the ">"
    // that closes the second tag it met; every line break inside it is dropped.
    QByteArray kept;
    kept.reserve(kBlockBytes);
    // Called after each block read. A byte read adds at most one byte to `kept`, so the buffer
    // stays within one block.
    auto flush = [&] {
        if (out.write(kept) != kept.size()) {
            why = QStringLiteral("The cleaned time cannot be written: ") + out.errorString();
            return false;
        }
        kept.clear();
        return true;
    };
    // The walk's state lives outside the read loop, so a tag or a walk may run across block
    // borders. `k` counts the "<" and `j` the ">" met since the walk began.
    bool walking = false;
    int k = 0;
    int j = 0;
    offset = 0;
    if (!in.seek(0))
        return false;
    for (qint64 n; (n = read()) != 0;) {
        if (n < 0)
            return false;
        for (qint64 p = 0; p < n; ++p, ++offset) {
            const char c = block[p];
            // Everything up to the end of the DTD is copied with its line breaks.
            if (offset < start) {
                kept.append(c);
                continue;
            }
            if (!walking) {
                if (c == '<') {
                    walking = true;
                    k = 1;
                    j = 0;
                }
                kept.append(c);
                continue;
            }
            if (c == '\r' || c == '\n')
                continue;
            if (c == '<') {
                ++k;
            } else if (c == '>') {
                // For "<hours>", a line break and "150</hours>": the first ">" finds k at 1 and
                // raises j to 1, the break is dropped, the second "<" makes k 2, and the last ">"
                // ends the walk. A line break after that is kept.
                if (k == 2 && j == 1)
                    walking = false;
                else
                    ++j;
            }
            kept.append(c);
        }
        if (!flush())
            return false;
    }
    return flush();
}

// Takes off at most one quote at each end and leaves inner ones: "'it's'" gives "it's". A lone
// quote gives an empty text.
QString StripQuotes(const QString& value) {
    QString v = value;
    if (v.endsWith(u'\''))
        v.chop(1);
    if (v.startsWith(u'\''))
        v.remove(0, 1);
    return v;
}

// Matches the word in any case, but only as the whole text. Callers strip the quotes first, so a
// quoted NULL becomes empty as well.
QString NullToEmpty(const QString& value) {
    return value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QString() : value;
}

// Reads with a decimal point whatever the machine's language. What is not a finite number counts
// as 0, including "1,234.5", since group separators are refused.
double ParseAmount(const QString& value) {
    if (value.isEmpty() || value == QLatin1String("NULL"))
        return 0;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(value, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

// The state from load (device, counts, root text) outlasts releaseNodeLists; the reading state
// below it is rebuilt by each InitTimeNodeLists.
struct TimeDocument::Data {
    // Borrowed from the caller of load, not owned.
    QIODevice* device = nullptr;
    bool loaded = false;
    // Counts the elements directly below the document element, whatever their names.
    int records = 0;
    // How often each name occurs in the whole document, at any depth. These counts are the upper
    // limits for nodeText.
    std::array<int, kTimeNodeCount> totals{};
    // The document element's own entry, when it bears one of the names: its text is all
    // text of the document, known only once the whole document has been read.
    int rootNode = -1;
    std::string rootText;

    // Reading the entries, from InitTimeNodeLists to releaseNodeLists.
    bool reading = false;
    std::unique_ptr<XmlSplitter> reader;
    // `piece` is parsed in place in this buffer, so its nodes are valid only until the buffer is
    // refilled or freed.
    std::string batch;
    pugi::xml_document piece;
    // Decoded texts copied out of `piece`, so they outlive their batch. With `first` at 200 and
    // three texts, the list covers positions 200 to 202.
    std::array<std::deque<std::string>, kTimeNodeCount> entries;
    std::array<int, kTimeNodeCount> first{};  // the list position of entries[i].front()
    int forgotten = 0;                        // entries before this position are dropped
};

namespace {

// Parses one batch of the document element's content in place and decodes it. The batch
// stands inside the document element, where the parser refuses declarations it would
// accept at the top of a fragment.
bool loadBatch(pugi::xml_document& doc, std::string& batch, QString* reason) {
    // The nodes of the previous batch point into the same buffer and must go before it is parsed
    // anew.
    doc.reset();
    // In place the parser takes the buffer's last byte for its terminator: that byte must
    // be one of our own, or text at the end of the batch would lose its last character.
    batch.push_back('\0');
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(batch.data(), batch.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        *reason = QString::fromUtf8(result.description()) + QStringLiteral(" in the records");
        return false;
    }
    // The parse options keep these nodes instead of dropping them, which is what makes them
    // visible to this test.
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_declaration || n.type() == pugi::node_doctype) {
            *reason = QStringLiteral("declaration inside the document element");
            return false;
        }
    }
    return decodeContent(doc, reason);
}

// Checks what stands outside the records: the document element must be the only one, and
// its start and end tags must be what the splitter took them for.
bool checkFrame(const std::string& frame, const std::string& rootName, QString* reason) {
    // `frame` is parsed from a copy, so the splitter's text stays as it is. The records must
    // already be left out of it.
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(frame.data(), frame.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        *reason = QString::fromUtf8(result.description()) + QStringLiteral(" at offset ") +
                  QString::number(result.offset) + QStringLiteral(" outside the records");
        return false;
    }
    if (!checkTopLevel(doc, reason) || !decodeContent(doc.document_element(), reason))
        return false;
    const pugi::xml_node root = doc.document_element();
    // A child here would mean that the splitter left part of the element's content in the frame,
    // and a different name that it misread the start tag.
    if (root.name() != rootName || root.first_child()) {
        *reason = QStringLiteral("the document element could not be told apart");
        return false;
    }
    return true;
}

}  // namespace

TimeDocument::TimeDocument() : d(std::make_unique<Data>()) {}
TimeDocument::~TimeDocument() = default;

// The first pass keeps counts but no records. The old state is cleared at the start and the new
// one set at the very end, so a failed load leaves a document that counts as not loaded and has no
// records.
bool TimeDocument::load(QIODevice& device, QString* reason) {
    QString ignored;
    QString& why = reason ? *reason : ignored;
    why.clear();
    releaseNodeLists();
    d->loaded = false;
    d->device = nullptr;
    d->records = 0;
    d->totals.fill(0);
    d->rootNode = -1;
    d->rootText.clear();

    if (!device.seek(0)) {
        why = QStringLiteral("cannot be read: ") + device.errorString();
        return false;
    }
    XmlSplitter splitter(device);
    std::string batch;
    pugi::xml_document doc;
    int records = 0;
    std::array<int, kTimeNodeCount> totals{};
    std::string rootText;
    while (splitter.nextBatch(&batch)) {
        if (!loadBatch(doc, batch, &why))
            return false;
        for (pugi::xml_node n : doc.children())
            if (n.type() == pugi::node_element)
                ++records;
        // Counts by the same rule as readMore, at any depth. The two must stay in step, or
        // nodeText would wait for entries that never come or refuse ones that exist.
        forEachDescendant(doc, [&](pugi::xml_node n) {
            if (n.type() != pugi::node_element)
                return;
            if (const int i = nodeIndexOf(n.name()); i >= 0)
                ++totals[i];
        });
        // Asked inside the loop because the root's name is known only once the splitter has read
        // its start tag.
        if (nodeIndexOf(splitter.rootName()) >= 0) {
            rootText += elementText(doc);
            // The root's text is collected across batches, so it needs a limit of its own to keep
            // memory bounded.
            if (rootText.size() > XmlSplitter::kMaxPieceBytes) {
                why = QStringLiteral("the document element's text is too long");
                return false;
            }
        }
    }
    // nextBatch returns false at the end of the text and on an error alike; this tells them apart.
    // The frame is complete only after the loop, so its check follows.
    if (splitter.failed()) {
        why = splitter.error();
        return false;
    }
    if (!checkFrame(splitter.frame(), splitter.rootName(), &why))
        return false;
    d->rootNode = nodeIndexOf(splitter.rootName());
    if (d->rootNode >= 0) {
        // The document element itself is in none of the batches, so its own entry is added to the
        // count here.
        ++totals[d->rootNode];
        d->rootText = std::move(rootText);
    }
    d->records = records;
    d->totals = totals;
    d->device = &device;
    d->loaded = true;
    return true;
}

bool TimeDocument::loaded() const {
    return d->loaded;
}

int TimeDocument::recordCount() const {
    return d->records;
}

// Begins the second pass and may be called again to start over. A document that is not loaded gets
// no reader: nodeCount then gives 0 and nodeText gives none.
void TimeDocument::InitTimeNodeLists() {
    releaseNodeLists();
    if (!d->loaded)
        return;
    if (!d->device->seek(0))
        throw SyncError(QStringLiteral("The downloaded time cannot be read again: ") +
                        d->device->errorString());
    d->reader = std::make_unique<XmlSplitter>(*d->device);
    d->reading = true;
    // The document element starts before anything inside it, so its text takes position 0 of its
    // list, ahead of nested elements of the same name.
    if (d->rootNode >= 0)
        d->entries[d->rootNode].push_back(d->rootText);
}

// Harmless to repeat, and the counts of load remain. The nodes of `piece` go before the buffer
// they point into.
void TimeDocument::releaseNodeLists() {
    d->reading = false;
    d->reader.reset();
    d->piece.reset();
    d->batch.clear();
    d->batch.shrink_to_fit();
    for (auto& list : d->entries) list.clear();
    d->first.fill(0);
    d->forgotten = 0;
}

// Gives the total found by load, not the number of entries read so far.
int TimeDocument::nodeCount(TimeNode node) const {
    return d->reading ? d->totals[static_cast<int>(node)] : 0;
}

void TimeDocument::readMore() {
    QString why;
    // Running out without an error means the device now holds less than load counted.
    if (!d->reader->nextBatch(&d->batch)) {
        why = d->reader->failed() ? d->reader->error() : QStringLiteral("it ended early");
    } else if (loadBatch(d->piece, d->batch, &why)) {
        forEachDescendant(d->piece, [&](pugi::xml_node n) {
            if (n.type() != pugi::node_element)
                return;
            const int i = nodeIndexOf(n.name());
            if (i < 0)
                return;
            // A list that is not empty starts at or after `forgotten`, so this case meets empty
            // lists only. With `first` at 5 and `forgotten` at 8, the entries 5, 6 and 7 are
            // counted past without copying their text.
            if (d->first[i] + int(d->entries[i].size()) < d->forgotten)
                ++d->first[i];  // an entry no record will ask for any more
            else
                d->entries[i].push_back(elementText(n));
        });
        return;
    }
    throw SyncError(QStringLiteral("The downloaded time cannot be read again: ") + why);
}

// Gives none for a position the document does not have, but raises for one already dropped or when
// reading on fails. Asking for a position ahead keeps the texts in between in memory.
std::optional<QString> TimeDocument::nodeText(TimeNode node, int position) {
    const int i = static_cast<int>(node);
    // This limit also ends the loop below: load counted more than `position` entries, so readMore
    // either delivers the entry or raises.
    if (!d->reading || position < 0 || position >= d->totals[i])
        return std::nullopt;
    if (position < d->first[i])
        throw SyncError(QStringLiteral("Time record %1 was read already.").arg(position + 1));
    while (d->first[i] + int(d->entries[i].size()) <= position) readMore();
    const std::string& text = d->entries[i][std::size_t(position - d->first[i])];
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The mark never moves back. With texts at 4, 5 and 6, forgetBefore(6) drops two and leaves
// `first` at 6. A list that runs empty early stays behind the mark until readMore counts it
// forward.
void TimeDocument::forgetBefore(int position) {
    d->forgotten = std::max(d->forgotten, position);
    for (int i = 0; i < kTimeNodeCount; ++i) {
        while (d->first[i] < d->forgotten && !d->entries[i].empty()) {
            d->entries[i].pop_front();
            ++d->first[i];
        }
    }
}

// Fields are matched by their position in the whole document, not by the record element around
// them, so each record must bear each name exactly once. Positions should rise from call to call
// if forgetBefore is used in between.
ParsedTimeRecord ParseTimeRecord(TimeDocument& document, int position, const QDateTime& syncTime) {
    // A missing element stops the record, whereas an empty one is passed on as empty text.
    auto text = [&](TimeNode node) {
        std::optional<QString> t = document.nodeText(node, position);
        if (!t)
            throw SyncError(QStringLiteral("Time record %1 has no %2 element.")
                                .arg(position + 1)
                                .arg(timeNodeName(node)));
        return *t;
    };
    // Any other text, "1" or "yes" for instance, counts as false.
    auto isTrue = [](const QString& v) {
        return v.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    };

    ParsedTimeRecord parsed;
    lw::TimeImportRecord& r = parsed.record;
    const QString dateText = StripQuotes(text(TimeNode::TranDate));
    // The date is the one field whose content can refuse the record; unreadable numbers below fall
    // back to a default value.
    const std::optional<QDate> date = parseDate(dateText);
    if (!date)
        throw SyncError(QStringLiteral("'%1' is not a valid date").arg(dateText));
    r.TranDate = *date;
    r.EmpID = StripQuotes(text(TimeNode::EmpId));
    r.ClientID = StripQuotes(text(TimeNode::ClientId));
    r.Engagement = StripQuotes(text(TimeNode::Engagement));
    r.WorkCode = StripQuotes(text(TimeNode::WorkCode));
    r.Project = NullToEmpty(StripQuotes(text(TimeNode::Project)));
    r.TaskID = NullToEmpty(StripQuotes(text(TimeNode::TaskId)));
    // Hours are whole hundredths; a value the integer field cannot hold is no number at all.
    const double hours = std::trunc(ParseAmount(text(TimeNode::Hours)));
    // "150.9" has become 150 by now. 3000000000 exceeds the limit of 2147483647 and is stored as
    // 0.
    r.Hours = std::fabs(hours) <= std::numeric_limits<qint32>::max() ? hours : 0;
    r.StdRate = ParseAmount(text(TimeNode::StdRate));
    r.StdAmount = ParseAmount(text(TimeNode::StdAmount));
    r.UserOverride = isTrue(text(TimeNode::UserOverride));
    r.UseFlatAmount = isTrue(text(TimeNode::UseFlatAmount));
    parsed.tranType = StripQuotes(text(TimeNode::TranType));
    bool isInteger = false;
    // The base is fixed at 10, so "012" is 12. Text that is no number, or one too large for an
    // int, gives kUnknownExtReference.
    const int reference = StripQuotes(text(TimeNode::ReferenceNumber)).toInt(&isInteger, 10);
    r.ExtReference = isInteger ? reference : kUnknownExtReference;
    r.Notes = NullToEmpty(StripQuotes(text(TimeNode::Notes)));
    r.Description = NullToEmpty(StripQuotes(text(TimeNode::Description)));
    // Both are read before the choice below, so a missing element raises even where its value is
    // not used. With override and flat amount set the amount is taken, with override alone the
    // rate, and without override neither.
    const double adjAmount = ParseAmount(text(TimeNode::AdjAmount));
    const double adjRate = ParseAmount(text(TimeNode::AdjRate));
    if (r.UserOverride && r.UseFlatAmount)
        r.AdjAmount = adjAmount;
    else if (r.UserOverride)
        r.AdjRate = adjRate;
    r.WhoEntered = NullToEmpty(StripQuotes(text(TimeNode::WhoEntered)));

    r.Status = QStringLiteral("U");
    r.Origin = QStringLiteral("O");
    r.SyncTime = syncTime;
    // Comes after the last assignment so that it works on the finished record.
    r.cutToLayout();
    return parsed;
}

}  // namespace orva::sync
