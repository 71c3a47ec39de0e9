#include "sync/xmlvalue.h"

#include "datalayer/datadir.h"
#include "sync/xmlexport.h"

#include <gtest/gtest.h>

#include <ctime>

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
