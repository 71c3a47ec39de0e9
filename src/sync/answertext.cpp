#include "sync/answertext.h"

#include <algorithm>
#include <cstring>

namespace orva::sync {

namespace {

constexpr qsizetype kLinesSearched = 6;

bool keptAsIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::strchr("*@._-$!'()", c) != nullptr;
}

QString printable(const char* data, qsizetype size) {
    QByteArray line(data, size);
    for (char& ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\r' && c != '\n') || c > 126)
            ch = ' ';
    }
    return QString::fromLatin1(line);
}

// Trim as the server's own tools do: everything up to and including blank counts as space.
QString trimmedValue(QStringView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= u' ')
        ++from;
    while (to > from && text[to - 1].unicode() <= u' ')
        --to;
    return text.sliced(from, to - from).toString();
}

}  // namespace

QByteArray wireBytes(const QString& value) { return value.toLatin1(); }

QByteArray FormEncode(const QByteArray& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out.append(ch);
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0f]);
        }
    }
    return out;
}

void AnswerLines::clear() {
    m_lines.clear();
    m_open.clear();
}

void AnswerLines::add(const char* data, qsizetype size) {
    if (size <= 0)
        return;
    // Start one byte early: the previous chunk may have ended between CR and LF. Searching
    // only the new part keeps a long line without breaks from costing quadratic time.
    qsizetype at = std::max<qsizetype>(0, m_open.size() - 1);
    m_open.append(data, size);
    qsizetype begin = 0;
    while ((at = m_open.indexOf("\r\n", at)) >= 0) {
        m_lines.append(printable(m_open.constData() + begin, at - begin));
        begin = at + 2;
        at = begin;
    }
    if (begin > 0)
        m_open.remove(0, begin);
}

QStringList AnswerLines::lines() const {
    QStringList out = m_lines;
    if (!m_open.isEmpty())
        out.append(printable(m_open.constData(), m_open.size()));
    return out;
}

QString FindTagValue(const QString& key, const QString& line) {
    if (key.isEmpty())
        return {};
    const QString text = line.toLower();
    const qsizetype n = text.size();
    const qsizetype pos = text.indexOf(key);
    if (pos < 0)
        return {};
    const qsizetype after = pos + key.size();
    qsizetype start = pos;
    if (pos > 0 && text[pos - 1] == u'<' && after < n && text[after] == u'>')
        start = after + 1;
    else if (after < n && text[after] == u'=')
        start = after + 1;

    // The first character belongs to the value whatever it is; only from the second on can
    // a bracket end it.
    qsizetype lastBlank = -1;
    for (qsizetype i = start + 1; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'<' || c == u'>') {
            qsizetype end = i;
            if (c == u'>' && i >= 2 && text[i - 1] == u'-' && text[i - 2] == u'-')
                end = std::max(start, i - 2);
            return trimmedValue(QStringView(text).sliced(start, end - start));
        }
        if (c == u' ')
            lastBlank = i;
    }
    // No bracket: only a blank shows where the value ended, the rest may be cut off.
    if (lastBlank < 0)
        return {};
    return trimmedValue(QStringView(text).sliced(start, lastBlank - start));
}

QString FindValueInLines(const QString& key, const QStringList& lines) {
    const qsizetype count = std::min(lines.size(), kLinesSearched);
    for (qsizetype i = 0; i < count; ++i) {
        const QString value = FindTagValue(key, lines.at(i));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString ReadServerRefreshFlag(const QStringList& lines) {
    static const QString kKey = QStringLiteral("clientrefreshflag");
    const qsizetype count = std::min(lines.size(), kLinesSearched);
    for (qsizetype i = 0; i < count; ++i) {
        const QString lower = lines.at(i).toLower();
        if (lower.contains(QStringLiteral("<!-- ")) && lower.contains(kKey))
            return FindTagValue(kKey, lines.at(i));
    }
    return {};
}

}  // namespace orva::sync
