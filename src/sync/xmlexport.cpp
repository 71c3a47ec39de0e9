#include "sync/xmlexport.h"

#include "datalayer/datadir.h"
#include "settings/datetext.h"
#include "sync/xmlvalue.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstring>

namespace orva::sync {

namespace {

constexpr auto kLineEnd = QLatin1String("\r\n");

// The service keeps dates in a type that ends on this day, and cannot take any before 1900.
const QDate kLatestDate(2079, 6, 6);
const QDate kEarliestDate(1900, 1, 1);

// The long time format of the workstations the service was built for: "3:04:05 PM".
QString longTimeText(const QTime& t) {
    int hour = t.hour() % 12;
    if (hour == 0)
        hour = 12;
    return QStringLiteral("%1:%2:%3 %4")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

void appendReference(QString& out, char32_t code) {
    out += QLatin1String("&#");
    out += QString::number(static_cast<quint32>(code));
    out += u';';
}

QString quotedDate(const QDate& d) {
    return u'\'' + formatDate(d) + u'\'';
}

QString dateValue(const QDate& d) {
    if (!d.isValid() || d < kEarliestDate)
        return QStringLiteral("NULL");
    if (d > kLatestDate)
        return quotedDate(kLatestDate);
    return quotedDate(d);
}

QString timestampValue(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    const bool midnight = t == QTime(0, 0);
    if (!d.isValid() || d < kEarliestDate)
        return QStringLiteral("NULL");
    if (d > kLatestDate || (d == kLatestDate && !midnight))
        return quotedDate(kLatestDate);
    if (midnight)
        return quotedDate(d);
    return u'\'' + formatDate(d) + u' ' + longTimeText(t) + u'\'';
}

}  // namespace

// Numbers in the shape the service has always received: 15 significant
// digits, no trailing zeros, "." as separator, and an exponent ("1E20", "1.5E-7") only when
// the number has more than 15 integer digits or is below 0.00001. The web side parses these
// texts, so the shape matters more than the locale.
void appendDoubleText(QByteArray& out, double v) {
    if (std::isnan(v)) {
        out += "NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : "INF";
        return;
    }
    if (v == 0) {
        out += '0';  // also for -0, which has no text of its own there
        return;
    }
    // sci: d.ddddddddddddddde[+-]xx, rounded to 15 digits exactly as printf's "%.14e" does,
    // at a fraction of its cost (printf works in arbitrary precision for every value).
    char sci[40];
    const char* sciEnd =
        std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 14).ptr;
    char digits[15];
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, 14);
    int count = 15;
    while (count > 1 && digits[count - 1] == '0') --count;
    int exponent = 0;
    std::from_chars(sci[17] == '+' ? sci + 18 : sci + 17, sciEnd, exponent);

    // At most 1 + 20 zeros or digits + 1 + 14 + the exponent: well inside the buffer.
    char text[48];
    char* p = text;
    const auto put = [&p](const char* from, int n) {
        std::memcpy(p, from, static_cast<size_t>(n));
        p += n;
    };
    if (v < 0)
        *p++ = '-';
    if (exponent >= 15 || exponent < -5) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            put(digits + 1, count - 1);
        }
        *p++ = 'E';
        p = std::to_chars(p, text + sizeof text, exponent).ptr;
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        if (count <= whole) {
            put(digits, count);
            std::memset(p, '0', static_cast<size_t>(whole - count));
            p += whole - count;
        } else {
            put(digits, whole);
            *p++ = '.';
            put(digits + whole, count - whole);
        }
    } else {
        put("0.", 2);
        std::memset(p, '0', static_cast<size_t>(-exponent - 1));
        p += -exponent - 1;
        put(digits, count);
    }
    out.append(text, p - text);
}

QByteArray doubleText(double v) {
    QByteArray out;
    appendDoubleText(out, v);
    return out;
}

