/*
 * Turns the command line into an Options record, checking each value as it is read. parseArguments
 * takes words off the front of the list, tells the single directory from the options, and passes
 * each option with its value to readValue, which converts, stores and judges it. The first problem
 * ends the parse with a message, and by then Options may already hold earlier values and even the
 * refused one.
 */
#include "sample/options.h"

#include "datalayer/schema.h"

#include <QMap>

#include <algorithm>

namespace lwsample {

const char* const kUsageText =
    "Usage: ledgerwell-sample DIR [--size tiny|small|medium|large|N] [--seed N]\n"
    "                         [--admin LOGIN:PASSWORD] [--firm-id GUID] [--firm-name NAME]\n"
    "                         [--without TABLE]... [--postgres CONNECTION]\n"
    "Creates DIR/LEDGERWELL.add with sample data. Staff other than the administrator\n"
    "have the password \"secret\".\n"
    "With --postgres the data goes into the empty PostgreSQL database that CONNECTION (a\n"
    "libpq connection string or service name, without a password) names, and\n"
    "DIR/LEDGERWELL.add names that database.\n";

namespace {

// Named sizes, by number of clients. "tiny" is just the first clients, which between them
// show every case the tests look for.
const QMap<QString, int>& sizePresets() {
    static const QMap<QString, int> sizes = {{QStringLiteral("tiny"), 6},
                                             {QStringLiteral("small"), 50},
                                             {QStringLiteral("medium"), 5000},
                                             {QStringLiteral("large"), 200000}};
    return sizes;
}

// A sanity bound, far above any real firm.
constexpr int kMaxClients = 10'000'000;

// Zero is refused along with everything from U+0100 up; U+00FF still passes.
bool isSingleByte(QChar ch) {
    return ch.unicode() > 0 && ch.unicode() < 256;
}

// Stores the value of one option; false when the value cannot be used.
bool readValue(const QString& option, const QString& v, Options* o) {
    bool ok = true;
    if (option == QStringLiteral("--size")) {
        if (sizePresets().contains(v.toLower())) {
            o->clients = sizePresets().value(v.toLower());
        } else {
            // The number is stored before its range is checked: 0 is refused, 1 and 10,000,000
            // pass.
            o->clients = v.toInt(&ok);
            ok = ok && o->clients >= 1 && o->clients <= kMaxClients;
        }
    } else if (option == QStringLiteral("--seed")) {
        o->seed = v.toULongLong(&ok);
    } else if (option == QStringLiteral("--admin")) {
        // Splits at the first colon, so a password may itself contain colons: "ann:a:b" gives the
        // login "ann" and the password "a:b".
        const qsizetype colon = v.indexOf(u':');
        o->adminLogin = v.left(colon);
        o->adminPassword = colon < 0 ? QString() : v.mid(colon + 1);
        // Requiring colon > 0 refuses both a missing colon (-1) and an empty login (0). An empty
        // password passes, since all_of holds for an empty range.
        ok = colon > 0 && o->adminLogin.size() <= kLoginLength &&
             o->adminPassword.size() <= kPasswordLength &&
             std::all_of(o->adminPassword.begin(), o->adminPassword.end(), isSingleByte);
    } else if (option == QStringLiteral("--firm-id")) {
        o->firmId = v.trimmed();
        ok = !o->firmId.isEmpty() && o->firmId.size() <= kFirmIdLength;
    } else if (option == QStringLiteral("--firm-name")) {
        o->firmName = v.trimmed();
        ok = !o->firmName.isEmpty();
    } else if (option == QStringLiteral("--postgres")) {
        o->postgres = v.trimmed();
        ok = !o->postgres.isEmpty();
    } else {  // --without
        // Only --without gets here, as parseArguments has refused unknown names before the call.
        // The set takes the schema's name in upper case, not the text as typed.
        const orva::lw::TableDef* t = orva::lw::findTableDef(v);
        ok = t != nullptr;
        if (t)
            o->without.insert(t->name.toUpper());
    }
    return ok;
}

}  // namespace

// A repeated option overwrites its earlier value, except --without, which adds to the set.
bool parseArguments(QStringList args, Options* o, QString* error) {
    static const QStringList known = {QStringLiteral("--size"),      QStringLiteral("--seed"),
                                      QStringLiteral("--admin"),     QStringLiteral("--firm-id"),
                                      QStringLiteral("--firm-name"), QStringLiteral("--without"),
                                      QStringLiteral("--postgres")};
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
        if (!known.contains(a)) {
            *error = QStringLiteral("Unknown option %1").arg(a);
            return false;
        }
        if (args.isEmpty()) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        // The next word is the value whatever it looks like: in "--seed --size 50" the seed gets
        // "--size", which is not a number, and the parse fails there.
        const QString v = args.takeFirst();
        if (!readValue(a, v, o)) {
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

}  // namespace lwsample
