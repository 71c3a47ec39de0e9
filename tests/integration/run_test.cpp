/*
 * Runs the whole synchronisation against a scripted stub of the service and checks what it leaves
 * in the database, the log, the recorded requests and the saved settings. A test scripts the
 * stub's answers to downloads and uploads with startStub(), then calls run(), and only then
 * queries the results. The pricing test also works out the expected figures itself in integers and
 * compares them row by row and project by project. Other tests fail or kill a run part-way and run
 * again, to show that time handed out twice is imported once. WholeRunTest cases repeat on each
 * backend, while StubTest cases cover failures of the service or the connection.
 */
#include "stubfixture.h"

#include <zip.h>

#include <cmath>

using namespace orva;
using namespace orva::sync;
using namespace orva::test;

namespace {

// Whole runs whose outcome is in the database, on each backend.
class WholeRunTest : public StubBackendTest {
protected:
    // Every row of `sql`, its columns in order.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {}) {
        // The query is declared after the connection it uses, so it is destroyed before it when
        // the function returns.
        const auto c = connectTo();
        lw::TmdnQuery q(c.get());
        q.setSql(sql);
        q.setParams(params);
        QList<QVariantList> result;
        for (q.open(); !q.eof(); q.next()) {
            QVariantList row;
            // Columns are addressed by position, so callers depend on the order of their SELECT
            // list: r[0] is the first column named there.
            for (int i = 0; i < q.fieldNames().size(); ++i) row << q.value(i);
            result << row;
        }
        return result;
    }
};

// Money in whole cents and rates in ten-thousandths, so that what a row should hold is
// worked out exactly, without the floating point the program prices with.
qint64 scaled(const QVariant& value, int decimals) {
    // Rounding to the nearest integer removes the binary error of the double: 87.5 at 4 decimals
    // becomes 875000, and 62.345 becomes 623450 even though it has no exact binary form.
    return std::llround(value.toDouble() * std::pow(10.0, decimals));
}
// n / d rounded half away from zero, as amounts and rates are.
qint64 divideRounded(qint64 n, qint64 d) {
    // Adding d before dividing by 2d rounds the half up on the magnitude, and the sign goes back
    // on afterwards. For n = 623450 and d = 100 this is (1246900 + 100) / 200 = 6235, and -623450
    // gives -6235. d must be positive.
    const qint64 magnitude = (std::llabs(n) * 2 + d) / (2 * d);
    return n < 0 ? -magnitude : magnitude;
}

// Filled by position from the WORKCODE query in the pricing test, so the order of the fields must
// stay that of the columns selected there.
struct WorkCodeTerms {
    bool expense = false;
    int rateLevel = 0;
    bool rateNotUsed = false;
    qint64 flatRate = 0;    // ten-thousandths
    qint64 flatAmount = 0;  // cents
    bool defaultRateIfZero = false;
};
// Rates in ten-thousandths. Rate1 is at index 0, so a work code's level n reads rates[n - 1].
struct StaffTerms {
    qint64 rates[10] = {};
    qint64 costRate = 0;
};
// Both fields are in ten-thousandths, so a discount rate of 9000 charges 90% of the standard rate.
// Filled by position, like the work code's terms.
struct ClientTerms {
    qint64 flatRate = 0;
    qint64 discountRate = 10000;  // 1: no discount
};
// A project as it stood before the run. The actual amount (cents) and hours (hundredths) are the
// baseline from which the run's movement is measured. Filled by position from the PROJECT query.
struct ProjectTerms {
    QString client, engagement, project;
    qint64 flatRate = 0;
    QString surchargeWorkCode;
    qint64 surchargeAmount = 0;  // ten-thousandths
    bool surchargeApplied = false, surchargeAtEnd = false, completed = false;
    QString inCharge;
    qint64 actualAmount = 0, actualHours = 0;
};

// What decided a row's rate, to show that the test met every rule.
enum class RateSource {
    // A rule that no row met is reported by its number, counted from 0 here to 5 for Rate1IfZero.
    FlatAmount,
    ProjectFlatRate,
    ClientFlatRate,
    WorkCodeFlatRate,
    Level,
    Rate1IfZero
};

