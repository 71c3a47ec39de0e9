#include "sync/xmlvalue.h"

#include "datalayer/datadir.h"
#include "sync/xmlexport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

using namespace orva;
using namespace orva::sync;
using lw::LogicalType;

namespace {

lw::ColumnDef column(LogicalType type, int length = 0) {
    return lw::ColumnDef{QStringLiteral("C"), type, length};
}

QByteArray written(const lw::ColumnDef& c, const QVariant& stored) {
    QByteArray out("<");  // appended to, never replaced
    appendStoredValue(out, c, stored);
    return out.mid(1);
}

// The same value as the embedded database's own reader hands it over: UTF-8 text, a 64-bit
// integer, a double, bytes. `bytes` keeps the text alive.
lw::StoredBytes storedBytes(const QVariant& stored, QByteArray& bytes) {
    lw::StoredBytes v;
    if (!stored.isValid() || stored.isNull())
        return v;
    switch (stored.typeId()) {
        case QMetaType::LongLong:
            v.kind = lw::StoredBytes::Kind::Integer;
            v.integer = stored.toLongLong();
            return v;
        case QMetaType::Double:
            v.kind = lw::StoredBytes::Kind::Real;
            v.real = stored.toDouble();
            return v;
        case QMetaType::QString:
            v.kind = lw::StoredBytes::Kind::Text;
            bytes = stored.toString().toUtf8();
            break;
        default:
            v.kind = lw::StoredBytes::Kind::Blob;
            bytes = stored.toByteArray();
            break;
    }
    v.data = bytes.constData();
    v.size = bytes.size();
    return v;
}

// What appendStoredBytes writes; "(declined)" when it leaves the value to the driver's.
QByteArray writtenBytes(const lw::ColumnDef& c, const lw::StoredBytes& stored) {
    QByteArray out("<");
    if (!appendStoredBytes(out, c, stored))
        return out.size() == 1 ? "(declined)" : "(declined after writing)";
    return out.mid(1);
}

// Stored values as the database hands them over (text, 64-bit integers, doubles, bytes,
// null) and the text each must give in the file. The dates and times cover the fixed
// storage formats, their edges (the service's range, midnight, milliseconds, the 12-hour
// clock) and texts that are not in those formats.
TEST(XmlStoredValueTest, StoredValuesAreWrittenAsTheirText) {
    const QVariant null;
    const struct {
        LogicalType type;
        QVariant stored;
        QByteArray text;
    } cases[] = {
        {LogicalType::Date, QStringLiteral("2024-07-04"), "'07/04/2024'"},
        {LogicalType::Date, QStringLiteral("2024-02-29"), "'02/29/2024'"},
        {LogicalType::Date, QStringLiteral("2023-02-29"), "NULL"},
        {LogicalType::Date, QStringLiteral("1900-02-29"), "NULL"},
        {LogicalType::Date, QStringLiteral("2000-02-29"), "'02/29/2000'"},
        {LogicalType::Date, QStringLiteral("2024-04-31"), "NULL"},
        {LogicalType::Date, QStringLiteral("2024-13-01"), "NULL"},
        {LogicalType::Date, QStringLiteral("0000-01-01"), "NULL"},
        {LogicalType::Date, QStringLiteral("1900-01-01"), "'01/01/1900'"},
        {LogicalType::Date, QStringLiteral("1899-12-31"), "NULL"},
        {LogicalType::Date, QStringLiteral("2079-06-06"), "'06/06/2079'"},
        {LogicalType::Date, QStringLiteral("2079-06-07"), "'06/06/2079'"},
        {LogicalType::Date, QStringLiteral("9999-12-31"), "'06/06/2079'"},
        {LogicalType::Date, QStringLiteral("2024-7-4"), "NULL"},
        {LogicalType::Date, QStringLiteral("2024-07-04 10:00:00"), "NULL"},
        {LogicalType::Date, QStringLiteral("07/04/2024"), "NULL"},
        {LogicalType::Date, QStringLiteral("2024x07-04"), "NULL"},
        {LogicalType::Date, QStringLiteral(""), "NULL"},
        {LogicalType::Date, null, "NULL"},
        {LogicalType::Date, 45000.0, "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 15:04:05.000"),
         "'06/15/2024 3:04:05 PM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 15:04:05"), "'06/15/2024 3:04:05 PM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 00:00:00.000"), "'06/15/2024'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 00:00:00.001"),
         "'06/15/2024 12:00:00 AM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 00:30:00.000"),
         "'06/15/2024 12:30:00 AM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 12:00:00.000"),
         "'06/15/2024 12:00:00 PM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 23:59:59.999"),
         "'06/15/2024 11:59:59 PM'"},
        {LogicalType::Timestamp, QStringLiteral("2079-06-06 00:00:00.000"), "'06/06/2079'"},
        {LogicalType::Timestamp, QStringLiteral("2079-06-06 00:00:01.000"), "'06/06/2079'"},
        {LogicalType::Timestamp, QStringLiteral("2100-01-01 10:00:00.000"), "'06/06/2079'"},
        {LogicalType::Timestamp, QStringLiteral("1899-12-31 23:59:59.000"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("1900-01-01 00:00:01.000"),
         "'01/01/1900 12:00:01 AM'"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 24:00:00.000"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 10:60:00.000"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-31 10:00:00.000"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15T10:00:00.000"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15 10:00:00.5"), "NULL"},
        {LogicalType::Timestamp, QStringLiteral("2024-06-15"), "NULL"},
        {LogicalType::Timestamp, null, "NULL"},
        {LogicalType::Time, QStringLiteral("09:05:07"), "9:05:07 AM"},
        {LogicalType::Time, QStringLiteral("00:00:00"), "12:00:00 AM"},
        {LogicalType::Time, QStringLiteral("12:00:00"), "12:00:00 PM"},
        {LogicalType::Time, QStringLiteral("23:59:59"), "11:59:59 PM"},
        {LogicalType::Time, QStringLiteral("24:00:00"), "NULL"},
        {LogicalType::Time, QStringLiteral("9:05:07"), "NULL"},
        {LogicalType::Time, null, "NULL"},
        {LogicalType::Character, QStringLiteral("O'Neil & <Sons> >"),
         "'O''Neil &amp; &lt;Sons&gt; &gt;'"},
        {LogicalType::Character, QStringLiteral("Caf\u00E9 \u20AC\U0001F600 a\vb"),
         "'Caf&#233; &#8364;&#128512; a b'"},
        {LogicalType::Character, QString(QChar(0xD800)) + u'x', "'&#65533;x'"},
        {LogicalType::Character, QString(300, u'a') + u'&' + QString(600, u'b') + u'\u00E9',
         '\'' + QByteArray(300, 'a') + "&amp;" + QByteArray(600, 'b') + "&#233;'"},
        {LogicalType::Character, QStringLiteral("NULL"), "NULL"},
        {LogicalType::Character, QStringLiteral(""), "''"},
        {LogicalType::CICharacter, qlonglong(42), "'42'"},
        {LogicalType::Character, null, "NULL"},
        {LogicalType::Memo, QStringLiteral("private"), "'NULL'"},
        {LogicalType::Logical, qlonglong(1), "1"},
        {LogicalType::Logical, qlonglong(0), "0"},
        {LogicalType::Logical, qlonglong(-3), "1"},
        {LogicalType::Logical, QStringLiteral("x"), "NULL"},
        {LogicalType::Logical, null, "NULL"},
        {LogicalType::Integer, qlonglong(-7), "-7"},
        {LogicalType::Integer, qlonglong(2147483647), "2147483647"},
        {LogicalType::Integer, qlonglong(4294967297), "1"},
        {LogicalType::AutoInc, QStringLiteral("12"), "12"},
        {LogicalType::ShortInt, QStringLiteral("x"), "NULL"},
        {LogicalType::Integer, null, "NULL"},
        {LogicalType::Money, 1234.5678, "1234.5678"},
        {LogicalType::Double, 0.0000015, "1.5E-6"},
        {LogicalType::Double, -0.0, "0"},
        {LogicalType::Double, 1e15, "1E15"},
        {LogicalType::Money, 1.0 / 3.0, "0.333333333333333"},
        {LogicalType::Double, qlonglong(100), "100"},
        {LogicalType::Money, QStringLiteral("12.50"), "12.5"},
        {LogicalType::Raw, QByteArray("\x01\xAB", 2), "0x01AB"},
        {LogicalType::Blob, QByteArray("abc"), "0x"},
    };
    for (const auto& c : cases) {
        const lw::ColumnDef def = column(c.type);
        const QByteArray text = written(def, c.stored);
        EXPECT_EQ(text, c.text) << lw::logicalTypeName(c.type).toStdString() << " "
                                << c.stored.toString().toStdString();
        // The general way (the logical value, then its text) writes each the same: the fixed
        // formats are read without it, not read differently.
        EXPECT_EQ(text, encodeXmlValue(def, lw::fromStorage(def, c.stored)).toUtf8())
            << lw::logicalTypeName(c.type).toStdString() << " "
            << c.stored.toString().toStdString();
        // And the database's own bytes give what Qt's value of them gives, or are declined
        // (then the driver's value is written). A lone surrogate has no UTF-8 form to store.
        QByteArray bytes;
        const QByteArray fromBytes = writtenBytes(def, storedBytes(c.stored, bytes));
        if (fromBytes != "(declined)" && QString::fromUtf8(bytes) == c.stored.toString()) {
            EXPECT_EQ(fromBytes, text) << lw::logicalTypeName(c.type).toStdString() << " "
                                       << c.stored.toString().toStdString();
        }
    }
}

