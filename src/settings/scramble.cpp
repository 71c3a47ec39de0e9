/*
 * Scrambles a trimmed password character by character, mixing in random shifts and filler; a
 * password of blanks only gives an empty text.
 */
#include "settings/scramble.h"

#include "platform/random.h"

namespace orva {

QString ScramblePassword(const QString& password) {
    // Trim blanks and control characters at both ends (QString::trimmed keeps controls).
    qsizetype first = 0;
    qsizetype last = password.size();
    while (first < last && password[first].unicode() <= 32) ++first;
    while (last > first && password[last - 1].unicode() <= 32) --last;
    const QString text = password.mid(first, last - first);

    QString out;
    for (const QChar c : text) {
        // One draw sets the marker, the shift and the filler count: for "a" and r = 10 they are
        // "J", 1 (giving "b") and one random character.
        const std::uint32_t r = secureRandomBelow(32);
        out += QChar(static_cast<char16_t>(64 + r));
        out += QChar(static_cast<char16_t>((r % 9 + c.unicode()) % 256));
        for (std::uint32_t i = 0; i < r % 3; ++i)
            out += QChar(static_cast<char16_t>(64 + secureRandomBelow(32)));
    }
    return out;
}

}  // namespace orva
