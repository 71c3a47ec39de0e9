#include "sample/options.h"

#include "datalayer/schema.h"

#include <QMap>

#include <algorithm>

namespace lwsample {

const char* const kUsageText =
    "Usage: ledgerwell-sample DIR [--size tiny|small|medium|large|N] [--seed N]\n"
    "                         [--admin LOGIN:PASSWORD] [--firm-id GUID] [--firm-name NAME]\n"
    "                         [--without TABLE]...\n"
    "Creates DIR/LEDGERWELL.add with sample data. Staff other than the administrator\n"
    "have the password \"secret\".\n";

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
            const orva::lw::TableDef* t = orva::lw::findTableDef(v);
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

}  // namespace lwsample