// Rates are in ten-thousandths and amounts in cents. The source is not compared with any column;
// it only counts which rules the sample exercised.
struct ExpectedPrice {
    qint64 stdRate = 0, stdAmount = 0, adjRate = 0, adjAmount = 0, cost = 0;
    bool discount = false;
    RateSource source = RateSource::Level;
};

// A downloaded row without a rate or amount of its own, priced from the firm's terms.
ExpectedPrice expectedPrice(const WorkCodeTerms& w, const StaffTerms& staff,
                            const ClientTerms& client, const ProjectTerms* project,
                            qint64 hundredths) {
    ExpectedPrice p;
    qint64 rate = 0, amount = 0;
    // The first rule that applies wins: a flat amount, then the flat rates of project, client and
    // work code, then the employee's rate for the level. Expenses skip the project's and the
    // client's flat rates but can still take the work code's.
    if (w.rateNotUsed) {
        // The amount is fixed here and the rate is derived from it below: 5000 cents over 150
        // hundredths gives 5000 * 10000 / 150, rounded to 333333, which is 33.3333 an hour. Zero
        // hours give a rate of 0 instead of a division by zero.
        amount = w.flatAmount;
        p.source = RateSource::FlatAmount;
    } else if (project && !w.expense && project->flatRate != 0) {
        rate = project->flatRate;
        p.source = RateSource::ProjectFlatRate;
    } else if (!w.expense && client.flatRate != 0) {
        rate = client.flatRate;
        p.source = RateSource::ClientFlatRate;
    } else if (w.flatRate != 0) {
        rate = w.flatRate;
        p.source = RateSource::WorkCodeFlatRate;
    } else if (w.rateLevel >= 1 && w.rateLevel <= 10) {
        // A level outside 1 to 10 never gets here and leaves the rate at 0, with the source still
        // at its default, Level.
        rate = staff.rates[w.rateLevel - 1];
    }
    // Comes after the whole chain, so it also catches a level whose rate is zero, not just a
    // missing level. A flat amount is left out because its rate is still 0 at this point by
    // design.
    if (w.defaultRateIfZero && rate == 0 && !w.rateNotUsed) {
        rate = staff.rates[0];
        p.source = RateSource::Rate1IfZero;
    }
    // hours × rate in cents: hundredths × ten-thousandths / 10^4.
    if (w.rateNotUsed)
        rate = hundredths == 0 ? 0 : divideRounded(amount * 10000, hundredths);
    else
        amount = divideRounded(hundredths * rate, 10000);
    // For an hourly rate, 150 hundredths at 875000 give 13125 cents. The adjusted figures start
    // equal to the standard ones and part from them only under a discount.
    p.stdRate = rate;
    p.stdAmount = amount;
    p.adjRate = rate;
    p.adjAmount = amount;
    // A row worth nothing is not marked as discounted, even for a client with a discount, and
    // neither is an expense.
    p.discount = client.discountRate != 10000 && !w.expense && (rate != 0 || amount != 0);
    if (p.discount) {
        // The discounted rate is rounded to four decimals first and the amount is worked out from
        // that rounded rate, not from the standard amount. At a discount rate of 9000, 875000
        // becomes 787500, and 150 hundredths then come to 11812.5 cents, rounded to 11813.
        p.adjRate = divideRounded(client.discountRate * rate, 10000);
        p.adjAmount = divideRounded(hundredths * p.adjRate, 10000);
    }
    // An expense costs what is charged for it after adjustment. Time costs the employee's own cost
    // rate, whatever rule set the price.
    p.cost = w.expense ? p.adjAmount : divideRounded(hundredths * staff.costRate, 10000);
    return p;
}

// Gives "client/engagement/project", the same key the pricing test builds by joining a sent row's
// client, which already holds "client/engagement", to its project.
QString projectKey(const QVariant& client, const QVariant& engagement, const QVariant& project) {
    return client.toString() + u'/' + engagement.toString() + u'/' + project.toString();
}

}  // namespace