// The bytes are taken as they are only where they give the same text for certain: dates,
// numbers and well-formed text of their column's kind. Anything else is declined untouched.
TEST(XmlStoredValueTest, BytesOfAnotherKindOrMalformedTextAreDeclined) {
    const auto text = [](const QByteArray& raw) {
        lw::StoredBytes v;
        v.kind = lw::StoredBytes::Kind::Text;
        v.data = raw.constData();
        v.size = raw.size();
        return v;
    };
    lw::StoredBytes integer;
    integer.kind = lw::StoredBytes::Kind::Integer;
    integer.integer = 7;
    const QByteArray malformed[] = {
        "a\x80"
        "b",
        "\xC0\x80x",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "ok &\xE2\x82",
        "\xFF'&"};
    for (const QByteArray& raw : malformed)
        EXPECT_EQ(writtenBytes(column(LogicalType::Character), text(raw)), "(declined)")
            << raw.toHex().toStdString();
    EXPECT_EQ(writtenBytes(column(LogicalType::Character), integer), "(declined)");
    EXPECT_EQ(writtenBytes(column(LogicalType::Money), text("12.50")), "(declined)");
    EXPECT_EQ(writtenBytes(column(LogicalType::Date), text("07/04/2024")), "(declined)");
    EXPECT_EQ(writtenBytes(column(LogicalType::Memo), text("private")), "(declined)");
    EXPECT_EQ(writtenBytes(column(LogicalType::Character), text("\xF0\x9F\x98\x80 \xC3\xA9")),
              "'&#128512; &#233;'");
}

