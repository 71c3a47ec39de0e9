#pragma once
// The program's command line as a pure function: from the argument list to the
// program-wide values and the messages to show. Shared by the desktop program and
// orvaadmin-cli so that both accept the same server switches.

#include "settings/programconfig.h"

#include <QString>
#include <QStringList>

namespace orva {

struct ServerTarget {
    QString urlTest;      // g_sURLTest
    QString urlDownload;  // g_sURLDownLoad
    QString urlUpload;    // g_sURLUpload
};

struct ProgramValues {
    ServerTarget target;
    bool minimised = false;        // -silent
    bool showAddress = false;      // -showurl
    bool debugMode = false;        // the debug switch
    bool transferDetails = false;  // -uploadinfo
    QString forcedTimeFile;        // -ForceFile
    QStringList messages;          // to show, in order, before the program goes on
    QStringList errors;            // SwitchCheck::Strict only: why the command line is unusable
};

// How a switch the program cannot use is met. The desktop program warns and opens anyway
// (a shortcut with a stale switch must still open it); a command run from a script must not
// go on against a server it was not meant for.
enum class SwitchCheck { Lenient, Strict };

// True for an address of the form http(s)://host[:port][/...].
bool isServerAddress(const QString& address);

// The three addresses of a target: scheme + "://" + host + "/zelkadmin/zelkadmin.dll/" + end.
ServerTarget makeServerTarget(const QString& scheme, const QString& host);
// The custom target built from a base address as typed.
ServerTarget makeCustomTarget(const QString& baseAddress);
ServerTarget productionTarget(const ServerHosts& hosts);

// `arguments` excludes the program file. `debugDirectory` is where "ForceTime.xml" lives.
// Strict: an unknown switch, and a -custom without a server address, go to `errors` instead
// of `messages`.
ProgramValues parseCommandLine(const QStringList& arguments, const ProgramConfig& config,
                               const QString& debugDirectory,
                               SwitchCheck check = SwitchCheck::Lenient);

}  // namespace orva
