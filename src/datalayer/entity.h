#pragma once
// A business object over exchangeable storage (see entitydata.h): typed reads by name that
// never raise and give defaults until a find succeeds, validation into an error list, and
// for the entities whose columns are numbered, reads and writes by field number.

#include "datalayer/entitydata.h"
#include "datalayer/entityerrors.h"
#include "platform/error.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

namespace orva::lw {

class EmdnEntityException : public Error {
public:
    EmdnEntityException(int code, const QString& message) : Error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

constexpr int kEntityNoStorage = -1;

// Stands for a storage class: makes a new storage object of that class.
using TmdnEntityDataClass = std::function<std::unique_ptr<TmdnEntityData>()>;

template <class T>
TmdnEntityDataClass entityDataClass() {
    return [] { return std::unique_ptr<TmdnEntityData>(std::make_unique<T>()); };
}

// Half away from zero on the magnitude, after first rounding it to four further decimals so
// that a value like 2.345, stored as 2.34499..., still rounds up as a person expects.
double roundTo(double value, int decimals);

class TmdnEntity {
public:
    TmdnEntity() = default;
    explicit TmdnEntity(const TmdnEntityDataClass& storageClass);
    virtual ~TmdnEntity();
    TmdnEntity(const TmdnEntity&) = delete;
    TmdnEntity& operator=(const TmdnEntity&) = delete;

    // Unassigned without storage.
    virtual QVariant value(const QString& name) const;
    virtual void setValue(const QString& name, const QVariant& value);
    virtual TmdnEntityData* storage() const { return m_storage; }
    // Borrowed: stays with its owner. An owned storage is freed first.
    virtual void attachStorage(TmdnEntityData* storage);
    // Owned: freed with the entity or when replaced.
    virtual void createStorage(const TmdnEntityDataClass& storageClass);
    [[noreturn]] virtual void raiseEntityError(int code) const;
    virtual void freeStorage();

    // Returns the highest severity added (0 when none). The base only clears the list when
    // asked.
    virtual int Validate(TmdnEntityErrorList* list, const QVariantList& args = {},
                         bool clear = true);

    // 0 on success, as the storage answers.
    virtual int find(const QVariantList& keys);
    virtual int findNext();
    virtual void reset();
    virtual void clear() { reset(); }
    // True while the storage stands on a found record; raises without storage.
    virtual bool isValid() const;

    bool ownsStorage() const { return m_ownsStorage; }

    // Typed reads: the type's default unless the entity is valid and the value is of an
    // accepted kind (see EntityValueAs...).
    QString stringValue(const QString& name) const;
    int integerValue(const QString& name) const;
    double floatValue(const QString& name) const;
    QDate dateValue(const QString& name) const;
    bool booleanValue(const QString& name) const;
    QByteArray bytesValue(const QString& name) const;  // raw columns; empty otherwise

private:
    TmdnEntityData* m_storage = nullptr;
    bool m_ownsStorage = false;
};

// Values addressed by field number through the entity's own name table. A number outside
// the table has no name, so it reads as the default and is never written.
class TmdnStringEntity : public TmdnEntity {
public:
    using TmdnEntity::TmdnEntity;

    // Writing a value equal to the stored one does nothing, so an unchanged record is not
    // touched.
    virtual void setValueAt(int field, const QVariant& value);
    virtual QString stringAt(int field) const;
    virtual int integerAt(int field) const;
    virtual double floatAt(int field) const;
    virtual double roundedAt(int field, int decimals) const;
    virtual double rounded2At(int field) const;
    virtual double rounded4At(int field) const;
    virtual QDate dateAt(int field) const;
    virtual bool booleanAt(int field) const;
    virtual void setStringAt(int field, const QString& value);
    virtual void setIntegerAt(int field, int value);
    virtual void setFloatAt(int field, double value);
    virtual void setRoundedAt(int field, double value, int decimals);
    virtual void setRounded2At(int field, double value);
    virtual void setRounded4At(int field, double value);
    virtual void setDateAt(int field, const QDate& value);  // a null date writes no value
    virtual void setBooleanAt(int field, bool value);
    virtual QString fieldName(int field) const;
};

}  // namespace orva::lw
