/*
 * Turns a JSON script into the download and upload answers of a stub server. parseScript checks
 * the keys, settles the 19 values of every record from the built-in defaults, record_defaults and
 * the record itself, and renders the record to XML once, so that serving only joins finished text.
 * Service walks the two entry lists with a counter for each and repeats the last entry when a list
 * runs out. The two sides meet in queue_: nextDownload adds and hands out records and marks those
 * that got through, and nextUpload removes the marked ones when it answers ok. One mutex covers
 * both calls.
 */
#include "stub/answer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace rtstub {

namespace {

// Only Text changes the output: elementText puts apostrophes around it, while Number and Flag
// values both go out bare.
enum class Kind { Text, Number, Flag };

struct Element {
    const char* name;
    Kind kind;
};

// Document order matters: the client pairs the n-th element of each name with the n-th
// record, so every record carries all of them in this order.
const std::array<Element, 19> kElements = {{
    {"trandate", Kind::Text},    {"empid", Kind::Text},           {"clientid", Kind::Text},
    {"engagement", Kind::Text},  {"workcode", Kind::Text},        {"project", Kind::Text},
    {"taskid", Kind::Text},      {"hours", Kind::Number},         {"stdrate", Kind::Number},
    {"stdamount", Kind::Number}, {"useroverride", Kind::Flag},    {"useflatamount", Kind::Flag},
    {"trantype", Kind::Text},    {"referencenumber", Kind::Text}, {"notes", Kind::Text},
    {"description", Kind::Text}, {"adjamount", Kind::Number},     {"adjrate", Kind::Number},
    {"whoentered", Kind::Text},
}};
// Zero-based position of referencenumber in kElements. It has to move with the table, and so do
// the positions in builtInDefaults, since nothing but the index ties a value to its element.
constexpr int kReferenceElement = 13;
constexpr int kFirstAutoReference = 1001;

const char* const kRoot = "timerecords";
const char* const kRecord = "timerecord";

// Maps a script key to its position in kElements, or -1 for an unknown key. Case is ignored, so
// "Hours" and "hours" both give 7, and extreference is a second name for referencenumber. When two
// keys of one object mean the same element, the one iterated later wins in the callers.
int elementIndex(const QString& key) {
    const QString k = key.toLower();
    if (k == QLatin1String("extreference"))
        return kReferenceElement;
    for (std::size_t i = 0; i < kElements.size(); ++i)
        if (k == QLatin1String(kElements[i].name))
            return static_cast<int>(i);
    return -1;
}

std::array<QJsonValue, 19> builtInDefaults() {
    std::array<QJsonValue, 19> d;
    d[0] = QStringLiteral("01/15/2024");
    d[1] = QStringLiteral("E1");
    d[2] = QStringLiteral("C1");
    d[3] = QStringLiteral("00");
    d[4] = QStringLiteral("ADM");
    d[5] = QJsonValue::Null;
    d[6] = QJsonValue::Null;
    d[7] = 100;
    d[8] = 0;
    d[9] = 0;
    d[10] = false;
    d[11] = false;
    d[12] = QStringLiteral("T");
    // Undefined marks "not set by the script" and differs from a JSON null. A record_defaults
    // entry of null for this element therefore stays null and goes out as NULL instead of getting
    // a running number.
    d[13] = QJsonValue::Undefined;  // a running number, see buildRecord
    d[14] = QJsonValue::Null;
    d[15] = QJsonValue::Null;
    d[16] = 0;
    d[17] = 0;
    d[18] = QJsonValue::Null;
    return d;
}

QString numberText(double d) {
    // Whole numbers are printed as plain digits, so 100 gives "100". The limit keeps the cast well
    // inside the qint64 range; from 1e15 on, the 15-digit format below takes over, as it does for
    // fractions such as 7.25.
    if (std::floor(d) == d && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', 15);
}

// The answer is pure ASCII because the client blanks every byte outside blank..tilde
// before parsing; anything else travels as a character reference.
std::string escapeText(const QString& s) {
    std::string out;
    // Works on whole code points, not UTF-16 units, because a surrogate pair must become one
    // reference: U+1F600 gives &#128512; and not two halves. A lone LF becomes CR LF, while an LF
    // that already follows a CR is copied as it is, so no CR is doubled.
    const QList<uint> points = s.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const uint c = points[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\n' && (i == 0 || points[i - 1] != '\r'))
            out += "\r\n";
        else if (c > 126)
            out += "&#" + std::to_string(c) + ";";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The element text for one value, or nullopt when the element is to be left out.
std::optional<QString> elementText(Kind kind, const QJsonValue& v, const QString& where,
                                   QString* error) {
    if (v.isNull())
        return QStringLiteral("NULL");
    // An object value steps round the normal formatting. {"raw": TEXT} goes out without added
    // apostrophes whatever the kind, though buildRecord still escapes it for XML, and {"omit":
    // true} drops the element. Extra keys, or omit set to false, are refused.
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.contains(QLatin1String("raw")) &&
            o.value(QLatin1String("raw")).isString())
            return o.value(QLatin1String("raw")).toString();
        if (o.size() == 1 && o.value(QLatin1String("omit")) == QJsonValue(true))
            return std::nullopt;
        *error = QStringLiteral("%1: an object value must be {\"raw\": TEXT} or {\"omit\": true}")
                     .arg(where);
        return QString();
    }
    QString plain;
    if (v.isString())
        plain = v.toString();
    else if (v.isDouble())
        plain = numberText(v.toDouble());
    else if (v.isBool())
        plain = v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    else {
        *error = QStringLiteral("%1: unsupported value").arg(where);
        return QString();
    }
    // Text gets its apostrophes here, even when the script gave a number: 1001 for referencenumber
    // becomes '1001'. The string "NULL" stays bare and so looks the same as a JSON null.
    if (kind == Kind::Text && plain != QLatin1String("NULL"))
        return QLatin1Char('\'') + plain + QLatin1Char('\'');
    return plain;
}

// Layers the record's own fields over the defaults, then writes the elements in table order,
// whatever order the script used. Values are checked only here, so a bad value in record_defaults
// is reported under the path of the first record that still uses it, for example
// downloads[0].records[0].hours.
bool buildRecord(const QJsonObject& given, const std::array<QJsonValue, 19>& defaults, int ordinal,
                 const QString& where, TimeRecord* out, QString* error) {
    std::array<QJsonValue, 19> values = defaults;
    // The ordinal counts all records of the script, also those with a reference of their own. If
    // the second of three records sets one, the other two get 1001 and 1003.
    if (values[kReferenceElement].isUndefined())
        values[kReferenceElement] = kFirstAutoReference + ordinal;
    for (auto it = given.begin(); it != given.end(); ++it) {
        const int i = elementIndex(it.key());
        if (i < 0) {
            *error = QStringLiteral("%1: unknown field \"%2\"").arg(where, it.key());
            return false;
        }
        values[static_cast<std::size_t>(i)] = it.value();
    }
    std::string xml = std::string("<") + kRecord + ">\r\n";
    for (std::size_t i = 0; i < kElements.size(); ++i) {
        const QString at = QStringLiteral("%1.%2").arg(where, QLatin1String(kElements[i].name));
        QString why;
        const std::optional<QString> text = elementText(kElements[i].kind, values[i], at, &why);
        // The message decides about failure, not the returned text: elementText returns an empty
        // string on error, which is also a legal value, and nullopt means omitted.
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
        // The reference is kept without apostrophes for the request summaries: a number or string
        // as given, the text for raw, "NULL" for null and an empty string when the element is
        // omitted. This must come before the skip below, so that an omitted element is covered
        // too.
        if (i == kReferenceElement) {
            const QJsonValue& v = values[i];
            out->reference = v.isDouble()   ? numberText(v.toDouble())
                             : v.isString() ? v.toString()
                                            : text.value_or(QString());
        }
        // Leaving an element out shifts the client's pairing for that name. If the first record
        // omits notes, the second record's notes element is the first one in the document and is
        // paired with the first record.
        if (!text)
            continue;
        xml += std::string("<") + kElements[i].name + ">" + escapeText(*text) + "</" +
               kElements[i].name + ">\r\n";
    }
    xml += std::string("</") + kRecord + ">\r\n";
    out->xml = std::move(xml);
    return true;
}

// A missing or null failure means None. The match is exact and respects case, and a value that is
// not a string reads as an empty one and is refused. The names here must stay the same as those in
// failureName, which writes them back into the summaries.
bool parseFailure(const QJsonValue& v, const QString& where, Failure* f, QString* error) {
    if (v.isUndefined() || v.isNull()) {
        *f = Failure::None;
        return true;
    }
    const QString s = v.toString();
    static const std::array<std::pair<const char*, Failure>, 6> names = {{
        {"http500", Failure::Http500},
        {"drop", Failure::Drop},
        {"blank", Failure::Blank},
        {"malformed", Failure::Malformed},
        {"trickle", Failure::Trickle},
        {"chunked", Failure::Chunked},
    }};
    for (const auto& [name, value] : names)
        if (s == QLatin1String(name)) {
            *f = value;
            return true;
        }
    *error = QStringLiteral("%1.failure: unknown failure \"%2\"").arg(where, s);
    return false;
}

// Compares keys with their case, unlike elementIndex, so "Response" is refused where "response" is
// meant. It stops at the first unknown key.
bool checkKeys(const QJsonObject& o, const QStringList& allowed, const QString& where,
               QString* error) {
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!allowed.contains(it.key())) {
            *error = QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key());
            return false;
        }
    return true;
}

