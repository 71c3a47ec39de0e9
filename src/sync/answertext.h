#pragma once
// The text side of the two exchanges with the web server: how the download request's form
// values are encoded, how the server's answer is kept as it arrives and cut into lines, and
// how a keyword's value is picked out of a line. The server writes its answers for the classic
// client's line-by-line scan rather than as well-formed documents, so the search rules
// below are deliberately loose and must not be "improved" into an XML parser.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace orva::sync {

// The bytes the server expects for a text value. Values come from the firm database, which
// keeps 8-bit text, so a character is one byte; anything beyond that range cannot be stored
// there in the first place.
QByteArray wireBytes(const QString& value);

// Form encoding of one value of the download request body: letters, digits and
// * @ . _ - $ ! ' ( ) stay, a blank becomes "+", every other byte "%xx" in lower case.
QByteArray formEncode(const QByteArray& value);
inline QByteArray formEncode(const QString& value) {
    return formEncode(wireBytes(value));
}

// How many lines of an answer the keyword search looks at.
inline constexpr int kAnswerLinesSearched = 6;

// The download answer, kept on disk so that an answer of any size costs next to no memory:
// a private file (mode 0600, in a directory private to this user) that goes when the object
// goes or when remove() is called. Its text is the answer cut into lines at CR LF and joined
// again with CR LF: the bytes as received, each byte below blank or above "~" (other than
// CR and LF) made a blank, so that the search below and the time import only ever see
// printable ASCII, and without the CR LF that ends the last line. A line may be split over
// several chunks, also between its CR and its LF.
class AnswerFile {
public:
    AnswerFile();
    ~AnswerFile();
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;

    // Makes a new empty file in `directory`; a file this object had before goes.
    bool create(const QString& directory);
    void remove();
    bool exists() const;
    QString path() const;
    QString errorString() const { return m_error; }

    // Receiving: clear() starts a new answer, add() takes each chunk, finish() ends it.
    // False on a write error (errorString() says why).
    bool clear();
    bool add(const char* data, qsizetype size);
    bool add(const QByteArray& chunk) { return add(chunk.constData(), chunk.size()); }
    bool finish();
    // The bytes of a whole file taken as one answer (clear, add, finish).
    bool loadFile(const QString& path);
    // CR LF and then the text of `other`: a repeated download joins the first answer.
    bool append(const AnswerFile& other);

    qint64 size() const;
    // The first `count` lines of the text (none when it is empty), by default those the
    // keyword search looks at. A line longer than kMaxLineBytes keeps only its start: the
    // keywords stand in short lines, and a hostile answer must not get a line of any length
    // into memory.
    QStringList firstLines(int count = kAnswerLinesSearched) const;
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    // A copy of the text at `target` (mode 0600), replacing what was there.
    bool copyTo(const QString& target, QString* error) const;

private:
    bool write(const char* data, qsizetype size);
    bool fileFailed(const QString& what);

    struct Data;
    std::unique_ptr<Data> d;
    QString m_error;
    QByteArray m_held;  // a CR or CR LF at the end, written only when more follows
};

// The value of `key` (lower case) in one line of answer text, in lower case; empty when the
// line has none. Understands "<key>value<", "key=value " and "key value<"; a value that runs
// to the end of the line without "<" or ">" ends at its last blank (so "key=ok" with nothing
// after it is empty: the server always ends a value).
QString FindTagValue(const QString& key, const QString& line);

// The first non-empty FindTagValue of `key` in the first kAnswerLinesSearched lines (list
// entries).
QString FindValueInLines(const QString& key, const QStringList& lines);

// The refresh flag the server sends inside an XML comment ("<!-- clientrefreshflag=5 -->")
// within the first kAnswerLinesSearched lines of the download answer; empty when none.
QString ReadServerRefreshFlag(const QStringList& lines);

}  // namespace orva::sync
