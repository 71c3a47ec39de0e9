/*
 * Puts typed reads, searches and writes on top of a storage object that can be swapped. The entity
 * holds one storage pointer and a flag saying whether it must delete it; attaching borrows,
 * creating owns. Typed reads go through isValid, so a search has to succeed before they give
 * anything but defaults. TmdnStringEntity turns a field number into a name and then uses the same
 * reads and writes.
 */
#include "datalayer/entity.h"

#include <cmath>

namespace orva::lw {

double roundTo(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    double magnitude = std::fabs(value) * factor;
    // In binary, 2.345 * 100 comes out just below 234.5 and would round down. Rounding to four
    // decimals first restores 234.5, which the next step takes to 235, giving 2.35.
    magnitude = std::round(magnitude * 10000.0) / 10000.0;
    // Working on the magnitude takes -2.345 to -2.35; the same floor on the signed value would
    // give -2.34.
    magnitude = std::floor(magnitude + 0.5);
    const double result = (value < 0 ? -magnitude : magnitude) / factor;
    return result == 0 ? 0.0 : result;  // no negative zero in amounts
}

// ---- TmdnEntity ---------------------------------------------------------------------

TmdnEntity::TmdnEntity(const TmdnEntityDataClass& storageClass) {
    // During construction this runs TmdnEntity's own createStorage, even if a derived class
    // overrides it.
    createStorage(storageClass);
}

TmdnEntity::~TmdnEntity() {
    if (m_ownsStorage)
        delete m_storage;
}

QVariant TmdnEntity::value(const QString& name) const {
    // Does not ask whether a record was found; that test is made by the typed reads.
    return m_storage ? m_storage->value(name) : QVariant();
}

void TmdnEntity::setValue(const QString& name, const QVariant& value) {
    if (!m_storage)
        raiseEntityError(kEntityNoStorage);
    m_storage->setValue(name, value);
}

void TmdnEntity::attachStorage(TmdnEntityData* storage) {
    // Attaching the storage already held must not free it. If the entity owned it, the duty to
    // delete it passes to the caller.
    if (storage == m_storage) {
        m_ownsStorage = false;
        return;
    }
    freeStorage();
    m_storage = storage;
    m_ownsStorage = false;
}

void TmdnEntity::createStorage(const TmdnEntityDataClass& storageClass) {
    // The old storage goes first, so an empty storage class leaves the entity with none.
    freeStorage();
    if (!storageClass)
        return;
    m_storage = storageClass().release();
    m_ownsStorage = m_storage != nullptr;
}

void TmdnEntity::raiseEntityError(int code) const {
    if (code == kEntityNoStorage)
        throw EmdnEntityException(code, QStringLiteral("Data Storage has not been initialized."));
    throw EmdnEntityException(code, QStringLiteral("Unknown Entity Error"));
}

void TmdnEntity::freeStorage() {
    if (m_ownsStorage)
        delete m_storage;
    // Clearing both members makes a second call harmless.
    m_storage = nullptr;
    m_ownsStorage = false;
}

int TmdnEntity::Validate(TmdnEntityErrorList* list, const QVariantList&, bool clear) {
    // The list may be null. Passing clear as false lets several entities collect their errors in
    // one list.
    if (clear && list)
        list->clear();
    return severity::kNone;
}

int TmdnEntity::find(const QVariantList& keys) {
    if (!m_storage)
        raiseEntityError(kEntityNoStorage);
    return m_storage->find(keys);
}

int TmdnEntity::findNext() {
    if (!m_storage)
        raiseEntityError(kEntityNoStorage);
    return m_storage->findNext();
}

void TmdnEntity::reset() {
    if (m_storage)
        m_storage->reset();
}

bool TmdnEntity::isValid() const {
    // The typed reads call this first, so they raise as well when there is no storage.
    if (!m_storage)
        raiseEntityError(kEntityNoStorage);
    return m_storage->found();
}

QString TmdnEntity::stringValue(const QString& name) const {
    return isValid() ? entityValueAsString(value(name)) : QString();
}

int TmdnEntity::integerValue(const QString& name) const {
    return isValid() ? entityValueAsInteger(value(name)) : 0;
}

double TmdnEntity::floatValue(const QString& name) const {
    return isValid() ? entityValueAsFloat(value(name)) : 0.0;
}

QDate TmdnEntity::dateValue(const QString& name) const {
    return isValid() ? entityValueAsDate(value(name)) : QDate();
}

bool TmdnEntity::booleanValue(const QString& name) const {
    return isValid() && entityValueAsBoolean(value(name));
}

QByteArray TmdnEntity::bytesValue(const QString& name) const {
    if (!isValid())
        return {};
    const QVariant v = value(name);
    // The exact type is required, since toByteArray would also convert text and numbers.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

// ---- TmdnStringEntity ---------------------------------------------------------------

void TmdnStringEntity::setValueAt(int field, const QVariant& value) {
    const QString name = fieldName(field);
    if (name.isEmpty())
        return;
    const QVariant current = this->value(name);
    // Nullness is compared too, because a null and an empty string can compare equal; replacing
    // one with the other is still written.
    if (current.isNull() == value.isNull() && current == value)
        return;
    setValue(name, value);
}

QString TmdnStringEntity::stringAt(int field) const {
    return stringValue(fieldName(field));
}
int TmdnStringEntity::integerAt(int field) const {
    return integerValue(fieldName(field));
}
double TmdnStringEntity::floatAt(int field) const {
    return floatValue(fieldName(field));
}
double TmdnStringEntity::roundedAt(int field, int decimals) const {
    // Rounds only the result; the stored value keeps its decimals.
    return roundTo(floatAt(field), decimals);
}
double TmdnStringEntity::rounded2At(int field) const {
    return roundedAt(field, 2);
}
double TmdnStringEntity::rounded4At(int field) const {
    return roundedAt(field, 4);
}
QDate TmdnStringEntity::dateAt(int field) const {
    return dateValue(fieldName(field));
}
bool TmdnStringEntity::booleanAt(int field) const {
    return booleanValue(fieldName(field));
}

void TmdnStringEntity::setStringAt(int field, const QString& value) {
    setValueAt(field, QVariant(value));
}
void TmdnStringEntity::setIntegerAt(int field, int value) {
    setValueAt(field, QVariant(value));
}
void TmdnStringEntity::setFloatAt(int field, double value) {
    setValueAt(field, QVariant(value));
}
void TmdnStringEntity::setRoundedAt(int field, double value, int decimals) {
    // Rounding precedes the comparison in setValueAt, so writing 2.349 at two decimals over a
    // stored 2.35 changes nothing.
    setFloatAt(field, roundTo(value, decimals));
}
void TmdnStringEntity::setRounded2At(int field, double value) {
    setRoundedAt(field, value, 2);
}
void TmdnStringEntity::setRounded4At(int field, double value) {
    setRoundedAt(field, value, 4);
}
void TmdnStringEntity::setDateAt(int field, const QDate& value) {
    setValueAt(field, value.isValid() ? QVariant(value) : QVariant());
}
void TmdnStringEntity::setBooleanAt(int field, bool value) {
    setValueAt(field, QVariant(value));
}

QString TmdnStringEntity::fieldName(int) const {
    // Without an override there are no names, so reads give defaults and writes do nothing.
    return {};
}

}  // namespace orva::lw
