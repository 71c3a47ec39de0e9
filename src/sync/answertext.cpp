/*
 * Encodes form values, keeps a server's answer in a temporary file and picks values out of its
 * lines. An AnswerFile needs create before anything can be stored. Text then passes through add,
 * which blanks unprintable bytes and may hold back a line break at the end, and finish settles
 * what was held. Reading goes through a second handle on the same file, so the readers flush
 * first. The search functions work on lists of lines such as firstLines returns.
 */
#include "sync/answertext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

#include <sys/file.h>

namespace orva::sync {

namespace {

bool keptAsIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so without the first test a zero byte
    // would count as kept.
    return c != 0 && std::strchr("*@._-$!'()", c) != nullptr;
}

constexpr qint64 kBlockBytes = 256 * 1024;

// One byte in, one byte out, so lengths and line breaks stay as they are. A tab becomes a blank,
// "~" (126) stays, and 127 and above become blanks.
char printableByte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 32 && c != '\r' && c != '\n') || c > 126 ? ' ' : ch;
}

// Trim as the server's own tools do: everything up to and including blank counts as space.
QString trimmedValue(QStringView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= u' ') ++from;
    while (to > from && text[to - 1].unicode() <= u' ') --to;
    return text.sliced(from, to - from).toString();
}

}  // namespace

// Latin-1 gives one byte per character: "é" is the single byte E9, which formEncode writes as
// "%e9".
QByteArray wireBytes(const QString& value) {
    return value.toLatin1();
}

QByteArray formEncode(const QByteArray& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray out;
    // Three bytes for each input byte is the worst case, so the appends below need no further
    // allocation.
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

// QTemporaryFile deletes its file when destroyed, so dropping the Data is what removes the answer
// from the disk.
struct AnswerFile::Data {
    QTemporaryFile file;
};

AnswerFile::AnswerFile() = default;
AnswerFile::~AnswerFile() = default;

bool AnswerFile::create(const QString& directory) {
    // The old answer goes first, so a create that fails leaves no file at all rather than the
    // previous one.
    remove();
    auto data = std::make_unique<Data>();
    // Not "*.xml": the run zips every XML file of its directory.
    data->file.setFileTemplate(QDir(directory).filePath(QStringLiteral("answer-XXXXXX.txt")));
    if (!data->file.open()) {  // QTemporaryFile makes it 0600
        m_error = QStringLiteral("A file for the server's answer cannot be made in %1: %2")
                      .arg(directory, data->file.errorString());
        return false;
    }
    // Held while the file lives: a run that finds an unlocked answer file knows that its
    // run was killed and removes it.
    ::flock(data->file.handle(), LOCK_EX | LOCK_NB);
    // Set only once the file is open; the other methods take a non-null `d` to mean a file they
    // can use.
    d = std::move(data);
    m_error.clear();
    return true;
}

void AnswerFile::remove() {
    d.reset();
    // Bytes held back from the old answer would otherwise lead the next one.
    m_held.clear();
}

bool AnswerFile::exists() const {
    return d != nullptr;
}

QString AnswerFile::path() const {
    return d ? d->file.fileName() : QString();
}

// Returns false in every case, so that a caller can set the error and fail in one statement.
bool AnswerFile::fileFailed(const QString& what) {
    m_error = d ? QStringLiteral("The server's answer cannot be %1 in %2: %3")
                      .arg(what, d->file.fileName(), d->file.errorString())
                : QStringLiteral("No file was made for the server's answer.");
    return false;
}

// Stores the bytes as given; the blanking of unprintable ones happens in add.
bool AnswerFile::write(const char* data, qsizetype size) {
    if (!d || (size > 0 && d->file.write(data, size) != size))
        return fileFailed(QStringLiteral("stored"));
    return true;
}

// The file itself stays, and with it the path and the lock, so it can be filled again.
bool AnswerFile::clear() {
    m_held.clear();
    if (!d || !d->file.resize(0) || !d->file.seek(0))
        return fileFailed(QStringLiteral("emptied"));
    return true;
}

// Pieces may break anywhere. "a\r" stores "a" and holds the CR; a following "\nb" is joined to it
// and stored as "\r\nb".
bool AnswerFile::add(const char* data, qsizetype size) {
    if (size <= 0)
        return true;
    QByteArray bytes = m_held;
    const qsizetype from = bytes.size();
    bytes.append(data, size);
    // Starts after the held bytes, which were converted when they first came in.
    for (qsizetype i = from; i < bytes.size(); ++i) bytes[i] = printableByte(bytes[i]);
    // A CR at the end may be the first half of a line break, and a line break at the very
    // end is no line of its own: both wait for what comes next.
    const qsizetype held = bytes.endsWith("\r\n") ? 2 : bytes.endsWith('\r') ? 1 : 0;
    m_held = bytes.right(held);
    return write(bytes.constData(), bytes.size() - held);
}

bool AnswerFile::finish() {
    // A lone held CR turned out to be data and is stored. A held CRLF is dropped, so "a\r\n" ends
    // up in the file as "a".
    const bool ok = m_held != "\r" || write("\r", 1);
    m_held.clear();
    if (ok && (!d || !d->file.flush()))
        return fileFailed(QStringLiteral("stored"));
    return ok;
}

bool AnswerFile::loadFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read %1: %2").arg(path, in.errorString());
        return false;
    }
    // Emptied only after the source could be opened, so an unreadable source leaves the present
    // answer alone.
    if (!clear())
        return false;
    QByteArray block;
    while (!(block = in.read(kBlockBytes)).isEmpty())
        if (!add(block))
            return false;
    return finish();
}

