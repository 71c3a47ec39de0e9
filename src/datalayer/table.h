#pragma once
// Navigational access to one table: open by name, an index by name or field list as the
// record order (PRIMARY by default), key search and locate, first/next/end, append, edit,
// post and cancel, typed field access, record number and count.
//
// An edit holds the write lock from edit() to post() or cancel() (on SQLite the whole
// database's, on a server the record's); another process meets error 5035 meanwhile, and
// EditWithRetry waits it out. Appends take the lock only for the moment of post().

#include "datalayer/connection.h"
#include "datalayer/schema.h"
#include "datalayer/statementcache.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace orva {
class Sleeper;
}

namespace orva::lw {

class TmdnTable;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// One column of the current record. Reads of a value of another type, or of no value,
// give the type's default; they never raise.
class TmdnField {
public:
    TmdnField(TmdnTable* table, int index, ColumnDef def)
        : m_table(table), m_index(index), m_def(std::move(def)) {}

    const QString& fieldName() const { return m_def.name; }
    LogicalType type() const { return m_def.type; }

    QVariant value() const;  // in the logical type (see fromStorage); null QVariant if null
    bool isNull() const;
    QString asString() const;
    qint64 asInteger() const;
    double asFloat() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    bool asBoolean() const;
    QByteArray asBytes() const;  // raw field data

    // Only in edit or insert state; raises otherwise.
    void setValue(const QVariant& value);

private:
    TmdnTable* m_table;
    int m_index;
    ColumnDef m_def;
};

class TmdnTable {
public:
    explicit TmdnTable(TmdnConnection* connection = nullptr);
    virtual ~TmdnTable();
    TmdnTable(const TmdnTable&) = delete;
    TmdnTable& operator=(const TmdnTable&) = delete;

    void setConnection(TmdnConnection* connection);
    TmdnConnection* connection() const { return m_connection; }
    void setTableName(const QString& name);
    QString tableName() const { return m_tableName; }

    // Trimmed; an empty name means PRIMARY while the table has a primary key. Changing to
    // the current name does nothing.
    void setIndexName(const QString& name);
    QString indexName() const { return m_indexName; }
    // An index given by its ";"-separated fields instead of a name.
    void setIndexFieldNames(const QString& fields);
    QString indexFieldNames() const;
    bool hasPrimaryKey() const { return m_hasPrimaryKey; }

    // A condition in SQL on the table's columns, values always as "?" parameters. Every
    // "''" in the text becomes NULL (an empty text compares as absent).
    void setFilter(const QString& condition, const QVariantList& params = {});
    QString filter() const { return m_filter; }
    void setFiltered(bool on);

    // Exclusive use: opening fails (5033) while any other connection has the database open.
    void setExclusive(bool on) { m_exclusiveWanted = on; }

    // Opening a table the dictionary does not list raises 7041; an index that is not there
    // raises 5016, except PRIMARY, which is then dropped and the table opened in natural
    // order. The table stands on its first record after opening. Failures pass through
    // FilterAdsError: one it swallows leaves the table closed without raising.
    void open();
    void close();
    void setActive(bool active);
    bool active() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }

    void first();
    void next();
    bool eof() const { return m_eof; }
    bool isEmpty();
    // Search on the current index: values for its first fields, exact match.
    bool findKey(const QVariantList& values);
    // Search by a ";"-separated field list, exact and case-sensitive.
    bool locate(const QString& fields, const QVariantList& values);
    bool locate(const QString& field, const QVariant& value) {
        return locate(field, QVariantList{value});
    }
    // Count and 1-based position within the current order, respecting the filter.
    int recordCount();
    int recNo();

    void append();
    void edit();
    void post();
    void cancel();
    // Reads the current record again (none when it is gone) and forgets the record order:
    // after the data changed underneath, such as a rolled-back write.
    void refresh();
    void deleteRecord();
    // Edit, waiting out another process's lock for `timeoutMs` (at least five tries, the
    // pauses through `sleeper`); then raises "The requested <table> record is in use by
    // <owner> and cannot be updated at this time."
    void EditWithRetry(int timeoutMs, Sleeper& sleeper);

    TmdnField* findField(const QString& name);
    TmdnField& fieldByName(const QString& name);  // raises 7200 for an unknown name
    QVariant value(const QString& name);          // null QVariant for an unknown name
    void setValue(const QString& name, const QVariant& value);

protected:
    virtual void afterOpen() {}
    virtual void afterInsert() {}

private:
    friend class TmdnField;
    void requireActive() const;
    void requireEditing() const;
    QString orderBy() const;
    QString whereClause(QVariantList* params) const;
    // "column = ?" for each field (IS NULL for an empty value), values in storage form.
    void keyConditions(const QStringList& fields, const QVariantList& values,
                       const QString& collation, QStringList* conds, QVariantList* params) const;
    // Reads a record into the buffer; `forEdit` locks it where the backend locks records.
    bool loadRow(qint64 rowid, bool forEdit = false);
    QString rowId() const;
    void clearBuffer();
    void loadOrder();
    CachedStatement orderedRowids(const QString& tail);
    void positionOn(std::optional<qint64> rowid);
    void openTable();

    TmdnConnection* m_connection = nullptr;
    QString m_tableName;
    QString m_indexName;
    QString m_indexFields;  // resolved ";"-separated fields of the current order
    bool m_indexByFields = false;
    bool m_hasPrimaryKey = true;
    QString m_filter;
    QVariantList m_filterParams;
    bool m_filtered = false;
    bool m_exclusiveWanted = false;
    bool m_heldExclusive = false;
    DataSetState m_state = DataSetState::Inactive;
    TableDef m_def;
    QStringList m_quotedColumns;  // the columns' names as SQL identifiers, in order
    QString m_rowSql;             // reads one record by rowid; built on first use
    QList<TmdnField> m_fields;
    QVariantList m_buffer;  // current record in storage form
    QList<bool> m_changed;
    std::optional<qint64> m_rowid;
    bool m_eof = true;
    // Record order, loaded when navigation needs it and dropped when the data change.
    std::optional<QList<qint64>> m_order;
    QString m_lockHolder;  // who held the record at the last failed edit, if known
};

}  // namespace orva::lw
