#pragma once
// Numbered validation errors of the entity layer. A check never throws: it adds an error
// to a list and raises the caller's running result to the error's severity. The codes that
// the product family also reports as notifications carry a notification record and, in
// this system, severity 0, so they inform without stopping a transaction.

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace orva::lw {

namespace severity {
constexpr quint8 kNone = 0;
constexpr quint8 kError = 2;
}  // namespace severity

// The error codes. The numbers are what the error log shows and what the product family
// reports for the same problems, so they never change; the gaps between the groups are
// theirs too.
namespace entityerr {
// The transaction date; 0 to 2 also notify.
constexpr int kFuturePeriodChargeable = 0;
constexpr int kFuturePeriodNonChargeable = 1;
constexpr int kPriorPeriod = 2;
constexpr int kDateRequired = 3;
// The client; 25 to 28 also notify.
constexpr int kArLimitExceeded = 25;
constexpr int kWipLimitExceeded = 26;
constexpr int kClientDropped = 27;
constexpr int kClientDelinquent = 28;
constexpr int kClientIdRequired = 29;
constexpr int kClientNotFound = 30;
constexpr int kEngagementRequired = 31;
constexpr int kEngagementNotFound = 32;
// The project; 50 to 53 also notify.
constexpr int kProjectHoursOverBudget = 50;
constexpr int kProjectAmountOverBudget = 51;
constexpr int kAfterProjectFinish = 52;  // the transaction date is after the planned finish
constexpr int kProjectCompleted = 53;
constexpr int kProjectWithoutClient = 54;
constexpr int kProjectRequired = 55;
constexpr int kProjectNotFound = 56;
// The task; 75 to 78 also notify.
constexpr int kTaskHoursOverBudget = 75;
constexpr int kTaskAmountOverBudget = 76;
constexpr int kAfterTaskFinish = 77;  // the transaction date is after the planned finish
constexpr int kTaskCompleted = 78;
constexpr int kTaskWithoutProject = 79;
constexpr int kTaskRequired = 80;
constexpr int kTaskNotFound = 81;
constexpr int kTaskWorkCodeInvalid = 82;
// The employee and the user's permissions.
constexpr int kEmployeeIdRequired = 100;
constexpr int kNoPermissionOwn = 101;
constexpr int kNoPermissionOthers = 102;
constexpr int kNoPermissionExpense = 103;
constexpr int kEmployeeNotFound = 104;
constexpr int kEmployeeInactive = 105;
// The work code.
constexpr int kWorkCodeRequired = 125;
constexpr int kWorkCodeNotFound = 126;
constexpr int kChargeableCodeOnNonChargeableClient = 127;
constexpr int kNonChargeableCodeOnChargeableClient = 128;
}  // namespace entityerr

class TmdnNotificationInfo {
public:
    qint16 kind = 0;
    qint16 notificationNumber = 0;
    qint16 level = 0;
    QString text;
    bool needsAttention = false;
};

class TmdnEntityError {
public:
    TmdnEntityError(int code, QString text, quint8 severity,
                    std::unique_ptr<TmdnNotificationInfo> notification = nullptr);

    int code() const { return m_code; }
    const QString& text() const { return m_text; }
    quint8 severity() const { return m_severity; }
    const TmdnNotificationInfo* notification() const { return m_notification.get(); }

private:
    int m_code;
    QString m_text;
    quint8 m_severity;
    std::unique_ptr<TmdnNotificationInfo> m_notification;
};

class TmdnEntityErrorList {
public:
    TmdnEntityErrorList() = default;
    TmdnEntityErrorList(const TmdnEntityErrorList&) = delete;
    TmdnEntityErrorList& operator=(const TmdnEntityErrorList&) = delete;

    // Unless duplicates are allowed, an error with the same code is dropped first, so the
    // list reports each problem once, in the order of its latest occurrence.
    void add(std::unique_ptr<TmdnEntityError> error);
    int count() const { return static_cast<int>(m_errors.size()); }
    TmdnEntityError* errorAt(int index) const;  // null outside the list
    TmdnEntityError* errorByCode(int code) const;
    void clear() { m_errors.clear(); }

    void setAllowDuplicates(bool on) { m_allowDuplicates = on; }

private:
    std::vector<std::unique_ptr<TmdnEntityError>> m_errors;
    bool m_allowDuplicates = false;
};

// The message pattern of an error code; empty for a code the table does not hold.
QString entityErrorPattern(int code);
// The pattern with each "%s" replaced by the next argument ("" once they run out).
QString formatEntityErrorText(const QString& pattern, const QStringList& args);
// Dates in error texts use the short date format; a null date gives "".
QString entityErrorDate(const QDate& date);

std::unique_ptr<TmdnEntityError> buildEntityError(int code, const QStringList& args);

// Builds the error for `code`, adds it to `list` (when given) and raises `result` to the
// error's severity when that is higher.
void addEntityError(int& result, TmdnEntityErrorList* list, int code, const QStringList& args = {});

}  // namespace orva::lw
