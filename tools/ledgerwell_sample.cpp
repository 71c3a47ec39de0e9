// ledgerwell-sample DIR [--size tiny|small|medium|large|N] [--seed N] [--admin LOGIN:PASSWORD]
//                   [--firm-id GUID] [--firm-name NAME] [--without TABLE]...
// Creates a Ledgerwell data directory filled with a made-up firm: staff, clients, contacts,
// work codes, template projects and tasks, projects made from them, and past time. The same
// seed always gives the same data, so tests and demonstrations can rely on it.

#include "datalayer/datadir.h"
#include "datalayer/schema.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using namespace orva;
using namespace orva::lw;

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

const char* const kUsageText =
    "Usage: ledgerwell-sample DIR [--size tiny|small|medium|large|N] [--seed N]\n"
    "                         [--admin LOGIN:PASSWORD] [--firm-id GUID] [--firm-name NAME]\n"
    "                         [--without TABLE]...\n"
    "Creates DIR/LEDGERWELL.add with sample data. Staff other than the administrator\n"
    "have the password \"secret\".\n";

struct Options {
    QString directory;
    int clients = 50;
    std::uint64_t seed = 1;
    QString adminLogin = QStringLiteral("admin");
    QString adminPassword = QStringLiteral("admin");
    QString firmId;  // empty: made from the seed
    QString firmName = QStringLiteral("Baxter & O'Neil CPAs");
    QSet<QString> without;  // upper-case table names
};

// Reads the command line; false with a message when it cannot be used.
bool parseArguments(QStringList args, Options* o, QString* error) {
    const QMap<QString, int> sizes = {{QStringLiteral("tiny"), 6},
                                      {QStringLiteral("small"), 50},
                                      {QStringLiteral("medium"), 5000},
                                      {QStringLiteral("large"), 200000}};
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (!a.startsWith(QStringLiteral("--"))) {
            if (!o->directory.isEmpty()) {
                *error = QStringLiteral("More than one directory given: %1").arg(a);
                return false;
            }
            o->directory = a;
            continue;
        }
        static const QStringList known = {
            QStringLiteral("--size"),      QStringLiteral("--seed"),
            QStringLiteral("--admin"),     QStringLiteral("--firm-id"),
            QStringLiteral("--firm-name"), QStringLiteral("--without")};
        if (!known.contains(a)) {
            *error = QStringLiteral("Unknown option %1").arg(a);
            return false;
        }
        if (args.isEmpty()) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString v = args.takeFirst();
        bool ok = true;
        if (a == QStringLiteral("--size")) {
            if (sizes.contains(v.toLower())) {
                o->clients = sizes.value(v.toLower());
            } else {
                o->clients = v.toInt(&ok);
                ok = ok && o->clients >= 1 && o->clients <= 10'000'000;
            }
        } else if (a == QStringLiteral("--seed")) {
            o->seed = v.toULongLong(&ok);
        } else if (a == QStringLiteral("--admin")) {
            const qsizetype colon = v.indexOf(u':');
            o->adminLogin = v.left(colon);
            o->adminPassword = colon < 0 ? QString() : v.mid(colon + 1);
            // Stored passwords are 15 single-byte characters.
            ok = colon > 0 && o->adminLogin.size() <= 20 && o->adminPassword.size() <= 15 &&
                 std::all_of(o->adminPassword.begin(), o->adminPassword.end(),
                             [](QChar ch) { return ch.unicode() > 0 && ch.unicode() < 256; });
        } else if (a == QStringLiteral("--firm-id")) {
            o->firmId = v.trimmed();
            ok = !o->firmId.isEmpty() && o->firmId.size() <= 40;
        } else if (a == QStringLiteral("--firm-name")) {
            o->firmName = v.trimmed();
            ok = !o->firmName.isEmpty();
        } else {  // --without
            const TableDef* t = findTableDef(v);
            ok = t != nullptr;
            if (t)
                o->without.insert(t->name.toUpper());
        }
        if (!ok) {
            *error = QStringLiteral("Bad value for %1: %2").arg(a, v);
            return false;
        }
    }
    if (o->directory.isEmpty()) {
        *error = QStringLiteral("No directory given");
        return false;
    }
    return true;
}

// Every random choice comes from here. Only the raw engine output is used (not the standard
// distributions, whose results differ between library implementations), so a seed gives
// the same data on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    int between(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(m_engine() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53 < p; }
    template <typename List>
    const auto& pick(const List& list) {
        return list[between(0, static_cast<int>(list.size()) - 1)];
    }
    std::uint64_t bits() { return m_engine(); }

private:
    std::mt19937_64 m_engine;
};