// Every downloaded row is priced from the firm's own terms (the employee's rate of the work
// code's level, flat rates of project, client and work code, flat amounts, the client's
// discount) to the cent, and each project's totals and surcharge follow from those rows.
TEST_P(WholeRunTest, DownloadedTimeIsPricedToTheCentFromTheFirmsRates) {
    // A project flat rate and a surcharge, on two of the firm's projects, so that both rules
    // are met whatever else the sample drew.
    const QList<QVariantList> projectKeys = rows(QStringLiteral(
        "SELECT ClientID, Engagement, Project FROM PROJECT WHERE ClientID <> 'TEMPLATE' "
        "ORDER BY ClientID, Engagement, Project"));
    // The first two projects are changed below by index, so the test cannot go on with fewer.
    ASSERT_GE(projectKeys.size(), 2);
    {
        const auto c = connectTo();
        // The surcharge set up below names this work code, so it has to exist before a project can
        // refer to it.
        ASSERT_EQ(
            lw::TmdnQuery::scalar(c.get(), QStringLiteral("SELECT count(*) FROM WORKCODE WHERE "
                                                          "WorkCode = 'SUR'"))
                .toInt(),
            1);
        // Clearing the surcharge work code keeps this project free of surcharges, so it tests the
        // flat rate alone.
        lw::TmdnQuery flat(c.get());
        flat.setSql(
            QStringLiteral("UPDATE PROJECT SET FlatRate = 87.5, SurchargeWorkCode = '' "
                           "WHERE ClientID = ? AND Engagement = ? AND Project = ?"));
        flat.setParams(projectKeys[0]);
        // Exactly one row must change. A key that matched nothing would otherwise leave the rule
        // unset and show up only later as a puzzling price.
        ASSERT_EQ(flat.execute(), 1);
        // The amount ends in half a cent on purpose, to test rounding. With the applied and at-end
        // flags both 0, the surcharge falls due with the first row that lands on the project, and
        // the zero flat rate lets the other pricing rules apply there.
        lw::TmdnQuery surcharge(c.get());
        surcharge.setSql(QStringLiteral(
            "UPDATE PROJECT SET FlatRate = 0, SurchargeWorkCode = 'SUR', SurchargeAmount = "
            "62.345, SurchargeApplied = 0, SurchargeApplyEnd = 0, SurchargeType = 'I' WHERE "
            "ClientID = ? AND Engagement = ? AND Project = ?"));
        surcharge.setParams(projectKeys[1]);
        ASSERT_EQ(surcharge.execute(), 1);
    }

    // The firm's terms, read as plain rows.
    QMap<QString, WorkCodeTerms> workCodes;
    // The terms are read after the two updates and before the run, so they hold the changes made
    // above and none of the run's own effects.
    for (const QVariantList& r :
         rows(QStringLiteral("SELECT WorkCode, TranType, RateLevel, RateNotUsed, FlatRate, "
                             "FlatAmount, DefaultRateIfZero FROM WORKCODE ORDER BY WorkCode")))
        workCodes[r[0].toString()] = {r[1].toString() == QStringLiteral("E"),
                                      r[2].toInt(),
                                      r[3].toBool(),
                                      scaled(r[4], 4),
                                      scaled(r[5], 2),
                                      r[6].toBool()};
    QMap<QString, StaffTerms> staff;
    QStringList employees;
    for (const QVariantList& r : rows(QStringLiteral(
             "SELECT EmpID, CostRate, Rate1, Rate2, Rate3, Rate4, Rate5, Rate6, Rate7, Rate8, "
             "Rate9, Rate10 FROM STAFF ORDER BY EmpID"))) {
        StaffTerms& s = staff[r[0].toString()];
        s.costRate = scaled(r[1], 4);
        // The first two columns are EmpID and CostRate, so Rate1 is r[2] and goes to index 0.
        for (int level = 0; level < 10; ++level) s.rates[level] = scaled(r[2 + level], 4);
        employees << r[0].toString();
    }
    QMap<QString, ClientTerms> clients;
    QList<QStringList> clientKeys;
    for (const QVariantList& r : rows(QStringLiteral(
             "SELECT ClientID, Engagement, FlatRate, DiscountRate FROM CLIENT WHERE ClientID <> "
             "'TEMPLATE' ORDER BY ClientID, Engagement"))) {
        clients[r[0].toString() + u'/' + r[1].toString()] = {scaled(r[2], 4), scaled(r[3], 4)};
        clientKeys << QStringList{r[0].toString(), r[1].toString()};
    }
    // Keyed as projectKey() builds it. The final loop looks up the same keys to compare each
    // project with its state before the run.
    QMap<QString, ProjectTerms> projects;
    for (const QVariantList& r : rows(QStringLiteral(
             "SELECT ClientID, Engagement, Project, FlatRate, SurchargeWorkCode, "
             "SurchargeAmount, SurchargeApplied, SurchargeApplyEnd, Completed, InCharge, "
             "ActualAmount, ActualHours FROM PROJECT WHERE ClientID <> 'TEMPLATE'")))
        projects[projectKey(r[0], r[1], r[2])] = {
            r[0].toString(), r[1].toString(),  r[2].toString(),
            scaled(r[3], 4), r[4].toString(),  scaled(r[5], 4),
            r[6].toBool(),   r[7].toBool(),    r[8].toString() == QStringLiteral("T"),
            r[9].toString(), scaled(r[10], 2), r[11].toLongLong()};
    ASSERT_GE(employees.size(), 2);
    ASSERT_FALSE(clientKeys.isEmpty());

    // Every work code for every client, by turns for each employee, on the client's projects
    // and off them, for hours that are seldom whole.
    struct Sent {
        // The client field holds "client/engagement", while the project is the bare project name,
        // empty for a row off any project.
        QString employee, client, project, workCode;
        qint64 hundredths;
    };
    QMap<int, Sent> sent;  // by the service's reference
    QJsonArray records;
    int n = 0;
    for (const QStringList& client : clientKeys) {
        // The names of this client's projects under this engagement. The list may be empty, and
        // then all rows for the client go off project.
        QStringList own;
        for (const ProjectTerms& p : projects)
            if (p.client == client[0] && p.engagement == client[1])
                own << p.project;
        // n is not reset from one client to the next, so the turns of employees and projects carry
        // on through the whole sample and the references stay unique.
        for (auto w = workCodes.cbegin(); w != workCodes.cend(); ++w, ++n) {
            // Every third row goes off project. The hours run from 13 to 799 hundredths: n = 1
            // gives 13 + 37 = 50, and n = 22 gives 13 + 814 % 787 = 40. They are never zero, so a
            // flat amount always yields a rate.
            const Sent s{employees[n % employees.size()], client[0] + u'/' + client[1],
                         own.isEmpty() || n % 3 == 0 ? QString() : own[n % own.size()], w.key(),
                         13 + (n * 37) % 787};
            const int reference = 50000 + n;
            sent[reference] = s;
            // The record carries hours in hundredths but no rate or amount, which leaves the
            // pricing wholly to the program.
            QJsonObject r{{"EmpID", s.employee},
                          {"ClientID", client[0]},
                          {"Engagement", client[1]},
                          {"WorkCode", s.workCode},
                          {"TranType", w->expense ? "E" : "T"},
                          {"TranDate", "06/10/2026"},
                          {"hours", s.hundredths},
                          {"ExtReference", reference},
                          {"Description", "Priced entry"}};
            // A row off any project leaves the field out altogether instead of sending it empty.
            if (!s.project.isEmpty())
                r.insert(QStringLiteral("Project"), s.project);
            records.append(r);
        }
    }
    // Taken before the run, so that surcharge rows already in the sample are not mistaken for
    // those the run adds.
    const qint64 lastReference =
        scalar(QStringLiteral("SELECT max(ReferenceNumber) FROM TIME")).toLongLong();
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    ASSERT_TRUE(run());

    // Each row as the firm's terms price it.
    QMap<RateSource, int> sources;
    int discounted = 0;
    QMap<QString, qint64> projectAmount, projectHours;
    QMap<QString, QString> projectDate;
    const QList<QVariantList> imported = rows(QStringLiteral(
        "SELECT ExtReference, StdRate, StdAmount, AdjRate, AdjAmount, DiscountApplied, Cost, "
        "Hours, TranType, UseFlatAmount FROM TIME WHERE ExtReference >= 50000 ORDER BY "
        "ExtReference"));
    ASSERT_EQ(imported.size(), sent.size());
    for (const QVariantList& r : imported) {
        const int reference = r[0].toInt();
        // Checked before the lookup, because operator[] on the map would quietly insert an empty
        // entry for an unknown reference.
        ASSERT_TRUE(sent.contains(reference)) << reference;
        const Sent& s = sent[reference];
        SCOPED_TRACE(QStringLiteral("%1: %2 for %3 on %4 '%5', %6 hundredths")
                         .arg(reference)
                         .arg(s.employee, s.client, s.workCode, s.project)
                         .arg(s.hundredths)
                         .toStdString());
        const WorkCodeTerms& w = workCodes[s.workCode];
        const QString key = s.client + u'/' + s.project;
        // A null project tells expectedPrice() that no project flat rate can apply.
        const ProjectTerms* project = s.project.isEmpty() ? nullptr : &projects[key];
        const ExpectedPrice e =
            expectedPrice(w, staff[s.employee], clients[s.client], project, s.hundredths);
        // TIME keeps hours in hundredths, as they were sent, so they are compared without scaling.
        EXPECT_EQ(r[7].toLongLong(), s.hundredths);
        EXPECT_EQ(r[8].toString(), w.expense ? QStringLiteral("E") : QStringLiteral("T"));
        // Both sides are scaled integers, so equality is exact and a difference of one cent or one
        // ten-thousandth fails.
        EXPECT_EQ(scaled(r[1], 4), e.stdRate);
        EXPECT_EQ(scaled(r[2], 2), e.stdAmount);
        EXPECT_EQ(scaled(r[3], 4), e.adjRate);
        EXPECT_EQ(scaled(r[4], 2), e.adjAmount);
        EXPECT_EQ(r[5].toBool(), e.discount);
        EXPECT_EQ(scaled(r[6], 2), e.cost);
        EXPECT_EQ(r[9].toBool(), w.rateNotUsed);
        // Rows worth nothing are not counted, because the source stays at Level when no rule gives
        // a rate, and such rows would make that rule look tested.
        if (e.stdAmount != 0)
            ++sources[e.source];
        discounted += e.discount ? 1 : 0;
        if (project) {
            // Adjusted amounts of time and expenses both move the project's total, but only time
            // moves its hours.
            projectAmount[key] += e.adjAmount;
            projectHours[key] += w.expense ? 0 : s.hundredths;
            projectDate[key] = QStringLiteral("2026-06-10");
        }
    }
    // Guards the test itself: if the sample data changed so that a rule was no longer met, the row
    // checks above could pass without testing it.
    for (RateSource source :
         {RateSource::FlatAmount, RateSource::ProjectFlatRate, RateSource::ClientFlatRate,
          RateSource::WorkCodeFlatRate, RateSource::Level, RateSource::Rate1IfZero})
        EXPECT_GT(sources.value(source), 0)
            << "no priced row took its rate from rule " << static_cast<int>(source);
    EXPECT_GT(discounted, 0);

    // One surcharge for each project that asks for one, dated with the row that brought it;
    // each project moved by its rows and its surcharge.
    QMap<QString, QVariantList> surcharges;
    for (const QVariantList& r :
         rows(QStringLiteral("SELECT ClientID, Engagement, Project, StdAmount, AdjAmount, Cost, "
                             "TranType, EmpID, TranDate FROM TIME WHERE Origin = 'S' AND "
                             "ReferenceNumber > ?"),
              {lastReference})) {
        const QString key = projectKey(r[0], r[1], r[2]);
        EXPECT_FALSE(surcharges.contains(key)) << "a second surcharge on " << key.toStdString();
        surcharges[key] = r;
    }
    int surcharged = 0;
    for (const QVariantList& r : rows(QStringLiteral(
             "SELECT ClientID, Engagement, Project, ActualAmount, ActualHours, SurchargeApplied "
             "FROM PROJECT WHERE ClientID <> 'TEMPLATE'"))) {
        const QString key = projectKey(r[0], r[1], r[2]);
        SCOPED_TRACE(key.toStdString());
        const ProjectTerms& before = projects[key];
        // Asks whether any row landed on the project, not whether the sum is nonzero: a row worth
        // 0 still creates the entry.
        const bool touched = projectAmount.contains(key);
        // A surcharge kept for the end waits until the project is completed. Any other falls due
        // with the first new row, and one already applied is never due again.
        const bool due = touched && !before.surchargeWorkCode.isEmpty() &&
                         !before.surchargeApplied && (before.completed || !before.surchargeAtEnd);
        // An untouched project yields 0 here, so the checks below also show that the run left it
        // alone.
        qint64 added = projectAmount.value(key);
        if (due) {
            ++surcharged;
            ASSERT_TRUE(surcharges.contains(key));
            const QVariantList& s = surcharges[key];
            // From ten-thousandths to cents: 623450 / 100 is 6234.5, which rounds to 6235.
            const qint64 amount = divideRounded(before.surchargeAmount, 100);
            EXPECT_EQ(scaled(s[3], 2), amount);
            EXPECT_EQ(scaled(s[4], 2), amount);
            EXPECT_EQ(scaled(s[5], 2), amount);
            EXPECT_EQ(s[6].toString(), QStringLiteral("E"));
            // The person in charge and the literal amount are checked only on the project this
            // test set up itself. The literal does not depend on divideRounded(), so an error
            // there cannot hide.
            if (key == projectKey(projectKeys[1][0], projectKeys[1][1], projectKeys[1][2])) {
                EXPECT_EQ(s[7].toString(), before.inCharge);
                EXPECT_EQ(amount, 6235);  // 62.345 to the cent
            }
            // A surcharge at the end takes the day of the run, and the others take the date of the
            // downloaded rows.
            EXPECT_EQ(s[8].toString().left(10),
                      before.surchargeAtEnd ? QStringLiteral("2026-06-15") : projectDate[key]);
            EXPECT_TRUE(r[5].toBool());
            added += amount;
        } else {
            EXPECT_FALSE(surcharges.contains(key));
        }
        EXPECT_EQ(scaled(r[3], 2) - before.actualAmount, added);
        // The surcharge adds to the amount but not to the hours, as it is an expense.
        EXPECT_EQ(r[4].toLongLong() - before.actualHours, projectHours.value(key));
    }
    // Equal counts also rule out a surcharge on a project that the loop did not visit, such as one
    // of the TEMPLATE client.
    EXPECT_EQ(surcharges.size(), surcharged);
    EXPECT_GE(surcharged, 1);
}