bool parsePacing(const QJsonObject& o, const QString& where, Pacing* p, QString* error) {
    // A missing key leaves the default from Pacing in place, but an explicit null is not a number
    // and is refused. The calls are joined with &&, so the first bad key ends the check and its
    // message is the one that stays.
    const auto get = [&](const char* key, int* target, int minimum) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isDouble() || v.toDouble() < minimum) {
            *error = QStringLiteral("%1.%2: a whole number of at least %3 expected")
                         .arg(where, QLatin1String(key))
                         .arg(minimum);
            return false;
        }
        *target = v.toInt();
        return true;
    };
    // The smallest piece is one byte because a trickle of empty pieces would never get to the end
    // of the answer; the pauses may be zero.
    return get("trickle_ms", &p->trickleMs, 0) && get("trickle_bytes", &p->trickleBytes, 1) &&
           get("chunk_ms", &p->chunkMs, 0);
}

bool parseDownload(const QJsonObject& o, const QString& where,
                   const std::array<QJsonValue, 19>& defaults, int* recordOrdinal, DownloadEntry* e,
                   QString* error) {
    if (!checkKeys(o,
                   {"response", "message", "clientrefreshflag", "failure", "records", "lines",
                    "body", "document", "trickle_ms", "trickle_bytes", "chunk_ms"},
                   where, error))
        return false;
    // The default "time" holds only while the key is absent. An empty string or null replaces it
    // with an empty response, and nextDownload then writes no response line.
    if (o.contains(QLatin1String("response")))
        e->response = o.value(QLatin1String("response")).toString();
    e->message = o.value(QLatin1String("message")).toString();
    const QJsonValue flag = o.value(QLatin1String("clientrefreshflag"));
    if (flag.isString())
        e->refreshFlag = flag.toString();
    else if (flag.isDouble())
        e->refreshFlag = numberText(flag.toDouble());
    if (!parseFailure(o.value(QLatin1String("failure")), where, &e->failure, error))
        return false;
    const QJsonArray records = o.value(QLatin1String("records")).toArray();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString at = QStringLiteral("%1.records[%2]").arg(where).arg(i);
        if (!records[i].isObject()) {
            *error = at + QStringLiteral(": an object expected");
            return false;
        }
        TimeRecord r;
        // recordOrdinal belongs to parseScript and runs on across all downloads, which keeps the
        // running references unique. With two records in downloads[0], the first record of
        // downloads[1] gets 1003.
        if (!buildRecord(records[i].toObject(), defaults, (*recordOrdinal)++, at, &r, error))
            return false;
        e->records.push_back(std::move(r));
    }
    // Presence counts, not content: an empty array still sets lines, and the answer then has no
    // keyword lines at all. In the same way an empty body below stands for an empty answer, not
    // for a generated one.
    if (o.contains(QLatin1String("lines"))) {
        QStringList lines;
        for (const QJsonValue& l : o.value(QLatin1String("lines")).toArray()) lines << l.toString();
        e->lines = lines;
    }
    if (o.contains(QLatin1String("body")))
        e->body = o.value(QLatin1String("body")).toString().toStdString();
    if (o.contains(QLatin1String("document")))
        e->document = o.value(QLatin1String("document")).toBool();
    return parsePacing(o, where, &e->pacing, error);
}

