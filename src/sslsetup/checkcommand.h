#pragma once
// `sslsetup --check [--handshake]`: the check without a window, for machines without a
// desktop. It prints what it found and says through its exit code whether the transfers
// can use the secure channel.

#include <QStringList>
#include <QTextStream>

namespace orva::sslsetup {

enum CheckExit {
    kUsable = 0,     // also after the check repaired the configuration
    kNotUsable = 1,  // no TLS 1.2, no CA store that loads, or the handshake failed
    kUsage = 2,
    kUnchecked = 3,  // orvaadmin.conf cannot be read
};

// `arguments` excludes the program file.
int runCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace orva::sslsetup
