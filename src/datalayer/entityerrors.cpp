/*
 * Turns a numeric error code into a finished error and files it in a list. addEntityError is the
 * usual way in: it has buildEntityError fetch the code's pattern, fill in the arguments and, for
 * codes in a notification range, attach a notification and take the severity from a table. The
 * list then owns the error, and the caller's running result rises to its severity if that is
 * higher. The constant tables must agree with each other, since positions in one index another.
 */
#include "datalayer/entityerrors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orva::lw {

namespace {

using namespace entityerr;

// Entries are found by code, so their order is free. The number and order of "%s" in a text fix
// the arguments a caller must pass: kAfterProjectFinish takes the transaction date, the project
// and then the finish date.
struct Message {
    int code;
    const char* text;
};

// Kept compiled in: the texts are part of what users and the error log see, and they must
// not depend on a resource file travelling with the program.
constexpr std::array<Message, 37> kMessages{{
    {kFuturePeriodChargeable, "Date %s is in a future period, for a chargeable transaction."},
    {kFuturePeriodNonChargeable,
     "Date %s is in a future period, for a non-chargeable transaction."},
    {kPriorPeriod, "Date %s is in a prior period."},
    {kDateRequired, "Valid date is required."},
    {kArLimitExceeded, "A/R Limit exceeded for client %s."},
    {kWipLimitExceeded, "WIP Limit exceeded for client %s."},
    {kClientDropped, "Client %s was dropped on %s."},
    {kClientDelinquent, "Client %s is delinquent."},
    {kClientIdRequired, "Client ID is required."},
    {kClientNotFound, "Client ID %s not found."},
    {kEngagementRequired, "Engagement is required."},
    {kEngagementNotFound, "Client engagement %s not found."},
    {kProjectHoursOverBudget, "Project %s budget hours exceeded."},
    {kProjectAmountOverBudget, "Project %s budget amount exceeded."},
    {kAfterProjectFinish, "Transaction date %s is after project %s planned finish date %s."},
    {kProjectCompleted, "Project %s is marked as complete."},
    {kProjectWithoutClient, "Must enter client and engagement before entering project."},
    {kProjectRequired, "Project is required."},
    {kProjectNotFound, "Project %s not found."},
    {kTaskHoursOverBudget, "Task %s budget hours exceeded."},
    {kTaskAmountOverBudget, "Task %s budget amount exceeded."},
    {kAfterTaskFinish, "Transaction date %s is after task %s planned finish date %s."},
    {kTaskCompleted, "Task %s is marked as complete."},
    {kTaskWithoutProject, "Must enter client, engagement, and project before entering task."},
    {kTaskRequired, "Task is required."},
    {kTaskNotFound, "Task %s not found."},
    {kTaskWorkCodeInvalid, "Default work code %s in task %s is invalid."},
    {kEmployeeIdRequired, "Employee ID is required."},
    {kNoPermissionOwn, "Insufficient permission to enter own transactions."},
    {kNoPermissionOthers, "Insufficient permission to enter transactions for other employees."},
    {kNoPermissionExpense, "Insufficient permission to enter an expense transaction."},
    {kEmployeeNotFound, "Employee ID %s not found."},
    {kEmployeeInactive, "Employee %s is inactive."},
    {kWorkCodeRequired, "Work code is required."},
    {kWorkCodeNotFound, "Work code %s not found."},
    {kChargeableCodeOnNonChargeableClient,
     "Cannot use chargeable work code %s on non-chargeable client %s."},
    {kNonChargeableCodeOnChargeableClient,
     "Cannot use non-chargeable work code %s on chargeable client %s."},
}};

// The codes that double as notifications: date, client, project and task problems, each
// range numbered on from the previous one.
struct NotificationRange {
    // Both ends are inclusive, and the ranges must not overlap because the first match is used.
    int first;
    int last;
    // Equals the number of codes in all earlier ranges: 3 date codes put the client range at 3,
    // and 4 client codes put the project range at 7. Lengthening a range shifts each later base.
    int base;
    bool needsAttention;
};
constexpr std::array<NotificationRange, 4> kNotificationRanges{{
    {kFuturePeriodChargeable, kPriorPeriod, 0, false},
    {kArLimitExceeded, kClientDelinquent, 3, true},
    {kProjectHoursOverBudget, kProjectCompleted, 7, true},
    {kTaskHoursOverBudget, kTaskCompleted, 11, true},
}};
constexpr qint16 kNotificationKind = 2;
constexpr qint16 kNotificationNumberBase = 17000;

// Per notification position, the severity its error gets and the notification's level.
// Every position is zero here: these problems are reported but never block a row.
struct NotificationSeverity {
    quint8 severity;
    qint16 level;
};
// The size is the sum of the range lengths, 3 + 4 + 4 + 4. It must grow with them, or
// buildEntityError would index past the end.
constexpr std::array<NotificationSeverity, 15> kNotificationSeverities{};

const NotificationRange* notificationRange(int code) {
    for (const NotificationRange& r : kNotificationRanges)
        if (code >= r.first && code <= r.last)
            return &r;
    return nullptr;
}

}  // namespace

