#pragma once
// Application values kept for the user under "Zelk/Ledgerwell Management" (the registry on
// Windows; an INI file under the user's configuration directory here), shared with the
// other programs of the product family.

#include <QString>

namespace orva {

// The value, or empty text when the store or the value is missing. Never creates the store.
QString readAppValue(const QString& name);

// Writes the value, creating the store when needed; false when it cannot be written.
bool writeAppValue(const QString& name, const QString& value);

}  // namespace orva
