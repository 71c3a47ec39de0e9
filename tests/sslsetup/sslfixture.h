#pragma once
// Certificates and files the sslsetup tests share.

#include "support/testca.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orva::test {

// A program settings file with comments, blanks around "=", CR LF line ends and keys around
// [Transfer] CABundle, which names `bundle`; without the CABundle line when `bundle` is null.
QByteArray sampleConfig(const QString& bundle);

// A shell script that writes the number of arguments it got into `marker` beside itself.
QByteArray companionScript(const QString& marker);

// Polls `done` every 50 ms for up to `seconds`; true once it holds.
bool eventually(const std::function<bool()>& done, int seconds = 20);

}  // namespace orva::test