double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}
double round4(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

// Prepared INSERTs of one table, reused for every row. Values are set by column name and
// converted to their stored form; columns no row sets are left to the database (null). A
// statement is prepared per set of columns that rows fill, as template rows fill other
// columns than ordinary ones. An instance for a table that the database does not have
// accepts rows and drops them.
class Inserter {
public:
    Inserter(const QSqlDatabase& db, const TableDef& table, bool present)
        : m_db(db),
          m_table(table),
          m_present(present),
          m_values(table.columns.size()),
          m_touched(table.columns.size(), false) {
        for (int i = 0; i < table.columns.size(); ++i)
            m_columnIndex.emplace(table.columns[i].name.toLower().toStdString(), i);
    }

    Inserter& set(const char* column, const QVariant& value) {
        // Column names are literals, so their address finds them again quickly.
        auto known = m_byAddress.find(column);
        if (known == m_byAddress.end()) {
            std::string key(column);
            for (char& ch : key)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const auto it = m_columnIndex.find(key);
            if (it == m_columnIndex.end())
                fail(QStringLiteral("no column %1").arg(QLatin1String(column)));
            known = m_byAddress.emplace(column, it->second).first;
        }
        m_values[known->second] = value;
        m_touched[known->second] = true;
        return *this;
    }

    void insert() {
        if (m_present) {
            QSqlQuery& q = statement();
            int position = 0;
            for (int i = 0; i < m_values.size(); ++i)
                if (m_touched[i])
                    q.bindValue(position++, toStorage(m_table.columns[i], m_values[i]));
            if (!q.exec())
                fail(q.lastError().text());
            ++m_count;
        }
        for (int i = 0; i < m_values.size(); ++i) {
            m_values[i] = QVariant();
            m_touched[i] = false;
        }
    }

    qint64 count() const { return m_count; }
    bool present() const { return m_present; }

private:
    QSqlQuery& statement() {
        auto& q = m_statements[m_touched];
        if (q)
            return *q;
        QStringList names, marks;
        for (int i = 0; i < m_table.columns.size(); ++i) {
            if (m_touched[i]) {
                names << quoteIdentifier(m_table.columns[i].name);
                marks << QStringLiteral("?");
            }
        }
        q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(quoteIdentifier(m_table.name), names.join(u','), marks.join(u','))))
            fail(q->lastError().text());
        return *q;
    }

    [[noreturn]] void fail(const QString& why) const {
        throw std::runtime_error(
            QStringLiteral("Table %1: %2").arg(m_table.name, why).toStdString());
    }

    QSqlDatabase m_db;
    const TableDef& m_table;
    bool m_present;
    QList<QVariant> m_values;
    std::vector<bool> m_touched;
    std::map<std::vector<bool>, std::unique_ptr<QSqlQuery>> m_statements;
    std::map<std::string, int> m_columnIndex;
    std::unordered_map<const char*, int> m_byAddress;
    qint64 m_count = 0;
};

