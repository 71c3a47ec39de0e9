#pragma once
// The ranges of the numeric column types: money is a 64-bit integer of ten-thousandths,
// integers 32 bits, short integers 16 bits, doubles any finite number. A value outside
// them would be stored as something else (infinity, a wrapped integer) and spoil every
// total it is added to.

#include "datalayer/schema.h"

#include <QVariant>

namespace orva::lw {

// The largest magnitude a money column holds (922,337,203,685,477.5807, rounded down to a
// value a double represents exactly).
constexpr double kMoneyLimit = 922337203685477.5;

bool moneyFits(double value);
// A whole number (after rounding) that fits 32 bits.
bool int32Fits(double value);

// Whether `value` fits a column of this type. Values that are not numbers (they are stored
// as no value) and columns of other types always fit.
bool valueFitsColumn(const ColumnDef& column, const QVariant& value);

}  // namespace orva::lw