TEST_P(WholeRunTest, AFullRunImportsUploadsAndRecords) {
    // The service's refresh flag matches the firm's own: later runs may send clients incrementally.
    const QString flag = scalar(QStringLiteral("SELECT ClientRefreshFlag FROM FIRM")).toString();
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"clientrefreshflag", flag},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 150, 501),
                                    record("CF004", "CAFE005", "BOOK-26", "TAX", 225, 502)}}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // A forced full client refresh is asked for once and used up by the run.
    m_store->SetFirmEntry(kFirmId, QStringLiteral("TRUE"), FirmSection::IDCltActionOverride);
    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference IN (501, 502)"))
                  .toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Hours FROM TIME WHERE ExtReference = 502")).toInt(),
              225);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT EmpID || '/' || Project FROM TIME WHERE ExtReference = 501"))
            .toString(),
        QStringLiteral("AP003/CONS-26"));

    // Asserted first, because first() below needs a recorded upload to exist.
    ASSERT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    const QJsonObject upload =
        QJsonDocument::fromJson(
            readFile(recordDir() + recorded(QStringLiteral("upload.json")).first()))
            .object();
    QStringList names, values;
    for (const QJsonValue& f : upload[QStringLiteral("fields")].toArray()) {
        names << f[QStringLiteral("name")].toString();
        values << f[QStringLiteral("value")].toString();
    }
    // The fields' order is checked along with their names, and the lookups by index below rely on
    // it.
    EXPECT_EQ(names.mid(0, 6),
              (QStringList{QStringLiteral("GUIDKey"), QStringLiteral("AccNumber"),
                           QStringLiteral("UserInfo"), QStringLiteral("FirmID"),
                           QStringLiteral("dbVersion"), QStringLiteral("ClientAction")}));
    EXPECT_EQ(values.value(3), u'\'' + kFirmId + u'\'');
    EXPECT_EQ(values.value(4), QStringLiteral("8.1"));
    // The refresh flags match, so it is the override set above that makes this run send all
    // clients.
    EXPECT_EQ(values.value(5), QStringLiteral("NEW"));
    // The archive holds the nine export files under their bare names.
    int zipError = 0;
    zip_t* zip =
        zip_open(QFile::encodeName(recordDir() + recorded(QStringLiteral("upload.zip")).value(0))
                     .constData(),
                 ZIP_RDONLY, &zipError);
    ASSERT_NE(zip, nullptr);
    QStringList entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        entries << QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    // The names were copied into QStrings, so the archive can be closed before they are compared.
    // They are sorted because their order in the archive does not matter here.
    zip_close(zip);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("client.xml"), QStringLiteral("contact.xml"),
                                    QStringLiteral("firm.xml"), QStringLiteral("group.xml"),
                                    QStringLiteral("periods.xml"), QStringLiteral("project.xml"),
                                    QStringLiteral("staff.xml"), QStringLiteral("task.xml"),
                                    QStringLiteral("workcode.xml")}));

    // The run is recorded: its start time, the log, no marker left behind.
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    // A second store on the same home reads the settings afresh, so these checks see what was
    // saved and not what m_store holds in memory.
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_DOUBLE_EQ(*serialFromText(reread.GetFirmEntry(kFirmId, FirmSection::IDLastSynch)),
                     toSerial(QDateTime(QDate(2026, 6, 15), QTime(9, 0))));
    EXPECT_TRUE(logText().contains(QStringLiteral("Upload status = OK")));
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
    EXPECT_EQ(reread.GetFirmEntry(kFirmId, FirmSection::IDCltActionOverride),
              QStringLiteral("FALSE"));

    // The next run sends clients incrementally and gets nothing new.
    m_clock.set(QDateTime(QDate(2026, 6, 16), QTime(9, 0)));
    ASSERT_TRUE(run());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference IN (501, 502)"))
                  .toInt(),
              2);
    EXPECT_EQ(m_downloadStatus, QStringLiteral("No transactions were downloaded."));
    const QJsonObject second =
        QJsonDocument::fromJson(
            readFile(recordDir() + recorded(QStringLiteral("upload.json")).last()))
            .object();
    // Index 5 is ClientAction, as the order checked on the first upload shows. With the override
    // used up, it changes from "NEW" to "add".
    EXPECT_EQ(second[QStringLiteral("fields")].toArray()[5][QStringLiteral("value")].toString(),
              QStringLiteral("add"));
}

