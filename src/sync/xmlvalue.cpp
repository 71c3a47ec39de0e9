/*
 * Turns one stored column value into the text that stands between its element tags and appends it
 * to a byte buffer. The two entry points at the end take the value as a QVariant or as the
 * database's own bytes; each picks a writer by column type through its appendDirect overload, and
 * both end in the same day, clock and number writers. The fixed-format readers are templates, so
 * UTF-16 and UTF-8 text pass the same checks. A direct writer that returns false has left the
 * buffer as it was, which lets the QVariant entry fall back on the general conversion and the
 * bytes entry hand the false on.
 */
#include "sync/xmlvalue.h"

#include "datalayer/datadir.h"
#include "sync/xmlexport.h"

#include <QString>

#include <charconv>
#include <cstring>

namespace orva::sync {

namespace {

// The service's date range (see xmlexport.cpp): nothing before 1900, nothing after the
// 6th of June 2079. As yyyymmdd numbers, which compare like the dates.
constexpr int kEarliestDay = 19000101;
constexpr int kLatestDay = 20790606;

// A calendar date with no time zone. The key orders correctly because month and day stay below
// 100: 2024-03-07 gives 20240307, one less than the 8th.
struct Day {
    int year = 0, month = 0, day = 0;
    int key() const { return year * 10000 + month * 100 + day; }
};

// A time of day. The milliseconds are not written by appendClock, but they count in isMidnight():
// a time stamp at 00:00:00.500 is not midnight and so gets the time part "12:00:00 AM".
struct Clock {
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool isMidnight() const { return hour == 0 && minute == 0 && second == 0 && msec == 0; }
};

// The pointer borrows the string's own buffer, so the QString must outlive its use and stay
// unchanged meanwhile.
const char16_t* units(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.constData());
}

// The number of `count` decimal digits at `at`, or -1. The readers below take the stored
// text as UTF-16 (from Qt) or as UTF-8 bytes (straight from the database).
template <typename Char>
int digits(const Char* text, int at, int count) {
    // No length is known here: the caller must have made sure that at + count stays within the
    // text. A number read from digits is never negative, so -1 cannot be mistaken for one.
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const Char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The Gregorian rule: 2000 is a leap year, 1900 is not, so 1900-02-29 is refused by isValid and
// left to the general way.
bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool isValid(const Day& d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to lie in 1 to 12 before it indexes kDays below.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    // February gains its day here: 28 + 1 = 29 for 2024, 28 for 2023.
    return d.day <= kDays[d.month - 1] + (d.month == 2 && isLeap(d.year) ? 1 : 0);
}

// "yyyy-MM-dd" at the start of the text.
template <typename Char>
bool readDay(const Char* text, Day& d) {
    // Reads up to index 9 without a length check, so callers test the size first.
    if (text[4] != '-' || text[7] != '-')
        return false;
    d = {digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2)};
    return d.year >= 0 && d.month >= 0 && d.day >= 0 && isValid(d);
}

// "HH:mm:ss" at `at`.
template <typename Char>
bool readClock(const Char* text, int at, Clock& c) {
    // For a time stamp `at` is 11, which puts the colons at 13 and 16 and the last digit at 18.
    if (text[at + 2] != ':' || text[at + 5] != ':')
        return false;
    // Sets the milliseconds to zero as well, so a caller that reads them must do it after this
    // call.
    c = {digits(text, at, 2), digits(text, at + 3, 2), digits(text, at + 6, 2), 0};
    return c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 &&
           c.second < 60;
}

// Digits come out lowest first, so the buffer is filled from its end. `width` is a minimum: 7 with
// width 2 gives "07", 2024 with width 1 stays "2024". The value must not be negative; the do loop
// makes 0 come out as "0" rather than as nothing.
void appendNumber(QByteArray& out, int value, int width) {
    char buf[12];
    int at = sizeof buf;
    do {
        buf[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || static_cast<int>(sizeof buf) - at < width);
    out.append(buf + at, static_cast<qsizetype>(sizeof buf) - at);
}

// "mm/dd/yyyy" in single quotes, with an optional time after a space.
void appendQuotedDay(QByteArray& out, const Day& d) {
    // Only the opening quote is written here. The caller closes it, which leaves room for a time
    // before the closing quote.
    out += '\'';
    appendNumber(out, d.month, 2);
    out += '/';
    appendNumber(out, d.day, 2);
    out += '/';
    appendNumber(out, d.year, 4);
}

// The workstations' long time format: "3:04:05 PM".
void appendClock(QByteArray& out, const Clock& c) {
    // Hours 0 and 12 both show as 12: 0 gives "12 AM", 12 gives "12 PM", 15 gives "3 PM".
    const int hour = c.hour % 12 == 0 ? 12 : c.hour % 12;
    appendNumber(out, hour, 1);
    out += ':';
    appendNumber(out, c.minute, 2);
    out += ':';
    appendNumber(out, c.second, 2);
    out += c.hour < 12 ? " AM" : " PM";
}

// A day before the range becomes an unquoted NULL, one after it is pulled back to the last day:
// 1899-12-31 gives NULL, 2100-01-01 gives '06/06/2079'.
void appendDateValue(QByteArray& out, const Day& d) {
    if (d.key() < kEarliestDay) {
        out += "NULL";
        return;
    }
    appendQuotedDay(out, d.key() > kLatestDay ? Day{2079, 6, 6} : d);
    out += '\'';
}

// Like appendDateValue, but the range ends at midnight of its last day: 2079-06-06 00:00:01 is
// already too late and is written as '06/06/2079'. Within the range a midnight time is left out,
// so such a value looks like a plain date.
void appendTimestampValue(QByteArray& out, const Day& d, const Clock& c) {
    const bool midnight = c.isMidnight();
    if (d.key() < kEarliestDay) {
        out += "NULL";
    } else if (d.key() > kLatestDay || (d.key() == kLatestDay && !midnight)) {
        appendQuotedDay(out, Day{2079, 6, 6});
        out += '\'';
    } else {
        appendQuotedDay(out, d);
        if (!midnight) {
            out += ' ';
            appendClock(out, c);
        }
        out += '\'';
    }
}

// The longest int, -2147483648, takes 11 characters, so the buffer suffices and to_chars cannot
// fail.
void appendInt(QByteArray& out, int value) {
    char text[12];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

// Writes a decimal reference, for example &#233; for U+00E9. The end given to to_chars holds one
// byte back for the semicolon.
void appendReference(QByteArray& out, char32_t code) {
    char text[16] = {'&', '#'};
    char* end = std::to_chars(text + 2, text + sizeof text - 1, static_cast<quint32>(code)).ptr;
    *end++ = ';';
    out.append(text, end - text);
}

// encodeXmlString, into bytes.
void appendString(QByteArray& out, const QString& text) {
    // The comparison is exact: the text NULL goes out without quotes, just as a null does, while
    // "null" is quoted like other text.
    if (text == QLatin1String("NULL")) {
        out += "NULL";
        return;
    }
    out += '\'';
    const char16_t* s = units(text);
    const qsizetype size = text.size();
    // Plain characters are gathered and appended a run at a time.
    char run[256];
    qsizetype inRun = 0;
    const auto flush = [&] {
        out.append(run, inRun);
        inRun = 0;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = s[i];
        // The cast below is lossless because the character is ASCII. The characters excluded here
        // have replacements in the switch.
        if (c < 128 && c != u'\'' && c != u'>' && c != u'<' && c != u'&' && c != 11) {
            run[inRun++] = static_cast<char>(c);
            // Emptying the run as soon as it is full keeps inRun a valid index for the next
            // character.
            if (inRun == static_cast<qsizetype>(sizeof run))
                flush();
            continue;
        }
        // The gathered run must go out before the replacement, or the characters would change
        // order.
        flush();
        // Each `continue` moves on to the next character of the loop; only the default case
        // reaches the surrogate handling below.
        switch (c) {
            case u'\'':
                out += "''";
                continue;
            case u'>':
                out += "&gt;";
                continue;
            case u'<':
                out += "&lt;";
                continue;
            case u'&':
                out += "&amp;";
                continue;
            case 11:
                out += ' ';
                continue;
            default:
                break;
        }
        // Two UTF-16 units make one reference: D83D DE00 gives &#128512;. The extra step keeps the
        // low half from being handled again as a lone surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(s[i + 1])) {
            appendReference(out, QChar::surrogateToUcs4(c, s[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Half a pair has no code point of its own, so the replacement character is written:
            // &#65533;.
            appendReference(out, 0xFFFD);
        } else {
            appendReference(out, c);
        }
    }
    flush();
    out += '\'';
}

// The fixed-format readers: true when they wrote the value; false leaves it to the general
// way (another format, an impossible date, a value not stored as text).
template <typename Char>
bool appendDate(QByteArray& out, const Char* s, qsizetype size) {
    Day d;
    // The size must be tested first, since readDay does not know where the text ends.
    if (size != 10 || !readDay(s, d))
        return false;
    appendDateValue(out, d);
    return true;
}

template <typename Char>
bool appendTimestamp(QByteArray& out, const Char* s, qsizetype size) {
    Day d;
    Clock c;
    // 19 characters are "yyyy-MM-dd HH:mm:ss", 23 the same with a point and three digits. The
    // tests run left to right, so nothing is read before the size is known to fit.
    if ((size != 19 && size != 23) || !readDay(s, d) || s[10] != ' ' || !readClock(s, 11, c))
        return false;
    if (size == 23) {
        c.msec = digits(s, 20, 3);
        if (s[19] != '.' || c.msec < 0)
            return false;
    }
    appendTimestampValue(out, d, c);
    return true;
}

// A time goes out without quotes, unlike dates and strings: 15:04:05 gives 3:04:05 PM.
template <typename Char>
bool appendTime(QByteArray& out, const Char* s, qsizetype size) {
    Clock c;
    if (size != 8 || !readClock(s, 0, c))
        return false;
    appendClock(out, c);
    return true;
}

template <typename Char>
bool appendMoment(QByteArray& out, lw::LogicalType type, const Char* s, qsizetype size) {
    switch (type) {
        case lw::LogicalType::Date:
            return appendDate(out, s, size);
        case lw::LogicalType::Timestamp:
            return appendTimestamp(out, s, size);
        case lw::LogicalType::Time:
            return appendTime(out, s, size);
        default:
            return false;
    }
}

// The code point of the UTF-8 sequence at s[i], moving i past it; -1 for anything that is
// not well-formed UTF-8 (overlong forms, surrogates, beyond U+10FFFF, cut short).
char32_t nextCodePoint(const unsigned char* s, qsizetype size, qsizetype& i) {
    // The type is unsigned, so this is 0xFFFFFFFF, far above the last code point.
    constexpr auto kBad = static_cast<char32_t>(-1);
    const unsigned char lead = s[i];
    int count = 0;
    char32_t code = 0;
    char32_t least = 0;
    // The lead byte tells how many bytes follow. C0 and C1 could only start overlong forms. An
    // ASCII byte is refused too, so the caller must handle those itself.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return kBad;
    }
    // The last byte needed is s[i + count]: with i = 8, two bytes to follow and a size of 10,
    // index 10 is already outside.
    if (i + count >= size)
        return kBad;
    for (int k = 1; k <= count; ++k) {
        const unsigned char c = s[i + k];
        if ((c & 0xC0) != 0x80)
            return kBad;
        // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (c & 0x3F);
    }
    // `least` catches overlong forms the lead byte lets through, such as E0 80 80, which decodes
    // to 0.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kBad;
    // i now stands on the last byte of the sequence; the caller's own increment steps off it. On
    // failure i has not moved.
    i += count;
    return code;
}

// appendString for UTF-8 text as the database holds it; false, with nothing written, for
// text that is not well-formed UTF-8 (the caller then goes through Qt's conversion, which
// decides what such bytes become).
bool appendUtf8String(QByteArray& out, const char* data, qsizetype size) {
    if (size == 4 && std::memcmp(data, "NULL", 4) == 0) {
        out += "NULL";
        return true;
    }
    // Remembered so that invalid text found halfway can be undone, the opening quote included.
    const qsizetype start = out.size();
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    out += '\'';
    qsizetype plain = 0;  // start of the pending run of characters copied as they are
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = s[i];
        if (c < 128 && c != '\'' && c != '>' && c != '<' && c != '&' && c != 11)
            continue;
        // Everything since the last replacement goes out in one append; the length is zero when
        // two replacements are adjacent.
        out.append(data + plain, i - plain);
        switch (c) {
            case '\'':
                out += "''";
                break;
            case '>':
                out += "&gt;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case 11:
                out += ' ';
                break;
            default: {
                const char32_t code = nextCodePoint(s, size, i);
                if (code == static_cast<char32_t>(-1)) {
                    out.truncate(start);
                    return false;
                }
                appendReference(out, code);
            }
        }
        // For a multi-byte character i has already been moved to its last byte, so the next run
        // starts after the whole sequence.
        plain = i + 1;
    }
    out.append(data + plain, size - plain);
    out += '\'';
    return true;
}

// The QVariant must hold exactly the type expected for the column; nothing is converted here.
// Column types not listed, the binary ones among them, are left to the general way.
bool appendDirect(QByteArray& out, const lw::ColumnDef& column, const QVariant& stored) {
    using lw::LogicalType;
    const int type = stored.typeId();
    switch (column.type) {
        case LogicalType::Character:
        case LogicalType::CICharacter:
            if (type != QMetaType::QString)
                return false;
            appendString(out, stored.toString());
            return true;
        case LogicalType::Date:
        case LogicalType::Timestamp:
        case LogicalType::Time: {
            if (type != QMetaType::QString)
                return false;
            // Kept in a named variable because appendMoment reads through a pointer into it.
            const QString text = stored.toString();
            return appendMoment(out, column.type, units(text), text.size());
        }
        case LogicalType::Logical:
            if (type != QMetaType::LongLong)
                return false;
            out += stored.toLongLong() != 0 ? '1' : '0';
            return true;
        case LogicalType::ShortInt:
        case LogicalType::Integer:
        case LogicalType::AutoInc:
            if (type != QMetaType::LongLong)
                return false;
            // The logical value of these columns is an int (lw::fromStorage).
            appendInt(out, static_cast<int>(stored.toLongLong()));
            return true;
        case LogicalType::Double:
        case LogicalType::Money:
            if (type != QMetaType::Double)
                return false;
            appendDoubleText(out, stored.toDouble());
            return true;
        default:
            return false;
    }
}

// The counterpart of the overload above, with the storage kind in place of the meta type. The two
// must keep the same cases and the same narrowing to int, or one value would be written
// differently depending on the entry point.
bool appendDirect(QByteArray& out, const lw::ColumnDef& column, const lw::StoredBytes& stored) {
    using lw::LogicalType;
    using Kind = lw::StoredBytes::Kind;
    switch (column.type) {
        case LogicalType::Character:
        case LogicalType::CICharacter:
            return stored.kind == Kind::Text && appendUtf8String(out, stored.data, stored.size);
        case LogicalType::Date:
        case LogicalType::Timestamp:
        case LogicalType::Time:
            return stored.kind == Kind::Text &&
                   appendMoment(out, column.type, stored.data, stored.size);
        case LogicalType::Logical:
            if (stored.kind != Kind::Integer)
                return false;
            out += stored.integer != 0 ? '1' : '0';
            return true;
        case LogicalType::ShortInt:
        case LogicalType::Integer:
        case LogicalType::AutoInc:
            if (stored.kind != Kind::Integer)
                return false;
            appendInt(out, static_cast<int>(stored.integer));
            return true;
        case LogicalType::Double:
        case LogicalType::Money:
            if (stored.kind != Kind::Real)
                return false;
            appendDoubleText(out, stored.real);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Nulls are settled here, before appendDirect, which expects a value: binary columns give a bare
// "0x", others NULL.
bool appendStoredBytes(QByteArray& out, const lw::ColumnDef& column,
                       const lw::StoredBytes& stored) {
    if (stored.kind != lw::StoredBytes::Kind::Null)
        return appendDirect(out, column, stored);
    switch (column.type) {
        case lw::LogicalType::Raw:
        case lw::LogicalType::VarBinary:
        case lw::LogicalType::Blob:
            out += "0x";
            break;
        default:
            out += "NULL";
            break;
    }
    return true;
}

void appendStoredValue(QByteArray& out, const lw::ColumnDef& column, const QVariant& stored) {
    // A null skips the direct writers. If they refuse, the buffer is unchanged, so the general
    // text can simply be appended.
    if (stored.isValid() && !stored.isNull() && appendDirect(out, column, stored))
        return;
    // Every text encodeXmlValue gives is ASCII: it writes other characters as references.
    out += encodeXmlValue(column, lw::fromStorage(column, stored)).toLatin1();
}

}  // namespace orva::sync
