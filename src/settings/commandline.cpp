#include "settings/commandline.h"

#include <QUrl>

namespace orva {

namespace {

const QString kServicePath = QStringLiteral("zelkadmin/zelkadmin.dll/");

bool sameSwitch(const QString& argument, const QString& name) {
    return argument.compare(name, Qt::CaseInsensitive) == 0;
}

ServerTarget targetFromBase(const QString& base) {
    const QString prefix = base + kServicePath;
    return ServerTarget{prefix + QStringLiteral("test"), prefix + QStringLiteral("download"),
                        prefix + QStringLiteral("upload")};
}

}  // namespace

ServerTarget makeServerTarget(const QString& scheme, const QString& host) {
    return targetFromBase(scheme + QStringLiteral("://") + host + QStringLiteral("/"));
}

ServerTarget makeCustomTarget(const QString& baseAddress) {
    // People type the address with or without the closing slash; either way the
    // service path must follow exactly one slash or the server answers 404.
    const QString separator =
        baseAddress.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return targetFromBase(baseAddress + separator);
}

bool isServerAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() &&
           !url.hasFragment() &&
           address.section(u'/', 0, 1)
                   .compare(scheme + QStringLiteral(":/"), Qt::CaseInsensitive) == 0 &&
           (url.path().isEmpty() || url.path().startsWith(u'/'));
}

ServerTarget productionTarget(const ServerHosts& hosts) {
    return makeServerTarget(QStringLiteral("https"), hosts.production);
}

ProgramValues parseCommandLine(const QStringList& arguments, const ProgramConfig& config,
                               const QString& debugDirectory, SwitchCheck check) {
    const ServerHosts& hosts = config.servers;
    const QString https = QStringLiteral("https");
    const QString http = QStringLiteral("http");

    ProgramValues values;
    values.target = productionTarget(hosts);
    const bool strict = check == SwitchCheck::Strict;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);

        if (sameSwitch(argument, QStringLiteral("-silent"))) {
            values.minimised = true;
        } else if (sameSwitch(argument, QStringLiteral("-gold"))) {
            values.target = makeServerTarget(https, hosts.gold);
        } else if (sameSwitch(argument, QStringLiteral("-dev"))) {
            values.target = makeServerTarget(https, hosts.development);
        } else if (sameSwitch(argument, QStringLiteral("-test1"))) {
            values.target = makeServerTarget(https, hosts.test1);
        } else if (sameSwitch(argument, QStringLiteral("-test2"))) {
            values.target = makeServerTarget(https, hosts.test2);
        } else if (sameSwitch(argument, QStringLiteral("-ledgerwell"))) {
            values.target = productionTarget(hosts);
        } else if (sameSwitch(argument, QStringLiteral("-seattle"))) {
            // The office networks have no certificates, so they are reached in the clear.
            values.target = makeServerTarget(http, hosts.localA);
        } else if (sameSwitch(argument, QStringLiteral("-junk"))) {
            values.target = makeServerTarget(http, hosts.localB);
        } else if (sameSwitch(argument, QStringLiteral("-staging"))) {
            values.target = makeServerTarget(https, hosts.staging);
        } else if (sameSwitch(argument, QStringLiteral("-custom"))) {
            if (i + 1 < arguments.size()) {
                // Whatever follows is the address, even if it looks like a switch: the
                // user asked for a custom server and must see where requests really go.
                const QString& address = arguments.at(++i);
                if (strict && !isServerAddress(address))
                    values.errors.append(QStringLiteral("-custom needs a server address such as "
                                                        "https://host[:port]/, not \"%1\".")
                                             .arg(address));
                values.target = makeCustomTarget(address);
            } else if (strict) {
                values.errors.append(
                    QStringLiteral("-custom needs a server address such as https://host[:port]/."));
            } else {
                const QString example =
                    QStringLiteral("https://") + hosts.production + QStringLiteral("/");
                values.messages.append(
                    QStringLiteral("The -custom parameter must be followed by a space and a "
                                   "valid web address, for example:") +
                    QStringLiteral("\r") + QStringLiteral("\"") + QStringLiteral(" -custom ") +
                    example + QStringLiteral("\""));
            }
        } else if (sameSwitch(argument, QStringLiteral("-showurl"))) {
            values.showAddress = true;
        } else if (argument.toLower() == config.debugSwitch) {
            values.debugMode = true;
        } else if (sameSwitch(argument, QStringLiteral("-uploadinfo"))) {
            values.transferDetails = true;
        } else if (sameSwitch(argument, QStringLiteral("-ForceFile"))) {
            values.forcedTimeFile = debugDirectory + QStringLiteral("ForceTime.xml");
        } else {
            // An unknown switch is reported but does not stop the program: a shortcut with a
            // stale switch should still open the program.
            if (strict)
                values.errors.append(QStringLiteral("Unknown switch: ") + argument);
            else
                values.messages.append(QStringLiteral("Warning! Unknown parameter: ") + argument);
        }
    }
    return values;
}

}  // namespace orva