bool parseUpload(const QJsonObject& o, const QString& where, UploadEntry* e, QString* error) {
    if (!checkKeys(o, {"status", "failure", "body", "trickle_ms", "trickle_bytes", "chunk_ms"},
                   where, error))
        return false;
    if (o.contains(QLatin1String("status")))
        e->status = o.value(QLatin1String("status")).toString();
    if (!parseFailure(o.value(QLatin1String("failure")), where, &e->failure, error))
        return false;
    if (o.contains(QLatin1String("body")))
        e->body = o.value(QLatin1String("body")).toString().toStdString();
    return parsePacing(o, where, &e->pacing, error);
}

std::string keywordLine(const char* key, const QString& value) {
    return std::string("<!-- ") + key + "=" + escapeText(value) + " -->\r\n";
}

// Builds the document type from kElements, so the declared children always follow the order in
// which buildRecord writes them. With no records the result is still a complete document with an
// empty root. The closing root tag must stay the last thing written, since nextDownload cuts it
// off for a malformed answer.
std::string timeDocument(const std::vector<const TimeRecord*>& records) {
    std::string d = std::string("<!DOCTYPE ") + kRoot + " [\r\n";
    d += std::string("<!ELEMENT ") + kRoot + " (" + kRecord + "*)>\r\n";
    d += std::string("<!ELEMENT ") + kRecord + " (";
    for (std::size_t i = 0; i < kElements.size(); ++i)
        d += std::string(i ? "," : "") + kElements[i].name;
    d += ")>\r\n";
    for (const Element& e : kElements) d += std::string("<!ELEMENT ") + e.name + " (#PCDATA)>\r\n";
    d += "]>\r\n";
    // The client deletes line breaks by pairing tags from the end of the DOCTYPE on. With
    // this one comment before the root, every record's start tag opens a pair, so the line
    // breaks between tags go and those inside values (multi-line notes) stay.
    d += "<!-- records=" + std::to_string(records.size()) + " -->\r\n";
    d += std::string("<") + kRoot + ">\r\n";
    for (const TimeRecord* r : records) d += r->xml;
    d += std::string("</") + kRoot + ">\r\n";
    return d;
}

