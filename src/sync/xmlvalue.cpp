#include "sync/xmlvalue.h"

#include "datalayer/datadir.h"
#include "sync/xmlexport.h"

#include <QString>

namespace orva::sync {

namespace {

// The service's date range (see xmlexport.cpp): nothing before 1900, nothing after the
// 6th of June 2079. As yyyymmdd numbers, which compare like the dates.
constexpr int kEarliestDay = 19000101;
constexpr int kLatestDay = 20790606;

struct Day {
    int year = 0, month = 0, day = 0;
    int key() const { return year * 10000 + month * 100 + day; }
};

struct Clock {
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool isMidnight() const { return hour == 0 && minute == 0 && second == 0 && msec == 0; }
};

const char16_t* units(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.constData());
}

// The number of `count` decimal digits at `at`, or -1.
int digits(const char16_t* text, int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool isValid(const Day& d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    return d.day <= kDays[d.month - 1] + (d.month == 2 && isLeap(d.year) ? 1 : 0);
}

// "yyyy-MM-dd" at the start of the text.
bool readDay(const char16_t* text, Day& d) {
    if (text[4] != u'-' || text[7] != u'-')
        return false;
    d = {digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2)};
    return d.year >= 0 && d.month >= 0 && d.day >= 0 && isValid(d);
}

// "HH:mm:ss" at `at`.
bool readClock(const char16_t* text, int at, Clock& c) {
    if (text[at + 2] != u':' || text[at + 5] != u':')
        return false;
    c = {digits(text, at, 2), digits(text, at + 3, 2), digits(text, at + 6, 2), 0};
    return c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 &&
           c.second < 60;
}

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
    out += '\'';
    appendNumber(out, d.month, 2);
    out += '/';
    appendNumber(out, d.day, 2);
    out += '/';
    appendNumber(out, d.year, 4);
}

// The workstations' long time format: "3:04:05 PM".
void appendClock(QByteArray& out, const Clock& c) {
    const int hour = c.hour % 12 == 0 ? 12 : c.hour % 12;
    appendNumber(out, hour, 1);
    out += ':';
    appendNumber(out, c.minute, 2);
    out += ':';
    appendNumber(out, c.second, 2);
    out += c.hour < 12 ? " AM" : " PM";
}

void appendDateValue(QByteArray& out, const Day& d) {
    if (d.key() < kEarliestDay) {
        out += "NULL";
        return;
    }
    appendQuotedDay(out, d.key() > kLatestDay ? Day{2079, 6, 6} : d);
    out += '\'';
}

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

void appendReference(QByteArray& out, char32_t code) {
    out += "&#";
    out += QByteArray::number(static_cast<quint32>(code));
    out += ';';
}

// encodeXmlString, into bytes.
void appendString(QByteArray& out, const QString& text) {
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
        if (c < 128 && c != u'\'' && c != u'>' && c != u'<' && c != u'&' && c != 11) {
            run[inRun++] = static_cast<char>(c);
            if (inRun == static_cast<qsizetype>(sizeof run))
                flush();
            continue;
        }
        flush();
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
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(s[i + 1])) {
            appendReference(out, QChar::surrogateToUcs4(c, s[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(c)) {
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
bool appendDate(QByteArray& out, const QString& text) {
    Day d;
    if (text.size() != 10 || !readDay(units(text), d))
        return false;
    appendDateValue(out, d);
    return true;
}

bool appendTimestamp(QByteArray& out, const QString& text) {
    const char16_t* s = units(text);
    Day d;
    Clock c;
    if ((text.size() != 19 && text.size() != 23) || !readDay(s, d) || s[10] != u' ' ||
        !readClock(s, 11, c))
        return false;
    if (text.size() == 23) {
        c.msec = digits(s, 20, 3);
        if (s[19] != u'.' || c.msec < 0)
            return false;
    }
    appendTimestampValue(out, d, c);
    return true;
}

bool appendTime(QByteArray& out, const QString& text) {
    Clock c;
    if (text.size() != 8 || !readClock(units(text), 0, c))
        return false;
    appendClock(out, c);
    return true;
}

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
            return type == QMetaType::QString && appendDate(out, stored.toString());
        case LogicalType::Timestamp:
            return type == QMetaType::QString && appendTimestamp(out, stored.toString());
        case LogicalType::Time:
            return type == QMetaType::QString && appendTime(out, stored.toString());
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
            out += QByteArray::number(static_cast<int>(stored.toLongLong()));
            return true;
        case LogicalType::Double:
        case LogicalType::Money:
            if (type != QMetaType::Double)
                return false;
            out += doubleText(stored.toDouble());
            return true;
        default:
            return false;
    }
}

}  // namespace

void appendStoredValue(QByteArray& out, const lw::ColumnDef& column, const QVariant& stored) {
    if (stored.isValid() && !stored.isNull() && appendDirect(out, column, stored))
        return;
    // Every text encodeXmlValue gives is ASCII: it writes other characters as references.
    out += encodeXmlValue(column, lw::fromStorage(column, stored)).toLatin1();
}

}  // namespace orva::sync
