#pragma once
// Changes one value of an INI file's text and leaves every other byte as it was: comments,
// blank lines, the order and spelling of keys, blanks around "=" and the line ends. The
// entry found is the one the profile reader (platform/inifile.h) would read.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orva::sslsetup {

// `text` with the value of `key` in `section` replaced; a missing key is added at the end of
// the section, a missing section at the end of the text. Nothing when `value` holds a line
// break, which one line of INI text cannot carry.
std::optional<QByteArray> withIniValue(const QByteArray& text, const QString& section,
                                       const QString& key, const QString& value);

}  // namespace orva::sslsetup
