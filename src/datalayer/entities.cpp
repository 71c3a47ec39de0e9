/*
 * Looks up the records a time transaction refers to and checks them against limits, budgets and
 * dates. A find method first compares its keys with the record the storage stands on and searches
 * only when they differ; reads and Validate then work on that record. Validate runs the base
 * version first, adds its own errors to the shared list and returns the resulting severity. Option
 * columns are copied into fixed-size records, so they can be read by byte number whatever the
 * length of the stored value.
 */
#include "datalayer/entities.h"

#include <algorithm>

namespace orva::lw {

namespace {

// Extra input bytes are dropped. Short input leaves the rest of the array as it was, which is zero
// for the freshly made option records that call this.
template <size_t N>
void copyBytes(std::array<quint8, N>& out, const QByteArray& bytes) {
    const size_t n = std::min(out.size(), static_cast<size_t>(bytes.size()));
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<quint8>(bytes[static_cast<qsizetype>(i)]);
}

// An index outside the record reads as 0, so an option or permission kept there counts as off.
template <size_t N>
quint8 byteAt(const std::array<quint8, N>& bytes, int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? bytes[static_cast<size_t>(index)] : 0;
}

// Position of the length byte; the text starts one byte later, at 39.
constexpr int kDefaultReviewerLength = 38;
constexpr int kDefaultReviewerMax = 5;

// The planned-finish check shared by projects and tasks: only when both the transaction
// date and the finish date are set.
bool finishedBefore(const QDate& finish, const QVariantList& args, QDate* date) {
    *date = args.isEmpty() ? QDate() : entityValueAsDate(args.first());
    // The comparison is strict: a transaction dated on the finish date itself is still in time.
    // The date is handed back through the pointer so that the caller can put it in the error.
    return date->isValid() && finish.isValid() && finish < *date;
}

}  // namespace

// ---- option records -----------------------------------------------------------------

EmployeeOptions EmployeeOptions::fromBytes(const QByteArray& bytes) {
    EmployeeOptions o;
    copyBytes(o.m_bytes, bytes);
    return o;
}

quint8 EmployeeOptions::byte(int index) const {
    return byteAt(m_bytes, index);
}

bool EmployeeOptions::hasPermission(int number) const {
    // Keeps the read within bytes 1 to 4 and the shift count from going negative.
    if (number < 0 || number > 31)
        return false;
    // Permission 12 is in byte 1 + 12 / 8 = 2, at bit 12 % 8 = 4.
    return (byte(1 + number / 8) >> (number % 8)) & 1;
}

QByteArray FirmOptions::defaultBytes() {
    static const unsigned char bytes[124] = {
        0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x01, 0x02, 0x02, 0x02,
        0x00, 0x04, 0x00, 0x04, 0x02, 0x04, 0x01, 0x04, 0x00, 0x18, 0x00, 0x18, 0x00, 0x18,
        0x02, 0x18, 0x00, 0x18, 0x00, 0x18, 0x00, 0x18, 0x02, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The size is passed because the table contains zero bytes, and a plain C string would end at
    // the first one.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

FirmOptions FirmOptions::fromBytes(const QByteArray& bytes) {
    FirmOptions o;
    copyBytes(o.m_bytes, bytes);
    return o;
}

quint8 FirmOptions::byte(int index) const {
    return byteAt(m_bytes, index);
}

QString FirmOptions::defaultReviewer() const {
    // The stored length is capped, so a length byte of 200 still reads only bytes 39 to 43 and
    // stays clear of byte 44, which projectRequired uses.
    const int length = std::min<int>(byte(kDefaultReviewerLength), kDefaultReviewerMax);
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text.append(static_cast<char>(byte(kDefaultReviewerLength + 1 + i)));
    return QString::fromLatin1(text);
}

// ---- TmdnClient ---------------------------------------------------------------------

bool TmdnClient::findClient(const QString& clientId) {
    // With the client ID alone, a current record of any engagement of this client is good enough,
    // and the entity stays on it. Callers that need a certain engagement must use the other
    // overload.
    if (isValid() && this->clientId() == clientId)
        return true;
    return find({clientId}) == 0;
}

bool TmdnClient::findClient(const QString& clientId, const QString& engagement) {
    // Both keys must match, so a change of engagement alone leads to a new search.
    if (isValid() && this->clientId() == clientId && this->engagement() == engagement)
        return true;
    return find({clientId, engagement}) == 0;
}

double TmdnClient::discountRate() const {
    if (!isValid())
        return 1.0;
    const QVariant v = value(QStringLiteral("DiscountRate"));
    // An unassigned value would convert to 0.0, so the type is tested before converting. Rates
    // held as integers or text also count as unusable, while a floating-point rate is returned as
    // stored, even when it is 0.
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float)
        return 1.0;
    return v.toDouble();
}

// Without a found record the flag reads as false, so the answer is "C".
QString TmdnClient::chargeability() const {
    return booleanValue(QStringLiteral("NonChargeAccount")) ? QStringLiteral("N")
                                                            : QStringLiteral("C");
}

bool TmdnClient::isDroppedAsOf(const QDate& date) const {
    const QDate dropped = droppedDate();
    // A client dropped on 10 March still accepts that day; 11 March is the first date that counts
    // as dropped.
    return dropped.isValid() && date.isValid() && dropped < date;
}

bool TmdnClient::chargeableCodeOnNonChargeable(const TmdnWorkCode& workCode) const {
    // A work code that is neither "C" nor "N", such as the empty text read when no code was found,
    // passes this check and the opposite one.
    return chargeability() == QStringLiteral("N") && workCode.chargeable() == QStringLiteral("C");
}

bool TmdnClient::nonChargeableCodeOnChargeable(const TmdnWorkCode& workCode) const {
    return chargeability() == QStringLiteral("C") && workCode.chargeable() == QStringLiteral("N");
}

int TmdnClient::Validate(TmdnEntityErrorList* list, const QVariantList& args, bool clear) {
    // This has to come first: with clear set it empties the list, which would wipe out errors
    // added before it.
    int result = TmdnEntity::Validate(list, args, clear);
    const QStringList id{displayId()};
    if (delinquent())
        addEntityError(result, list, entityerr::kClientDelinquent, id);
    // A limit of zero or less means no limit, and a balance equal to the limit passes: with a
    // limit of 5000, a balance of 5000.01 is the first cent over.
    if (arLimit() > 0 && arBalance() > arLimit())
        addEntityError(result, list, entityerr::kArLimitExceeded, id);
    if (wipLimit() > 0 && wipBalance() > wipLimit())
        addEntityError(result, list, entityerr::kWipLimitExceeded, id);
    return result;
}

// ---- TmdnEmployee -------------------------------------------------------------------

bool TmdnEmployee::findEmployee(const QString& empId) {
    if (isValid() && this->empId() == empId)
        return true;
    return find({empId}) == 0;
}

double TmdnEmployee::rate(int level) const {
    // Level 3 reads the column Rate3; levels without a column give 0 and are not looked up.
    if (level < 1 || level > 10)
        return 0.0;
    return floatValue(QStringLiteral("Rate%1").arg(level));
}

EmployeeOptions TmdnEmployee::options() const {
    // Decoded anew on each call, so it follows the current record. Without a found record all
    // bytes are zero and no permission is granted.
    return EmployeeOptions::fromBytes(bytesValue(QStringLiteral("Options")));
}

bool TmdnEmployee::isActive() const {
    const QByteArray active = bytesValue(QStringLiteral("Active"));
    // Any first byte other than zero means active; a column that is empty or does not hold raw
    // bytes means inactive.
    return !active.isEmpty() && active.at(0) != 0;
}

int TmdnEmployee::Validate(TmdnEntityErrorList* list, const QVariantList& args, bool clear) {
    int result = TmdnEntity::Validate(list, args, clear);
    // An entity with no found record also reads as inactive and gets this error.
    if (!isActive())
        addEntityError(result, list, entityerr::kEmployeeInactive, {empId()});
    return result;
}

// ---- TmdnProject --------------------------------------------------------------------

bool TmdnProject::findProject(const QString& clientId, const QString& engagement,
                              const QString& project) {
    if (isValid() && stringAt(ClientID) == clientId && stringAt(Engagement) == engagement &&
        stringAt(Project) == project)
        return true;
    return find({clientId, engagement, project}) == 0;
}

QString TmdnProject::fieldName(int field) const {
    // The order must match the Field enum, because the number is the index into this list:
    // ClientID is 7 in both. A name added to just one of them shifts the fields after it onto
    // wrong columns.
    static const QStringList names =
        QString::fromLatin1(
            "ActualAmount ActualFinishDate ActualHours ActualStartDate AlarmLevel BudgetAmount "
            "BudgetHours ClientID Completed CompletedPeriod Engagement EstPercntComp "
            "Extension1 Extension2 Extension3 Extension4 FinishDate FixedFee FlatRate "
            "Frequency InCharge Memo Name Project Reopened StartDate SurchargeAmount "
            "SurchargeApplied SurchargeApplyEnd SurchargeWorkCode TeamLeader TicklerDays "
            "TicklerSent StatutoryDueDate StatusID TaskReqOverride BudAmtInc "
            "BudAmtIncByPercent SurchargeType SurchargeEmployee")
            .split(u' ');
    // A number outside the list, FieldCount included, gives an empty name instead of failing.
    return names.value(field);
}

int TmdnProject::Validate(TmdnEntityErrorList* list, const QVariantList& args, bool clear) {
    int result = TmdnStringEntity::Validate(list, args, clear);
    const QString project = stringAt(Project);
    const int budgetHours = integerAt(BudgetHours);
    // A budget of zero hours means none was set, and using exactly the budgeted hours passes.
    if (budgetHours > 0 && integerAt(ActualHours) > budgetHours)
        addEntityError(result, list, entityerr::kProjectHoursOverBudget, {project});
    // Unlike a task, any budget amount counts, even a negative one.
    const double budgetAmount = floatAt(BudgetAmount);
    // With a budget of -100, an actual amount of 0 is already over.
    if (budgetAmount != 0 && floatAt(ActualAmount) > budgetAmount)
        addEntityError(result, list, entityerr::kProjectAmountOverBudget, {project});
    QDate date;
    const QDate finish = dateAt(FinishDate);
    // Skipped when the caller passes no date argument. The error carries the transaction date, the
    // project and the finish date, in that order.
    if (finishedBefore(finish, args, &date))
        addEntityError(result, list, entityerr::kAfterProjectFinish,
                       {entityErrorDate(date), project, entityErrorDate(finish)});
    if (isCompleted())
        addEntityError(result, list, entityerr::kProjectCompleted, {project});
    return result;
}

// ---- TmdnTask -----------------------------------------------------------------------

bool TmdnTask::findTask(const QString& clientId, const QString& engagement, const QString& project,
                        const QString& taskId) {
    if (isValid() && stringAt(ClientID) == clientId && stringAt(Engagement) == engagement &&
        stringAt(Project) == project && stringAt(TaskID) == taskId)
        return true;
    return find({clientId, engagement, project, taskId}) == 0;
}

QString TmdnTask::fieldName(int field) const {
    // Follows the order of this class's own Field enum. Numbers are not interchangeable with those
    // of TmdnProject: Project is 14 here and 23 there.
    static const QStringList names =
        QString::fromLatin1(
            "ActualAmount ActualFinishDate ActualHours ActualStartDate AlarmLevel BudgetAmount "
            "BudgetHours ClientID Completed Engagement FinishDate Memo Name TaskOrder Project "
            "Reopened EmpID StaffLevel StartDate TaskID WorkCode NotifyTaskOrder "
            "NotifyInCharge NotifyTeamLeader")
            .split(u' ');
    return names.value(field);
}

int TmdnTask::Validate(TmdnEntityErrorList* list, const QVariantList& args, bool clear) {
    int result = TmdnStringEntity::Validate(list, args, clear);
    const QString task = stringAt(TaskID);
    const int budgetHours = integerAt(BudgetHours);
    if (budgetHours > 0 && integerAt(ActualHours) > budgetHours)
        addEntityError(result, list, entityerr::kTaskHoursOverBudget, {task});
    const double budgetAmount = floatAt(BudgetAmount);
    // Only a positive amount counts as a budget here, so zero and negative amounts are not
    // checked.
    if (budgetAmount > 0 && floatAt(ActualAmount) > budgetAmount)
        addEntityError(result, list, entityerr::kTaskAmountOverBudget, {task});
    QDate date;
    const QDate finish = dateAt(FinishDate);
    if (finishedBefore(finish, args, &date))
        addEntityError(result, list, entityerr::kAfterTaskFinish,
                       {entityErrorDate(date), task, entityErrorDate(finish)});
    if (isCompleted())
        addEntityError(result, list, entityerr::kTaskCompleted, {task});
    return result;
}

// ---- TmdnWorkCode -------------------------------------------------------------------

bool TmdnWorkCode::findWorkCode(const QString& workCode) {
    // The current record is reused when it matches, which spares a search when consecutive
    // transactions share a work code.
    if (isValid() && this->workCode() == workCode)
        return true;
    return find({workCode}) == 0;
}

// ---- TmdnFirm -----------------------------------------------------------------------

FirmOptions TmdnFirm::options() const {
    return FirmOptions::fromBytes(bytesValue(QStringLiteral("Options")));
}

}  // namespace orva::lw