bool AnswerFile::append(const AnswerFile& other) {
    // finish has just dropped a line break at the end, so this puts exactly one between the two:
    // "a\r\n" and "b" become "a\r\nb".
    if (!finish() || !write("\r\n", 2))
        return false;
    QFile in(other.path());
    // The other answer is read through its path, so bytes still in its write buffer must reach the
    // file first.
    if (!other.d || !other.d->file.flush() || !in.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("The repeated answer cannot be read: %1").arg(in.errorString());
        return false;
    }
    QByteArray block;
    while (!(block = in.read(kBlockBytes)).isEmpty())
        if (!write(block.constData(), block.size()))
            return false;
    return finish();
}

qint64 AnswerFile::size() const {
    if (!d)
        return 0;
    d->file.flush();
    return d->file.size();
}

// Only CRLF ends a line; a lone CR or LF stays in the text. Bytes beyond kMaxLineBytes are skipped
// up to the next line break, and reading stops once `count` lines are found.
QStringList AnswerFile::firstLines(int count) const {
    QStringList out;
    if (!d || count <= 0 || !d->file.flush())
        return out;
    QFile in(d->file.fileName());
    if (!in.open(QIODevice::ReadOnly))
        return out;
    QByteArray line;
    bool any = false;
    bool afterCr = false;   // the byte before was a CR
    bool crInLine = false;  // ... and it is the last byte kept in `line`
    QByteArray block;
    while (!(block = in.read(kBlockBytes)).isEmpty()) {
        any = true;
        for (const char c : block) {
            // `afterCr` outlives a block, so a CRLF split between two reads is still recognised.
            if (afterCr && c == '\n') {
                // In a line already at its limit the CR was not kept, and chopping would take a
                // byte of the text instead.
                if (crInLine)
                    line.chop(1);
                out << QString::fromLatin1(line);
                if (out.size() >= count)
                    return out;
                line.clear();
                afterCr = crInLine = false;
                continue;
            }
            afterCr = c == '\r';
            crInLine = false;
            if (line.size() < kMaxLineBytes) {
                line.append(c);
                crInLine = afterCr;
            }
        }
    }
    // What follows the last line break counts as a line even when empty, while an empty file gives
    // no lines.
    if (any)
        out << QString::fromLatin1(line);
    return out;
}

bool AnswerFile::copyTo(const QString& target, QString* error) const {
    QString why;
    QFile in(path());
    QFile out(target);
    // The owner-only permissions below apply when open creates the file; an existing target would
    // keep its own.
    QFile::remove(target);
    if (!d || !d->file.flush() || !in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read %1: %2").arg(path(), in.errorString());
    } else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        why = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    } else {
        QByteArray block;
        while (why.isEmpty() && !(block = in.read(kBlockBytes)).isEmpty())
            if (out.write(block) != block.size())
                why = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    }
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

QString FindTagValue(const QString& key, const QString& line) {
    if (key.isEmpty())
        return {};
    // The search runs on the lower-cased line, so `key` must be in lower case and the value comes
    // back in lower case too.
    const QString text = line.toLower();
    const qsizetype n = text.size();
    const qsizetype pos = text.indexOf(key);
    if (pos < 0)
        return {};
    const qsizetype after = pos + key.size();
    // "<flag>5<" and "flag=5<" both give "5". With neither form the value starts at the key
    // itself, so "flag 5<" gives "flag 5".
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
            // The "--" of a closing "-->" is not part of the value: "flag=1 -->" gives "1". The
            // maximum keeps the length from going below zero.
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
    // "flag=12 ab" gives "12", since "ab" may be incomplete; "flag=12" alone gives nothing.
    return trimmedValue(QStringView(text).sliced(start, lastBlank - start));
}

// The first value that is not empty wins; a line where the key has an empty value does not end the
// search.
QString FindValueInLines(const QString& key, const QStringList& lines) {
    const qsizetype count = std::min(lines.size(), qsizetype(kAnswerLinesSearched));
    for (qsizetype i = 0; i < count; ++i) {
        const QString value = FindTagValue(key, lines.at(i));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString ReadServerRefreshFlag(const QStringList& lines) {
    static const QString kKey = QStringLiteral("clientrefreshflag");
    const qsizetype count = std::min(lines.size(), qsizetype(kAnswerLinesSearched));
    for (qsizetype i = 0; i < count; ++i) {
        const QString lower = lines.at(i).toLower();
        // The first line holding both a comment opening and the key decides, even when its value
        // is empty, unlike in FindValueInLines.
        if (lower.contains(QStringLiteral("<!-- ")) && lower.contains(kKey))
            return FindTagValue(kKey, lines.at(i));
    }
    return {};
}

}  // namespace orva::sync