XmlIdentity identityFor(const QString& table, const QString& quotedFirmId,
                        const QString& accountNumber) {
    if (table.compare(QLatin1String("firm"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("accountnumber"), accountNumber};
    return {QStringLiteral("firmid"), quotedFirmId};
}

QString BytesToHex(const QByteArray& bytes) {
    return QLatin1String("0x") + QString::fromLatin1(bytes.toHex().toUpper());
}

QStringList BuildRootDeclaration(const QString& table, const QString& identityElement,
                                 const QStringList& columnElements) {
    const QString t = table.toLower();
    QStringList columns;
    columns.reserve(columnElements.size());
    for (const QString& c : columnElements) columns << c.toLower();

    QStringList sequence{identityElement};
    sequence << columns << QStringLiteral("deleteflag");

    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\"?>")
          << QStringLiteral("<!DOCTYPE PAR_%1 [").arg(t)
          << QStringLiteral("<!ELEMENT %1 (%2)>").arg(t, sequence.join(QLatin1String(", ")))
          << QStringLiteral("<!ELEMENT %1 (#PCDATA)>").arg(identityElement);
    for (const QString& c : columns) lines << QStringLiteral("<!ELEMENT %1 (#PCDATA)>").arg(c);
    lines << QStringLiteral("]>") << QStringLiteral("<%1>").arg(t);
    return lines;
}

QString encodeXmlString(const QString& text) {
    // The receiving side cannot tell this text from a null: it has always been sent
    // unquoted, and the service relies on that.
    if (text == QLatin1String("NULL"))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out += u'\'';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
            case u'\'':
                out += QLatin1String("''");
                continue;
            case u'>':
                out += QLatin1String("&gt;");
                continue;
            case u'<':
                out += QLatin1String("&lt;");
                continue;
            case u'&':
                out += QLatin1String("&amp;");
                continue;
            case 11:
                out += u' ';
                continue;  // not allowed in XML at all, not even as a reference
            default:
                break;
        }
        if (c < 128) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendReference(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            appendReference(out, 0xFFFD);  // half a pair has no code point to refer to
        } else {
            appendReference(out, c);
        }
    }
    out += u'\'';
    return out;
}

QString encodeXmlValue(const lw::ColumnDef& column, const QVariant& v) {
    using lw::LogicalType;
    const bool isNull = !v.isValid() || v.isNull();
    switch (column.type) {
        case LogicalType::Raw:
        case LogicalType::VarBinary:
        case LogicalType::Blob:
            if (isNull || column.type == LogicalType::Blob)
                return QStringLiteral("0x");
            break;
        default:
            if (isNull)
                return QStringLiteral("NULL");
            break;
    }

    switch (column.type) {
        case LogicalType::Character:
        case LogicalType::CICharacter:
            return encodeXmlString(v.toString());
        case LogicalType::Memo:
            return QStringLiteral("'NULL'");  // memo contents are never sent
        case LogicalType::Logical:
            return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case LogicalType::Date:
            return dateValue(v.typeId() == QMetaType::QDateTime ? v.toDateTime().date()
                                                                : v.toDate());
        case LogicalType::Timestamp:
            return timestampValue(v.toDateTime());
        case LogicalType::Time: {
            const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
            return t.isValid() ? longTimeText(t) : QStringLiteral("NULL");
        }
        case LogicalType::ShortInt:
        case LogicalType::Integer:
        case LogicalType::AutoInc:
            return QString::number(v.toLongLong());
        case LogicalType::Double:
        case LogicalType::Money:
            return QString::fromLatin1(doubleText(v.toDouble()));
        case LogicalType::Raw:
            return BytesToHex(v.toByteArray());
        case LogicalType::VarBinary: {
            // The service receives a variable-length field's raw buffer, which starts with the
            // field's length as a 2-byte little-endian count, so the count is sent too.
            const QByteArray bytes = v.toByteArray();
            const auto length = static_cast<quint16>(bytes.size());
            QByteArray raw;
            raw.reserve(bytes.size() + 2);
            raw += static_cast<char>(length & 0xFF);
            raw += static_cast<char>(length >> 8);
            raw += bytes;
            return BytesToHex(raw);
        }
        case LogicalType::Blob:
            break;
    }
    return QStringLiteral("0x");
}

