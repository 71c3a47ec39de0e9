#include "sync/timeparse.h"

#include "settings/datetext.h"
#include "sync/zelktabs.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace orva::sync {

namespace {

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
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The raw text must consist of characters XML allows. A lone surrogate or U+FFFD is what a
// lossy decoding of invalid UTF-8 leaves behind: such text would be stored half-decoded.
bool findBadCharacter(QStringView text, qsizetype* at) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(u)) {
            *at = i;
            return true;
        }
        if (!isXmlChar(c) || c == 0xFFFD) {
            *at = i;
            return true;
        }
    }
    return false;
}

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

std::optional<char32_t> numericReference(std::string_view body) {
    // body is what follows "&#" up to the ";"
    int base = 10;
    if (!body.empty() && body.front() == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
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
    if (raw.find('&') == std::string_view::npos)
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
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
        visit(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling())
            n = n.parent();
        if (n == root)
            break;
        n = n.next_sibling();
    }
}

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
            case pugi::node_pcdata:
            case pugi::node_cdata:
                *reason = QStringLiteral("text outside the document element");
                return false;
            default:
                break;
        }
        first = false;
    }
    if (!element)
        *reason = QStringLiteral("no document element");
    return element;
}

// Decodes every text and attribute value in place; false on the first one that cannot be
// decoded completely or breaks a rule the lenient parser lets through.
bool decodeContent(pugi::xml_node root, QString* reason) {
    bool ok = true;
    forEachDescendant(root, [&](pugi::xml_node n) {
        if (!ok)
            return;
        if (n.type() == pugi::node_pcdata) {
            const std::string_view raw = n.value();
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
            if (*text != raw)
                n.set_value(text->c_str());
        } else if (n.type() == pugi::node_element) {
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
    std::string out;
    forEachDescendant(element, [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            out += n.value();
    });
    return out;
}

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

QString StripRecordLineBreaks(const QString& text, bool* dtdEndFound) {
    qsizetype start = text.indexOf(QStringLiteral("]>"));
    if (dtdEndFound)
        *dtdEndFound = start >= 0;
    start = start >= 0 ? start + 2 : 0;

    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(start));
    // Outside a walk the text is copied as it is. A walk starts at a "<" and ends at the ">"
    // that closes the second tag it met; every line break inside it is dropped.
    bool walking = false;
    int k = 0;
    int j = 0;
    for (qsizetype p = start; p < text.size(); ++p) {
        const QChar c = text.at(p);
        if (!walking) {
            if (c == u'<') {
                walking = true;
                k = 1;
                j = 0;
            }
            out.append(c);
            continue;
        }
        if (c == u'\r' || c == u'\n')
            continue;
        if (c == u'<') {
            ++k;
        } else if (c == u'>') {
            if (k == 2 && j == 1)
                walking = false;
            else
                ++j;
        }
        out.append(c);
    }
    return out;
}

QString StripQuotes(const QString& value) {
    QString v = value;
    if (v.endsWith(u'\''))
        v.chop(1);
    if (v.startsWith(u'\''))
        v.remove(0, 1);
    return v;
}

QString NullToEmpty(const QString& value) {
    return value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QString() : value;
}

double ParseAmount(const QString& value) {
    if (value.isEmpty() || value == QLatin1String("NULL"))
        return 0;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(value, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

struct TimeDocument::Data {
    pugi::xml_document doc;
    bool loaded = false;
    std::array<std::vector<pugi::xml_node>, kTimeNodeCount> lists;
};

TimeDocument::TimeDocument() : d(std::make_unique<Data>()) {}
TimeDocument::~TimeDocument() = default;

bool TimeDocument::load(const QString& text, QString* reason) {
    QString ignored;
    QString& why = reason ? *reason : ignored;
    why.clear();
    releaseNodeLists();
    d->doc.reset();
    d->loaded = false;

    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    qsizetype bad = 0;
    if (findBadCharacter(body, &bad)) {
        why = QStringLiteral("character U+%1 at %2 is not allowed")
                  .arg(body.at(bad).unicode(), 4, 16, QLatin1Char('0'))
                  .arg(bad);
        return false;
    }
    const QByteArray utf8 = body.toUtf8();
    const pugi::xml_parse_result result =
        d->doc.load_buffer(utf8.constData(), static_cast<std::size_t>(utf8.size()), kParseOptions,
                           pugi::encoding_utf8);
    if (!result) {
        why = QString::fromUtf8(result.description()) + QStringLiteral(" at offset ") +
              QString::number(result.offset);
        d->doc.reset();
        return false;
    }
    if (!checkTopLevel(d->doc, &why) || !decodeContent(d->doc.document_element(), &why)) {
        d->doc.reset();
        return false;
    }
    d->loaded = true;
    return true;
}

bool TimeDocument::loaded() const { return d->loaded; }

int TimeDocument::recordCount() const {
    int n = 0;
    for (pugi::xml_node c = d->doc.document_element().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            ++n;
    return n;
}

void TimeDocument::InitTimeNodeLists() {
    releaseNodeLists();
    const pugi::xml_node root = d->doc.document_element();
    if (!root)
        return;
    auto collect = [&](pugi::xml_node n) {
        if (n.type() != pugi::node_element)
            return;
        const int i = nodeIndexOf(n.name());
        if (i >= 0)
            d->lists[i].push_back(n);
    };
    collect(root);
    forEachDescendant(root, collect);
}

void TimeDocument::releaseNodeLists() {
    for (auto& list : d->lists)
        list.clear();
}

int TimeDocument::nodeCount(TimeNode node) const {
    return static_cast<int>(d->lists[static_cast<int>(node)].size());
}

std::optional<QString> TimeDocument::nodeText(TimeNode node, int position) const {
    const auto& list = d->lists[static_cast<int>(node)];
    if (position < 0 || static_cast<std::size_t>(position) >= list.size())
        return std::nullopt;
    const std::string text = elementText(list[static_cast<std::size_t>(position)]);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ParsedTimeRecord ParseTimeRecord(const TimeDocument& document, int position,
                                 const QDateTime& syncTime) {
    auto text = [&](TimeNode node) {
        std::optional<QString> t = document.nodeText(node, position);
        if (!t)
            throw ESyncError(QStringLiteral("Time record %1 has no %2 element.")
                                 .arg(position + 1)
                                 .arg(timeNodeName(node)));
        return *t;
    };
    auto isTrue = [](const QString& v) {
        return v.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    };

    ParsedTimeRecord parsed;
    lw::TimeImportRecord& r = parsed.record;
    const QString dateText = StripQuotes(text(TimeNode::TranDate));
    const std::optional<QDate> date = parseDate(dateText);
    if (!date)
        throw ESyncError(QStringLiteral("'%1' is not a valid date").arg(dateText));
    r.TranDate = *date;
    r.EmpID = StripQuotes(text(TimeNode::EmpId));
    r.ClientID = StripQuotes(text(TimeNode::ClientId));
    r.Engagement = StripQuotes(text(TimeNode::Engagement));
    r.WorkCode = StripQuotes(text(TimeNode::WorkCode));
    r.Project = NullToEmpty(StripQuotes(text(TimeNode::Project)));
    r.TaskID = NullToEmpty(StripQuotes(text(TimeNode::TaskId)));
    // Hours are whole hundredths; a value the integer field cannot hold is no number at all.
    const double hours = std::trunc(ParseAmount(text(TimeNode::Hours)));
    r.Hours = std::fabs(hours) <= std::numeric_limits<qint32>::max() ? hours : 0;
    r.StdRate = ParseAmount(text(TimeNode::StdRate));
    r.StdAmount = ParseAmount(text(TimeNode::StdAmount));
    r.UserOverride = isTrue(text(TimeNode::UserOverride));
    r.UseFlatAmount = isTrue(text(TimeNode::UseFlatAmount));
    parsed.tranType = StripQuotes(text(TimeNode::TranType));
    bool isInteger = false;
    const int reference = StripQuotes(text(TimeNode::ReferenceNumber)).toInt(&isInteger, 10);
    r.ExtReference = isInteger ? reference : kUnknownExtReference;
    r.Notes = NullToEmpty(StripQuotes(text(TimeNode::Notes)));
    r.Description = NullToEmpty(StripQuotes(text(TimeNode::Description)));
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
    r.cutToLayout();
    return parsed;
}

}  // namespace orva::sync
