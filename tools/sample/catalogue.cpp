/*
 * Holds the constant lists that the generator writes out as rows or draws random values from,
 * along with a lookup of work codes. The work codes and client groups are written in full to
 * tables of their own, while the templates refer to work codes by the same short codes. The names,
 * business words and address parts are pools for random picks, so changing a pool's length or
 * order can change the firm that a given seed produces.
 */
#include "sample/catalogue.h"

namespace lwsample {

// Rows are filled by position, in the field order of WorkCode. The two numbers before the closing
// flags are flatRate and then flatAmount: mileage has a rate of 0.67, travel an amount of 45 with
// rateNotUsed set. Expense codes have rate level 0 and time codes 1 to 10, except vacation, which
// has level 0 and is the one row with defaultRateIfZero set.
const std::vector<WorkCode> kWorkCodes = {
    {"CONS", "Consulting", 'T', 'C', 1, false, 0, 0, false, false},
    {"TAX", "Tax preparation", 'T', 'C', 2, false, 0, 0, false, false},
    {"BKP", "Bookkeeping", 'T', 'C', 3, false, 0, 0, false, false},
    {"PAY", "Payroll", 'T', 'C', 4, false, 0, 0, false, false},
    {"REV", "Review", 'T', 'C', 5, false, 0, 0, false, false},
    {"PLAN", "Planning", 'T', 'C', 6, false, 0, 0, false, false},
    {"AUD", "Audit fieldwork", 'T', 'C', 7, false, 0, 0, false, false},
    {"RSCH", "Research", 'T', 'C', 8, false, 0, 0, false, false},
    {"TRN", "Training", 'T', 'N', 9, false, 0, 0, false, true},
    {"PART", "Partner review", 'T', 'C', 10, false, 0, 0, false, false},
    {"FLAT", "Fixed-rate service", 'T', 'C', 1, false, 150, 0, false, false},
    {"ADM", "Administration", 'T', 'N', 1, false, 0, 0, false, false},
    {"VAC", "Vacation & holiday", 'T', 'N', 0, false, 0, 0, true, false},
    {"TRV", "Travel", 'E', 'C', 0, true, 0, 45, false, false},
    {"MIL", "Mileage", 'E', 'C', 0, false, 0.67, 0, false, false},
    {"FIL", "Filing fee", 'E', 'C', 0, true, 0, 25, false, false},
    {"MEAL", "Meals", 'E', 'N', 0, true, 0, 18.5, false, false},
    {"SUR", "Project surcharge", 'E', 'C', 0, true, 0, 0, false, false},
};

// Scans from the top and returns a pointer into kWorkCodes itself, so the caller must not delete
// it. The match is exact and case-sensitive: "TAX" finds the tax row, "tax" finds nothing. If a
// code were listed twice, the first row would win.
const WorkCode* findWorkCode(const QString& code) {
    // The loop variable has to be a reference: with a copy, the returned address would point to a
    // local that no longer exists.
    for (const WorkCode& w : kWorkCodes)
        if (code == QLatin1String(w.code))
            return &w;
    // An unknown code ends here, so callers have to check for null before reading a field.
    return nullptr;
}

// Each project's budget hours equal the sum of its tasks' hours, in hundredths: for 1040, 200 +
// 600 + 200 + 100 + 100 = 1200, or 12 hours. Change both together. A startTask names an earlier
// task of the same project, and each task's work code is one listed in kWorkCodes.
const std::vector<TemplateProject>& templates() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // In a task row, start type R comes with a startTask, S and blank with a fixed date, and T
    // with a number of days.
    static const std::vector<TemplateProject> list = {
        {"1040",
         "Individual tax return",
         "F",
         15,
         1,
         "F",
         15,
         4,
         1200,
         1800.0,
         {{"DOCS", "Gather documents", "TAX", "A", 0, "", {}, "T", 14, {}, 200},
          {"PREP", "Prepare return", "TAX", "R", 1, "DOCS", {}, "T", 21, {}, 600},
          {"REVW", "Partner review", "PART", "T", 5, "", {}, "A", 3, {}, 200},
          {"EFILE", "E-file", "TAX", "S", 0, "", QDate(2026, 4, 10), "S", 0, QDate(2026, 4, 15),
           100},
          {"EXT", "Extension check", "TAX", "", 0, "", QDate(2026, 4, 1), "", 0, QDate(2026, 4, 14),
           100}}},
        {"AUDIT",
         "Annual audit",
         "A",
         30,
         0,
         "F",
         31,
         3,
         8000,
         12000.0,
         {{"PLAN", "Audit planning", "PLAN", "A", 0, "", {}, "T", 10, {}, 1000},
          {"FIELD", "Fieldwork", "AUD", "R", 1, "PLAN", {}, "T", 30, {}, 5000},
          {"RPT", "Report", "PART", "T", 10, "", {}, "A", 0, {}, 2000}}},
        {"PAYQ",
         "Quarterly payroll filing",
         "S",
         1,
         1,
         "S",
         31,
         1,
         400,
         500.0,
         {{"CALC", "Payroll reconciliation", "PAY", "S", 0, "", QDate(2026, 1, 2), "S", 0,
           QDate(2026, 1, 20), 300},
          {"FILE", "File returns", "PAY", "R", 0, "CALC", {}, "T", 7, {}, 100}}},
        {"BOOK",
         "Monthly bookkeeping",
         "R",
         20,
         0,
         "S",
         15,
         2,
         1500,
         1200.0,
         {{"REC", "Bank reconciliation", "BKP", "S", 0, "", QDate(2026, 1, 26), "S", 0,
           QDate(2026, 2, 5), 800},
          {"CLOSE", "Month-end close", "BKP", "R", 1, "REC", {}, "T", 7, {}, 700}}},
        {"CONS",
         "Advisory engagement",
         "S",
         1,
         7,
         "A",
         60,
         0,
         2000,
         3500.0,
         {{"SCOPE", "Scoping", "CONS", "A", 0, "", {}, "T", 14, {}, 500},
          {"DELIV", "Delivery", "CONS", "R", 0, "SCOPE", {}, "A", 0, {}, 1500}}},
        {"REVIEW",
         "Financial statement review",
         "F",
         1,
         14,
         "R",
         45,
         0,
         3000,
         4200.0,
         {{"PREP", "Prepare statements", "REV", "A", 0, "", {}, "T", 20, {}, 2000},
          {"SIGN", "Sign-off", "PART", "T", 2, "", {}, "A", 0, {}, 1000}}},
    };
    return list;
}

