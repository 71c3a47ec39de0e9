/*
 * Edits INI text by byte offsets instead of parsing it and writing it out again, which is what
 * keeps the other bytes identical. withIniValue walks the lines once, replaces the value at the
 * first match and meanwhile notes where a new key would go. Only a walk without a match leads to
 * an insertion or a new section.
 */
#include "sslsetup/confedit.h"

#include <QList>

namespace orva::sslsetup {

namespace {

// The gap between `end` and `next` is the line end: 0 bytes for an unended last line, 1 for LF or
// CR, 2 for CRLF. "a\r\nb" gives {0, 1, 3} and {3, 4, 4}.
struct Line {
    qsizetype start = 0;  // of the text
    qsizetype end = 0;    // of the text, before the line end
    qsizetype next = 0;   // start of the following line
};

QList<Line> splitLines(const QByteArray& text) {
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        qsizetype next = end;
        if (next < text.size())
            next +=
                (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        lines.append({pos, end, next});
        pos = next;
    }
    return lines;
}

bool sameName(const QByteArray& raw, const QString& name) {
    return QString::fromUtf8(raw.trimmed()).compare(name, Qt::CaseInsensitive) == 0;
}

// The section a "[name]" line opens, or nothing for any other line.
std::optional<QByteArray> sectionOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    const qsizetype close = t.indexOf(']');
    if (!t.startsWith('[') || close <= 0)
        return std::nullopt;
    return t.mid(1, close - 1);
}

// The first line break in the text decides for added lines; text without one gets LF.
QByteArray lineEndOf(const QByteArray& text) {
    const qsizetype at = text.indexOf('\n');
    const qsizetype cr = text.indexOf('\r');
    if (cr >= 0 && (at < 0 || cr < at))
        return cr + 1 < text.size() && text[cr + 1] == '\n' ? QByteArrayLiteral("\r\n")
                                                            : QByteArrayLiteral("\r");
    return QByteArrayLiteral("\n");
}

}  // namespace

std::optional<QByteArray> withIniValue(const QByteArray& text, const QString& section,
                                       const QString& key, const QString& value) {
    if (value.contains(u'\n') || value.contains(u'\r'))
        return std::nullopt;
    const QByteArray encoded = value.toUtf8();
    const QByteArray eol = lineEndOf(text);

    bool inSection = false;
    bool inFirstBlock = false;  // a section may appear more than once; new keys go to the first
    qsizetype insertAt = -1;
    bool insertAfterUnendedLine = false;
    for (const Line& l : splitLines(text)) {
        const QByteArray line = text.mid(l.start, l.end - l.start);
        if (const auto name = sectionOf(line)) {
            inSection = sameName(*name, section);
            // True only in the first block of the section, as `insertAt` is set from then on.
            // Later blocks are still searched for the key but do not move the insertion point.
            inFirstBlock = inSection && insertAt < 0;
            if (inFirstBlock) {
                insertAt = l.next;
                insertAfterUnendedLine = l.end == l.next;
            }
            continue;
        }
        const QByteArray trimmed = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Blank lines and comments do not move the insertion point, so a new key lands after the
        // last entry and above any comments that trail the section.
        if (!inSection || trimmed.isEmpty() || trimmed.startsWith(';') || eq < 0)
            continue;
        if (sameName(line.left(eq), key)) {
            // The key, "=" and the blanks after it stay as written; only the value changes.
            qsizetype from = eq + 1;
            while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
            // In "CABundle = old" the "=" is at 8 and the value starts at 10, so bytes 10 to 12
            // are replaced. Blanks at the end of the line go with the old value.
            return QByteArray(text).replace(l.start + from, l.end - l.start - from, encoded);
        }
        if (inFirstBlock) {
            insertAt = l.next;
            insertAfterUnendedLine = l.end == l.next;
        }
    }

    const QByteArray entry = key.toUtf8() + '=' + encoded + eol;
    // An unended last line needs its line end first: "[Transfer]" becomes "[Transfer]", a line
    // break, then the entry.
    if (insertAt >= 0)
        return QByteArray(text).insert(insertAt,
                                       (insertAfterUnendedLine ? eol : QByteArray()) + entry);
    QByteArray out = text;
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += eol;
    return out + '[' + section.toUtf8() + ']' + eol + entry;
}

}  // namespace orva::sslsetup
