// The firm's clients, each with one or two contacts.

#include "sample/calendar.h"
#include "sample/generator.h"

#include <QStringList>

#include <algorithm>

namespace lwsample {

QString Generator::clientName(int i) {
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
                .set("LastCashDate", periodEnd(kCurrentPeriod - 1).addDays(-m_rng.between(0, 20)))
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
                .set("LastUpdate",
                     at(randomDate(QDate(2025, 1, 2), kLastTimeDate),
                        QTime(m_rng.between(7, 18), m_rng.between(0, 59), m_rng.between(0, 59))));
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

}  // namespace lwsample
