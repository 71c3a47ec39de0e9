/*
 * Builds the text of a settings file and a companion script in memory, and offers a bounded wait
 * for results that arrive later.
 */
#include "sslfixture.h"

#include "support/testenv.h"

#include <QThread>

namespace orva::test {

QByteArray sampleConfig(const QString& bundle) {
    QByteArray text =
        "; Program settings of this workstation\r\n"
        "[Servers]\r\n"
        "Production = www.example.test\r\n"
        "\r\n"
        "[Transfer]\r\n"
        "; the proxy re-signs with our own authority\r\n"
        "ConnectTimeout=15\r\n";
    // Null and empty differ: an empty, non-null bundle still writes the key, with no value.
    if (!bundle.isNull())
        text += "CABundle = " + bundle.toUtf8() + "\r\n";
    text +=
        "LowSpeedTime=60\r\n"
        "\r\n"
        "[SslSetup]\r\n"
        "Companion=finish-setup\r\n";
    return text;
}

QByteArray companionScript(const QString& marker) {
    return "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/" + marker.toUtf8() + "\"\n";
}

bool eventually(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    // One last look after the final sleep; with zero seconds this is the only one.
    return done();
}

}  // namespace orva::test
