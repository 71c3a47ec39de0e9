// The firm's own records: its staff, periods, firm record, client groups and work codes.

#include "sample/calendar.h"
#include "sample/generator.h"

#include "datalayer/entities.h"
#include "datalayer/schema.h"
#include "settings/programconfig.h"

#include <QByteArray>
#include <QDir>
#include <QList>

#include <algorithm>

using orva::lw::kDataVersion;

namespace lwsample {

namespace {

// One member of staff per 25 clients: at least a small office's eight, at most 400.
constexpr int kClientsPerStaff = 25;
constexpr int kMinStaff = 8;
// Staying below 1000 keeps the number in an EmpID at three digits, and so the whole ID at five
// characters.
constexpr int kMaxStaff = 400;

// Base rates run from 80 to 250 in steps of 10. Rate level 1 is 130% of the base and each
// further level 6 points less; the cost rate is 42% of the base.
constexpr int kLowestBaseRate = 80;
constexpr int kBaseRateStep = 10;
constexpr int kBaseRateSteps = 17;
constexpr double kLevelOneShare = 1.3;
// With a base of 100, level 1 is 130, level 2 is 124 and level 10 is 130 - 9 * 6 = 76, which is
// still above the cost rate of 42.
constexpr double kShareLessPerLevel = 0.06;
constexpr double kCostShare = 0.42;

// Everyone but the administrator logs in with this (the usage text says so).
const char* const kStaffPassword = "secret";

// Permissions of the staff option record that some staff lack.
constexpr int kEnterTimeForOthers = 6;
// These are bit numbers counted from 0, not byte offsets. Number 6 is bit 6 of byte 1, and number
// 11 is bit 3 of byte 2.
constexpr int kEnterExpenses = 11;

// The staff option record: 32 permission bits from byte 1, set when granted.
constexpr int kStaffOptionsSize = 256;
constexpr int kPermissionsByte = 1;
// At eight to a byte, these fill bytes 1 to 4; byte 0 stays zero.
constexpr int kPermissions = 32;
constexpr int kAdministratorByte = 151;

// This and the next three constants describe the firm's option record, not the staff one above.
constexpr int kProjectsInUse = 1;
constexpr int kTasksInUse = 2;
constexpr int kDefaultReviewer = 38;  // length byte, then the reviewer's EmpID
// An EmpID is two initials and three digits, so it just fits.
constexpr int kDefaultReviewerChars = 5;

// Gives a field of exactly kPasswordLength bytes: longer passwords are cut, shorter ones padded
// with spaces. The padding comes before the XOR, so the spaces are masked too. Only the low byte
// of the mask counts, and applying the same XOR again restores the padded text.
QByteArray scrambledPassword(const QString& password, int mask) {
    QByteArray b = password.toLatin1().left(kPasswordLength);
    b.append(QByteArray(kPasswordLength - b.size(), ' '));
    for (char& c : b) c = static_cast<char>(static_cast<unsigned char>(c) ^ (mask & 0xFF));
    return b;
}

// Permissions are granted unless listed in denied, so an empty list gives 0xFF in bytes 1 to 4.
// Denying 6 turns byte 1 into 0xBF, and denying 11 turns byte 2 into 0xF7. The administrator flag
// is separate and does not override a denied permission.
QByteArray staffOptions(const QList<int>& denied, bool administrator) {
    QByteArray options(kStaffOptionsSize, '\0');
    for (int n = 0; n < kPermissions; ++n)
        if (!denied.contains(n))
            options[kPermissionsByte + n / 8] =
                static_cast<char>(options[kPermissionsByte + n / 8] | (1 << (n % 8)));
    if (administrator)
        options[kAdministratorByte] = 1;
    return options;
}

}  // namespace

void Generator::makeStaff() {
    // The division drops the remainder before the clamp: 100 clients give 4, raised to 8; 260 give
    // 10; 20000 give 800, cut to 400. The minimum also guarantees the members that other steps
    // fetch by fixed index, such as m_staff[1] in makeFirm().
    drawStaff(std::clamp(m_o.clients / kClientsPerStaff, kMinStaff, kMaxStaff));
    writeStaff();
}

// The first member is the administrator and managing partner, the second a partner, the last
// one has left the firm.
void Generator::drawStaff(int count) {
    // Starts with the administrator's login, in lower case like the drawn ones, so that no other
    // member is given the same one.
    QSet<QString> logins{m_o.adminLogin.toLower()};
    for (int i = 0; i < count; ++i) {
        Staff s;
        s.first = i == 0 ? QStringLiteral("Margaret") : m_rng.pick(kFirstNames);
        s.last = i == 0 ? QStringLiteral("Baxter") : m_rng.pick(kLastNames);
        // The running number makes the ID unique even when initials repeat. The first member is
        // MB001.
        s.empId = idLetters(s.first, 1) + idLetters(s.last, 1) +
                  QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        if (i == 0) {
            s.login = m_o.adminLogin;
        } else {
            QString login = (idLetters(s.first, 1) + idLetters(s.last, 12)).toLower();
            // A taken login gets the member's own number: if jsmith exists, a second one at index
            // 4 becomes jsmith5.
            if (logins.contains(login))
                login += QString::number(i + 1);
            logins.insert(login);
            s.login = login;
        }
        // The one who left stays in the list and still gets a row. Code that assigns work has to
        // leave out the last index, as drawTerms() does.
        s.active = i != count - 1;
        const double base = kLowestBaseRate + kBaseRateStep * m_rng.between(0, kBaseRateSteps);
        // Index 0 holds rate level 1, so the share taken off is zero for the first level.
        for (int level = 0; level < kRateLevels; ++level)
            s.rates[level] = base * (kLevelOneShare - kShareLessPerLevel * level);
        s.costRate = round2(base * kCostShare);
        m_staff.push_back(s);
    }
    // The second member, a partner, reviews by default; every third member has the managing
    // partner as own reviewer.
    for (int i = 2; i < count; ++i)
        if (i % 3 == 0)
            m_staff[i].reviewer = m_staff[0].empId;
}

void Generator::writeStaff() {
    // The order has to follow the rate levels, since index 0 is written to Rate1. Fewer names than
    // kRateLevels would leave null pointers at the end, and more would not compile.
    static const char* const rateColumns[kRateLevels] = {
        "Rate1", "Rate2", "Rate3", "Rate4", "Rate5", "Rate6", "Rate7", "Rate8", "Rate9", "Rate10"};
    Inserter& ins = table("STAFF");
    for (int i = 0; i < staffCount(); ++i) {
        const Staff& s = m_staff[i];
        QList<int> denied;
        // The denials go by index so that they fall on the same positions whatever the seed. Among
        // eight staff, index 3 lacks the first permission and index 4 the second; index 24 is the
        // first to lack both. The administrator, at index 0, lacks neither.
        if (i % 7 == 3)
            denied << kEnterTimeForOthers;
        if (i % 5 == 4)
            denied << kEnterExpenses;
        // Active and Inactive state the same fact in opposite senses and different forms, four
        // bytes here and the letter F or T there, so they have to change together.
        QByteArray active(4, '\0');
        active[0] = s.active ? 1 : 0;
        // Title, phone and hire date are drawn while the row is being built. Adding or moving a
        // draw here shifts the values that later rows get from the same seed.
        ins.set("Inactive", s.active ? QStringLiteral("F") : QStringLiteral("T"))
            .set("EmpID", s.empId)
            .set("LoginName", s.login)
            .set("Password",
                 scrambledPassword(i == 0 ? m_o.adminPassword : QString::fromLatin1(kStaffPassword),
                                   m_config.staffPasswordMask))
            .set("PersonalTitle", m_rng.chance(0.5) ? QStringLiteral("Ms.") : QStringLiteral("Mr."))
            .set("FirstName", s.first)
            .set("LastName", s.last)
            .set("WorkEmail", QStringLiteral("%1@baxteroneil.example").arg(s.login))
            .set("WorkExtension", QString::number(100 + i))
            .set("HomePhone", phone())
            .set("HireDate", randomDate(QDate(2005, 1, 1), QDate(2024, 12, 31)))
            .set("JobTitle", i == 0   ? QStringLiteral("Managing Partner")
                             : i == 1 ? QStringLiteral("Partner")
                                      : QStringLiteral("Staff Accountant"))
            .set("Salaried", i < 2)
            .set("OfficeID", QStringLiteral("MAIN"))
            .set("DeptID", i % 2 ? QStringLiteral("TAX") : QStringLiteral("AUD"))
            .set("StaffLevel", 1 + i % 5)
            .set("TransReviewer", s.reviewer)
            .set("LoggedIn", 0)
            .set("Active", active)
            .set("CostRate", s.costRate)
            .set("TimeRetention", 24)
            .set("Options", staffOptions(denied, i == 0))
            .set("InternetAllowed", true);
        for (int level = 0; level < kRateLevels; ++level)
            ins.set(rateColumns[level], s.rates[level]);
        // address() fills its columns on the same inserter and hands it back, so the row is
        // written only once it is complete.
        address(ins).insert();
    }
}

void Generator::makePeriods() {
    Inserter& ins = table("PERIODS");
    // Periods count from 1 and include kPeriods itself. Their dates come from periodEnd(), which
    // makeFirm() also uses, so the firm's dates match these rows.
    for (int p = 1; p <= kPeriods; ++p)
        ins.set("PeriodNum", p).set("PeriodDate", periodEnd(p)).insert();
}

void Generator::makeFirm(const QString& firmId) {
    // Starts from the default record and changes only the bytes named below, so the other options
    // keep their defaults.
    QByteArray options = orva::lw::FirmOptions::defaultBytes();
    options[kProjectsInUse] = 1;
    options[kTasksInUse] = 1;
    // The second member is the default reviewer, so makeStaff() has to run before this.
    const QByteArray reviewer = m_staff[1].empId.toLatin1().left(kDefaultReviewerChars);
    options[kDefaultReviewer] = static_cast<char>(reviewer.size());
    // Replaces as many bytes as it writes, so the record keeps its length and later offsets do not
    // move. A five-character ID fills bytes 39 to 43, after the length in byte 38.
    options.replace(kDefaultReviewer + 1, reviewer.size(), reviewer);

    // Dates next to a period number are worked out from that same number, so each pair agrees.
    // LastEdit is a fixed time rather than the clock's, which keeps it the same from run to run.
    table("FIRM")
        .set("FirmID", firmId)
        .set("Datapath", QDir(m_o.directory).absolutePath() + u'/')
        .set("FirmName", m_o.firmName)
        .set("OfficeID", QStringLiteral("MAIN"))
        .set("HomeOfficeID", QStringLiteral("MAIN"))
        .set("CurrentPeriod", kCurrentPeriod)
        .set("CurrentPeriodDate", periodEnd(kCurrentPeriod))
        .set("PriorYearEnd", kPriorYearEndPeriod)
        .set("PriorYearEndDate", periodEnd(kPriorYearEndPeriod))
        .set("CurrentYearEnd", kCurrentYearEndPeriod)
        .set("CurrentYearEndDate", periodEnd(kCurrentYearEndPeriod))
        .set("LastAutoBillMonth", periodEnd(kLastClosedPeriod))
        .set("LastAutoBillQuarter", periodEnd(kLastQuarterEndPeriod))
        .set("LastAutoBillYear", periodEnd(kPriorYearEndPeriod))
        .set("FinanceChargeRate", 1.5)
        .set("FinChgThresholdBal", 50.0)
        .set("FinChgMinCharge", 2.0)
        .set("FinChgUseCompounding", false)
        .set("FinChgIncludeTax", false)
        .set("FinChgWarnIfExists", true)
        .set("FinChgLastPosted", periodEnd(kLastClosedPeriod))
        .set("LastPeriodClose", periodEnd(kLastClosedPeriod))
        .set("LastPurgeTime", periodEnd(kPriorYearEndPeriod))
        .set("PMVersion", QStringLiteral("2026.1"))
        .set("PMDataVersion", kDataVersion)
        .set("LastEdit", at(QDate(2026, 6, 12), QTime(16, 45, 10)))
        .set("FilesEncrypted", false)
        .set("DefaultEngagement", QStringLiteral("00"))
        .set("SystemAdministrator", m_staff[0].empId)
        .set("Options", options)
        .set("ClientRefreshFlag", QStringLiteral("0"))
        .set("MeridaneFxInterface", false)
        .set("IfcCount", 0)
        .set("FirmDomain", QStringLiteral("baxteroneil.example"))
        .set("CentralEmailAddress", QStringLiteral("office@baxteroneil.example"))
        .set("MailServerAddress", QStringLiteral("smtp.baxteroneil.example"))
        .set("MailServerPort", 587)
        .set("CustomFieldsNeedDDSync", false)
        .insert();
}

void Generator::makeGroups() {
    Inserter& ins = table("GROUP");
    for (const GroupDef& g : kGroups)
        ins.set("GroupID", QLatin1String(g.id))
            .set("Description", QLatin1String(g.description))
            .insert();
}

void Generator::makeWorkCodes() {
    Inserter& ins = table("WORKCODE");
    // The codes are read as Latin-1 but the descriptions as UTF-8, so only descriptions may hold
    // accented letters. The single-character fields are turned into one-letter strings.
    for (const WorkCode& w : kWorkCodes)
        ins.set("WorkCode", QLatin1String(w.code))
            .set("Description", QString::fromUtf8(w.description))
            .set("TranType", QString(QLatin1Char(w.tranType)))
            .set("Chargeable", QString(QLatin1Char(w.chargeable)))
            .set("RateLevel", w.rateLevel)
            .set("RateNotUsed", w.rateNotUsed)
            .set("FlatRate", w.flatRate)
            .set("FlatAmount", w.flatAmount)
            .set("DefaultRateIfZero", w.defaultRateIfZero)
            .set("CPE", w.cpe)
            .insert();
}

}  // namespace lwsample