// The extern declarations in the header give these constants external linkage; without them, a
// const at namespace scope would be private to its source file. Staff, clients and contacts all
// draw from the two name pools.
const QStringList kFirstNames = {
    QStringLiteral("Margaret"), QStringLiteral("James"),   QStringLiteral("Aisling"),
    QStringLiteral("Robert"),   QStringLiteral("Chloé"),   QStringLiteral("Daniel"),
    QStringLiteral("Priya"),    QStringLiteral("Thomas"),  QStringLiteral("Sofía"),
    QStringLiteral("William"),  QStringLiteral("Hannah"),  QStringLiteral("Jürgen"),
    QStringLiteral("Grace"),    QStringLiteral("Michael"), QStringLiteral("Olivia"),
    QStringLiteral("Kenji"),    QStringLiteral("Emma"),    QStringLiteral("Lucas")};
// Accents and apostrophes can stay, since idLetters() reduces names to plain letters for IDs,
// logins and e-mail addresses: O'Neil becomes ONEIL and Müller becomes MULLER.
const QStringList kLastNames = {
    QStringLiteral("Baxter"),   QStringLiteral("O'Neil"),    QStringLiteral("Fitzgerald"),
    QStringLiteral("Chen"),     QStringLiteral("Müller"),    QStringLiteral("Okafor"),
    QStringLiteral("Nguyen"),   QStringLiteral("Johansson"), QStringLiteral("García"),
    QStringLiteral("Patel"),    QStringLiteral("Smith"),     QStringLiteral("D'Angelo"),
    QStringLiteral("Kowalski"), QStringLiteral("Brennan"),   QStringLiteral("Larsen"),
    QStringLiteral("Moreau"),   QStringLiteral("Tanaka"),    QStringLiteral("Walsh")};
// One of these opens a business name, and the client ID takes up to six letters of that first
// word: with fewer than 1000 clients, a Riverside firm that is client 12 gets RIVERS012.
const QStringList kBusinessWords = {
    QStringLiteral("Harbor"),    QStringLiteral("Summit"),   QStringLiteral("Maple"),
    QStringLiteral("Granite"),   QStringLiteral("Bluebird"), QStringLiteral("Riverside"),
    QStringLiteral("Northgate"), QStringLiteral("Copper"),   QStringLiteral("Willow"),
    QStringLiteral("Lakeshore"), QStringLiteral("Keystone"), QStringLiteral("Evergreen")};
// Keep commas out of the business pools: writeClient() takes a comma as the sign of a person's
// name in "last, first" form and sets ClientType1 to IND.
const QStringList kBusinessKinds = {
    QStringLiteral("Bakery"),       QStringLiteral("Dental Group"),
    QStringLiteral("Construction"), QStringLiteral("Logistics"),
    QStringLiteral("Farms"),        QStringLiteral("Veterinary Clinic"),
    QStringLiteral("Software"),     QStringLiteral("Auto Repair"),
    QStringLiteral("Florist"),      QStringLiteral("Properties"),
    QStringLiteral("Brewing Co."),  QStringLiteral("Landscaping")};
const QStringList kSuffixes = {QStringLiteral("LLC"), QStringLiteral("Inc."),
                               QStringLiteral("& Co."), QStringLiteral("Ltd."),
                               QStringLiteral("Partners")};
const QStringList kCities = {QStringLiteral("Springfield"), QStringLiteral("Riverton"),
                             QStringLiteral("Fairview"),    QStringLiteral("Georgetown"),
                             QStringLiteral("Salem"),       QStringLiteral("Madison")};
// State, city and ZIP are drawn separately, so an address may pair Madison with TX.
const QStringList kStates = {QStringLiteral("IL"), QStringLiteral("OR"), QStringLiteral("WI"),
                             QStringLiteral("MA"), QStringLiteral("TX")};
const QStringList kStreets = {QStringLiteral("Main St."),  QStringLiteral("Oak Ave."),
                              QStringLiteral("Elm St."),   QStringLiteral("Market St."),
                              QStringLiteral("Cedar Rd."), QStringLiteral("Lincoln Blvd.")};

// makeGroups() writes this whole list and writeClient() draws from it, so a client's GroupID has a
// matching row. The draw ignores ClientType1, so the two need not agree.
const std::vector<GroupDef> kGroups = {{"IND", "Individuals"},
                                       {"BUS", "Businesses"},
                                       {"NFP", "Non-profit organisations"},
                                       {"TRS", "Trusts & estates"},
                                       {"GOV", "Government"}};

}  // namespace lwsample