// Decides what counts as received. Trickle and Chunked only change the way an answer is sent, so
// they count as success. A malformed answer has text but does not count, so its records are not
// marked as delivered and such an upload confirms nothing.
bool reachesClient(Failure f) {
    return f == Failure::None || f == Failure::Trickle || f == Failure::Chunked;
}

}  // namespace

// Inverse of parseFailure's table, used for the summaries. None gives an empty string, and the
// callers here write null in its place.
QString failureName(Failure f) {
    switch (f) {
        case Failure::None:
            return QString();
        case Failure::Http500:
            return QStringLiteral("http500");
        case Failure::Drop:
            return QStringLiteral("drop");
        case Failure::Blank:
            return QStringLiteral("blank");
        case Failure::Malformed:
            return QStringLiteral("malformed");
        case Failure::Trickle:
            return QStringLiteral("trickle");
        case Failure::Chunked:
            return QStringLiteral("chunked");
    }
    return QString();
}

// Fills a local Script and hands it over only at the very end, so on failure the caller's script
// is left untouched.
bool parseScript(const QByteArray& json, Script* script, QString* error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("the script must be a JSON object");
        return false;
    }
    const QJsonObject top = doc.object();
    if (!checkKeys(top, {"downloads", "upload", "record_defaults"}, QStringLiteral("script"),
                   error))
        return false;

    // The script's defaults must be merged before the downloads are parsed, because every record
    // is rendered to its final XML during that parsing.
    std::array<QJsonValue, 19> defaults = builtInDefaults();
    const QJsonObject given = top.value(QLatin1String("record_defaults")).toObject();
    for (auto it = given.begin(); it != given.end(); ++it) {
        const int i = elementIndex(it.key());
        if (i < 0) {
            *error = QStringLiteral("record_defaults: unknown field \"%1\"").arg(it.key());
            return false;
        }
        defaults[static_cast<std::size_t>(i)] = it.value();
    }

    Script s;
    int ordinal = 0;
    const QJsonArray downloads = top.value(QLatin1String("downloads")).toArray();
    for (qsizetype i = 0; i < downloads.size(); ++i) {
        const QString at = QStringLiteral("downloads[%1]").arg(i);
        if (!downloads[i].isObject()) {
            *error = at + QStringLiteral(": an object expected");
            return false;
        }
        DownloadEntry e;
        if (!parseDownload(downloads[i].toObject(), at, defaults, &ordinal, &e, error))
            return false;
        s.downloads.push_back(std::move(e));
    }
    // Service needs at least one entry to repeat. The added default entry answers "time" with a
    // document of whatever is queued; the one added for uploads below answers "ok".
    if (s.downloads.empty())
        s.downloads.emplace_back();

    const QJsonValue upload = top.value(QLatin1String("upload"));
    QJsonArray uploads;
    if (upload.isArray())
        uploads = upload.toArray();
    else if (upload.isObject())
        uploads.append(upload);
    for (qsizetype i = 0; i < uploads.size(); ++i) {
        const QString at =
            upload.isArray() ? QStringLiteral("upload[%1]").arg(i) : QStringLiteral("upload");
        UploadEntry e;
        if (!uploads[i].isObject() || !parseUpload(uploads[i].toObject(), at, &e, error)) {
            // parseUpload leaves a message when it fails, so an empty one means that the entry was
            // not an object. This relies on the caller passing in an empty error string, as
            // loadScript does.
            if (error->isEmpty())
                *error = at + QStringLiteral(": an object expected");
            return false;
        }
        s.uploads.push_back(std::move(e));
    }
    if (s.uploads.empty())
        s.uploads.emplace_back();

    *script = std::move(s);
    return true;
}

