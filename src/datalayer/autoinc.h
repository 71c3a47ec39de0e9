#pragma once
// Key numbers from a counter table: one integer column per counter in its single row
// (RefNum's TIME_ReferenceNumber hands out TIME.ReferenceNumber). The counter is changed
// under the record lock, so two processes never receive the same key.

#include "datalayer/table.h"
#include "platform/error.h"

namespace orva {
class Sleeper;
}

namespace orva::lw {

class EAutoIncError : public Error {
public:
    using Error::Error;
};

class TmdnAutoIncServer {
public:
    // `idTable` and `sleeper` are borrowed; the sleeper paces the wait for the record lock.
    // With holdOpen the table stays open between keys.
    TmdnAutoIncServer(TmdnTable* idTable, Sleeper& sleeper, bool holdOpen = false);

    void setHoldOpen(bool on);

    // The next key of the counter column; at least 1.
    int NextKey(const QString& counterColumn);

private:
    TmdnTable* m_idTable = nullptr;
    Sleeper& m_sleeper;
    bool m_holdOpen = false;
};

// A table whose key column is filled from the key server when a record is appended; the
// counter column is the table name + "_" + the key column.
class TmdnAutoIncTable : public TmdnTable {
public:
    using TmdnTable::TmdnTable;
    void setAutoIncField(const QString& column) { m_autoIncField = column; }
    void setAutoIncServer(TmdnAutoIncServer* server) { m_server = server; }
    TmdnField* autoIncFieldRef() const { return m_fieldRef; }

protected:
    void afterOpen() override;
    void afterInsert() override;

private:
    QString m_autoIncField;
    TmdnAutoIncServer* m_server = nullptr;
    TmdnField* m_fieldRef = nullptr;
};

}  // namespace orva::lw
