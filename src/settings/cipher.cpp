#include "settings/cipher.h"

#include "platform/atomicfile.h"

#include <QList>
#include <QStringDecoder>

namespace orva {

namespace {
constexpr char kEscape = '\xFF';
constexpr unsigned char kUnsafe[] = {0x00, '\n', '\r', ' ', 0xFF};

int unsafeIndex(unsigned char c) {
    for (int i = 0; i < 5; ++i)
        if (kUnsafe[i] == c)
            return i;
    return -1;
}

QList<QByteArray> splitLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the line end of the last line, not an extra empty line
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}
}  // namespace

QByteArray EncipherLine(const QByteArray& text, const QByteArray& key) {
    QByteArray out;
    out.reserve(text.size());
    qsizetype k = 0;
    for (const char ch : text) {
        const auto p = static_cast<unsigned char>(ch);
        if (p == ' ' || key.isEmpty()) {
            out += ch;
            continue;
        }
        int s = p + static_cast<unsigned char>(key[k]);
        if (s > 255)
            s -= 255;
        k = (k + 1) % key.size();
        const int unsafe = unsafeIndex(static_cast<unsigned char>(s));
        if (unsafe >= 0) {
            out += kEscape;
            out += static_cast<char>('0' + unsafe);
        } else {
            out += static_cast<char>(s);
        }
    }
    return out;
}

namespace {
bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);  // decode() is lazy: it runs here
    return !decoder.hasError();
}

// The classic cipher: 0xFF is just the byte that p + key == 255 gave, never an escape.
QByteArray decipherClassic(const QByteArray& text, const QByteArray& key) {
    QByteArray plain;
    plain.reserve(text.size());
    qsizetype k = 0;
    for (const char ch : text) {
        const auto e = static_cast<unsigned char>(ch);
        if (e == ' ' || key.isEmpty()) {
            plain += ch;
            continue;
        }
        int d = e - static_cast<unsigned char>(key[k]);
        if (d < 0)
            d += 255;
        k = (k + 1) % key.size();
        plain += static_cast<char>(d);
    }
    return plain;
}

bool decipherEscaped(const QByteArray& text, const QByteArray& key, QByteArray* plain);
}  // namespace

bool DecipherLine(const QByteArray& text, const QByteArray& key, QByteArray* plain) {
    // A line written with a single-byte code page may hold a raw 0xFF (a character that
    // enciphered to 255); read as escaped it fails or gives text that is not UTF-8, and
    // then it is read the classic way (its bytes are Latin-1 text).
    if (decipherEscaped(text, key, plain) && validUtf8(*plain))
        return true;
    *plain = decipherClassic(text, key);
    return true;
}

namespace {
bool decipherEscaped(const QByteArray& text, const QByteArray& key, QByteArray* plain) {
    plain->clear();
    plain->reserve(text.size());
    qsizetype k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        auto e = static_cast<unsigned char>(text[i]);
        if (e == ' ' || key.isEmpty()) {
            *plain += text[i];
            continue;
        }
        if (e == 0xFF) {
            const int index = i + 1 < text.size() ? text[i + 1] - '0' : -1;
            if (index < 0 || index > 4)
                return false;
            e = kUnsafe[index];
            ++i;
        }
        int d = e - static_cast<unsigned char>(key[k]);
        if (d < 0)
            d += 255;
        k = (k + 1) % key.size();
        *plain += static_cast<char>(d);
    }
    return true;
}
}  // namespace

QByteArray DecipherLine(const QByteArray& text, const QByteArray& key) {
    QByteArray plain;
    DecipherLine(text, key, &plain);
    return plain;
}

QByteArray encipherText(const QByteArray& plain, const QByteArray& key) {
    QByteArray out;
    for (const QByteArray& line : splitLines(plain)) out += EncipherLine(line, key) + "\r\n";
    return out;
}

bool decipherText(const QByteArray& ciphered, const QByteArray& key, QByteArray* plain) {
    plain->clear();
    QByteArray line;
    for (const QByteArray& l : splitLines(ciphered)) {
        if (!DecipherLine(l, key, &line))
            return false;
        *plain += line + "\r\n";
    }
    return true;
}

namespace {
bool convertFile(const QString& source, const QString& target, const QByteArray& key, bool encipher,
                 QString* error) {
    QByteArray in;
    if (!readWholeFile(source, &in, error))
        return false;
    QByteArray out;
    if (encipher) {
        out = encipherText(in, key);
    } else if (!decipherText(in, key, &out)) {
        if (error)
            *error = QStringLiteral("%1 is not an enciphered settings file").arg(source);
        return false;
    }
    return writeFileAtomically(target, out, error, 0600);
}
}  // namespace

bool EncipherFile(const QString& source, const QString& target, const QByteArray& key,
                  QString* error) {
    return convertFile(source, target, key, true, error);
}

bool DecipherFile(const QString& source, const QString& target, const QByteArray& key,
                  QString* error) {
    return convertFile(source, target, key, false, error);
}

}  // namespace orva