qint64 WriteTableXml(const QString& table, lw::TmdnQuery& openQuery,
                     const QList<ExportColumn>& columns, const QString& directory,
                     const XmlIdentity& identity) {
    const QString path = QDir(directory).filePath(table.toLower() + QLatin1String(".xml"));
    // Written under a temporary name and renamed when complete: a file under the final
    // name is always a whole one, so the upload never carries a cut-off table.
    QSaveFile file(path);
    qint64 rows = 0;
    try {
        openQuery.first();
        if (openQuery.fieldNames().size() != columns.size())
            throw XmlExportError(
                QStringLiteral("The query for the export file %1 returns %2 columns, not %3.")
                    .arg(path)
                    .arg(openQuery.fieldNames().size())
                    .arg(columns.size()));
        if (!file.open(QIODevice::WriteOnly))
            throw XmlExportError(QStringLiteral("Cannot create the export file %1: %2")
                                     .arg(path, file.errorString()));
        auto write = [&](const QByteArray& bytes) {
            if (file.write(bytes) != bytes.size())
                throw XmlExportError(QStringLiteral("Cannot write the export file %1: %2")
                                         .arg(path, file.errorString()));
        };

        QStringList elements;
        elements.reserve(columns.size());
        for (const ExportColumn& c : columns) elements << c.element.toLower();

        QString declaration =
            BuildRootDeclaration(table, identity.element, elements).join(kLineEnd);
        declaration += kLineEnd;
        write(declaration.toUtf8());

        // The fixed parts of a row as bytes once; each row then only appends its values.
        QList<QByteArray> openTags, closeTags;
        for (const QString& e : elements) {
            openTags << '<' + e.toUtf8() + '>';
            closeTags << "</" + e.toUtf8() + ">\r\n";
        }
        const QByteArray element = identity.element.toUtf8();
        const QByteArray rowStart =
            "<ROW>\r\n<" + element + '>' + identity.value.toUtf8() + "</" + element + ">\r\n";
        const QByteArray rowEnd = "<deleteflag>0</deleteflag>\r\n</ROW>\r\n";

        // Rows are gathered into a buffer of a fixed size, which keeps its capacity: few
        // writes, and memory flat however large the table.
        constexpr qsizetype kFlushAt = 64 * 1024;
        QByteArray text;
        text.reserve(kFlushAt + 4096);
        const auto writeRow = [&](const auto& appendValue) {
            text += rowStart;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                text += openTags[i];
                appendValue(columns[i].def, static_cast<int>(i));
                text += closeTags[i];
            }
            text += rowEnd;
            ++rows;
            if (text.size() >= kFlushAt) {
                write(text);
                text.resize(0);
            }
        };
        // On the embedded backend the rows are read again by a reader of their own that
        // gives the stored bytes: the same rows in the same order, without a Qt value per
        // column.
        const auto cursor = lw::SqliteCursor::open(
            openQuery.connection(), openQuery.statementText(), openQuery.statementParams());
        if (cursor) {
            while (cursor->next())
                writeRow([&](const lw::ColumnDef& def, int i) {
                    if (!appendStoredBytes(text, def, cursor->value(i)))
                        appendStoredValue(text, def, cursor->qtValue(i));
                });
        } else {
            for (; !openQuery.eof(); openQuery.next())
                writeRow([&](const lw::ColumnDef& def, int i) {
                    appendStoredValue(text, def, openQuery.value(i));
                });
        }
        text += "</" + table.toLower().toUtf8() + ">\r\n";
        write(text);

        // QSaveFile::commit() reports success even when the last buffer could not be
        // written completely (file too large, disk full), so that is checked first.
        if (!file.flush() || !file.commit())
            throw XmlExportError(QStringLiteral("Cannot write the export file %1: %2")
                                     .arg(path, file.errorString()));
    } catch (...) {
        // The temporary file goes with `file`. A file left from an earlier run would
        // otherwise be uploaded as this run's table.
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        throw;
    }
    return rows;
}

}  // namespace orva::sync
