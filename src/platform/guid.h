#pragma once
#include <QString>

namespace orva {
// A new GUID in the product family's text form: braces, upper-case hexadecimal, 38 characters.
QString newGuid();
}  // namespace orva