// Numbers are rounded to 15 significant digits as C's "%.14e" rounds them, over the whole
// range of doubles: the text reads back as the printf rounding of the value.
TEST(XmlStoredValueTest, DoublesReadBackAsTheirFifteenDigitRounding) {
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 200000; ++i) {
        double v = 0;
        if (i % 2 == 0) {
            const quint64 bits = random();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                continue;
        } else {
            v = static_cast<double>(static_cast<qint64>(random() % 2000000001) - 1000000000) /
                std::pow(10.0, static_cast<int>(random() % 12));
        }
        char rounded[40];
        std::snprintf(rounded, sizeof rounded, "%.14e", v);
        const QByteArray text = doubleText(v);
        ASSERT_EQ(std::strtod(text.constData(), nullptr), std::strtod(rounded, nullptr))
            << text.toStdString() << " for " << rounded;
        ASSERT_FALSE(text.endsWith('.') ||
                     (text.contains('.') && !text.contains('E') && text.endsWith('0')))
            << text.toStdString();
    }
}

// A stored time stamp is a wall-clock reading: it is written as stored wherever the
// workstation is, also at an hour its own clock skips when summer time starts.
TEST(XmlStoredValueTest, TimeStampsAreWrittenAsStoredInAnyTimeZone) {
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const QByteArray text =
        written(column(LogicalType::Timestamp), QStringLiteral("2024-03-10 02:30:00.000"));
    const QByteArray date = written(column(LogicalType::Date), QStringLiteral("2024-03-10"));
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    EXPECT_EQ(text, "'03/10/2024 2:30:00 AM'");
    EXPECT_EQ(date, "'03/10/2024'");
}

}  // namespace