TmdnEntityError::TmdnEntityError(int code, QString text, quint8 severity,
                                 std::unique_ptr<TmdnNotificationInfo> notification)
    : m_code(code),
      m_text(std::move(text)),
      m_severity(severity),
      m_notification(std::move(notification)) {}

void TmdnEntityErrorList::add(std::unique_ptr<TmdnEntityError> error) {
    if (!error)
        return;
    if (!m_allowDuplicates) {
        const int code = error->code();
        // Removing the old entry destroys it, so a pointer obtained earlier from errorAt or
        // errorByCode must not be kept across add. Adding codes 30, 104 and 30 again leaves 104,
        // 30.
        m_errors.erase(std::remove_if(m_errors.begin(), m_errors.end(),
                                      [code](const auto& e) { return e->code() == code; }),
                       m_errors.end());
    }
    m_errors.push_back(std::move(error));
}

TmdnEntityError* TmdnEntityErrorList::errorAt(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_errors[static_cast<size_t>(index)].get();
}

// When duplicates are allowed, this returns the oldest error with the code. The list keeps
// ownership.
TmdnEntityError* TmdnEntityErrorList::errorByCode(int code) const {
    for (const auto& e : m_errors)
        if (e->code() == code)
            return e.get();
    return nullptr;
}

QString entityErrorPattern(int code) {
    for (const Message& m : kMessages)
        if (m.code == code)
            return QString::fromLatin1(m.text);
    return {};
}

// Works in a single pass over the pattern, so a "%s" inside an argument is copied as it is and
// never expanded. Surplus arguments are ignored.
QString formatEntityErrorText(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size()) {
            const QChar conversion = pattern[i + 1];
            if (conversion == u's') {
                // value() returns an empty string past the end of the list, so "Client %s was
                // dropped on %s." with just "A1" becomes "Client A1 was dropped on ."
                out += args.value(next++);
                ++i;
                continue;
            }
            if (conversion == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        // A "%" at the very end, or before any character other than "s" or "%", is kept literally.
        out += c;
    }
    return out;
}

QString entityErrorDate(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

std::unique_ptr<TmdnEntityError> buildEntityError(int code, const QStringList& args) {
    const QString text = formatEntityErrorText(entityErrorPattern(code), args);
    quint8 sev = severity::kError;
    std::unique_ptr<TmdnNotificationInfo> info;
    if (const NotificationRange* r = notificationRange(code)) {
        // Code 27 lies in the range starting at 25 with base 3, so its position is 3 + 27 - 25 = 5
        // and its notification number 17005.
        const int position = r->base + code - r->first;
        const NotificationSeverity& ns = kNotificationSeverities[static_cast<size_t>(position)];
        info = std::make_unique<TmdnNotificationInfo>();
        info->kind = kNotificationKind;
        info->notificationNumber = static_cast<qint16>(kNotificationNumberBase + position);
        info->level = ns.level;
        info->text = text;
        info->needsAttention = r->needsAttention;
        // Replaces the kError default, which stays in force for codes outside the ranges, such as
        // 30.
        sev = ns.severity;
    }
    return std::make_unique<TmdnEntityError>(code, text, sev, std::move(info));
}

void addEntityError(int& result, TmdnEntityErrorList* list, int code, const QStringList& args) {
    auto error = buildEntityError(code, args);
    // Read before the move below, after which error is null. Without a list the error is
    // discarded, but its severity still counts.
    const int sev = error->severity();
    if (list)
        list->add(std::move(error));
    // The result is never lowered, so one variable can run through a series of checks: from 0,
    // code 28 leaves it at 0, code 30 raises it to 2, and a later 28 keeps it at 2.
    if (sev > result)
        result = sev;
}

}  // namespace orva::lw