TEST_P(WholeRunTest, AnUnacknowledgedUploadBringsTheSameTimeAgainAndItIsImportedOnce) {
    // One download is scripted for two runs, and the upload answers are used in turn: the first
    // run gets the server error and the second is accepted. The row is already in the database
    // when the first upload fails, so the second run meets its own earlier import.
    startStub(QJsonObject{
        {"downloads",
         QJsonArray{QJsonObject{
             {"response", "time"},
             {"records", QJsonArray{record("AP003", "ONEIL001", "CONS-26", "CONS", 100, 601)}}}}},
        {"upload",
         QJsonArray{QJsonObject{{"failure", "http500"}}, QJsonObject{{"status", "ok"}}}}});
    EXPECT_FALSE(run());  // the upload fails: so does the run, and the marker stays
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));
    EXPECT_FALSE(logText().contains(QStringLiteral("Upload status = OK")));
    ASSERT_TRUE(run());  // the same record comes again
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference = 601")).toInt(),
              1);
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
}

TEST_F(StubTest, AnswerKeywordsThatStopARun) {
    const struct {
        const char* name;
        QJsonObject entry;
        const char* logged;
    } cases[] = {
        {"blank", QJsonObject{{"failure", "blank"}}, "Time records are blank."},
        {"over", QJsonObject{{"response", "over"}}, "There is a limit of 10 firms for an account."},
        {"credit", QJsonObject{{"response", "error"}, {"message", "credit"}}, "Account on hold"},
        {"dup", QJsonObject{{"response", "dup"}},
         "Initial upload of this firm's data must be done using the Synch Now button in Roundtime "
         "Administration tool."},
        {"server error", QJsonObject{{"failure", "http500"}},
         "An Internet connection could not be established."},
    };
    // Each case is the only download answer of a stub of its own. The run must fail, log the
    // matching text and stop before it uploads anything.
    for (const auto& c : cases) {
        startStub(QJsonObject{{"downloads", QJsonArray{c.entry}},
                              {"upload", QJsonObject{{"status", "ok"}}}});
        EXPECT_FALSE(run()) << c.name;
        EXPECT_TRUE(logText().contains(QLatin1String(c.logged))) << c.name << "\n"
                                                                 << logText().toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("No action taken."))) << c.name;
        EXPECT_TRUE(recorded(QStringLiteral("upload.json")).isEmpty()) << c.name;
        // The stub is stopped before its records are deleted, so that it cannot write into the
        // directory any more and the next case starts from an empty one.
        m_stub.terminate();
        m_stub.waitForFinished(5000);
        QDir(recordDir()).removeRecursively();
    }
}

