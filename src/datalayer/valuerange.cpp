/*
 * Answers whether a number can be stored in a column without changing into something else.
 * valueFitsColumn picks the range by column type and hands the number to moneyFits or int32Fits,
 * or tests it directly.
 */
#include "datalayer/valuerange.h"

#include <cmath>
#include <limits>

namespace orva::lw {

namespace {
// Rounds before comparing, halves away from zero, so for a short integer 32767.4 fits as 32767 but
// 32767.5 becomes 32768 and does not.
bool roundsWithin(double value, double low, double high) {
    if (!std::isfinite(value))
        return false;
    const double whole = std::round(value);
    return whole >= low && whole <= high;
}
}  // namespace

bool moneyFits(double value) {
    return std::isfinite(value) && std::fabs(value) <= kMoneyLimit;
}

bool int32Fits(double value) {
    return roundsWithin(value, std::numeric_limits<qint32>::min(),
                        std::numeric_limits<qint32>::max());
}

bool valueFitsColumn(const ColumnDef& column, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return true;
    switch (column.type) {
        case LogicalType::Money:
        case LogicalType::Double:
        case LogicalType::Integer:
        case LogicalType::AutoInc:
        case LogicalType::ShortInt:
            break;
        default:
            return true;
    }
    // Text that reads as a number is tested like one: "40000" does not fit a short integer column.
    bool number = false;
    const double d = value.toDouble(&number);
    if (!number)
        return true;  // stored as no value
    switch (column.type) {
        case LogicalType::Money:
            return moneyFits(d);
        case LogicalType::Double:
            return std::isfinite(d);
        case LogicalType::ShortInt:
            return roundsWithin(d, std::numeric_limits<qint16>::min(),
                                std::numeric_limits<qint16>::max());
        // Only Integer and AutoInc get here, since the first switch already let the non-numeric
        // types through.
        default:
            return int32Fits(d);
    }
}

}  // namespace orva::lw
