#pragma once
// The line cipher of the per-firm settings file. Each byte except a blank is shifted up by
// the next byte of the key (wrapping by 255), the key restarting on every line; blanks
// stay blanks and do not move the key.
//
// Text of bytes 0..127 with a printable key never enciphers to a blank, CR, LF, a zero byte
// or 0xFF, and such lines are written exactly as they always were. Bytes of 128 or more
// (UTF-8 letters such as "ü") can land on one of those five values, which would break the
// line or come back as a blank. Only in that case the enciphered byte is written as 0xFF
// followed by '0'..'4' (for 0x00, LF, CR, blank, 0xFF); 0xFF is never produced otherwise,
// so files of plain ASCII content stay byte for byte what they have always been.

#include <QByteArray>
#include <QString>

namespace orva {

QByteArray EncipherLine(const QByteArray& text, const QByteArray& key);
// A line whose escapes do not decode to UTF-8 text was written with a single-byte code
// page, where 0xFF is an ordinary enciphered byte: it is deciphered the classic way.
// Always true; whether the key was right shows in the text (see the settings store).
bool DecipherLine(const QByteArray& text, const QByteArray& key, QByteArray* plain);
QByteArray DecipherLine(const QByteArray& text, const QByteArray& key);

// Line by line over whole texts: lines end in CR LF (LF alone is accepted on reading).
QByteArray encipherText(const QByteArray& plain, const QByteArray& key);
bool decipherText(const QByteArray& ciphered, const QByteArray& key, QByteArray* plain);

// Reads every line of `source`, converts it with the key and writes the lines, each ended
// by CR LF, to `target` (replaced atomically, mode 0600). A source that cannot be read
// leaves the target untouched; the reason is in `error`.
bool EncipherFile(const QString& source, const QString& target, const QByteArray& key,
                  QString* error = nullptr);
bool DecipherFile(const QString& source, const QString& target, const QByteArray& key,
                  QString* error = nullptr);

}  // namespace orva