TEST_F(StubTest, AServerTheCANeverVouchedForIsRefused) {
    const QString other = root() + QStringLiteral("otherca/");
    QProcess p;
    // Makes a second certificate authority with a server certificate of its own. The program's
    // configuration still names the first one's bundle, so the stub started below presents a
    // certificate that does not chain to it.
    p.start(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA), other});
    ASSERT_TRUE(p.waitForFinished(120000));
    startStub(QJsonObject{{"downloads", QJsonArray{QJsonObject{{"response", "time"}}}}},
              other + QStringLiteral("server.pem"), other + QStringLiteral("server.key"));
    EXPECT_FALSE(run());
    EXPECT_TRUE(
        logText().contains(QStringLiteral("An Internet connection could not be established.")));
    // The TLS handshake fails before any request is sent, so the stub has nothing to record.
    EXPECT_TRUE(QDir(recordDir()).entryList(QDir::Files).isEmpty());  // nothing reached the service
}

TEST_F(StubTest, AServerThatStopsAnsweringEndsTheRun) {
    // No upload answer is scripted, because the run has to end while it is still downloading.
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{
                          {"response", "time"}, {"failure", "trickle"}, {"trickle_ms", 5000}}}}});
    EXPECT_FALSE(run());  // the low-speed limit ends it instead of waiting for ever
    EXPECT_TRUE(
        logText().contains(QStringLiteral("An Internet connection could not be established.")));
}

