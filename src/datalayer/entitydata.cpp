/*
 * Gives an entity one way to read and write named values, backed either by a borrowed table's
 * current record or by values kept in memory. A lookup enters through find, which calls the
 * subclass's findByKey and turns the result into the found flag. Table-backed records locate on
 * fixed key columns, while the two loading records clear themselves, locate a row and copy its
 * fields. The firm record then works out its neighbouring periods from the copy. The entityValueAs
 * functions turn the resulting variants into plain types.
 */
#include "datalayer/entitydata.h"

#include "datalayer/dberror.h"
#include "datalayer/table.h"

#include <cmath>

namespace orva::lw {

namespace {

const QDate kDayZero(1899, 12, 30);

// Drops the fraction towards zero and counts whole days from kDayZero: 45292.75 becomes 45292 and
// gives 2024-01-01. Anything strictly between -1 and 1 truncates to 0 and gives a null date.
QDate dateFromSerial(double serial) {
    // This check must come before the cast, because converting NaN, infinity or a double beyond
    // the qint64 range to an integer is undefined behaviour.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6)
        return {};
    const auto days = static_cast<qint64>(std::trunc(serial));
    return days == 0 ? QDate() : kDayZero.addDays(days);
}

// Puts a table into the active state for a lookup and back as it was afterwards, also
// when the lookup raises.
class ActiveForCall {
public:
    // The earlier state is recorded before open, since afterwards active() could not tell who
    // opened the table. The pointer is used at once, so callers must rule out null first.
    explicit ActiveForCall(TmdnTable* table) : m_table(table), m_wasActive(table->active()) {
        if (!m_wasActive)
            m_table->open();
    }
    ~ActiveForCall() {
        if (!m_wasActive && m_table->active()) {
            // An exception leaving a destructor would end the program, so a failing close is
            // swallowed and the lookup's own result or exception survives.
            try {
                m_table->close();
            } catch (...) {
            }
        }
    }
    ActiveForCall(const ActiveForCall&) = delete;
    ActiveForCall& operator=(const ActiveForCall&) = delete;

private:
    TmdnTable* m_table;
    bool m_wasActive;
};

constexpr int kNotFound = 1;

QStringList splitNames(const char* names) {
    return QString::fromLatin1(names).split(u' ', Qt::SkipEmptyParts);
}

}  // namespace

// ---- typed value conversions --------------------------------------------------------

QString entityValueAsString(const QVariant& v) {
    // The type is tested because toString would convert: a variant holding the integer 42 gives an
    // empty string here, not "42".
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

int entityValueAsInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            return v.toInt();
        // 64-bit and unsigned values end up here and read as 0, as does the uchar 0 that an
        // in-memory record returns for an unknown name.
        default:
            return 0;
    }
}

double entityValueAsFloat(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return v.toDouble();
        default:
            return 0;
    }
}

QDate entityValueAsDate(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate();
        case QMetaType::QDateTime:
            return v.toDateTime().date();
        case QMetaType::Double:
        case QMetaType::Float:
        // Accepting Int lets the integer 0 that periodDate returns for an unknown period come out
        // as a null date.
        case QMetaType::Int:
            return dateFromSerial(v.toDouble());
        default:
            return {};
    }
}

