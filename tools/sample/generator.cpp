/*
 * Fills the tables of a sample firm from one seeded random source. The constructor makes an
 * Inserter for each table definition, and run() calls the steps in a fixed order, because later
 * ones read what earlier ones leave in members such as the staff list. The steps share m_rng, so a
 * draw added, removed or moved changes what follows for the same seed.
 */
#include "sample/generator.h"

#include "datalayer/schema.h"

#include <QStringList>

using orva::lw::ledgerwellTables;
using orva::lw::TableDef;

namespace lwsample {

// Decomposing first splits an accented letter into its base letter and a mark, and the A to Z test
// then drops the mark: Jürgen gives JURGEN. Text without such letters gives "C", so an ID never
// lacks its letter part.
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

Generator::Generator(const Options& o, const orva::ProgramConfig& config, const QSqlDatabase& db,
                     const QSet<QString>& present)
    : m_o(o), m_config(config), m_rng(o.seed) {
    for (const TableDef& t : ledgerwellTables())
        m_inserters.emplace(t.name.toUpper().toStdString(),
                            std::make_unique<Inserter>(db, t, present.contains(t.name.toUpper())));
}

void Generator::run() {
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

QString Generator::summary() const {
    QStringList parts;
    for (const TableDef& t : ledgerwellTables()) {
        const Inserter& ins = *m_inserters.at(t.name.toUpper().toStdString());
        if (ins.present())
            parts << QStringLiteral("%1 %2").arg(t.name).arg(ins.count());
    }
    return parts.join(QStringLiteral(", "));
}

Inserter& Generator::table(const char* name) {
    // Upper-casing matches the keys set in the constructor. An unknown name makes at() throw.
    return *m_inserters.at(QByteArray(name).toUpper().toStdString());
}

QString Generator::makeGuid() {
    const std::uint64_t a = m_rng.bits(), b = m_rng.bits();
    QString hex = QStringLiteral("%1%2")
                      .arg(a, 16, 16, QLatin1Char('0'))
                      .arg(b, 16, 16, QLatin1Char('0'))
                      .toUpper();
    hex[12] = u'4';  // a version-4 (random) GUID
    // The top two bits of b, a value from 0 to 3, choose the variant digit 8, 9, A or B.
    hex[16] = QLatin1Char("89AB"[b >> 62]);
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
}

QDate Generator::randomDate(const QDate& from, const QDate& to) {
    // The draw is an offset in days, so from must not be later than to.
    return from.addDays(m_rng.between(0, static_cast<int>(from.daysTo(to))));
}

QString Generator::phone() {
    return QStringLiteral("(555) %1-%2")
        .arg(m_rng.between(200, 999))
        .arg(m_rng.between(0, 9999), 4, 10, QLatin1Char('0'));
}

Inserter& Generator::address(Inserter& ins) {
    return ins
        .set("Address1",
             QStringLiteral("%1 %2").arg(m_rng.between(1, 9999)).arg(m_rng.pick(kStreets)))
        .set("City", m_rng.pick(kCities))
        .set("State", m_rng.pick(kStates))
        .set("ZIP", QStringLiteral("%1").arg(m_rng.between(10000, 99999)))
        .set("Country", QStringLiteral("USA"));
}

}  // namespace lwsample