TEST_P(WholeRunTest, ARunKilledDuringItsImportAndRunAgainImportsEveryEntryOnce) {
    QJsonArray records;
    for (int i = 0; i < 400; ++i)
        records.append(record(i % 2 ? "AP003" : "CF004", "ONEIL001", "CONS-26", "CONS", 25 + i % 7,
                              10000 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    // The command-line program is a separate process and does not see m_config, so the CA bundle
    // and the account number have to reach it through its configuration file.
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\n[Service]\nAccountNumber=10042\n");

    // Kill the unattended run part-way through its import: it stops itself after record 50.
    QProcess cli;
    ASSERT_TRUE(startCliProcess(
        cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--silent")}, 50));
    ASSERT_TRUE(waitUntilStopped(cli)) << cli.readAllStandardError().toStdString();
    // On Unix this sends SIGKILL, which also ends a stopped process and gives it no chance to
    // clean up, much like a crash or a power cut.
    cli.kill();
    ASSERT_TRUE(cli.waitForFinished(10000));
    ASSERT_TRUE(waitForEndedCliSessions());
    // Exactly the 50 rows handled before the stop are there, which shows that imported rows are
    // committed as the run goes and not in one transaction at its end.
    ASSERT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 10000")).toInt(),
        50);
    EXPECT_TRUE(badSyncMarkerExists(home(), kFirmId));

    // The service hands the same time out again; nothing is imported twice.
    ASSERT_TRUE(run());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 10000")).toInt(),
        400);
    // The total alone could hide one entry missing and another imported twice. With 400 rows and
    // 400 distinct references, each entry is there exactly once.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT count(DISTINCT ExtReference) FROM TIME WHERE ExtReference >= 10000"))
            .toInt(),
        400);
    EXPECT_FALSE(badSyncMarkerExists(home(), kFirmId));
}

// TEST_P cases run only once their suite is instantiated, so without this line none of the
// WholeRunTest cases would run. The StubTest cases do not depend on it.
ORVA_STUB_ON_EVERY_BACKEND(WholeRunTest);