bool entityValueAsBoolean(const QVariant& v) {
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// ---- TmdnEntityParamList ------------------------------------------------------------

TmdnEntityParam* TmdnEntityParamList::add(const QString& name, const QVariant& value) {
    // Each parameter is allocated separately, so the returned pointer stays valid when the vector
    // grows, until clear() or the end of the list. Duplicate names are not refused; find returns
    // the earliest.
    m_params.push_back(std::make_unique<TmdnEntityParam>(name, value));
    return m_params.back().get();
}

TmdnEntityParam* TmdnEntityParamList::at(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_params[static_cast<size_t>(index)].get();
}

TmdnEntityParam* TmdnEntityParamList::find(const QString& name) const {
    for (const auto& p : m_params)
        if (p->name.compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

// ---- TmdnEntityData -----------------------------------------------------------------

QVariant TmdnEntityData::value(const QString&) const {
    return {};
}

void TmdnEntityData::setValue(const QString&, const QVariant&) {}

int TmdnEntityData::findByKey(const QVariantList&) {
    return 0;
}

int TmdnEntityData::find(const QVariantList& keys) {
    // Calling findByKey directly does not mark the record as found; the flag is set here, from the
    // result.
    const int result = findByKey(keys);
    setFound(result == 0);
    return result;
}

int TmdnEntityData::findNext() {
    const int result = findNextRecord();
    setFound(result == 0);
    return result;
}

// ---- TmdnDBEntityData ---------------------------------------------------------------

bool TmdnDBEntityData::found() const {
    if (m_table) {
        const DataSetState s = m_table->state();
        if (s == DataSetState::Edit || s == DataSetState::Insert)
            return true;
    }
    return TmdnEntityData::found();
}

QVariant TmdnDBEntityData::value(const QString& name) const {
    return m_table ? m_table->value(name) : QVariant();
}

void TmdnDBEntityData::setValue(const QString& name, const QVariant& value) {
    if (!m_table)
        return;
    if (TmdnField* f = m_table->findField(name))
        f->setValue(value);
}

int TmdnDBEntityData::locateKeys(const QString& fields, const QVariantList& values) {
    if (!m_table)
        return kNotFound;
    // The null test above must come first because the guard uses the table. The guard ends after
    // the return value is computed, so the table is still open during locate.
    ActiveForCall activeForCall(m_table);
    return m_table->locate(fields, values) ? 0 : kNotFound;
}

int TmdnDBClientRec::findByKey(const QVariantList& keys) {
    if (keys.isEmpty())
        return kNotFound;
    // Values past the second are cut off to match the two columns: {"C1", "E1", "P1"} locates on
    // C1 and E1.
    if (keys.size() >= 2)
        return locateKeys(QStringLiteral("ClientID;Engagement"), keys.mid(0, 2));
    return locateKeys(QStringLiteral("ClientID"), keys);
}

int TmdnDBEmployeeRec::findByKey(const QVariantList& keys) {
    return locateKeys(QStringLiteral("EmpID"), keys);
}

int TmdnDBProjectRec::findByKey(const QVariantList& keys) {
    // The list goes to locate unchanged, so the caller supplies one value per column in this
    // order.
    return locateKeys(QStringLiteral("ClientID;Engagement;Project"), keys);
}

int TmdnDBTaskRec::findByKey(const QVariantList& keys) {
    return locateKeys(QStringLiteral("ClientID;Engagement;Project;TaskID"), keys);
}

int TmdnDBWorkCodeRec::findByKey(const QVariantList& keys) {
    return locateKeys(QStringLiteral("Workcode"), keys);
}

int TmdnDBTimeRec::findByKey(const QVariantList& keys) {
    return locateKeys(QStringLiteral("ReferenceNumber"), keys);
}

// ---- TmdnMemEntityData --------------------------------------------------------------

TmdnMemEntityData::TmdnMemEntityData(const QStringList& names) {
    initialiseNames(names);
}

// Fixes the set of names, each starting with an invalid variant. setValue ignores a name that is
// not in the list, so a subclass must pass in everything it intends to store.
void TmdnMemEntityData::initialiseNames(const QStringList& names) {
    m_params.clear();
    for (const QString& n : names) m_params.add(n);
}

QVariant TmdnMemEntityData::value(const QString& name) const {
    if (const TmdnEntityParam* p = m_params.find(name))
        return p->value;
    // A listed name that holds nothing returns an invalid variant instead, so the two cases can be
    // told apart.
    return QVariant::fromValue<uchar>(0);
}

void TmdnMemEntityData::setValue(const QString& name, const QVariant& value) {
    if (TmdnEntityParam* p = m_params.find(name))
        p->value = value;
}

void TmdnMemEntityData::reset() {
    TmdnEntityData::reset();
    // The names must survive a reset, because setValue cannot add them back.
    for (int i = 0; i < m_params.count(); ++i) m_params.at(i)->value = QVariant();
}

QStringList TmdnMemEntityData::names() const {
    QStringList out;
    for (int i = 0; i < m_params.count(); ++i) out << m_params.at(i)->name;
    return out;
}

// ---- memory employee record ---------------------------------------------------------

TmdnMemEmployeeRec::TmdnMemEmployeeRec() : TmdnMemEntityData(valueNames()) {}

const QStringList& TmdnMemEmployeeRec::valueNames() {
    static const QStringList names = splitNames(
        "Active Address1 Address2 Beeper City ClientSubmitStamp CostRate Country DeptID "
        "EmrgcyContact EmrgcyExtension EmrgcyPhone Fax FirstName HireDate HireSalary "
        "HomeEmail HomePhone EmpID Inactive JobTitle LastName LoggedIn LoginName Manager "
        "MiddleName OfficeID Options OtherPhone Password PersonalTitle Rate1 Rate2 Rate3 "
        "Rate4 Rate5 Rate6 Rate7 Rate8 Rate9 Rate10 ReviewDate Salaried Salary "
        "EmpPwdLevelID SSN StaffLevel State TeamID TimeRetention TransReviewer WorkEmail "
        "WorkExtension ZIP");
    return names;
}

int TmdnDBToMemEmployeeRec::findByKey(const QVariantList& keys) {
    // A failed load must not leave the previous employee's values behind.
    reset();
    if (!m_staff || keys.isEmpty())
        return kNotFound;
    ActiveForCall activeForCall(m_staff);
    if (!m_staff->locate(QStringLiteral("EmpID"), keys.mid(0, 1)))
        return kNotFound;
    // A name without a column in the table keeps the invalid value from the reset and does not
    // fail the load.
    for (const QString& name : valueNames())
        if (TmdnField* f = m_staff->findField(name))
            setValue(name, f->value());
    return 0;
}

// ---- memory firm record -------------------------------------------------------------

TmdnMemFirmRec::TmdnMemFirmRec() : TmdnMemEntityData(loadedNames() + derivedNames()) {}

const QStringList& TmdnMemFirmRec::loadedNames() {
    static const QStringList names = splitNames(
        "CurrentPeriodDate CurrentPeriod ClientProcessID ClientProcessStamp "
        "ClientProcessUser CurrentYearEndDate CurrentYearEnd ClientCusDefs StaffCusDefs "
        "ProjectCusDefs FilesEncrypted Password Datapath PMDataVersion PMVersion "
        "DefaultEngagement FinChgIncludeTax FinChgLastPosted FinChgThresholdBal "
        "FinChgMinCharge FinanceChargeRate FinChgUseCompounding FinChgWarnIfExists "
        "HomeOfficeID FirmID LastEdit LastPeriodClose LastPurgeBillPara LastPurgeProjects "
        "LastPurgeTime LastPurgeTrans LastAutoBillCustom1 LastAutoBillCustom2 "
        "LastAutoBillCustom3 LastAutoBillMonth LastAutoBillQuarter LastAutoBillSemiMonth "
        "LastAutoBillSemiYear LastAutoBillEvery LastAutoBillWeek LastAutoBillYear "
        "LockoutStatus FirmName OfficeID Options PriorYearEndDate PriorYearEnd "
        "IfcDefaultPartner IfcCount MeridaneFxInterface SystemAdministrator "
        "ClientRefreshFlag");
    return names;
}

// The constructor adds these to the loaded names; without a slot of their own, the results of
// derivePeriods would be dropped by setValue.
const QStringList& TmdnMemFirmRec::derivedNames() {
    // CurrentPeriodEndDate and FutureYearEnd are named but never filled by the load.
    static const QStringList names = splitNames(
        "PriorPeriod FuturePeriod FutureYearEndDate PriorPeriodEndDate FuturePeriodEndDate "
        "CurrentPeriodEndDate FutureYearEnd");
    return names;
}

int TmdnDBToMemFirmRec::findByKey(const QVariantList&) {
    reset();
    if (!m_firm)
        return kNotFound;
    {
        // The inner block ends the guard early, so a FIRM table opened here is closed again before
        // derivePeriods opens PERIODS.
        ActiveForCall activeForCall(m_firm);
        if (m_firm->isEmpty())
            return kNotFound;
        m_firm->first();
        for (const QString& name : loadedNames())
            if (TmdnField* f = m_firm->findField(name))
                setValue(name, f->value());
    }
    // Must follow the copy, because it reads CurrentPeriod and CurrentYearEndDate from the values
    // in memory.
    derivePeriods();
    return 0;
}

void TmdnDBToMemFirmRec::derivePeriods() {
    // A CurrentPeriod of 7 gives 6 and 8. A missing one, or one that is not a signed integer,
    // reads as 0 and gives -1 and 1.
    const int current = entityValueAsInteger(value(QStringLiteral("CurrentPeriod")));
    const int prior = current - 1;
    const int future = current + 1;
    setValue(QStringLiteral("PriorPeriod"), prior);
    setValue(QStringLiteral("FuturePeriod"), future);
    const QDate yearEnd = entityValueAsDate(value(QStringLiteral("CurrentYearEndDate")));
    setValue(QStringLiteral("FutureYearEndDate"),
             yearEnd.isValid() ? QVariant(yearEnd.addDays(365)) : QVariant());
    setValue(QStringLiteral("PriorPeriodEndDate"), periodDate(prior));
    setValue(QStringLiteral("FuturePeriodEndDate"), periodDate(future));
}

// Relies on findByKey having returned already when m_firm is null.
QVariant TmdnDBToMemFirmRec::periodDate(int periodNum) const {
    // A period the firm has not set up yet reads as date 0, like an empty date column.
    const QVariant none(0);
    if (!m_firm->connection())
        return none;
    try {
        TmdnTable periods(m_firm->connection());
        periods.setTableName(QStringLiteral("PERIODS"));
        periods.open();
        if (!periods.locate(QStringLiteral("PeriodNum"), periodNum))
            return none;
        const QVariant date = periods.value(QStringLiteral("PeriodDate"));
        return date.isNull() ? none : date;
    } catch (const DatabaseError&) {
        // A database failure here costs one period date, not the load: the copied firm values stay
        // and findByKey still returns 0. Other exceptions propagate.
        return none;
    }
}

}  // namespace orva::lw