bool loadScript(const QString& path, Script* script, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QString why;
    if (!parseScript(f.readAll(), script, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

// Both lists must hold at least one entry: the next calls compute size() - 1, which for an empty
// list wraps round to a huge unsigned number and would let an index of 0 through. parseScript
// makes sure of this.
Service::Service(Script script) : script_(std::move(script)) {}

Answer Service::nextDownload() {
    std::lock_guard lock(mutex_);
    // With two entries the calls use the indexes 0, 1, 1, 1 and so on. The index grows by one at
    // most, so the comparison with entriesQueued_ below cannot skip an entry. Records join the
    // queue even when their entry fails, and wait there for a later document.
    const std::size_t index = std::min(downloadCount_, script_.downloads.size() - 1);
    ++downloadCount_;
    const DownloadEntry& e = script_.downloads[index];
    // Time entered on the web reaches the queue once, when its entry comes up first; the
    // repeats of the last entry add nothing.
    if (index == entriesQueued_) {
        for (const TimeRecord& r : e.records) queue_.push_back({r, false});
        entriesQueued_ = index + 1;
    }

    const QString keyword = e.response.toLower();
    // A malformed answer always needs a document to damage, so it overrides even "document":
    // false. Otherwise the script's choice wins, and without one the keywords time and ok bring
    // the document.
    const bool withDocument =
        e.failure == Failure::Malformed ||
        e.document.value_or(keyword == QLatin1String("time") || keyword == QLatin1String("ok"));

    Answer a;
    a.failure = e.failure;
    a.pacing = e.pacing;
    QJsonArray handedOut;
    // A fixed body bypasses the queue: the entry's records have joined it, but none is listed or
    // marked as delivered by this answer.
    if (e.body) {
        a.text = *e.body;
    } else {
        if (e.lines) {
            // Scripted lines go out unescaped, unlike those from keywordLine. They replace the
            // keyword lines only, so the time document may still follow.
            for (const QString& l : *e.lines) a.text += l.toStdString() + "\r\n";
        } else {
            if (!e.response.isEmpty())
                a.text += keywordLine("response", e.response);
            if (!e.message.isEmpty())
                a.text += keywordLine("message", e.message);
            if (e.refreshFlag)
                a.text += keywordLine("clientrefreshflag", *e.refreshFlag);
        }
        const bool sendsText = e.failure != Failure::Http500 && e.failure != Failure::Drop &&
                               e.failure != Failure::Blank;
        if (withDocument) {
            std::vector<const TimeRecord*> records;
            // The whole queue goes out, including records delivered earlier but not yet confirmed.
            // The pointers stay valid because queue_ does not change until the document is built.
            // delivered is set here and never taken back, so a later failed download does not undo
            // an earlier good one.
            for (Queued& q : queue_) {
                records.push_back(&q.record);
                if (sendsText)
                    handedOut.append(q.record.reference);
                if (reachesClient(e.failure))
                    q.delivered = true;
            }
            std::string doc = timeDocument(records);
            if (e.failure == Failure::Malformed) {
                // Cuts exactly the closing root tag that timeDocument wrote last, then adds an
                // element whose end tag does not match its start tag. The text is thus broken
                // twice: by the mismatch and by the root left open.
                const std::string end = std::string("</") + kRoot + ">\r\n";
                doc.resize(doc.size() - end.size());
                doc += "<trandate>'01/15/2024'</empid>\r\n";
            }
            a.text += doc;
        }
    }
    if (e.failure == Failure::Blank)
        a.text.clear();

    // For a malformed time document, records lists the references in the text while delivered is
    // false. queued is the queue length after this entry's records have joined.
    a.summary = QJsonObject{
        {"entry", static_cast<int>(index)},
        {"response", e.response},
        {"message", e.message},
        {"clientrefreshflag", e.refreshFlag ? QJsonValue(*e.refreshFlag) : QJsonValue()},
        {"failure", e.failure == Failure::None ? QJsonValue() : QJsonValue(failureName(e.failure))},
        {"document", withDocument && !e.body},
        {"records", handedOut},
        {"delivered", withDocument && !e.body && reachesClient(e.failure)},
        {"queued", static_cast<int>(queue_.size())},
    };
    return a;
}

Answer Service::nextUpload() {
    std::lock_guard lock(mutex_);
    const std::size_t index = std::min(uploadCount_, script_.uploads.size() - 1);
    ++uploadCount_;
    const UploadEntry& e = script_.uploads[index];

    Answer a;
    a.failure = e.failure;
    a.pacing = e.pacing;
    if (e.body)
        a.text = *e.body;
    else if (e.failure == Failure::Malformed)
        a.text = "<html><body>Unexpected server answer</body></html>\r\n";
    else if (!e.status.isEmpty())
        a.text = "<status>" + escapeText(e.status) + "</status>\r\n";
    else
        a.text = "<html><body></body></html>\r\n";
    // Blank comes last because it overrides a scripted body as well.
    if (e.failure == Failure::Blank)
        a.text.clear();

    // Only an answer that carries "ok" to the client confirms the records handed out so
    // far; anything else leaves them to be handed out again.
    const bool acknowledged =
        reachesClient(e.failure) && e.status.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
    QJsonArray cleared;
    if (acknowledged) {
        std::vector<Queued> kept;
        // Records that were never delivered stay, in their old order. If 1001 and 1002 were
        // delivered and 1003 joined with an http500 answer, an ok clears the first two and keeps
        // 1003 for the next document.
        for (Queued& q : queue_) {
            if (q.delivered)
                cleared.append(q.record.reference);
            else
                kept.push_back(std::move(q));
        }
        queue_ = std::move(kept);
    }
    a.summary = QJsonObject{
        {"entry", static_cast<int>(index)},
        {"status", e.status},
        {"failure", e.failure == Failure::None ? QJsonValue() : QJsonValue(failureName(e.failure))},
        {"acknowledged", acknowledged},
        {"cleared", cleared},
        {"queued", static_cast<int>(queue_.size())},
    };
    return a;
}

std::vector<std::string> awkwardChunks(const std::string& text) {
    // The set sorts the cuts and drops duplicates, so the loop below can walk the text once from
    // front to back. For "<a>\r\n<b>\r\n" the cuts are 2, 4, 7 and 10, and the chunks are "<a",
    // ">\r", "\n<b" and ">\r\n".
    std::set<std::size_t> cuts;
    bool betweenCrLf = true;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            cuts.insert(betweenCrLf ? i + 1 : i + 2);
            betweenCrLf = !betweenCrLf;
        } else if (text[i] == '<' && i + 2 < text.size()) {
            cuts.insert(i + 2);
        }
    }
    std::vector<std::string> chunks;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // A cut at the very end, like the 10 in that example, would leave an empty last chunk, and
        // in HTTP chunked coding an empty chunk ends the body. Joined together the chunks give the
        // text again; an empty text gives none.
        if (cut > from && cut < text.size()) {
            chunks.push_back(text.substr(from, cut - from));
            from = cut;
        }
    }
    if (from < text.size())
        chunks.push_back(text.substr(from));
    return chunks;
}

}  // namespace rtstub
