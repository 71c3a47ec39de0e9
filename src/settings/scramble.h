#pragma once
#include <QString>

namespace orva {
// The scrambled form of a password kept in the settings file: 2 to 4 characters per
// password character, different on every call. Nothing unscrambles it.
QString ScramblePassword(const QString& password);
}  // namespace orva