// A wall-clock time as stored. Kept free of any time zone: the stored text is the same,
// and local-time conversions would slow the large sizes down noticeably.
QDateTime at(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

// ---- The firm's calendar: 24 monthly periods, January 2025 to December 2026. ----

constexpr int kPeriods = 24;
constexpr int kCurrentPeriod = 18;  // June 2026
constexpr int kPriorYearEndPeriod = 12;
constexpr int kCurrentYearEndPeriod = 24;

QDate periodEnd(int periodNum) {
    const QDate first = QDate(2025, 1, 1).addMonths(periodNum - 1);
    return QDate(first.year(), first.month(), first.daysInMonth());
}

// Time covers the current year's periods up to the current one.
const QDate kFirstTimeDate(2026, 1, 2);
const QDate kLastTimeDate = periodEnd(kCurrentPeriod);

// ---- Firm options ----

// The option record a new Ledgerwell firm starts with.
QByteArray baseFirmOptions() {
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
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

constexpr int kProjectsInUse = 1;
constexpr int kTasksInUse = 2;
constexpr int kDefaultReviewer = 38;  // length byte, then up to 5 characters
constexpr int kAdministratorByte = 151;

// ---- Staff ----

struct Staff {
    QString empId, first, last, login;
    bool active = true;
    QString reviewer;
    double rates[10] = {};
    double costRate = 0;
};

QByteArray scrambledPassword(const QString& password, int mask) {
    QByteArray b = password.toLatin1().left(15);
    b.append(QByteArray(15 - b.size(), ' '));
    for (char& c : b) c = static_cast<char>(static_cast<unsigned char>(c) ^ (mask & 0xFF));
    return b;
}

QByteArray staffOptions(const QList<int>& denied, bool administrator) {
    QByteArray options(256, '\0');
    for (int n = 0; n < 32; ++n)
        if (!denied.contains(n))
            options[1 + n / 8] = static_cast<char>(options[1 + n / 8] | (1 << (n % 8)));
    if (administrator)
        options[kAdministratorByte] = 1;
    return options;
}

// ---- Clients ----

struct Client {
    QString id, engagement, name;
    bool nonCharge = false, prospect = false;
    QDate dropped;
    double discount = 1, flatRate = 0;
};

// Only A-Z survive in an ID; accented letters lose their accent.
QString idLetters(const QString& text, int count) {
    QString out;
    for (QChar ch : text.normalized(QString::NormalizationForm_D).toUpper()) {
        if (ch >= u'A' && ch <= u'Z')
            out += ch;
        if (out.size() == count)
            break;
    }
    return out.isEmpty() ? QStringLiteral("C") : out;
}

// ---- Work codes ----

struct WorkCode {
    const char* code;
    const char* description;
    char tranType;    // 'T' or 'E'
    char chargeable;  // 'C' or 'N'
    int rateLevel;
    bool rateNotUsed;
    double flatRate, flatAmount;
    bool defaultRateIfZero, cpe;
};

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

const WorkCode* findWorkCode(const QString& code) {
    for (const WorkCode& w : kWorkCodes)
        if (code == QLatin1String(w.code))
            return &w;
    return nullptr;
}

// ---- Templates ----

struct TemplateTask {
    const char* id;
    const char* name;
    const char* workCode;
    const char* startType;  // "" counts as "S"
    int startDay;
    const char* startTask;
    QDate startDate;
    const char* finishType;
    int finishDay;
    QDate finishDate;
    int budgetHours;  // hundredths
};

struct TemplateProject {
    const char* code;
    const char* name;
    const char* startType;
    int startDay, startMonth;
    const char* finishType;
    int finishDay, finishMonth;
    int budgetHours;
    double budgetAmount;
    std::vector<TemplateTask> tasks;
};

// Together these use every planned-date type: project start A, F, S, R and finish A, F, S, R
// (with a month above 12 once); task start A, S, R, T and blank, task finish A, S, T.
const std::vector<TemplateProject>& templates() {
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

// ---- Projects and tasks of clients (kept until time has added up their totals) ----

struct TaskRow {
    const TemplateTask* tmpl;
    QString empId;
    QDate start, finish, actualStart;
    bool completed = false;
    int actualHours = 0;
    double actualAmount = 0;
};

struct ProjectRow {
    int client;  // index into the client list
    const TemplateProject* tmpl;
    QString code;
    QDate start, finish, actualStart, actualFinish, lastTime;
    bool completed = false;
    QString inCharge, teamLeader;
    double flatRate = 0;
    bool surcharge = false, surchargeAtEnd = false;
    QString surchargeType, surchargeEmployee;
    int actualHours = 0;
    double actualAmount = 0;
    std::vector<TaskRow> tasks;
};

// ---- Name pools ----

const QStringList kFirstNames = {
    QStringLiteral("Margaret"), QStringLiteral("James"),   QStringLiteral("Aisling"),
    QStringLiteral("Robert"),   QStringLiteral("Chloé"),   QStringLiteral("Daniel"),
    QStringLiteral("Priya"),    QStringLiteral("Thomas"),  QStringLiteral("Sofía"),
    QStringLiteral("William"),  QStringLiteral("Hannah"),  QStringLiteral("Jürgen"),
    QStringLiteral("Grace"),    QStringLiteral("Michael"), QStringLiteral("Olivia"),
    QStringLiteral("Kenji"),    QStringLiteral("Emma"),    QStringLiteral("Lucas")};
const QStringList kLastNames = {
    QStringLiteral("Baxter"),   QStringLiteral("O'Neil"),    QStringLiteral("Fitzgerald"),
    QStringLiteral("Chen"),     QStringLiteral("Müller"),    QStringLiteral("Okafor"),
    QStringLiteral("Nguyen"),   QStringLiteral("Johansson"), QStringLiteral("García"),
    QStringLiteral("Patel"),    QStringLiteral("Smith"),     QStringLiteral("D'Angelo"),
    QStringLiteral("Kowalski"), QStringLiteral("Brennan"),   QStringLiteral("Larsen"),
    QStringLiteral("Moreau"),   QStringLiteral("Tanaka"),    QStringLiteral("Walsh")};
const QStringList kBusinessWords = {
    QStringLiteral("Harbor"),    QStringLiteral("Summit"),   QStringLiteral("Maple"),
    QStringLiteral("Granite"),   QStringLiteral("Bluebird"), QStringLiteral("Riverside"),
    QStringLiteral("Northgate"), QStringLiteral("Copper"),   QStringLiteral("Willow"),
    QStringLiteral("Lakeshore"), QStringLiteral("Keystone"), QStringLiteral("Evergreen")};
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
const QStringList kStates = {QStringLiteral("IL"), QStringLiteral("OR"), QStringLiteral("WI"),
                             QStringLiteral("MA"), QStringLiteral("TX")};
const QStringList kStreets = {QStringLiteral("Main St."),  QStringLiteral("Oak Ave."),
                              QStringLiteral("Elm St."),   QStringLiteral("Market St."),
                              QStringLiteral("Cedar Rd."), QStringLiteral("Lincoln Blvd.")};

struct GroupDef {
    const char* id;
    const char* description;
};
const std::vector<GroupDef> kGroups = {{"IND", "Individuals"},
                                       {"BUS", "Businesses"},
                                       {"NFP", "Non-profit organisations"},
                                       {"TRS", "Trusts & estates"},
                                       {"GOV", "Government"}};

// ---- The generator ----

class Generator {
public:
    Generator(const Options& o, const ProgramConfig& config, const QSqlDatabase& db,
              const QSet<QString>& present)
        : m_o(o), m_config(config), m_rng(o.seed) {
        for (const TableDef& t : ledgerwellTables())
            m_inserters.emplace(
                t.name.toUpper().toStdString(),
                std::make_unique<Inserter>(db, t, present.contains(t.name.toUpper())));
    }

    void run() {
        // Drawn even when a firm ID is given, so the rest of the data stays the same.
        const QString guid = makeGuid();
        const QString firmId = m_o.firmId.isEmpty() ? guid : m_o.firmId;
        makeStaff();
        makePeriods();
        makeFirm(firmId);
        makeGroups();
        makeWorkCodes();
        makeClients();
        makeTemplates();
        makeProjects();
        makeTime();
        writeProjects();
        writeRefNum();
    }

    QString summary() const {
        QStringList parts;
        for (const TableDef& t : ledgerwellTables()) {
            const Inserter& ins = *m_inserters.at(t.name.toUpper().toStdString());
            if (ins.present())
                parts << QStringLiteral("%1 %2").arg(t.name).arg(ins.count());
        }
        return parts.join(QStringLiteral(", "));
    }

private:
    Inserter& table(const char* name) {
        return *m_inserters.at(QByteArray(name).toUpper().toStdString());
    }
    int staffCount() const { return static_cast<int>(m_staff.size()); }

    QString makeGuid() {
        const std::uint64_t a = m_rng.bits(), b = m_rng.bits();
        QString hex = QStringLiteral("%1%2")
                          .arg(a, 16, 16, QLatin1Char('0'))
                          .arg(b, 16, 16, QLatin1Char('0'))
                          .toUpper();
        hex[12] = u'4';  // a version-4 (random) GUID
        hex[16] = QLatin1Char("89AB"[b >> 62]);
        return QStringLiteral("{%1-%2-%3-%4-%5}")
            .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
    }

    QDate randomDate(const QDate& from, const QDate& to) {
        return from.addDays(m_rng.between(0, static_cast<int>(from.daysTo(to))));
    }

    QString phone() {
        return QStringLiteral("(555) %1-%2")
            .arg(m_rng.between(200, 999))
            .arg(m_rng.between(0, 9999), 4, 10, QLatin1Char('0'));
    }

    Inserter& address(Inserter& ins) {
        return ins
            .set("Address1",
                 QStringLiteral("%1 %2").arg(m_rng.between(1, 9999)).arg(m_rng.pick(kStreets)))
            .set("City", m_rng.pick(kCities))
            .set("State", m_rng.pick(kStates))
            .set("ZIP", QStringLiteral("%1").arg(m_rng.between(10000, 99999)))
            .set("Country", QStringLiteral("USA"));
    }

    void makeStaff() {
        const int count = std::clamp(m_o.clients / 25, 8, 400);
        QSet<QString> logins{m_o.adminLogin.toLower()};
        for (int i = 0; i < count; ++i) {
            Staff s;
            s.first = i == 0 ? QStringLiteral("Margaret") : m_rng.pick(kFirstNames);
            s.last = i == 0 ? QStringLiteral("Baxter") : m_rng.pick(kLastNames);
            s.empId = idLetters(s.first, 1) + idLetters(s.last, 1) +
                      QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            if (i == 0) {
                s.login = m_o.adminLogin;
            } else {
                QString login = (idLetters(s.first, 1) + idLetters(s.last, 12)).toLower();
                if (logins.contains(login))
                    login += QString::number(i + 1);
                logins.insert(login);
                s.login = login;
            }
            s.active = i != count - 1;
            const double base = 80 + 10 * m_rng.between(0, 17);
            for (int level = 0; level < 10; ++level) s.rates[level] = base * (1.3 - 0.06 * level);
            s.costRate = round2(base * 0.42);
            m_staff.push_back(s);
        }
        // The second member, a partner, reviews by default; some staff have own reviewers.
        for (int i = 2; i < count; ++i)
            if (i % 3 == 0)
                m_staff[i].reviewer = m_staff[0].empId;

        Inserter& ins = table("STAFF");
        for (int i = 0; i < count; ++i) {
            const Staff& s = m_staff[i];
            QList<int> denied;
            if (i % 7 == 3)
                denied << 6;  // may not enter time for others
            if (i % 5 == 4)
                denied << 11;  // may not enter expenses
            QByteArray active(4, '\0');
            active[0] = s.active ? 1 : 0;
            ins.set("Inactive", s.active ? QStringLiteral("F") : QStringLiteral("T"))
                .set("EmpID", s.empId)
                .set("LoginName", s.login)
                .set("Password",
                     scrambledPassword(i == 0 ? m_o.adminPassword : QStringLiteral("secret"),
                                       m_config.staffPasswordMask))
                .set("PersonalTitle",
                     m_rng.chance(0.5) ? QStringLiteral("Ms.") : QStringLiteral("Mr."))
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
            static const char* const rateColumns[10] = {"Rate1", "Rate2", "Rate3", "Rate4",
                                                        "Rate5", "Rate6", "Rate7", "Rate8",
                                                        "Rate9", "Rate10"};
            for (int level = 0; level < 10; ++level) ins.set(rateColumns[level], s.rates[level]);
            address(ins).insert();
        }
    }

    void makePeriods() {
        Inserter& ins = table("PERIODS");
        for (int p = 1; p <= kPeriods; ++p)
            ins.set("PeriodNum", p).set("PeriodDate", periodEnd(p)).insert();
    }

    void makeFirm(const QString& firmId) {
        QByteArray options = baseFirmOptions();
        options[kProjectsInUse] = 1;
        options[kTasksInUse] = 1;
        const QByteArray reviewer = m_staff[1].empId.toLatin1().left(5);
        options[kDefaultReviewer] = static_cast<char>(reviewer.size());
        options.replace(kDefaultReviewer + 1, reviewer.size(), reviewer);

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
            .set("LastAutoBillMonth", periodEnd(kCurrentPeriod - 1))
            .set("LastAutoBillQuarter", periodEnd(15))
            .set("LastAutoBillYear", periodEnd(kPriorYearEndPeriod))
            .set("FinanceChargeRate", 1.5)
            .set("FinChgThresholdBal", 50.0)
            .set("FinChgMinCharge", 2.0)
            .set("FinChgUseCompounding", false)
            .set("FinChgIncludeTax", false)
            .set("FinChgWarnIfExists", true)
            .set("FinChgLastPosted", periodEnd(kCurrentPeriod - 1))
            .set("LastPeriodClose", periodEnd(kCurrentPeriod - 1))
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

    void makeGroups() {
        Inserter& ins = table("GROUP");
        for (const GroupDef& g : kGroups)
            ins.set("GroupID", QLatin1String(g.id))
                .set("Description", QLatin1String(g.description))
                .insert();
    }

    void makeWorkCodes() {
        Inserter& ins = table("WORKCODE");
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

    QString clientName(int i) {
        // The first clients carry the names that trip up quoting and encoding.
        static const QStringList special = {
            QStringLiteral("O'Neil & Sons Plumbing"), QStringLiteral("Müller & Söhne GmbH"),
            QStringLiteral("A<B Analytics"),          QStringLiteral("Peña Hermanos"),
            QStringLiteral("Café Ångström"),          QStringLiteral("D'Angelo Family Trust")};
        if (i < special.size())
            return special[i];
        if (m_rng.chance(0.35))
            return m_rng.pick(kLastNames) + QStringLiteral(", ") + m_rng.pick(kFirstNames);
        return QStringLiteral("%1 %2 %3")
            .arg(m_rng.pick(kBusinessWords), m_rng.pick(kBusinessKinds), m_rng.pick(kSuffixes));
    }

    double balance(double limit, bool over, int noLimitMax) {
        if (limit <= 0)
            return round2(m_rng.between(0, noLimitMax * 100) / 100.0);
        if (over || m_rng.chance(0.03))
            return round2(limit * (1.0 + m_rng.between(1, 50) / 100.0));
        return round2(limit * m_rng.between(0, 9500) / 10000.0);
    }

    void makeClients() {
        Inserter& clients = table("CLIENT");
        Inserter& contacts = table("CONTACT");
        const int width = std::max(3, static_cast<int>(QString::number(m_o.clients).size()));
        for (int i = 0; i < m_o.clients; ++i) {
            const QString name = clientName(i);
            const QString id = idLetters(name.section(u' ', 0, 0), std::min(6, 10 - width)) +
                               QStringLiteral("%1").arg(i + 1, width, 10, QLatin1Char('0'));
            const int engagements = i % 10 == 5 ? 2 : 1;
            for (int e = 0; e < engagements; ++e) {
                Client c;
                c.id = id;
                c.engagement = e == 0 ? QStringLiteral("00") : QStringLiteral("TAX");
                c.name = name;
                // Every case of interest appears among the first six clients.
                c.discount = i == 0 || (i >= 6 && m_rng.chance(0.1)) ? 0.9 : 1.0;
                c.flatRate = i == 1 || (i >= 6 && m_rng.chance(0.05)) ? 120.0 : 0.0;
                c.nonCharge = i == 2 || (i >= 6 && m_rng.chance(0.03));
                if (i == 3 || (i >= 6 && m_rng.chance(0.04)))
                    c.dropped = randomDate(QDate(2025, 6, 1), QDate(2026, 3, 31));
                c.prospect = i == 5 || (i >= 6 && m_rng.chance(0.03));
                const bool delinquent = i == 4 || (i >= 6 && m_rng.chance(0.02));
                const double arLimit =
                    i == 0 || m_rng.chance(0.5) ? 1000.0 * m_rng.between(5, 50) : 0.0;
                const double wipLimit =
                    i == 1 || m_rng.chance(0.5) ? 1000.0 * m_rng.between(5, 50) : 0.0;
                // The first client is over its A/R limit, the second over its WIP limit, and
                // a few others over one of them; the rest stay below.
                const double arBalance = balance(arLimit, i == 0, 60000);
                const double wipBalance = balance(wipLimit, i == 1, 40000);
                const Staff& partner = m_staff[m_rng.between(0, 1)];
                const Staff& manager = m_staff[m_rng.between(0, staffCount() - 2)];
                const QDate yearEnd = m_rng.chance(0.8)   ? QDate(2025, 12, 31)
                                      : m_rng.chance(0.5) ? QDate(2025, 6, 30)
                                                          : QDate(2025, 3, 31);
                clients.set("ClientID", c.id)
                    .set("Engagement", c.engagement)
                    .set("BillingEngagement", c.engagement)
                    .set("NameSort", name.toUpper())
                    .set("Name1", name)
                    .set("Name2", e == 1 ? QStringLiteral("Tax engagement") : QString())
                    .set("Phone", phone())
                    .set("Fax", m_rng.chance(0.3) ? phone() : QString())
                    .set("BillToAddress", 1)
                    .set("NonChargeAccount", c.nonCharge)
                    .set("IsProspect", c.prospect)
                    .set("Email", QStringLiteral("info@%1.example").arg(id.toLower()))
                    .set("Partner", partner.empId)
                    .set("Manager", manager.empId)
                    .set("Accountant", manager.empId)
                    .set("Biller", m_staff[0].empId)
                    .set("OfficeID", QStringLiteral("MAIN"))
                    .set("GroupID", QLatin1String(m_rng.pick(kGroups).id))
                    .set("ClientType1",
                         name.contains(u',') ? QStringLiteral("IND") : QStringLiteral("BUS"))
                    .set("FederalTaxID", QStringLiteral("%1-%2")
                                             .arg(m_rng.between(10, 99))
                                             .arg(m_rng.between(1000000, 9999999)))
                    .set("Language", QStringLiteral("English"))
                    .set("HistoryRetention", 36)
                    .set("ProjectRetention", 24)
                    .set("SendStatement", true)
                    .set("FinanceChargeAfter", 30)
                    .set("YearEnd", yearEnd)
                    .set("LastBillDate", periodEnd(kCurrentPeriod - 1))
                    .set("LastBillAmount", round2(m_rng.between(10000, 500000) / 100.0))
                    .set("LastCashDate",
                         periodEnd(kCurrentPeriod - 1).addDays(-m_rng.between(0, 20)))
                    .set("LastCashAmount", round2(m_rng.between(10000, 300000) / 100.0))
                    .set("WIPBalance", wipBalance)
                    .set("ARBalance", arBalance)
                    .set("WIPLimit", wipLimit)
                    .set("ARLimit", arLimit)
                    .set("Delinquent", delinquent)
                    .set("AcquiredDate", randomDate(QDate(2008, 1, 1), QDate(2025, 6, 30)))
                    .set("DroppedDate", c.dropped)
                    .set("BillingNotes", m_rng.chance(0.2)
                                             ? QStringLiteral("Send invoices by e-mail only.")
                                             : QString())
                    .set("DiscountRate", c.discount)
                    .set("FlatRate", c.flatRate)
                    .set("FlatAmount", 0.0)
                    .set("AutoBill", false)
                    .set("Frequency", QStringLiteral("M"))
                    .set("TaxRate1", 0.0)
                    .set("BillingInProgress", false)
                    .set("LastUpdate", at(randomDate(QDate(2025, 1, 2), kLastTimeDate),
                                          QTime(m_rng.between(7, 18), m_rng.between(0, 59),
                                                m_rng.between(0, 59))));
                address(clients).insert();
                m_clients.push_back(c);

                const int people = m_rng.chance(0.3) ? 2 : 1;
                for (int p = 0; p < people; ++p) {
                    const QString first = m_rng.pick(kFirstNames);
                    const QString last = m_rng.pick(kLastNames);
                    contacts.set("ClientID", c.id)
                        .set("Engagement", c.engagement)
                        .set("PrimaryContact", p == 0)
                        .set("ReferenceNumber", ++m_contactNumber)
                        .set("PersonalTitle",
                             m_rng.chance(0.5) ? QStringLiteral("Ms.") : QStringLiteral("Mr."))
                        .set("FirstName", first)
                        .set("LastName", last)
                        .set("JobTitle",
                             p == 0 ? QStringLiteral("Owner") : QStringLiteral("Office manager"))
                        .set("Email", QStringLiteral("%1.%2@%3.example")
                                          .arg(idLetters(first, 20).toLower(),
                                               idLetters(last, 20).toLower(), id.toLower()))
                        .set("Phone", phone())
                        .set("Memo", p == 0 && m_rng.chance(0.2)
                                         ? QStringLiteral("Prefers calls before noon.")
                                         : QString());
                    address(contacts).insert();
                }
            }
        }
    }

    void makeTemplates() {
        Inserter& projects = table("PROJECT");
        Inserter& tasks = table("TASK");
        const QString client = QStringLiteral("TEMPLATE"), engagement = QStringLiteral("TEMPL");
        for (const TemplateProject& t : templates()) {
            projects.set("ClientID", client)
                .set("Engagement", engagement)
                .set("Project", QLatin1String(t.code))
                .set("Name", QLatin1String(t.name))
                .set("TemplateID", QLatin1String(t.code))
                .set("Completed", QStringLiteral("F"))
                .set("BudgetHours", t.budgetHours)
                .set("BudgetAmount", t.budgetAmount)
                .set("ActualHours", 0)
                .set("ActualAmount", 0.0)
                .set("PlannedStartDateType", QLatin1String(t.startType))
                .set("PlannedStartDateDay", t.startDay)
                .set("PlannedStartDateMonth", t.startMonth)
                .set("PlannedFinishDateType", QLatin1String(t.finishType))
                .set("PlannedFinishDateDay", t.finishDay)
                .set("PlannedFinishDateMonth", t.finishMonth)
                .insert();
            int order = 0;
            for (const TemplateTask& k : t.tasks) {
                tasks.set("ClientID", client)
                    .set("Engagement", engagement)
                    .set("Project", QLatin1String(t.code))
                    .set("TaskID", QLatin1String(k.id))
                    .set("TaskOrder", ++order)
                    .set("Name", QLatin1String(k.name))
                    .set("WorkCode", QLatin1String(k.workCode))
                    .set("BudgetHours", k.budgetHours)
                    .set("ActualHours", 0)
                    .set("ActualAmount", 0.0)
                    .set("Completed", false)
                    .set("StartDate", k.startDate)
                    .set("FinishDate", k.finishDate)
                    .set("PlannedStartDateType", QLatin1String(k.startType))
                    .set("PlannedStartDateDay", k.startDay)
                    .set("PlannedStartDateTask", QLatin1String(k.startTask))
                    .set("PlannedFinishDateType", QLatin1String(k.finishType))
                    .set("PlannedFinishDateDay", k.finishDay)
                    .insert();
            }
        }
    }

    void makeProjects() {
        for (int c = 0; c < static_cast<int>(m_clients.size()); ++c) {
            const Client& client = m_clients[c];
            if (client.prospect || !client.dropped.isNull() || !m_rng.chance(0.6))
                continue;
            const int count = m_rng.chance(0.5) ? 2 : 1;
            const int first = m_rng.between(0, static_cast<int>(templates().size()) - 1);
            for (int k = 0; k < count; ++k) {
                const TemplateProject& t = templates()[(first + k) % templates().size()];
                ProjectRow p;
                p.client = c;
                p.tmpl = &t;
                p.code = QStringLiteral("%1-26").arg(QLatin1String(t.code));
                p.start = randomDate(QDate(2026, 1, 2), QDate(2026, 3, 31));
                p.finish = p.start.addDays(m_rng.between(30, 150));
                // Every fifth project is completed and every tenth has a surcharge, the
                // first of each early enough to appear in the smallest sample.
                const int n = static_cast<int>(m_projects.size());
                p.completed = n % 5 == 1;
                p.inCharge = m_staff[m_rng.between(0, 1)].empId;
                p.teamLeader = m_staff[m_rng.between(0, staffCount() - 2)].empId;
                p.flatRate = m_rng.chance(0.05) ? 95.0 : 0.0;
                if (n % 10 == 3) {
                    p.surcharge = true;
                    p.surchargeAtEnd = n % 20 == 13;
                    static const QStringList types = {QStringLiteral("I"), QStringLiteral("T"),
                                                      QStringLiteral("O")};
                    p.surchargeType = types[(n / 10) % 3];
                    if (p.surchargeType == QStringLiteral("O"))
                        p.surchargeEmployee = m_staff[m_rng.between(0, staffCount() - 2)].empId;
                }
                for (const TemplateTask& tt : t.tasks) {
                    TaskRow task;
                    task.tmpl = &tt;
                    task.empId = m_staff[m_rng.between(0, staffCount() - 2)].empId;
                    task.start = p.start;
                    task.finish = p.finish;
                    task.completed = p.completed;
                    p.tasks.push_back(task);
                }
                m_projects.push_back(std::move(p));
            }
        }
    }

    // Past time, priced from the work code and rates the way the program prices time.
    void makeTime() {
        const int rows = m_o.clients <= 100 ? 200 + 2 * m_o.clients : 2 * m_o.clients;
        std::vector<int> billable;  // clients that may get time
        for (int c = 0; c < static_cast<int>(m_clients.size()); ++c)
            if (!m_clients[c].prospect && m_clients[c].dropped.isNull())
                billable.push_back(c);
        std::vector<const WorkCode*> timeCodes, expenseCodes;
        for (const WorkCode& w : kWorkCodes)
            if (QLatin1String(w.code) != QLatin1String("SUR"))
                (w.tranType == 'T' ? timeCodes : expenseCodes).push_back(&w);
        std::vector<int> activeStaff;
        for (int s = 0; s < static_cast<int>(m_staff.size()); ++s)
            if (m_staff[s].active)
                activeStaff.push_back(s);

        Inserter& ins = table("TIME");
        for (int r = 0; r < rows && !billable.empty(); ++r) {
            ProjectRow* project = nullptr;
            TaskRow* task = nullptr;
            int clientIndex;
            if (!m_projects.empty() && m_rng.chance(0.7)) {
                project = &m_projects[m_rng.between(0, static_cast<int>(m_projects.size()) - 1)];
                clientIndex = project->client;
                if (!project->tasks.empty())
                    task =
                        &project
                             ->tasks[m_rng.between(0, static_cast<int>(project->tasks.size()) - 1)];
            } else {
                clientIndex = m_rng.pick(billable);
            }
            const Client& client = m_clients[clientIndex];
            const Staff& staff = m_staff[m_rng.pick(activeStaff)];

            const WorkCode* w = nullptr;
            if (task && m_rng.chance(0.6))
                w = findWorkCode(QLatin1String(task->tmpl->workCode));
            else
                w = m_rng.chance(0.15) ? m_rng.pick(expenseCodes) : m_rng.pick(timeCodes);
            // Non-chargeable clients only get non-chargeable time.
            if (client.nonCharge && w->chargeable == 'C')
                w = findWorkCode(QStringLiteral("ADM"));
            const bool expense = w->tranType == 'E';

            int hours;  // hundredths
            if (!expense)
                hours = 25 * m_rng.between(1, 32);
            else if (w->rateNotUsed)
                hours = 100;
            else
                hours = 100 * m_rng.between(5, 120);  // miles
            const double h = hours / 100.0;

            double rate = 0, amount = 0;
            if (w->rateNotUsed) {
                amount = w->flatAmount;
            } else if (project && !expense && project->flatRate != 0) {
                rate = project->flatRate;
            } else if (!expense && client.flatRate != 0) {
                rate = client.flatRate;
            } else if (w->flatRate != 0) {
                rate = w->flatRate;
            } else if (w->rateLevel >= 1 && w->rateLevel <= 10) {
                rate = staff.rates[w->rateLevel - 1];
            }
            if (w->defaultRateIfZero && rate == 0)
                rate = staff.rates[0];
            if (w->rateNotUsed)
                rate = hours == 0 ? 0 : round4(amount / h);
            else
                amount = round2(h * rate);
            double adjRate = rate, adjAmount = amount;
            const bool discount = client.discount != 1 && !expense && (rate != 0 || amount != 0);
            if (discount) {
                adjRate = round4(client.discount * rate);
                adjAmount = round2(h * adjRate);
            }
            const double cost = expense ? adjAmount : round2(staff.costRate * h);

            QDate date = randomDate(
                project ? std::max(project->start, kFirstTimeDate) : kFirstTimeDate, kLastTimeDate);
            if (date.dayOfWeek() > 5)  // on to Monday, which is never past the last date
                date = date.addDays(8 - date.dayOfWeek());
            const int ref = r + 1;
            m_lastReference = ref;
            static const QStringList descriptions = {QStringLiteral("Client meeting"),
                                                     QStringLiteral("Prepared workpapers"),
                                                     QStringLiteral("Phone call re: estimates"),
                                                     QStringLiteral("Reviewed ledger & notes"),
                                                     QStringLiteral("Research <state rules>"),
                                                     QStringLiteral("Filed documents")};
            ins.set("ReferenceNumber", ref)
                .set("EmpID", staff.empId)
                .set("Status", date > periodEnd(kCurrentPeriod - 1) ? QStringLiteral("U")
                                                                    : QStringLiteral("P"))
                .set("Reviewer", staff.reviewer.isEmpty() ? m_staff[1].empId : staff.reviewer)
                .set("ClientID", client.id)
                .set("Engagement", client.engagement)
                .set("Project", project ? project->code : QString())
                .set("TaskID", task ? QString::fromLatin1(task->tmpl->id) : QString())
                .set("WorkCode", QLatin1String(w->code))
                .set("TranDate", date)
                .set("TranType", QString(QLatin1Char(w->tranType)))
                .set("Chargeable", QString(QLatin1Char(w->chargeable)))
                .set("Hours", hours)
                .set("StdRate", rate)
                .set("StdAmount", amount)
                .set("AdjRate", adjRate)
                .set("AdjAmount", adjAmount)
                .set("DiscountApplied", discount)
                .set("UserOverride", false)
                .set("UseFlatAmount", w->rateNotUsed)
                .set("Cost", cost)
                .set("WhoEntered", staff.empId)
                .set("WhoEdited", staff.empId)
                .set("Description", m_rng.pick(descriptions))
                .set("StartTime", at(date, QTime(9, 0)))
                .set("StopTime", at(date, QTime(9, 0)).addSecs(expense ? 0 : hours * 36))
                .insert();

            auto addTo = [&](auto& row) {
                if (!expense)
                    row.actualHours += hours;
                row.actualAmount = round2(row.actualAmount + adjAmount);
                if (row.actualStart.isNull() || date < row.actualStart)
                    row.actualStart = date;
            };
            if (project) {
                addTo(*project);
                project->lastTime = std::max(project->lastTime, date);
            }
            if (task)
                addTo(*task);
        }
    }

    void writeProjects() {
        Inserter& projects = table("PROJECT");
        Inserter& tasks = table("TASK");
        for (ProjectRow& p : m_projects) {
            const Client& client = m_clients[p.client];
            if (p.completed)
                p.actualFinish = p.lastTime.isNull() ? p.finish : p.lastTime;
            projects.set("ClientID", client.id)
                .set("Engagement", client.engagement)
                .set("Project", p.code)
                .set("Name", QStringLiteral("%1 2026").arg(QLatin1String(p.tmpl->name)))
                .set("TemplateID", QLatin1String(p.tmpl->code))
                .set("StartDate", p.start)
                .set("FinishDate", p.finish)
                .set("ActualStartDate", p.actualStart)
                .set("ActualFinishDate", p.actualFinish)
                .set("Completed", p.completed ? QStringLiteral("T") : QStringLiteral("F"))
                .set("CompletedPeriod", p.completed ? QVariant(kCurrentPeriod) : QVariant())
                .set("BudgetHours", p.tmpl->budgetHours)
                .set("BudgetAmount", p.tmpl->budgetAmount)
                .set("ActualHours", p.actualHours)
                .set("ActualAmount", p.actualAmount)
                .set("InCharge", p.inCharge)
                .set("TeamLeader", p.teamLeader)
                .set("FlatRate", p.flatRate)
                .set("ReOpened", false)
                .set("TicklerDays", 7)
                .set("TicklerSent", false)
                .set("AlarmLevel", 0)
                .set("TaskReqOverride", false)
                .set("SurchargeWorkCode", p.surcharge ? QStringLiteral("SUR") : QString())
                .set("SurchargeAmount", p.surcharge ? 75.0 : 0.0)
                .set("SurchargeApplied", false)
                .set("SurchargeApplyEnd", p.surchargeAtEnd)
                .set("SurchargeType", p.surchargeType)
                .set("SurchargeEmployee", p.surchargeEmployee)
                .insert();
            int order = 0;
            for (const TaskRow& t : p.tasks) {
                tasks.set("ClientID", client.id)
                    .set("Engagement", client.engagement)
                    .set("Project", p.code)
                    .set("TaskID", QLatin1String(t.tmpl->id))
                    .set("TaskOrder", ++order)
                    .set("Name", QLatin1String(t.tmpl->name))
                    .set("EmpID", t.empId)
                    .set("WorkCode", QLatin1String(t.tmpl->workCode))
                    .set("StartDate", t.start)
                    .set("FinishDate", t.finish)
                    .set("ActualStartDate", t.actualStart)
                    .set("ActualFinishDate", t.completed ? QVariant(p.actualFinish) : QVariant())
                    .set("BudgetHours", t.tmpl->budgetHours)
                    .set("ActualHours", t.actualHours)
                    .set("ActualAmount", t.actualAmount)
                    .set("Completed", t.completed)
                    .set("Reopened", false)
                    .insert();
            }
        }
    }

    void writeRefNum() {
        table("RefNum")
            .set("TIME_ReferenceNumber", m_lastReference + 1)
            .set("CONTACT_ReferenceNumber", m_contactNumber + 1)
            .insert();
    }

    const Options& m_o;
    const ProgramConfig& m_config;
    Rng m_rng;
    std::map<std::string, std::unique_ptr<Inserter>> m_inserters;
    std::vector<Staff> m_staff;
    std::vector<Client> m_clients;
    std::vector<ProjectRow> m_projects;
    int m_contactNumber = 0;
    int m_lastReference = 0;
};

ProgramConfig loadConfig(QTextStream& err) {
    const QString dir = settingsDirectory();
    if (dir.isEmpty())
        return ProgramConfig();
    QString error;
    ProgramConfig config = ProgramConfig::load(ProgramConfig::defaultPath(dir), &error);
    if (!error.isEmpty())
        err << "Warning: " << error << "\n";
    return config;
}

void removeDictionary(const QString& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QLatin1String(suffix));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    Options o;
    QString error;
    if (!parseArguments(QCoreApplication::arguments().mid(1), &o, &error)) {
        err << error << "\n" << kUsageText;
        return kUsage;
    }
    QElapsedTimer timer;
    timer.start();

    if (!QDir().mkpath(o.directory)) {
        err << "Cannot create the directory " << o.directory << "\n";
        return kFailure;
    }
    const QString file = QDir(o.directory).filePath(dictionaryFileName());
    if (QFileInfo::exists(file)) {
        err << file << " already exists; choose an empty directory.\n";
        return kFailure;
    }

    const ProgramConfig config = loadConfig(err);
    QList<TableDef> tables;
    QSet<QString> present;
    for (const TableDef& t : ledgerwellTables()) {
        if (o.without.contains(t.name.toUpper()))
            continue;
        tables << t;
        present.insert(t.name.toUpper());
    }
    const QList<DictionaryUser> users = {
        {QStringLiteral("adssys"), config.systemAccountPassword},
        {QStringLiteral("LedgerwellUtils"), config.dictionaryUserPassword}};
    if (!createDataDictionary(o.directory, tables, defaultUserProperty(), users, &error)) {
        err << "Cannot create the data dictionary: " << error << "\n";
        return kFailure;
    }

    QString summary;
    const QString connection = QStringLiteral("ledgerwell-sample-%1").arg(app.applicationPid());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        try {
            if (!db.open())
                throw std::runtime_error(db.lastError().text().toStdString());
            {
                QSqlQuery pragma(db);
                // Nothing else uses the file while it is filled, and a failed fill removes
                // it, so the journal only has to serve a rollback. WAL is set again below.
                pragma.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
                pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
                // Room for the indexes of the large sizes, which are filled in no key order.
                pragma.exec(QStringLiteral("PRAGMA cache_size=-262144"));
            }
            if (!db.transaction())
                throw std::runtime_error(db.lastError().text().toStdString());
            {
                Generator generator(o, config, db, present);
                generator.run();
                summary = generator.summary();
            }
            if (!db.commit())
                throw std::runtime_error(db.lastError().text().toStdString());
            QSqlQuery wal(db);
            if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next() ||
                wal.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                throw std::runtime_error("cannot switch the journal back to WAL");
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        removeDictionary(file);
        err << "Cannot fill " << file << ": " << error << "\n";
        return kFailure;
    }
    out << summary << "; " << QString::number(timer.elapsed() / 1000.0, 'f', 2) << " s\n";
    return 0;
}
