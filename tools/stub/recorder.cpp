/*
 * Stores request data in numbered files and splits form bodies into decoded fields. open has to
 * finish before the other calls, as it sets the directory and the first number without taking the
 * lock. take then hands each request its number under the mutex, and write can use that number for
 * several files with different suffixes.
 */
#include "stub/recorder.h"

#include "platform/atomicfile.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

namespace rtstub {

bool Recorder::open(const QString& dir, QString* error) {
    QDir d(dir);
    if (!d.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    dir_ = d.absolutePath();
    static const QRegularExpression numbered(QStringLiteral("^(\\d{4,})-"));
    for (const QString& name : d.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = numbered.match(name);
        // With 0007-a and 0012-b in the directory, next_ becomes 13. The pattern takes more than
        // four digits because write pads to four but does not cut longer numbers.
        if (m.hasMatch())
            next_ = std::max(next_, m.captured(1).toInt() + 1);
    }
    return true;
}

int Recorder::take() {
    std::lock_guard lock(mutex_);
    return next_++;
}

bool Recorder::write(int number, const QString& suffix, const QByteArray& bytes,
                     QString* error) const {
    const QString name = QStringLiteral("%1-%2").arg(number, 4, 10, QLatin1Char('0')).arg(suffix);
    return orva::writeFileAtomically(dir_ + QLatin1Char('/') + name, bytes, error, 0644);
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString formDecode(const std::string& s) {
    QByteArray out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // A percent sign without two hex digits after it is kept as it stands, so "100%"
            // survives, while "%41" gives 4 * 16 + 1 = 65, an "A".
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    // UTF-8 is decoded only once all bytes are there, since one character may span several
    // escapes, as in %C3%A9.
    return QString::fromUtf8(out);
}
}  // namespace

QJsonArray decodeForm(const std::string& body) {
    QJsonArray fields;
    std::size_t from = 0;
    while (from <= body.size() && !body.empty()) {
        std::size_t amp = body.find('&', from);
        if (amp == std::string::npos)
            amp = body.size();
        // Splitting comes before decoding, so an escaped %26 or %3D stays part of its field.
        const std::string pair = body.substr(from, amp - from);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            const std::string name = pair.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            fields.append(QJsonObject{{"name", formDecode(name)}, {"value", formDecode(value)}});
        }
        from = amp + 1;
    }
    return fields;
}

}  // namespace rtstub
