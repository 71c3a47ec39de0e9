#pragma once
// The text side of the two exchanges with the web server: how the download request's form
// values are encoded, how the server's answer is cut into lines as it arrives, and how a
// keyword's value is picked out of a line. The server writes its answers for the classic
// client's line-by-line scan rather than as well-formed documents, so the search rules
// below are deliberately loose and must not be "improved" into an XML parser.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orva::sync {

// The bytes the server expects for a text value. Values come from the firm database, which
// keeps 8-bit text, so a character is one byte; anything beyond that range cannot be stored
// there in the first place.
QByteArray wireBytes(const QString& value);

// Form encoding of one value of the download request body: letters, digits and
// * @ . _ - $ ! ' ( ) stay, a blank becomes "+", every other byte "%xx" in lower case.
QByteArray FormEncode(const QByteArray& value);
inline QByteArray FormEncode(const QString& value) { return FormEncode(wireBytes(value)); }

// Cuts an answer into lines at CR LF while it arrives in chunks of any size. A line may be
// split over several chunks, also between its CR and its LF. In every line a byte below
// blank or above "~" (other than CR and LF) becomes a blank, so that the search below and
// the time import only ever see printable ASCII.
class AnswerLines {
public:
    void clear();
    void add(const char* data, qsizetype size);
    void add(const QByteArray& chunk) { add(chunk.constData(), chunk.size()); }

    // The finished lines and, last, the line still being received (when it has any text).
    QStringList lines() const;

private:
    QStringList m_lines;
    QByteArray m_open;  // received after the last CR LF
};

// The value of `key` (lower case) in one line of answer text, in lower case; empty when the
// line has none. Understands "<key>value<", "key=value " and "key value<"; a value that runs
// to the end of the line without "<" or ">" ends at its last blank (so "key=ok" with nothing
// after it is empty: the server always ends a value).
QString FindTagValue(const QString& key, const QString& line);

// The first non-empty FindTagValue of `key` in the first six lines (list entries).
QString FindValueInLines(const QString& key, const QStringList& lines);

// The refresh flag the server sends inside an XML comment ("<!-- clientrefreshflag=5 -->")
// within the first six lines of the download answer; empty when there is none.
QString ReadServerRefreshFlag(const QStringList& lines);

}  // namespace orva::sync
