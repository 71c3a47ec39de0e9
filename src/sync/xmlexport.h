#pragma once
// The XML export files the web service reads after an upload: one file per exported table,
// written line by line (CR LF) from the table's open export query, one ROW element per
// row with the owner's identity first and a closing delete flag.

#include "datalayer/query.h"
#include "datalayer/schema.h"
#include "platform/error.h"
#include "sync/exportquery.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace orva::sync {

// Creating, writing or renaming an export file failed; what() names the file and the cause.
class XmlExportError : public Error {
public:
    using Error::Error;
};

// The leading element of every row that tells the service whose data the row is.
struct XmlIdentity {
    QString element;  // "accountnumber" or "firmid"
    QString value;    // written as given, without encoding
};

// The firm table names the service account; every other table the firm.
XmlIdentity identityFor(const QString& table, const QString& quotedFirmId,
                        const QString& accountNumber);

// A double or money value as it appears between the element tags: up to 15 significant
// digits, "." as separator, an exponent only for very large or very small numbers.
QByteArray doubleText(double v);
void appendDoubleText(QByteArray& out, double v);

// "0x" followed by two upper-case hexadecimal digits per byte.
QString BytesToHex(const QByteArray& bytes);

// The lines of a file up to and including the root start tag, without line ends.
QStringList BuildRootDeclaration(const QString& table, const QString& identityElement,
                                 const QStringList& columnElements);

// A text value as it appears between the element tags: apostrophes doubled, markup
// characters and every non-ASCII character as references, in single quotes; the text
// NULL stays bare.
QString encodeXmlString(const QString& text);

// A value in its logical type (as lw::fromStorage gives it; null for a null) as it appears
// between the element tags.
QString encodeXmlValue(const lw::ColumnDef& column, const QVariant& logicalValue);

// Writes <directory>/<table in lower case>.xml from every row of the query (from its first
// row), with the columns in the given order. An existing file is replaced only when the
// whole file has been written; on failure nothing is left under the file's name.
// Returns the number of rows written. Raises XmlExportError on a file failure; errors of
// the query pass through.
qint64 WriteTableXml(const QString& table, lw::TmdnQuery& openQuery,
                     const QList<ExportColumn>& columns, const QString& directory,
                     const XmlIdentity& identity);

}  // namespace orva::sync
