#pragma once
// The downloaded time document: cleaning its text, reading it, the per-element node lists
// and the conversion of one time record into a TimeImportRecord. No database here, so the
// rules can be checked on plain text. The text is read from a device a piece at a time and
// never held whole, so a document of any size costs the memory of a few records.
//
// The document comes from the network and is not trusted. Only the five predefined
// entities and valid numeric character references are decoded; anything else the parser
// would pass through half-decoded (unknown entity references, NUL, references to characters
// XML does not allow, text that is not valid UTF-8, U+FFFD replacement characters) makes
// the whole document malformed. Nothing declared in a document type declaration is ever
// fetched or expanded.

#include "datalayer/timeimport.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

namespace orva::sync {

// The elements of one time record, in the order of the node lists.
enum class TimeNode {
    TranDate,
    EmpId,
    ClientId,
    Engagement,
    WorkCode,
    Project,
    TaskId,
    Hours,
    StdRate,
    StdAmount,
    UserOverride,
    UseFlatAmount,
    TranType,
    ReferenceNumber,
    Notes,
    Description,
    AdjAmount,
    AdjRate,
    WhoEntered,
};
inline constexpr int kTimeNodeCount = 19;

// The element name ("trandate", "empid", ...).
QString timeNodeName(TimeNode node);

// Copies `in` to `out` without the line breaks between tags after the document type
// declaration; text between an element's start and end tags keeps them. `in` is read twice
// (it must be able to seek). `dtdEndFound` tells whether the text had the "]>" the cleaning
// starts after (without it, the whole text is cleaned). False, with a reason in `error`,
// when a device cannot be read or written.
bool StripRecordLineBreaks(QIODevice& in, QIODevice& out, bool* dtdEndFound, QString* error);

// ExtReference of a record whose reference number is not an integer.
inline constexpr qint32 kUnknownExtReference = 2147483647;

// One trailing, then one leading apostrophe removed.
QString StripQuotes(const QString& value);
// "NULL" in any letter case becomes empty.
QString NullToEmpty(const QString& value);
// A decimal number with "." as separator; "NULL", empty and anything that does not convert
// give 0.
double ParseAmount(const QString& value);

class TimeDocument {
public:
    TimeDocument();
    ~TimeDocument();
    TimeDocument(const TimeDocument&) = delete;
    TimeDocument& operator=(const TimeDocument&) = delete;

    // Reads the whole document from `device` (open, able to seek, and left unchanged while
    // this object reads it) to check it and count its records. False when it is not a
    // document that can be trusted as received; `reason` then says why (for the program's
    // log, not for the user).
    bool load(QIODevice& device, QString* reason = nullptr);
    bool loaded() const;
    // The element children of the document element: the records received.
    int recordCount() const;

    // Starts the node lists: for each of the 19 element names, all elements of that name
    // anywhere in the document, in document order. Entries are read from the device as
    // they are asked for.
    void InitTimeNodeLists();
    void releaseNodeLists();
    // The number of entries in the list of `node`.
    int nodeCount(TimeNode node) const;
    // The text of entry `position` of the list of `node`; none when the list is shorter.
    // Raises SyncError when the document cannot be read again as it was loaded.
    std::optional<QString> nodeText(TimeNode node, int position);
    // Entries before `position` are no longer needed: records are imported in order, so
    // only the lists' entries of the records to come stay in memory.
    void forgetBefore(int position);

private:
    void readMore();

    struct Data;
    std::unique_ptr<Data> d;
};

// The record at `position`, matched positionally across the node lists. `syncTime` becomes
// the record's SyncTime. Raises SyncError when an entry is missing or the date does not
// convert.
struct ParsedTimeRecord {
    lw::TimeImportRecord record;
    QString tranType;  // not stored; the run's log counts hours of "T" records only
};
ParsedTimeRecord ParseTimeRecord(TimeDocument& document, int position, const QDateTime& syncTime);

}  // namespace orva::sync
