#pragma once
// Settings files made without the program's own code: the line cipher written out from its
// rules, and a fixture of three firms with an entry in every section.

#include <QByteArray>

namespace orva::test {

inline const QByteArray kSettingsKey = "Amber otter paddles 9";

// Enciphers (or deciphers) CR LF text line by line: blanks kept, the key restarting on
// every line, wrapping by 255.
QByteArray classicCipher(const QByteArray& text, bool decipher,
                         const QByteArray& key = kSettingsKey);

inline const char* const kFirmA = "{11111111-1111-1111-1111-111111111111}";
inline const char* const kFirmB = "{BBBBBBBB-2222-2222-2222-222222222222}";
inline const char* const kFirmC = "{33333333-3333-3333-3333-333333333333}";

// Deciphered INI text: firms A, B, C named "Firm a/b/c" in /srv/data/f0/../f2/, every one of
// the 26 sections with one entry per firm.
QByteArray threeFirmIni();

}  // namespace orva::test
