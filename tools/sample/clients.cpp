// The firm's clients, each with one or two contacts.

#include "sample/calendar.h"
#include "sample/generator.h"

#include <QStringList>

#include <algorithm>

namespace lwsample {

namespace {

// A client ID is letters of the name's first word, then the client's number, within
// CLIENT.ClientID's 10 characters.
constexpr int kClientIdLength = 10;
constexpr int kMaxIdLetters = 6;
constexpr int kMinNumberDigits = 3;

// Each of the first six clients (the "tiny" size) shows one case of interest; later clients
// show them at random.
constexpr int kDiscounted = 0;  // also over its A/R limit
constexpr int kFlatRate = 1;    // also over its WIP limit
constexpr int kNonChargeable = 2;
constexpr int kDropped = 3;
constexpr int kDelinquent = 4;
constexpr int kProspect = 5;
constexpr int kCaseClients = 6;

constexpr double kDiscountFactor = 0.9;
constexpr double kClientFlatRate = 120.0;

// The balances of clients without a limit stay below these.
constexpr int kMaxArWithoutLimit = 60000;
constexpr int kMaxWipWithoutLimit = 40000;

QString clientId(const QString& name, int number, int digits) {
    return idLetters(name.section(u' ', 0, 0), std::min(kMaxIdLetters, kClientIdLength - digits)) +
           QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
}

}  // namespace

// What is drawn for a client row that later steps do not need.
struct ClientTerms {
    bool delinquent = false;
    double arLimit = 0, wipLimit = 0, arBalance = 0, wipBalance = 0;
    QString partner, manager;
    QDate yearEnd;
};

QString Generator::clientName(int i) {
    // The first clients carry the names that trip up quoting and encoding.
    static const QStringList special = {
        QStringLiteral("O'Neil & Sons Plumbing"), QStringLiteral("Müller & Söhne GmbH"),
        QStringLiteral("A<B Analytics"),          QStringLiteral("Peña Hermanos"),
        QStringLiteral("Café Ångström"),          QStringLiteral("D'Angelo Family Trust")};
    if (i < special.size())
        return special[i];
    // Parts are drawn last to first, the order earlier versions happened to use, so that a
    // seed still gives the same firm.
    if (m_rng.chance(0.35)) {
        const QString first = m_rng.pick(kFirstNames);
        const QString last = m_rng.pick(kLastNames);
        return last + QStringLiteral(", ") + first;
    }
    const QString suffix = m_rng.pick(kSuffixes);
    const QString kind = m_rng.pick(kBusinessKinds);
    const QString word = m_rng.pick(kBusinessWords);
    return QStringLiteral("%1 %2 %3").arg(word, kind, suffix);
}

// Below the limit, or over it by up to half when `over` or now and then; without a limit,
// anything up to noLimitMax.
double Generator::balance(double limit, bool over, int noLimitMax) {
    if (limit <= 0)
        return round2(m_rng.between(0, noLimitMax * 100) / 100.0);
    if (over || m_rng.chance(0.03))
        return round2(limit * (1.0 + m_rng.between(1, 50) / 100.0));
    return round2(limit * m_rng.between(0, 9500) / 10000.0);
}

void Generator::makeClients() {
    Inserter& clients = table("CLIENT");
    Inserter& contacts = table("CONTACT");
    const int digits =
        std::max(kMinNumberDigits, static_cast<int>(QString::number(m_o.clients).size()));
    for (int i = 0; i < m_o.clients; ++i) {
        const QString name = clientName(i);
        const QString id = clientId(name, i + 1, digits);
        // Every tenth client, from the sixth on, also has a tax engagement.
        const int engagements = i % 10 == 5 ? 2 : 1;
        for (int e = 0; e < engagements; ++e) {
            const Client c =
                drawClient(i, id, e == 0 ? QStringLiteral("00") : QStringLiteral("TAX"), name);
            const ClientTerms terms = drawTerms(i);
            writeClient(clients, c, terms, e == 1);
            m_clients.push_back(c);
            writeContacts(contacts, c);
        }
    }
}

Client Generator::drawClient(int i, const QString& id, const QString& engagement,
                             const QString& name) {
    const bool random = i >= kCaseClients;
    Client c;
    c.id = id;
    c.engagement = engagement;
    c.name = name;
    c.discount = i == kDiscounted || (random && m_rng.chance(0.1)) ? kDiscountFactor : 1.0;
    c.flatRate = i == kFlatRate || (random && m_rng.chance(0.05)) ? kClientFlatRate : 0.0;
    c.nonCharge = i == kNonChargeable || (random && m_rng.chance(0.03));
    if (i == kDropped || (random && m_rng.chance(0.04)))
        c.dropped = randomDate(QDate(2025, 6, 1), QDate(2026, 3, 31));
    c.prospect = i == kProspect || (random && m_rng.chance(0.03));
    return c;
}

ClientTerms Generator::drawTerms(int i) {
    ClientTerms t;
    t.delinquent = i == kDelinquent || (i >= kCaseClients && m_rng.chance(0.02));
    // Half the clients have each limit, in thousands from 5,000 to 50,000.
    t.arLimit = i == kDiscounted || m_rng.chance(0.5) ? 1000.0 * m_rng.between(5, 50) : 0.0;
    t.wipLimit = i == kFlatRate || m_rng.chance(0.5) ? 1000.0 * m_rng.between(5, 50) : 0.0;
    t.arBalance = balance(t.arLimit, i == kDiscounted, kMaxArWithoutLimit);
    t.wipBalance = balance(t.wipLimit, i == kFlatRate, kMaxWipWithoutLimit);
    t.partner = m_staff[m_rng.between(0, 1)].empId;
    t.manager = m_staff[m_rng.between(0, staffCount() - 2)].empId;  // never the one who left
    t.yearEnd = m_rng.chance(0.8)   ? QDate(2025, 12, 31)
                : m_rng.chance(0.5) ? QDate(2025, 6, 30)
                                    : QDate(2025, 3, 31);
    return t;
}

void Generator::writeClient(Inserter& clients, const Client& c, const ClientTerms& t,
                            bool taxEngagement) {
    clients.set("ClientID", c.id)
        .set("Engagement", c.engagement)
        .set("BillingEngagement", c.engagement)
        .set("NameSort", c.name.toUpper())
        .set("Name1", c.name)
        .set("Name2", taxEngagement ? QStringLiteral("Tax engagement") : QString())
        .set("Phone", phone())
        .set("Fax", m_rng.chance(0.3) ? phone() : QString())
        .set("BillToAddress", 1)
        .set("NonChargeAccount", c.nonCharge)
        .set("IsProspect", c.prospect)
        .set("Email", QStringLiteral("info@%1.example").arg(c.id.toLower()))
        .set("Partner", t.partner)
        .set("Manager", t.manager)
        .set("Accountant", t.manager)
        .set("Biller", m_staff[0].empId)
        .set("OfficeID", QStringLiteral("MAIN"))
        .set("GroupID", QLatin1String(m_rng.pick(kGroups).id))
        .set("ClientType1", c.name.contains(u',') ? QStringLiteral("IND") : QStringLiteral("BUS"))
        .set(
            "FederalTaxID",
            QStringLiteral("%1-%2").arg(m_rng.between(10, 99)).arg(m_rng.between(1000000, 9999999)))
        .set("Language", QStringLiteral("English"))
        .set("HistoryRetention", 36)
        .set("ProjectRetention", 24)
        .set("SendStatement", true)
        .set("FinanceChargeAfter", 30)
        .set("YearEnd", t.yearEnd)
        .set("LastBillDate", periodEnd(kLastClosedPeriod))
        .set("LastBillAmount", round2(m_rng.between(10000, 500000) / 100.0))
        .set("LastCashDate", periodEnd(kLastClosedPeriod).addDays(-m_rng.between(0, 20)))
        .set("LastCashAmount", round2(m_rng.between(10000, 300000) / 100.0))
        .set("WIPBalance", t.wipBalance)
        .set("ARBalance", t.arBalance)
        .set("WIPLimit", t.wipLimit)
        .set("ARLimit", t.arLimit)
        .set("Delinquent", t.delinquent)
        .set("AcquiredDate", randomDate(QDate(2008, 1, 1), QDate(2025, 6, 30)))
        .set("DroppedDate", c.dropped)
        .set("BillingNotes",
             m_rng.chance(0.2) ? QStringLiteral("Send invoices by e-mail only.") : QString())
        .set("DiscountRate", c.discount)
        .set("FlatRate", c.flatRate)
        .set("FlatAmount", 0.0)
        .set("AutoBill", false)
        .set("Frequency", QStringLiteral("M"))
        .set("TaxRate1", 0.0)
        .set("BillingInProgress", false)
        .set("LastUpdate", lastUpdate());
    address(clients).insert();
}

// Some time during office hours since the start of last year; drawn from the second back to
// the date, as in clientName().
QDateTime Generator::lastUpdate() {
    const int second = m_rng.between(0, 59);
    const int minute = m_rng.between(0, 59);
    const int hour = m_rng.between(7, 18);
    return at(randomDate(QDate(2025, 1, 2), kLastTimeDate), QTime(hour, minute, second));
}

// The owner, and now and then an office manager too.
void Generator::writeContacts(Inserter& contacts, const Client& c) {
    const int people = m_rng.chance(0.3) ? 2 : 1;
    for (int p = 0; p < people; ++p) {
        const QString first = m_rng.pick(kFirstNames);
        const QString last = m_rng.pick(kLastNames);
        contacts.set("ClientID", c.id)
            .set("Engagement", c.engagement)
            .set("PrimaryContact", p == 0)
            .set("ReferenceNumber", ++m_contactNumber)
            .set("PersonalTitle", m_rng.chance(0.5) ? QStringLiteral("Ms.") : QStringLiteral("Mr."))
            .set("FirstName", first)
            .set("LastName", last)
            .set("JobTitle", p == 0 ? QStringLiteral("Owner") : QStringLiteral("Office manager"))
            .set("Email", QStringLiteral("%1.%2@%3.example")
                              .arg(idLetters(first, 20).toLower(), idLetters(last, 20).toLower(),
                                   c.id.toLower()))
            .set("Phone", phone())
            .set("Memo", p == 0 && m_rng.chance(0.2) ? QStringLiteral("Prefers calls before noon.")
                                                     : QString());
        address(contacts).insert();
    }
}

}  // namespace lwsample
