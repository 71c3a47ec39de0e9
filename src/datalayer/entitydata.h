#pragma once
// Exchangeable storage behind an entity: the current record of a table, or named values
// held in memory. An entity neither knows nor cares which one it has, so the same checks
// run against live rows and against copies taken once (the logged-in user, the firm).

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace orva::lw {

class TmdnTable;

// Conversions of a stored value for the typed reads. Each accepts only the value kinds
// listed and gives the type's default for anything else, so a column of an unexpected type
// reads as empty rather than as a guess.
QString entityValueAsString(const QVariant& v);  // strings only
int entityValueAsInteger(const QVariant& v);     // 8, 16 and 32-bit signed integers
double entityValueAsFloat(const QVariant& v);    // float and double (money is double)
// Dates, timestamps (their date), and numbers as days since 1899-12-30; 0 gives a null date.
QDate entityValueAsDate(const QVariant& v);
bool entityValueAsBoolean(const QVariant& v);  // booleans only

class TmdnEntityParam {
public:
    explicit TmdnEntityParam(QString paramName, QVariant paramValue = {})
        : name(std::move(paramName)), value(std::move(paramValue)) {}
    QString name;
    QVariant value;
};

class TmdnEntityParamList {
public:
    TmdnEntityParam* add(const QString& name, const QVariant& value = {});
    int count() const { return static_cast<int>(m_params.size()); }
    TmdnEntityParam* at(int index) const;  // null outside the list
    // Matched without regard to case, like the column names of a table.
    TmdnEntityParam* find(const QString& name) const;
    void clear() { m_params.clear(); }

private:
    std::vector<std::unique_ptr<TmdnEntityParam>> m_params;
};

class TmdnEntityData {
public:
    TmdnEntityData() = default;
    virtual ~TmdnEntityData() = default;
    TmdnEntityData(const TmdnEntityData&) = delete;
    TmdnEntityData& operator=(const TmdnEntityData&) = delete;

    virtual void setFound(bool found) { m_found = found; }
    virtual bool found() const { return m_found; }
    // Unassigned (an invalid QVariant) when there is no such value.
    virtual QVariant value(const QString& name) const;
    virtual void setValue(const QString& name, const QVariant& value);
    // 0 on success. The base has no keys and always succeeds.
    virtual int findByKey(const QVariantList& keys);
    virtual int findNextRecord() { return 0; }

    // Looks up by key and remembers whether that succeeded; 0 on success.
    virtual int find(const QVariantList& keys);
    virtual int findNext();
    virtual void reset() { setFound(false); }

private:
    bool m_found = false;
};

// The current record of a borrowed table.
class TmdnDBEntityData : public TmdnEntityData {
public:
    explicit TmdnDBEntityData(TmdnTable* table = nullptr) : m_table(table) {}

    virtual void bindDataSet(TmdnTable* table) { m_table = table; }

    // A record being edited or inserted is the entity's record whatever the last find gave.
    bool found() const override;
    QVariant value(const QString& name) const override;
    // Database failures (no edit in progress, a value it refuses) propagate to the caller.
    void setValue(const QString& name, const QVariant& value) override;

protected:
    // Locates exactly (case-sensitive) on ";"-separated columns; the table is opened for
    // the call when closed and left as it was found. 0 when located, 1 otherwise.
    int locateKeys(const QString& fields, const QVariantList& values);

private:
    TmdnTable* m_table;
};

class TmdnDBClientRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    // One value: ClientID; two: ClientID and Engagement.
    int findByKey(const QVariantList& keys) override;
};

class TmdnDBEmployeeRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    int findByKey(const QVariantList& keys) override;  // EmpID
};

class TmdnDBProjectRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    int findByKey(const QVariantList& keys) override;  // ClientID, Engagement, Project
};

class TmdnDBTaskRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    // ClientID, Engagement, Project, TaskID
    int findByKey(const QVariantList& keys) override;
};

class TmdnDBWorkCodeRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    int findByKey(const QVariantList& keys) override;  // Workcode
};

class TmdnDBTimeRec : public TmdnDBEntityData {
public:
    using TmdnDBEntityData::TmdnDBEntityData;
    int findByKey(const QVariantList& keys) override;  // ReferenceNumber
};

// Named values fixed at construction. Unknown names read as a byte 0, which every typed
// read turns into its default, and are never written, so a misspelt name cannot grow the
// record.
class TmdnMemEntityData : public TmdnEntityData {
public:
    explicit TmdnMemEntityData(const QStringList& names);

    QVariant value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    void reset() override;  // also nulls every value

    QStringList names() const;

protected:
    void initialiseNames(const QStringList& names);

private:
    TmdnEntityParamList m_params;
};

class TmdnMemEmployeeRec : public TmdnMemEntityData {
public:
    TmdnMemEmployeeRec();
    static const QStringList& valueNames();  // the 54 STAFF columns kept
};

// One employee's STAFF values, copied once and kept while the table moves on.
class TmdnDBToMemEmployeeRec : public TmdnMemEmployeeRec {
public:
    explicit TmdnDBToMemEmployeeRec(TmdnTable* staff = nullptr) : m_staff(staff) {}
    void setTable(TmdnTable* staff) { m_staff = staff; }

    // Loads the employee with this EmpID; the table is opened for the load when closed and
    // returned to its previous state. 0 when found and copied.
    int findByKey(const QVariantList& keys) override;
    bool load(const QString& empId) { return find({empId}) == 0; }

private:
    TmdnTable* m_staff;
};

class TmdnMemFirmRec : public TmdnMemEntityData {
public:
    TmdnMemFirmRec();
    static const QStringList& loadedNames();   // the 52 FIRM columns kept
    static const QStringList& derivedNames();  // the 7 values worked out after the load
};

// The firm's FIRM values with the period dates around the current period.
class TmdnDBToMemFirmRec : public TmdnMemFirmRec {
public:
    explicit TmdnDBToMemFirmRec(TmdnTable* firm = nullptr) : m_firm(firm) {}
    void setTable(TmdnTable* firm) { m_firm = firm; }

    // Loads the first FIRM record (keys are ignored) and derives the period values, looking
    // up PERIODS on the same connection. 0 when FIRM has a record.
    int findByKey(const QVariantList& keys) override;
    bool load() { return find({}) == 0; }

private:
    void derivePeriods();
    QVariant periodDate(int periodNum) const;

    TmdnTable* m_firm;
};

}  // namespace orva::lw
