#pragma once
// The Ledgerwell database definition: every table with its columns in order and their
// logical types, and its indexes by name. Defined once here; the sample-data tool, the
// tests and the dictionary all build from it.

#include <QList>
#include <QString>

namespace orva::lw {

// The logical column types of the data dictionary.
enum class LogicalType {
    Character,    // character(n): text, compared exactly
    CICharacter,  // case-insensitive character(n)
    Memo,         // text of any length
    Date,
    Timestamp,
    Time,
    Logical,
    ShortInt,  // 16-bit integer
    Integer,   // 32-bit integer
    AutoInc,   // 32-bit integer the database numbers itself
    Double,
    Money,      // fixed four decimals
    Raw,        // raw(n): n bytes
    VarBinary,  // varbinary(n): up to n bytes
    Blob,
};

// "character", "cicharacter", "memo", "date", ... as stored in the dictionary.
QString logicalTypeName(LogicalType type);
bool logicalTypeFromName(const QString& name, LogicalType* type);

struct ColumnDef {
    QString name;
    LogicalType type;
    int length = 0;  // characters or bytes for Character, CICharacter, Raw, VarBinary
};

struct IndexDef {
    QString name;    // "PRIMARY", "EMPID", "BYLOGINNAME", ...
    QString fields;  // ";"-separated column names, in key order
    bool unique = false;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;

    const ColumnDef* column(const QString& name) const;  // case-insensitive; null if none
    const IndexDef* index(const QString& name) const;    // case-insensitive; null if none
};

// The data version this program works with, and the dictionary's user-defined property.
constexpr int kDataVersion = 281;
QString defaultUserProperty();  // "*v*281*e*F"

// All tables of a Ledgerwell database: FIRM, STAFF, CLIENT, CONTACT, PROJECT, TASK, WORKCODE,
// PERIODS, GROUP, TIME, RefNum, firmrec.
const QList<TableDef>& ledgerwellTables();
const TableDef* findTableDef(const QString& name);  // case-insensitive; null if none

}  // namespace orva::lw
